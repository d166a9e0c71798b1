// Loading Xft on demand (see X11Xft.h).
#include "x11/X11Internal.h"  // first: see there
#include "x11/X11Xft.h"

#include <dlfcn.h>

#include <cstdio>

#include "objects/System.h"

namespace keel::x11 {

namespace {

template <class T>
bool Resolve(void* Library, const char* Name, T& Entry) {
    Entry = reinterpret_cast<T>(::dlsym(Library, Name));
    return Entry != nullptr;
}

TXftApi Load() {
    TXftApi Api;
    // Never unloaded: Xft hooks itself into every connection it has seen.
    void* Library = ::dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    bool Ok = Library && Resolve(Library, "XftFontOpen", Api.FontOpen) &&
              Resolve(Library, "XftFontOpenName", Api.FontOpenName) &&
              Resolve(Library, "XftFontClose", Api.FontClose) && Resolve(Library, "XftDrawCreate", Api.DrawCreate) &&
              Resolve(Library, "XftDrawDestroy", Api.DrawDestroy) &&
              Resolve(Library, "XftDrawStringUtf8", Api.DrawStringUtf8) &&
              Resolve(Library, "XftDrawRect", Api.DrawRect) &&
              Resolve(Library, "XftColorAllocValue", Api.ColorAllocValue) &&
              Resolve(Library, "XftColorFree", Api.ColorFree) &&
              Resolve(Library, "XftTextExtentsUtf8", Api.TextExtentsUtf8) &&
              Resolve(Library, "XRenderQueryExtension", Api.RenderQueryExtension);
    if (!Ok) {
        const char* Why = ::dlerror();
        std::fprintf(stderr, "%s: text cannot be drawn: %s\n", ProgramName().data(),
                     Why ? Why : "libXft.so.2 lacks an entry point");
        Api.FontOpen = nullptr;
    }
    return Api;
}

}  // namespace

const TXftApi* Xft() {
    static const TXftApi Api = Load();
    return Api.FontOpen ? &Api : nullptr;
}

}  // namespace keel::x11
