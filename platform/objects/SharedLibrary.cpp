// Shared libraries opened at run time (see SharedLibrary.h); not built for Windows.
#include <keel/objects/SharedLibrary.h>

#include <dlfcn.h>

namespace keel {

TSharedLibrary::TSharedLibrary(const char* Soname, int Flags) noexcept : FHandle(::dlopen(Soname, Flags)) {}

void* TSharedLibrary::Symbol(const char* Name) const noexcept {
    // A null handle would be RTLD_DEFAULT to dlsym: the whole process, not this library.
    return FHandle ? ::dlsym(FHandle, Name) : nullptr;
}

void TSharedLibrary::Close() noexcept {
    if (FHandle) ::dlclose(FHandle);
    FHandle = nullptr;
}

std::string LoaderError(const char* Otherwise) {
    const char* Why = ::dlerror();
    return Why ? Why : Otherwise;
}

}  // namespace keel
