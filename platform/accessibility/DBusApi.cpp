#include <keel/accessibility/DBusApi.h>

#include <dlfcn.h>

#include <keel/objects/SharedLibrary.h>

namespace keel::dbus {

namespace {

const TBusApi* Load() noexcept {
    // Never unloaded: its connections live as long as the process.
    TSharedLibrary Library("libdbus-1.so.3", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    static TBusApi Api;
    bool Ok = Library.Loaded();
#define KEEL_DBUS_RESOLVE(Name_) Ok = Ok && Library.Resolve(#Name_, Api.Name_);
    KEEL_DBUS_FUNCTIONS(KEEL_DBUS_RESOLVE)
#undef KEEL_DBUS_RESOLVE
    return Ok ? &Api : nullptr;
}

}  // namespace

const TBusApi* Bus() noexcept {
    static const TBusApi* Api = Load();
    return Api;
}

}  // namespace keel::dbus
