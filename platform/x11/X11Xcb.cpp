// Loading libxcb when the X11 back end is chosen (see X11Xcb.h).
#include <keel/x11/X11Internal.h>

#include <dlfcn.h>

#include <string>

#include <keel/objects/Exceptions.h>
#include <keel/objects/SharedLibrary.h>

#define KEEL_XCB_DEFINE(Name_) decltype(keel_##Name_) keel_##Name_;
KEEL_XCB_FUNCTIONS(KEEL_XCB_DEFINE)
#undef KEEL_XCB_DEFINE

namespace keel::x11 {

namespace {

// The loader's message when libxcb cannot be used; empty once every entry point is resolved.
std::string Load() {
    // Never unloaded: the connection lives as long as the process. Bound lazily, as a library
    // linked into the program would be.
    TSharedLibrary Library(XcbName, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    bool Ok = true;
#define KEEL_XCB_RESOLVE(Name_) Ok = Ok && Library.Resolve(#Name_, keel_##Name_.Call);
    KEEL_XCB_FUNCTIONS(KEEL_XCB_RESOLVE)
#undef KEEL_XCB_RESOLVE
    if (Ok) return {};
    return "Cannot load the X library: " + LoaderError(XcbName);
}

}  // namespace

void LoadXcb() {
    static const std::string Error = Load();
    if (!Error.empty()) throw EWindowSystemError(Error);
}

}  // namespace keel::x11
