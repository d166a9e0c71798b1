// Key symbols (the numbering X11 and xkbcommon share) to virtual-key codes, for the back ends
// that get key symbols from their window system. Numbers only: no window-system header.
#pragma once

#include <cstdint>
#include <string_view>

namespace keel {

// The virtual-key code (the INativeWindowEvents numbering) of a key symbol: letters as their
// capitals whichever case, digits, the keypad, F1..F24, navigation, editing, modifiers, the
// punctuation keys of a US keyboard (VK_OEM_*); 0 for a symbol without one.
std::uint16_t VirtualKeyFromKeysym(std::uint32_t Keysym) noexcept;

// Whether a key symbol is on the keypad (KP_Space..KP_Equal): its code follows Num Lock, so
// the back ends map the symbol the key gives now instead of its unshifted one.
bool IsKeypadKeysym(std::uint32_t Keysym) noexcept;

// The name of a key symbol that types nothing ("Return", "KP_Enter", "F5", "Shift_L"), as
// assistive technology names keys; empty for the others.
std::string_view KeysymName(std::uint32_t Keysym) noexcept;

}  // namespace keel
