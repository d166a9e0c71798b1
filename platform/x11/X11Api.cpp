// Loading Xlib when the X11 back end is chosen (see X11Api.h).
#include <keel/x11/X11Internal.h>  // first: see there

#include <dlfcn.h>

#include <string>

#include <keel/objects/Exceptions.h>
#include <keel/objects/SharedLibrary.h>

extern "C" {
#define KEEL_XLIB_DEFINE(Name_) decltype(keel_xlib_##Name_) keel_xlib_##Name_ = nullptr;
KEEL_XLIB_FUNCTIONS(KEEL_XLIB_DEFINE)
#undef KEEL_XLIB_DEFINE
decltype(keel_xlib_internal_XGetRequest) keel_xlib_internal_XGetRequest = nullptr;
#ifdef __LP64__
decltype(keel_xlib_internal_XData32) keel_xlib_internal_XData32 = nullptr;
#else
decltype(keel_xlib_internal_XSend) keel_xlib_internal_XSend = nullptr;
#endif
}

namespace keel::x11 {

namespace {

// The loader's message when Xlib cannot be used; empty once every entry point is resolved.
std::string Load() {
    // Never unloaded: Xlib's connections and Xft's hooks into them live as long as the process.
    // Bound lazily, as a library linked into the program would be.
    TSharedLibrary Library(XlibName, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    bool Ok = true;
#define KEEL_XLIB_RESOLVE(Name_) Ok = Ok && Library.Resolve(#Name_, keel_xlib_##Name_);
    KEEL_XLIB_FUNCTIONS(KEEL_XLIB_RESOLVE)
#undef KEEL_XLIB_RESOLVE
    Ok = Ok && Library.Resolve("_XGetRequest", keel_xlib_internal_XGetRequest);
#ifdef __LP64__
    Ok = Ok && Library.Resolve("_XData32", keel_xlib_internal_XData32);
#else
    Ok = Ok && Library.Resolve("_XSend", keel_xlib_internal_XSend);
#endif
    if (Ok) return {};
    return "Cannot load the X library: " + LoaderError(XlibName);
}

}  // namespace

void LoadXlib() {
    static const std::string Error = Load();
    if (!Error.empty()) throw EWindowSystemError(Error);
}

}  // namespace keel::x11
