// The Wayland back end's public face: a factory and the installer the initialisation hook
// runs. Free of Wayland headers; everything that names a Wayland type is in WaylandInternal.h.
#pragma once

#include <memory>

#include "backend/Backend.h"

namespace keel {

// Loads libwayland-client and connects to the compositor (WAYLAND_SOCKET, else
// WAYLAND_DISPLAY). Raises EWindowSystemError saying why when either fails.
std::unique_ptr<INativeBackend> CreateWaylandBackend();

// Registers the Wayland back end (reachable when WAYLAND_SOCKET is set, or WAYLAND_DISPLAY
// names a socket a compositor listens on) with the back-end selection. Run by the
// initialisation hook.
void InstallWaylandBackend();

}  // namespace keel
