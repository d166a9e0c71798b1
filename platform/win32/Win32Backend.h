// The Win32 back end's public face: a factory (its entry in the back-end list is in
// Win32Backend.cpp). Free of Windows headers; everything that names a Windows type lives in
// Win32Internal.h and the .cpp files of this folder.
#pragma once

#include <memory>

#include <keel/backend/Backend.h>

namespace keel {

// The back end on the calling thread's desktop (there is nothing to connect to).
std::unique_ptr<INativeBackend> CreateWin32Backend();

// The program's AppUserModelID ("Company.Product", up to 128 characters, no spaces): the
// taskbar groups the program's windows under it with the shortcuts that carry the same ID.
// Declared before the back end is made (keel_add_executable's APP_USER_MODEL_ID declares it
// as the program starts); Id must stay valid for the life of the process. The back end sets
// it for the process before its first window. Only a program that declares one loads the
// shell library this takes.
void DeclareAppUserModelId(const char* Id) noexcept;

}  // namespace keel
