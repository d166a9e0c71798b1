// The X11 back end's public face: a factory (its entry in the back-end list is in
// X11Backend.cpp).
// Deliberately free of X11 headers; everything that names an X11 type lives in X11Internal.h
// and the .cpp files of this folder.
#pragma once

#include <memory>
#include <string_view>

#include <keel/backend/Backend.h>

namespace keel {

// Connects to DisplayName (empty: the DISPLAY environment variable). Raises
// EWindowSystemError naming the display when it cannot be reached.
std::unique_ptr<INativeBackend> CreateX11Backend(std::string_view DisplayName = {});

}  // namespace keel
