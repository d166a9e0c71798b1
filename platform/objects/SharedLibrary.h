// Shared libraries opened at run time, for what a program loads only when it needs it (a
// window system's libraries, fonts). Linux only (dlopen): a Windows build has no definition of
// these, and nothing there calls them.
#pragma once

#include <string>

namespace keel {

// A library loaded with dlopen and the symbols looked up in it.
class TSharedLibrary {
public:
    // dlopen(Soname, Flags), with dlopen's own flags (RTLD_NOW, RTLD_LOCAL, ...). Not closed
    // when this object goes: what is loaded on demand stays for the life of the process (its
    // hooks and connections outlive the loading code); Close() gives up a load.
    TSharedLibrary(const char* Soname, int Flags) noexcept;

    bool Loaded() const noexcept { return FHandle != nullptr; }

    // Entry from the library's symbol Name, typed as the caller's pointer (declared with
    // decltype of the library's own declaration). False when the library is not loaded or
    // lacks the symbol.
    template <class T>
    bool Resolve(const char* Name, T& Entry) const noexcept {
        Entry = reinterpret_cast<T>(Symbol(Name));
        return Entry != nullptr;
    }

    void Close() noexcept;

private:
    void* Symbol(const char* Name) const noexcept;

    void* FHandle;
};

// The loader's message about the last failure to open a library or resolve a symbol (dlerror:
// "libX.so.1: cannot open shared object file: No such file or directory"), else Otherwise.
std::string LoaderError(const char* Otherwise);

}  // namespace keel
