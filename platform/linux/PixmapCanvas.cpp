/*
 * Paints by handing fills and text to the pixmap code and the shared text renderer; pushed clips
 * narrow the target's own clip, which both receive with it.
 */
#include <keel/linux/PixmapCanvas.h>

#include <algorithm>
#include <cstdlib>

#include <keel/linux/Text.h>

namespace keel {

void TPixmapCanvas::FillRect(int Left, int Top, int Right, int Bottom, std::uint32_t Color) {
    keel::FillRect(FTarget, TPixRect{Left, Top, Right, Bottom}, Color);
}

void TPixmapCanvas::DrawString(int X, int Y, std::string_view Text, const TNativeFont& Font) {
    if (TTextRenderer* Renderer = TTextRenderer::Get()) Renderer->Draw(FTarget, X, Y, Text, Font);
}

int TPixmapCanvas::Width(std::string_view Text, const TNativeFont& Font) {
    TTextRenderer* Renderer = TTextRenderer::Get();
    return Renderer ? Renderer->Width(Text, Font) : 0;
}

// With no renderer, the font's pixel size without its sign stands in for the line height.
int TPixmapCanvas::Height(std::string_view Text, const TNativeFont& Font) {
    TTextRenderer* Renderer = TTextRenderer::Get();
    return Renderer ? Renderer->Height(Text, Font) : std::abs(Font.PixelHeight);
}

void TPixmapCanvas::PushClip(int Left, int Top, int Right, int Bottom) {
    FSavedClips.push_back(FTarget.Clip);
    const TPixRect& C = FTarget.Clip;
    // Intersection only shrinks: 0..100 with 150..200 gives 150..100, which Empty() reports as
    // empty. The new rectangle is complete before it overwrites what C refers to.
    FTarget.Clip = TPixRect{std::max(C.Left, Left), std::max(C.Top, Top), std::min(C.Right, Right),
                            std::min(C.Bottom, Bottom)};
}

void TPixmapCanvas::PopClip() {
    // An unmatched pop leaves the clip alone.
    if (FSavedClips.empty()) return;
    FTarget.Clip = FSavedClips.back();
    FSavedClips.pop_back();
}

}  // namespace keel
