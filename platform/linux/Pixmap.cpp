/*
 * Clipped drawing into 32-bit pixel memory. SubPixmap makes a view that shares its parent's
 * pixels, so drawing in the view changes the parent. FillRect and BlendPixel limit themselves to
 * Bounds, and the pixels they write get a top byte of 0xFF.
 */
#include <keel/linux/Pixmap.h>

#include <algorithm>

namespace keel {

// When the clip and the pixmap do not overlap, the result has Right <= Left or Bottom <= Top, and
// users must treat it as empty.
TPixRect TPixmap::Bounds() const noexcept {
    return TPixRect{std::max(0, Clip.Left), std::max(0, Clip.Top), std::min(Width, Clip.Right),
                    std::min(Height, Clip.Bottom)};
}

TPixmap SubPixmap(const TPixmap& Pixmap, TPixRect R) noexcept {
    TPixRect B = Pixmap.Bounds();
    TPixRect In{std::max(R.Left, B.Left), std::max(R.Top, B.Top), std::min(R.Right, B.Right),
                std::min(R.Bottom, B.Bottom)};
    TPixmap Sub;
    Sub.Stride = Pixmap.Stride;
    if (R.Empty() || In.Empty()) {
        Sub.Pixels = Pixmap.Pixels;  // default clip: nothing drawable
        return Sub;
    }
    // R's corner may lie outside the pixmap: point at the first drawable pixel and shift the
    // coordinates so that R's corner is 0, 0.
    Sub.Width = R.Right - R.Left;
    Sub.Height = R.Bottom - R.Top;
    Sub.Pixels = Pixmap.Row(R.Top) + R.Left;  // only ever indexed inside In
    // If R.Left is -5 and drawing may start at 0, Clip.Left becomes 5: the view's first five
    // columns exist as coordinates but are not drawn.
    Sub.Clip = TPixRect{In.Left - R.Left, In.Top - R.Top, In.Right - R.Left, In.Bottom - R.Top};
    return Sub;
}

void FillRect(const TPixmap& Pixmap, TPixRect R, std::uint32_t Rgb) noexcept {
    TPixRect B = Pixmap.Bounds();
    int L = std::max(R.Left, B.Left), T = std::max(R.Top, B.Top);
    int Ri = std::min(R.Right, B.Right), Bo = std::min(R.Bottom, B.Bottom);
    if (Ri <= L || Bo <= T)
        return;
    std::uint32_t Word = 0xFF000000u | (Rgb & 0xFFFFFFu);
    for (int Y = T; Y < Bo; ++Y)
        std::fill(Pixmap.Row(Y) + L, Pixmap.Row(Y) + Ri, Word);
}

void BlendPixel(const TPixmap& Pixmap, int X, int Y, std::uint32_t Rgb, unsigned Alpha) noexcept {
    TPixRect B = Pixmap.Bounds();
    if (Alpha == 0 || X < B.Left || X >= B.Right || Y < B.Top || Y >= B.Bottom)
        return;
    std::uint32_t& Dst = Pixmap.Row(Y)[X];
    if (Alpha >= 255) {
        Dst = 0xFF000000u | (Rgb & 0xFFFFFFu);
        return;
    }
    auto Mix = [Alpha](std::uint32_t S, std::uint32_t D) {
        // Adding 127 rounds to nearest: S 100 over D 0 at Alpha 127 is 12700 / 255, about 49.8,
        // and gives 50 where plain division gives 49.
        return (S * Alpha + D * (255 - Alpha) + 127) / 255;
    };
    std::uint32_t R = Mix((Rgb >> 16) & 0xFF, (Dst >> 16) & 0xFF);
    std::uint32_t G = Mix((Rgb >> 8) & 0xFF, (Dst >> 8) & 0xFF);
    std::uint32_t Bl = Mix(Rgb & 0xFF, Dst & 0xFF);
    Dst = 0xFF000000u | (R << 16) | (G << 8) | Bl;
}

}  // namespace keel
