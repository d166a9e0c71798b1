// Xlib, loaded when the X11 back end is chosen: a program running on another window system
// never loads libX11 (nor libxcb, libXau, libXdmcp and theirs). The back end's code still
// reads as plain Xlib: after this header every Xlib function it calls names a pointer that
// LoadXlib() fills from the library. Only this folder and its tests include this header, through
// X11Internal.h (which must come first: see there).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>

// Every Xlib function the back end calls. Macros of Xlib (DefaultScreen, DisplayString,
// XDestroyImage, ...) read the display's structures or call through them and need nothing here.
// A function called but missing from this list is a link error (nothing links libX11); one
// listed without its #define below is a call through the library linked in, if any.
#define KEEL_XLIB_FUNCTIONS(X) \
    X(XAllocColor) \
    X(XBell) \
    X(XChangeProperty) \
    X(XClearArea) \
    X(XCloseDisplay) \
    X(XCreateFontCursor) \
    X(XCreateGC) \
    X(XCreateWindow) \
    X(XDefineCursor) \
    X(XDeleteProperty) \
    X(XDestroyWindow) \
    X(XEventsQueued) \
    X(XExtendedMaxRequestSize) \
    X(XFillRectangle) \
    X(XFlush) \
    X(XFree) \
    X(XFreeCursor) \
    X(XFreeGC) \
    X(XGetErrorText) \
    X(XGetWindowProperty) \
    X(XIconifyWindow) \
    X(XInternAtoms) \
    X(XLookupKeysym) \
    X(XLookupString) \
    X(XMapRaised) \
    X(XMapWindow) \
    X(XMaxRequestSize) \
    X(XMoveResizeWindow) \
    X(XNextEvent) \
    X(XOpenDisplay) \
    X(XPeekEvent) \
    X(XPending) \
    X(XRefreshKeyboardMapping) \
    X(XResizeWindow) \
    X(XResourceManagerString) \
    X(XRotateWindowProperties) \
    X(XSendEvent) \
    X(XSetClassHint) \
    X(XSetErrorHandler) \
    X(XSetForeground) \
    X(XSetIOErrorHandler) \
    X(XSetTransientForHint) \
    X(XSetWMHints) \
    X(XSetWMNormalHints) \
    X(XSetWMProtocols) \
    X(XSetWindowBackground) \
    X(XSync) \
    X(XTranslateCoordinates) \
    X(XWithdrawWindow)

extern "C" {
#define KEEL_XLIB_DECLARE(Name_) extern decltype(&::Name_) keel_xlib_##Name_;
KEEL_XLIB_FUNCTIONS(KEEL_XLIB_DECLARE)
#undef KEEL_XLIB_DECLARE
// Two of Xlib's own (Xlibint.h), behind its request macros (GetReq, Data32). Written out
// here; where Xlibint.h is included after this header its prototypes become redeclarations
// of these pointers, so the compiler checks the types.
extern void* (*keel_xlib_internal_XGetRequest)(Display* dpy, unsigned char type, std::size_t len);
#ifdef __LP64__
extern int (*keel_xlib_internal_XData32)(Display* dpy, const long* data, unsigned len);
#else
extern void (*keel_xlib_internal_XSend)(Display* dpy, const char* data, long size);
#endif
}

#define XAllocColor (*keel_xlib_XAllocColor)
#define XBell (*keel_xlib_XBell)
#define XChangeProperty (*keel_xlib_XChangeProperty)
#define XClearArea (*keel_xlib_XClearArea)
#define XCloseDisplay (*keel_xlib_XCloseDisplay)
#define XCreateFontCursor (*keel_xlib_XCreateFontCursor)
#define XCreateGC (*keel_xlib_XCreateGC)
#define XCreateWindow (*keel_xlib_XCreateWindow)
#define XDefineCursor (*keel_xlib_XDefineCursor)
#define XDeleteProperty (*keel_xlib_XDeleteProperty)
#define XDestroyWindow (*keel_xlib_XDestroyWindow)
#define XEventsQueued (*keel_xlib_XEventsQueued)
#define XExtendedMaxRequestSize (*keel_xlib_XExtendedMaxRequestSize)
#define XFillRectangle (*keel_xlib_XFillRectangle)
#define XFlush (*keel_xlib_XFlush)
#define XFree (*keel_xlib_XFree)
#define XFreeCursor (*keel_xlib_XFreeCursor)
#define XFreeGC (*keel_xlib_XFreeGC)
#define XGetErrorText (*keel_xlib_XGetErrorText)
#define XGetWindowProperty (*keel_xlib_XGetWindowProperty)
#define XIconifyWindow (*keel_xlib_XIconifyWindow)
#define XInternAtoms (*keel_xlib_XInternAtoms)
#define XLookupKeysym (*keel_xlib_XLookupKeysym)
#define XLookupString (*keel_xlib_XLookupString)
#define XMapRaised (*keel_xlib_XMapRaised)
#define XMapWindow (*keel_xlib_XMapWindow)
#define XMaxRequestSize (*keel_xlib_XMaxRequestSize)
#define XMoveResizeWindow (*keel_xlib_XMoveResizeWindow)
#define XNextEvent (*keel_xlib_XNextEvent)
#define XOpenDisplay (*keel_xlib_XOpenDisplay)
#define XPeekEvent (*keel_xlib_XPeekEvent)
#define XPending (*keel_xlib_XPending)
#define XRefreshKeyboardMapping (*keel_xlib_XRefreshKeyboardMapping)
#define XResizeWindow (*keel_xlib_XResizeWindow)
#define XResourceManagerString (*keel_xlib_XResourceManagerString)
#define XRotateWindowProperties (*keel_xlib_XRotateWindowProperties)
#define XSendEvent (*keel_xlib_XSendEvent)
#define XSetClassHint (*keel_xlib_XSetClassHint)
#define XSetErrorHandler (*keel_xlib_XSetErrorHandler)
#define XSetForeground (*keel_xlib_XSetForeground)
#define XSetIOErrorHandler (*keel_xlib_XSetIOErrorHandler)
#define XSetTransientForHint (*keel_xlib_XSetTransientForHint)
#define XSetWMHints (*keel_xlib_XSetWMHints)
#define XSetWMNormalHints (*keel_xlib_XSetWMNormalHints)
#define XSetWMProtocols (*keel_xlib_XSetWMProtocols)
#define XSetWindowBackground (*keel_xlib_XSetWindowBackground)
#define XSync (*keel_xlib_XSync)
#define XTranslateCoordinates (*keel_xlib_XTranslateCoordinates)
#define XWithdrawWindow (*keel_xlib_XWithdrawWindow)
#define _XGetRequest (*keel_xlib_internal_XGetRequest)
#ifdef __LP64__
#define _XData32 (*keel_xlib_internal_XData32)
#else
#define _XSend (*keel_xlib_internal_XSend)
#endif

namespace keel::x11 {

// The library the back end loads (by its soname: Xft, loaded later, finds the same one).
inline constexpr const char* XlibName = "libX11.so.6";

// Loads Xlib and resolves every entry point above, on the first call; later calls return at
// once. Raises EWindowSystemError with the loader's message when the library or one of its
// entry points cannot be found (every call, so that nothing runs on a half-resolved table).
void LoadXlib();

}  // namespace keel::x11
