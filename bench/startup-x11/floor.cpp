// The floor for start-up figures: the smallest honest window program on Xlib with the same
// window as the program's main form (243x109 client area, caption "Form1", background
// #F0F0F0, closes on WM_DELETE_WINDOW). No toolkit, no fonts, nothing else.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main() {
    Display* D = XOpenDisplay(nullptr);
    if (!D) {
        std::fprintf(stderr, "startup_x11_floor: cannot open display\n");
        return 1;
    }
    int Screen = DefaultScreen(D);
    Window W = XCreateSimpleWindow(D, RootWindow(D, Screen), 0, 0, 243, 109, 0, 0, 0xF0F0F0);
    XStoreName(D, W, "Form1");
    Atom Delete = XInternAtom(D, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(D, W, &Delete, 1);
    XSelectInput(D, W, ExposureMask | StructureNotifyMask);
    XMapWindow(D, W);
    for (;;) {
        XEvent E;
        XNextEvent(D, &E);
        if (E.type == ClientMessage && static_cast<Atom>(E.xclient.data.l[0]) == Delete) break;
    }
    XDestroyWindow(D, W);
    XCloseDisplay(D);
    return 0;
}
