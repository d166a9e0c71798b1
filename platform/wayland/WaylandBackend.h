// The Wayland back end's public face: a factory (its entry in the back-end list is in
// WaylandBackend.cpp). Free of Wayland headers; everything that names a Wayland type is in
// WaylandInternal.h.
#pragma once

#include <memory>

#include <keel/backend/Backend.h>

namespace keel {

// Loads libwayland-client and connects to the compositor (WAYLAND_SOCKET, else
// WAYLAND_DISPLAY). Raises EWindowSystemError saying why when either fails.
std::unique_ptr<INativeBackend> CreateWaylandBackend();

}  // namespace keel
