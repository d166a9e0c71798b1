// The Win32 back end's public face: a factory (its entry in the back-end list is in
// Win32Backend.cpp). Free of Windows headers; everything that names a Windows type lives in
// Win32Internal.h and the .cpp files of this folder.
#pragma once

#include <memory>

#include <keel/backend/Backend.h>

namespace keel {

// The back end on the calling thread's desktop (there is nothing to connect to).
std::unique_ptr<INativeBackend> CreateWin32Backend();

}  // namespace keel
