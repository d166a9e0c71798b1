// The X11 back end's public face: a factory and the installer the initialisation hook runs.
// Deliberately free of X11 headers; everything that names an X11 type lives in X11Internal.h
// and the .cpp files of this folder.
#pragma once

#include <memory>
#include <string_view>

#include "backend/Backend.h"

namespace keel {

// Connects to DisplayName (empty: the DISPLAY environment variable). Raises
// EWindowSystemError naming the display when it cannot be reached.
std::unique_ptr<INativeBackend> CreateX11Backend(std::string_view DisplayName = {});

// Registers the X11 back end (reachable when DISPLAY is set) with the back-end selection.
// Run by the initialisation hook.
void InstallX11Backend();

}  // namespace keel
