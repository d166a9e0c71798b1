// The Win32 back end's public face: a factory (its entry in the back-end list is in
// Win32Backend.cpp). Free of Windows headers; everything that names a Windows type lives in
// Win32Internal.h and the .cpp files of this folder.
#pragma once

#include <memory>

#include <keel/backend/Backend.h>

namespace keel {

// The back end on the calling thread's desktop (there is nothing to connect to).
std::unique_ptr<INativeBackend> CreateWin32Backend();

// The program's AppUserModelID ("Company.Product", up to 128 characters, no spaces), by which
// the taskbar groups the program's windows with the shortcuts that carry the same ID, is an
// entry of the linker-gathered list appusermodelid (objects/Sections.h): a constant string,
// placed there by keel_add_executable's APP_USER_MODEL_ID. The back end sets the first for
// the process before its first window; only a program that has one loads the shell library
// this takes.
using TAppUserModelIdEntry = const char*;

}  // namespace keel
