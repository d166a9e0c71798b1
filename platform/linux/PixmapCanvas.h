// The canvas both Linux back ends paint windows with: drawing on a TPixmap (a window's image on
// X11, its buffer on Wayland), text through the platform's text renderer, clips that nest. One
// class for both, so that the two draw and measure alike by construction.
#pragma once

#include <vector>

#include <keel/backend/Backend.h>
#include <keel/linux/Pixmap.h>

namespace keel {

class TPixmapCanvas final : public INativeCanvas {
public:
    explicit TPixmapCanvas(const TPixmap& Target) : FTarget(Target) {}
    void FillRect(int Left, int Top, int Right, int Bottom, std::uint32_t Color) override;
    void DrawString(int X, int Y, std::string_view Text, const TNativeFont& Font) override;
    int TextWidth(std::string_view Text, const TNativeFont& Font) override { return Width(Text, Font); }
    int TextHeight(std::string_view Text, const TNativeFont& Font) override { return Height(Text, Font); }
    // How text measures on it (and with either back end, outside a paint).
    static int Width(std::string_view Text, const TNativeFont& Font);
    static int Height(std::string_view Text, const TNativeFont& Font);
    void PushClip(int Left, int Top, int Right, int Bottom) override;
    void PopClip() override;
    // What is drawn on, clipped to what is being painted and to the clips pushed.
    const TPixmap& Pixmap() const { return FTarget; }

private:
    TPixmap FTarget;
    std::vector<TPixRect> FSavedClips;  // the clip before each push
};

}  // namespace keel
