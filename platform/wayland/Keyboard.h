// The keyboard of the Wayland back end: the compositor's keymap through xkbcommon (loaded on
// first use, never linked), key codes to virtual-key codes and typed text as the X11 back end
// gives them, and key repeat (which Wayland leaves to the client).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <keel/backend/Backend.h>
#include <keel/linux/EventLoop.h>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace keel::wayland {

struct TXkbApi;  // xkbcommon's entry points (Keyboard.cpp)

// xkbcommon's entry points from Library (kept for the rest of the process), or null with one
// line on stderr saying why. Tests name a library that does not exist to see the failure.
const TXkbApi* LoadXkbApi(const char* Library);
// The process's xkbcommon (libxkbcommon.so.0), loaded on the first call; null when it cannot
// be loaded, which is then said once on stderr.
const TXkbApi* Xkb();

// What a key means to the forms.
struct TKeyTranslation {
    std::uint16_t Key = 0;  // virtual-key code; 0: the key has none (no KeyDown/KeyUp)
    std::string Text;       // what a press types, UTF-8; empty: nothing (Alt held, no character)
    TNativeShift Shift;     // the modifiers in effect (Shift, Ctrl, Alt; not the buttons)
    bool Repeats = false;   // whether holding the key repeats it (the keymap says)
    // For assistive technology: the symbol the key gives now, its name, the X11 key code
    // (evdev + 8) and the modifier mask in the keymap's numbering (Shift 1, Lock 2, Control 4,
    // Mod1 8 ... in every usual keymap, as X11 numbers them).
    std::uint32_t Keysym = 0;
    std::string KeysymName;
    std::uint32_t Keycode = 0;
    std::uint32_t Modifiers = 0;
};

// Keymap and modifier state of one wl_keyboard. Without xkbcommon or a keymap every key
// translates to nothing.
class TKeyboard {
public:
    explicit TKeyboard(const TXkbApi* Api = Xkb());
    ~TKeyboard();
    TKeyboard(const TKeyboard&) = delete;
    TKeyboard& operator=(const TKeyboard&) = delete;

    // wl_keyboard.keymap: Format 1 is xkb_v1 (anything else: no keymap). Fd is mapped
    // privately for Size bytes and always closed. A size beyond what the file holds or beyond
    // MaxKeymapSize, or text xkbcommon refuses, is refused with one line on stderr; the
    // keyboard then has no keymap. Returns whether the keymap was taken.
    bool LoadKeymapFd(std::uint32_t Format, int Fd, std::uint32_t Size);
    static constexpr std::uint32_t MaxKeymapSize = 16u << 20;  // real keymaps are ~100 KB
    // A keymap in xkb text form, or compiled from rules, model, layout, variant, options
    // (tests; empty strings: xkbcommon's defaults).
    bool LoadKeymapText(std::string_view Text);
    bool LoadKeymapNames(const char* Rules, const char* Model, const char* Layout, const char* Variant,
                         const char* Options);
    bool HasKeymap() const noexcept { return FState != nullptr; }

    // wl_keyboard.modifiers.
    void UpdateModifiers(std::uint32_t Depressed, std::uint32_t Latched, std::uint32_t Locked,
                         std::uint32_t Group) noexcept;
    // The mask bit of a modifier of the keymap ("Shift", "Control", "Mod1", "Mod2" (Num
    // Lock), "Lock" (Caps Lock), "Mod5" (AltGr) ...), 0 when it has none: what a compositor
    // sends in UpdateModifiers.
    std::uint32_t ModifierMask(const char* Name) const noexcept;

    // The key with evdev code Code (wl_keyboard.key) in the current state: its virtual-key
    // code from the symbol on the key's first level in the current layout (the keypad's from
    // the symbol it gives now, so Num Lock counts), and the text a press types.
    TKeyTranslation Translate(std::uint32_t Code) const;
    // The modifiers in effect (Shift, Ctrl, Alt).
    TNativeShift Shift() const noexcept;

private:
    bool Take(xkb_keymap* Keymap);  // adopts a new keymap (or none) with a fresh state
    bool EnsureContext() noexcept;
    const TXkbApi* FApi;
    xkb_context* FContext = nullptr;
    xkb_keymap* FKeymap = nullptr;
    xkb_state* FState = nullptr;
    std::uint32_t FShiftIndex = ~0u, FCtrlIndex = ~0u, FAltIndex = ~0u;
    std::uint32_t FModifiers = 0;  // depressed, latched and locked, as last told
};

// How a held key repeats, from wl_keyboard.repeat_info (Rate per second, Delay in ms).
struct TRepeatTiming {
    int DelayMs = 0;     // first repeat this long after the press
    int IntervalMs = 0;  // then one per interval; 0: keys do not repeat
};
TRepeatTiming RepeatTiming(std::int32_t Rate, std::int32_t Delay) noexcept;
// Until the compositor says (wl_keyboard before version 4 never does): the X server's default.
constexpr TRepeatTiming DefaultRepeatTiming{660, 40};

// The repeat of the one key held last, on the event loop's timers: a one-shot for the delay,
// then a repeating one for the interval (a late loop repeats once, not in a burst). A repeat is
// what a press sends again: KeyDown and KeyPress.
class TKeyRepeat {
public:
    // OnRepeat runs from Loop with the held key's code, once per repeat; it must not throw.
    TKeyRepeat(TEventLoop& Loop, std::function<void(std::uint32_t Code)> OnRepeat);
    ~TKeyRepeat();
    TKeyRepeat(const TKeyRepeat&) = delete;
    TKeyRepeat& operator=(const TKeyRepeat&) = delete;

    void SetTiming(TRepeatTiming Timing) noexcept;  // stops a repeat under way
    // A key went down: it repeats from now on when Repeats (the keymap says so and the
    // timing repeats); any other key's repeat ends.
    void Pressed(std::uint32_t Code, bool Repeats);
    void Released(std::uint32_t Code) noexcept;  // stops the repeat when it is that key's
    void Stop() noexcept;                        // focus left, keymap changed
    std::optional<std::uint32_t> Held() const noexcept { return FHeld; }
    // The armed timer: time to the next repeat and the interval after it, in ms (both 0 when
    // disarmed).
    std::pair<long, long> Armed() const noexcept;

private:
    void Fire();
    TEventLoop& FLoop;
    std::function<void(std::uint32_t)> FOnRepeat;
    TEventLoop::TTimerId FTimer = 0;
    bool FRepeating = false;  // FTimer is the interval's (the delay has passed)
    TRepeatTiming FTiming = DefaultRepeatTiming;
    std::optional<std::uint32_t> FHeld;
};

}  // namespace keel::wayland
