/*
 * Opens libwayland-client at run time and fills one pointer for each library function the program
 * calls. The pointers start null, so LoadWaylandClient has to return true before anything calls
 * through them. As its last step it hands the library a log handler, which keeps the newest line
 * in a buffer shared with LastWaylandLog.
 */
#include <keel/wayland/WaylandClient.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include <keel/objects/SharedLibrary.h>

// The type comes from the library's own declaration, so a pointer cannot differ from the
// function's signature.
#define KEEL_WAYLAND_DEFINE_POINTER(Name_) decltype(&::Name_) keel_##Name_ = nullptr;
// The macros are in the way of the names here.
#undef wl_proxy_marshal_flags
#undef wl_proxy_add_listener
#undef wl_proxy_destroy
#undef wl_proxy_get_version
#undef wl_proxy_set_user_data
#undef wl_proxy_get_user_data
#undef wl_proxy_get_id
#undef wl_proxy_get_class
#undef wl_display_connect
#undef wl_display_connect_to_fd
#undef wl_display_disconnect
#undef wl_display_get_fd
#undef wl_display_dispatch_pending
#undef wl_display_prepare_read
#undef wl_display_read_events
#undef wl_display_cancel_read
#undef wl_display_flush
#undef wl_display_roundtrip
#undef wl_display_get_error
#undef wl_display_get_protocol_error
#undef wl_log_set_handler_client
KEEL_WAYLAND_CLIENT_FUNCTIONS(KEEL_WAYLAND_DEFINE_POINTER)
#undef KEEL_WAYLAND_DEFINE_POINTER

namespace keel::wayland {

namespace {

char LastLog[512];

// Each line replaces the one before it; text beyond 511 characters is cut, and the buffer stays
// terminated.
[[gnu::format(printf, 1, 0)]] void KeepLog(const char* Format, va_list Arguments) {
    std::vsnprintf(LastLog, sizeof LastLog, Format, Arguments);
}

}  // namespace

std::string LastWaylandLog() {
    std::string Line = LastLog;
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == ' ')) Line.pop_back();
    return Line;
}

bool LoadWaylandClient(std::string& Error) {
    // Set only once every function is resolved and the log handler installed, so a failed attempt
    // is tried again at the next call.
    static bool Loaded = false;
    if (Loaded) return true;
    TSharedLibrary Library("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);  // kept for the life of the process
    if (!Library.Loaded()) {
        Error = LoaderError("libwayland-client.so.0: cannot be loaded");
        return false;
    }
#define KEEL_WAYLAND_RESOLVE(Name_)                                                      \
    if (!Library.Resolve(#Name_, keel_##Name_)) {                                        \
        Error = "libwayland-client.so.0: no function " #Name_ " (the library is too old)"; \
        Library.Close();                                                                 \
        return false;                                                                    \
    }
    KEEL_WAYLAND_CLIENT_FUNCTIONS(KEEL_WAYLAND_RESOLVE)
#undef KEEL_WAYLAND_RESOLVE
    keel_wl_log_set_handler_client(&KeepLog);
    Loaded = true;
    return true;
}

}  // namespace keel::wayland
