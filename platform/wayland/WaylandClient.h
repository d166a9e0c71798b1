// libwayland-client, loaded when the Wayland back end is chosen. The functions the back end
// and the generated protocol code call are pointers filled by LoadWaylandClient; the macros
// below send every use of a library function through its pointer, so nothing of the library
// is linked. The protocol's interface descriptions are generated into the program
// (cmake/WaylandProtocols.cmake), so no data symbol of the library is needed either.
// Include this header, never <wayland-client.h> or a generated protocol header directly.
#pragma once

#include <wayland-client-core.h>  // declarations only: nothing here refers to them

#include <string>

// Every function of the library the program calls (the protocol headers' inline wrappers
// included).
#define KEEL_WAYLAND_CLIENT_FUNCTIONS(X) \
    X(wl_proxy_marshal_flags)            \
    X(wl_proxy_add_listener)             \
    X(wl_proxy_destroy)                  \
    X(wl_proxy_get_version)              \
    X(wl_proxy_set_user_data)            \
    X(wl_proxy_get_user_data)            \
    X(wl_proxy_get_id)                   \
    X(wl_proxy_get_class)                \
    X(wl_display_connect)                \
    X(wl_display_connect_to_fd)          \
    X(wl_display_disconnect)             \
    X(wl_display_get_fd)                 \
    X(wl_display_dispatch_pending)       \
    X(wl_display_prepare_read)           \
    X(wl_display_read_events)            \
    X(wl_display_cancel_read)            \
    X(wl_display_flush)                  \
    X(wl_display_roundtrip)              \
    X(wl_display_get_error)              \
    X(wl_display_get_protocol_error)     \
    X(wl_log_set_handler_client)

#define KEEL_WAYLAND_DECLARE_POINTER(Name_) extern decltype(&::Name_) keel_##Name_;
KEEL_WAYLAND_CLIENT_FUNCTIONS(KEEL_WAYLAND_DECLARE_POINTER)
#undef KEEL_WAYLAND_DECLARE_POINTER

#define wl_proxy_marshal_flags (*keel_wl_proxy_marshal_flags)
#define wl_proxy_add_listener (*keel_wl_proxy_add_listener)
#define wl_proxy_destroy (*keel_wl_proxy_destroy)
#define wl_proxy_get_version (*keel_wl_proxy_get_version)
#define wl_proxy_set_user_data (*keel_wl_proxy_set_user_data)
#define wl_proxy_get_user_data (*keel_wl_proxy_get_user_data)
#define wl_proxy_get_id (*keel_wl_proxy_get_id)
#define wl_proxy_get_class (*keel_wl_proxy_get_class)
#define wl_display_connect (*keel_wl_display_connect)
#define wl_display_connect_to_fd (*keel_wl_display_connect_to_fd)
#define wl_display_disconnect (*keel_wl_display_disconnect)
#define wl_display_get_fd (*keel_wl_display_get_fd)
#define wl_display_dispatch_pending (*keel_wl_display_dispatch_pending)
#define wl_display_prepare_read (*keel_wl_display_prepare_read)
#define wl_display_read_events (*keel_wl_display_read_events)
#define wl_display_cancel_read (*keel_wl_display_cancel_read)
#define wl_display_flush (*keel_wl_display_flush)
#define wl_display_roundtrip (*keel_wl_display_roundtrip)
#define wl_display_get_error (*keel_wl_display_get_error)
#define wl_display_get_protocol_error (*keel_wl_display_get_protocol_error)
#define wl_log_set_handler_client (*keel_wl_log_set_handler_client)

// Generated from the protocol descriptions at build time (ours, found first on the include
// path; the library's own copy of the core header is the same protocol).
#include "wayland-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "primary-selection-unstable-v1-client-protocol.h"
#include "text-input-unstable-v3-client-protocol.h"

namespace keel::wayland {

// Loads libwayland-client.so.0 and resolves the functions above, once. False with the
// loader's message in Error when it cannot. The library's own log lines (it writes one before
// it gives up on a connection) are kept, not written: LastWaylandLog has the latest, for the
// back end's message.
bool LoadWaylandClient(std::string& Error);
// The library's latest log line, without its line end; empty when it has said nothing.
std::string LastWaylandLog();

}  // namespace keel::wayland
