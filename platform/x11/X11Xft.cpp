// Loading Xft on demand (see X11Xft.h).
#include <keel/x11/X11Internal.h>  // first: see there
#include <keel/x11/X11Xft.h>

#include <dlfcn.h>

#include <cstdio>

#include <keel/objects/SharedLibrary.h>
#include <keel/objects/System.h>

namespace keel::x11 {

namespace {

TXftApi Load() {
    TXftApi Api;
    // Never unloaded: Xft hooks itself into every connection it has seen.
    TSharedLibrary Library("libXft.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // The chain stops at the first name that does not resolve and the pointers after it stay null,
    // so a partly filled table is possible at this point.
    bool Ok = Library.Resolve("XftFontOpen", Api.FontOpen) && Library.Resolve("XftFontOpenName", Api.FontOpenName) &&
              Library.Resolve("XftFontClose", Api.FontClose) && Library.Resolve("XftDrawCreate", Api.DrawCreate) &&
              Library.Resolve("XftDrawDestroy", Api.DrawDestroy) &&
              Library.Resolve("XftDrawStringUtf8", Api.DrawStringUtf8) &&
              Library.Resolve("XftDrawRect", Api.DrawRect) &&
              Library.Resolve("XftColorAllocValue", Api.ColorAllocValue) &&
              Library.Resolve("XftColorFree", Api.ColorFree) &&
              Library.Resolve("XftTextExtentsUtf8", Api.TextExtentsUtf8) &&
              Library.Resolve("XRenderQueryExtension", Api.RenderQueryExtension);
    if (!Ok) {
        ReportLine("text cannot be drawn: " + LoaderError("libXft.so.2 lacks an entry point"));
        // Xft() tests this pointer alone, so clearing it rejects the whole table, even when
        // XftFontOpen was found and a later name was not.
        Api.FontOpen = nullptr;
    }
    return Api;
}

}  // namespace

const TXftApi* Xft() {
    // Initialised once, even when threads race to the first call. A failed load is kept as well,
    // so it is neither retried nor reported again.
    static const TXftApi Api = Load();
    return Api.FontOpen ? &Api : nullptr;
}

}  // namespace keel::x11
