// Xft, loaded when text is first drawn or measured: an empty window never loads the font
// libraries (Xft, fontconfig, freetype and theirs), which is most of a program's start-up
// cost in the dynamic loader. Only this back end's .cpp files include this header.
#pragma once

#include <X11/Xft/Xft.h>

namespace keel::x11 {

// The entry points the back end uses, resolved from the loaded library.
struct TXftApi {
    decltype(&::XftFontOpen) FontOpen = nullptr;
    decltype(&::XftFontOpenName) FontOpenName = nullptr;
    decltype(&::XftFontClose) FontClose = nullptr;
    decltype(&::XftDrawCreate) DrawCreate = nullptr;
    decltype(&::XftDrawDestroy) DrawDestroy = nullptr;
    decltype(&::XftDrawStringUtf8) DrawStringUtf8 = nullptr;
    decltype(&::XftDrawRect) DrawRect = nullptr;
    decltype(&::XftColorAllocValue) ColorAllocValue = nullptr;
    decltype(&::XftColorFree) ColorFree = nullptr;
    decltype(&::XftTextExtentsUtf8) TextExtentsUtf8 = nullptr;
    decltype(&::XRenderQueryExtension) RenderQueryExtension = nullptr;  // from Xft's own dependency
};

// Loads the library on the first call. Null when it cannot be loaded; that is said once on
// stderr and text is then not drawn (windows still work).
const TXftApi* Xft();

}  // namespace keel::x11
