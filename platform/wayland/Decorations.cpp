// Placeholder until the drawn frame lands: a frame of nothing.
#include "wayland/Decorations.h"

namespace keel::wayland {

TFrameInsets FrameInsets(const TFrameStyle&) noexcept { return {}; }
void PaintFrame(const TPixmap&, const TFrameStyle&) {}
TFramePart HitTest(int, int, int, int, const TFrameStyle&) noexcept { return TFramePart::Client; }

}  // namespace keel::wayland
