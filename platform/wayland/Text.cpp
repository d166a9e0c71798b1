// Placeholder until the FreeType renderer lands: no text.
#include "wayland/Text.h"

namespace keel::wayland {

TTextRenderer* TTextRenderer::Get() { return nullptr; }

}  // namespace keel::wayland
