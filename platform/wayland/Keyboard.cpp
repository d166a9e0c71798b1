// The Wayland keyboard (see Keyboard.h).
#include <keel/wayland/Keyboard.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <keel/backend/KeySyms.h>
#include <keel/objects/SharedLibrary.h>
#include <keel/objects/System.h>

namespace keel::wayland {

// Turns evdev key codes into keysyms, virtual keys and text with libxkbcommon, and times key
// repeat on the event loop. The library is opened at run time, so calls into it go through this
// table of entry points. The three keymap loaders hand their result to Take, which replaces keymap
// and state together; UpdateModifiers then feeds that state, and Shift and Translate read it.
// Until a keymap is loaded, Translate gives an empty translation. TKeyRepeat knows nothing of
// keymaps: it is told of presses and releases and calls its handler with the held key's code.
struct TXkbApi {
    decltype(&::xkb_context_new) ContextNew = nullptr;
    decltype(&::xkb_context_unref) ContextUnref = nullptr;
    decltype(&::xkb_keymap_new_from_buffer) KeymapNewFromBuffer = nullptr;
    decltype(&::xkb_keymap_new_from_names) KeymapNewFromNames = nullptr;
    decltype(&::xkb_keymap_unref) KeymapUnref = nullptr;
    decltype(&::xkb_keymap_mod_get_index) KeymapModGetIndex = nullptr;
    decltype(&::xkb_keymap_key_get_syms_by_level) KeymapKeyGetSymsByLevel = nullptr;
    decltype(&::xkb_keymap_key_repeats) KeymapKeyRepeats = nullptr;
    decltype(&::xkb_state_new) StateNew = nullptr;
    decltype(&::xkb_state_unref) StateUnref = nullptr;
    decltype(&::xkb_state_update_mask) StateUpdateMask = nullptr;
    decltype(&::xkb_state_key_get_one_sym) StateKeyGetOneSym = nullptr;
    decltype(&::xkb_state_key_get_utf8) StateKeyGetUtf8 = nullptr;
    decltype(&::xkb_state_key_get_layout) StateKeyGetLayout = nullptr;
    decltype(&::xkb_state_mod_index_is_active) StateModIndexIsActive = nullptr;
    decltype(&::xkb_keysym_get_name) KeysymGetName = nullptr;
};

namespace {

// evdev codes are the kernel's; xkb key codes are those plus 8, as X11's are.
constexpr std::uint32_t EvdevOffset = 8;

}  // namespace

// All or nothing: the first entry point that fails to resolve ends the chain and the result is
// null, so a table that is handed out has no null pointers to check for. The caller receives the
// released pointer.
const TXkbApi* LoadXkbApi(const char* Library) {
    TSharedLibrary Handle(Library, RTLD_NOW | RTLD_LOCAL);
    auto Api = std::make_unique<TXkbApi>();
    bool Ok = Handle.Resolve("xkb_context_new", Api->ContextNew) &&
              Handle.Resolve("xkb_context_unref", Api->ContextUnref) &&
              Handle.Resolve("xkb_keymap_new_from_buffer", Api->KeymapNewFromBuffer) &&
              Handle.Resolve("xkb_keymap_new_from_names", Api->KeymapNewFromNames) &&
              Handle.Resolve("xkb_keymap_unref", Api->KeymapUnref) &&
              Handle.Resolve("xkb_keymap_mod_get_index", Api->KeymapModGetIndex) &&
              Handle.Resolve("xkb_keymap_key_get_syms_by_level", Api->KeymapKeyGetSymsByLevel) &&
              Handle.Resolve("xkb_keymap_key_repeats", Api->KeymapKeyRepeats) &&
              Handle.Resolve("xkb_state_new", Api->StateNew) && Handle.Resolve("xkb_state_unref", Api->StateUnref) &&
              Handle.Resolve("xkb_state_update_mask", Api->StateUpdateMask) &&
              Handle.Resolve("xkb_state_key_get_one_sym", Api->StateKeyGetOneSym) &&
              Handle.Resolve("xkb_state_key_get_utf8", Api->StateKeyGetUtf8) &&
              Handle.Resolve("xkb_state_key_get_layout", Api->StateKeyGetLayout) &&
              Handle.Resolve("xkb_state_mod_index_is_active", Api->StateModIndexIsActive) &&
              Handle.Resolve("xkb_keysym_get_name", Api->KeysymGetName);
    if (Ok) return Api.release();
    ReportLine("keys cannot be read: " + LoaderError("libxkbcommon lacks an entry point"));
    // The library stays loaded when it was found: unloading what failed halfway gains nothing.
    return nullptr;
}

// The static is set on the first call, and a failure is kept as well: later calls return null
// without trying or reporting again.
const TXkbApi* Xkb() {
    static const TXkbApi* const Api = LoadXkbApi("libxkbcommon.so.0");
    return Api;
}

// --- TKeyboard ------------------------------------------------------------------------------

TKeyboard::TKeyboard(const TXkbApi* Api) : FApi(Api) {}

// State and keymap go before the context they were made from. Without an API there is no context,
// so FApi is not touched.
TKeyboard::~TKeyboard() {
    Take(nullptr);
    if (FContext) FApi->ContextUnref(FContext);
}

bool TKeyboard::EnsureContext() noexcept {
    if (!FApi) return false;
    if (!FContext) FContext = FApi->ContextNew(XKB_CONTEXT_NO_FLAGS);
    return FContext != nullptr;
}

// Takes over the caller's reference to Keymap and drops the old pair first. Null just clears. When
// no state can be made the keymap is released too, so FKeymap and FState are both set or both null
// afterwards.
bool TKeyboard::Take(xkb_keymap* Keymap) {
    if (FState) FApi->StateUnref(FState);
    if (FKeymap) FApi->KeymapUnref(FKeymap);
    FState = nullptr;
    FKeymap = Keymap;
    if (!Keymap) return false;
    FState = FApi->StateNew(Keymap);
    if (!FState) {
        FApi->KeymapUnref(Keymap);
        FKeymap = nullptr;
        return false;
    }
    // Modifier indices belong to one keymap, so they are looked up again for each; a modifier the
    // map lacks gives XKB_MOD_INVALID, which Shift() reads as not held.
    FShiftIndex = FApi->KeymapModGetIndex(Keymap, XKB_MOD_NAME_SHIFT);
    FCtrlIndex = FApi->KeymapModGetIndex(Keymap, XKB_MOD_NAME_CTRL);
    FAltIndex = FApi->KeymapModGetIndex(Keymap, XKB_MOD_NAME_ALT);
    return true;
}

// Owns Fd and closes it on every path. The old keymap is dropped before anything is checked, so
// after a failure keys translate to nothing rather than by an outdated map.
bool TKeyboard::LoadKeymapFd(std::uint32_t Format, int Fd, std::uint32_t Size) {
    Take(nullptr);
    auto Refuse = [&](const char* Why) {
        ReportLine(std::string("the compositor's keyboard map is refused: ") + Why);
        if (Fd >= 0) ::close(Fd);
        return false;
    };
    if (Format != XKB_KEYMAP_FORMAT_TEXT_V1) {
        if (Fd >= 0) ::close(Fd);
        return false;  // no_keymap: the compositor has no xkb keymap to give
    }
    if (!FApi) {
        if (Fd >= 0) ::close(Fd);
        return false;
    }
    if (Fd < 0) return Refuse("no file");
    if (Size == 0 || Size > MaxKeymapSize) return Refuse("implausible size");
    // Mapping past the end of the file would fault on first touch, so check what it holds.
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0) return Refuse(std::strerror(errno));
    if (!S_ISREG(Info.st_mode) || Info.st_size < static_cast<off_t>(Size)) return Refuse("shorter than announced");
    void* Map = ::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, Fd, 0);
    ::close(Fd);
    // Refuse captures Fd by reference: without this a later refusal would close the same number
    // twice, perhaps one already reused elsewhere.
    Fd = -1;
    if (Map == MAP_FAILED) return Refuse(std::strerror(errno));
    const char* Text = static_cast<const char*>(Map);
    // The text ends with a NUL that Size counts; a map without one still ends at Size.
    std::size_t Length = ::strnlen(Text, Size);
    xkb_keymap* Keymap = EnsureContext() ? FApi->KeymapNewFromBuffer(FContext, Text, Length, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                    XKB_KEYMAP_COMPILE_NO_FLAGS)
                                         : nullptr;
    ::munmap(Map, Size);
    if (!Keymap) return Refuse("xkbcommon cannot compile it");
    return Take(Keymap);
}

// The length is passed on, so Text needs no terminating NUL. A map that does not compile reaches
// Take as null and comes back as false.
bool TKeyboard::LoadKeymapText(std::string_view Text) {
    Take(nullptr);
    if (!EnsureContext()) return false;
    return Take(FApi->KeymapNewFromBuffer(FContext, Text.data(), Text.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                          XKB_KEYMAP_COMPILE_NO_FLAGS));
}

bool TKeyboard::LoadKeymapNames(const char* Rules, const char* Model, const char* Layout, const char* Variant,
                                const char* Options) {
    Take(nullptr);
    if (!EnsureContext()) return false;
    xkb_rule_names Names{Rules, Model, Layout, Variant, Options};
    return Take(FApi->KeymapNewFromNames(FContext, &Names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

void TKeyboard::UpdateModifiers(std::uint32_t Depressed, std::uint32_t Latched, std::uint32_t Locked,
                                std::uint32_t Group) noexcept {
    FModifiers = Depressed | Latched | Locked;
    // Group is the effective layout, already worked out by the compositor. It goes in as the
    // locked layout with the other two zero, because xkb adds the three up.
    if (FState) FApi->StateUpdateMask(FState, Depressed, Latched, Locked, 0, 0, Group);
}

std::uint32_t TKeyboard::ModifierMask(const char* Name) const noexcept {
    if (!FKeymap) return 0;
    xkb_mod_index_t Index = FApi->KeymapModGetIndex(FKeymap, Name);
    // Index 2 gives mask 4. XKB_MOD_INVALID is far above 31, so it gives 0, and the shift never
    // exceeds the width of the type.
    return Index < 32 ? 1u << Index : 0;
}

TNativeShift TKeyboard::Shift() const noexcept {
    TNativeShift Shift;
    if (!FState) return Shift;
    auto Active = [&](xkb_mod_index_t Index) {
        return Index != XKB_MOD_INVALID && FApi->StateModIndexIsActive(FState, Index, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    Shift.Shift = Active(FShiftIndex);
    Shift.Ctrl = Active(FCtrlIndex);
    Shift.Alt = Active(FAltIndex);
    return Shift;
}

TKeyTranslation TKeyboard::Translate(std::uint32_t Code) const {
    TKeyTranslation Out;
    // The second test keeps the addition below from wrapping round to a low key code. Evdev 30,
    // for example, becomes xkb 38.
    if (!FState || Code > 0xFFFFFFFFu - EvdevOffset) return Out;
    xkb_keycode_t Key = Code + EvdevOffset;
    Out.Shift = Shift();
    Out.Repeats = FApi->KeymapKeyRepeats(FKeymap, Key) != 0;
    xkb_keysym_t Sym = FApi->StateKeyGetOneSym(FState, Key);
    Out.Keysym = Sym;
    Out.Keycode = Key;
    Out.Modifiers = FModifiers;
    char Name[64];
    int NameLength = FApi->KeysymGetName(Sym, Name, sizeof Name);
    // The length returned is the one needed, not the one written, so a name that was cut short is
    // left out instead of being passed on truncated.
    if (NameLength > 0 && static_cast<std::size_t>(NameLength) < sizeof Name) Out.KeysymName.assign(Name, static_cast<std::size_t>(NameLength));
    xkb_keysym_t Base = XKB_KEY_NoSymbol;
    // The virtual key comes from the unshifted level, so Shift+1 on a US layout is still the key 1
    // and not an exclamation mark. Keypad keys use the keysym in effect, since Num Lock decides
    // there between a digit and a movement key.
    if (IsKeypadKeysym(Sym)) {
        Base = Sym;
    } else {
        const xkb_keysym_t* Syms = nullptr;
        xkb_layout_index_t Layout = FApi->StateKeyGetLayout(FState, Key);
        if (Layout != XKB_LAYOUT_INVALID && FApi->KeymapKeyGetSymsByLevel(FKeymap, Key, Layout, 0, &Syms) == 1)
            Base = Syms[0];
    }
    Out.Key = VirtualKeyFromKeysym(Base);
    // A base symbol with no virtual key, or none at all, falls back to what the key gives with the
    // present modifiers.
    if (!Out.Key) Out.Key = VirtualKeyFromKeysym(Sym);
    if (Out.Shift.Alt) return Out;  // Alt+key is a command, not typing
    char Buffer[64];
    int Length = FApi->StateKeyGetUtf8(FState, Key, Buffer, sizeof Buffer);
    if (Length > 0 && static_cast<std::size_t>(Length) < sizeof Buffer) Out.Text.assign(Buffer, static_cast<std::size_t>(Length));
    return Out;
}

// --- Key repeat -----------------------------------------------------------------------------

TRepeatTiming RepeatTiming(std::int32_t Rate, std::int32_t Delay) noexcept {
    // A zero interval is what Pressed() takes as repeat switched off. Otherwise a rate of 25 a
    // second with a delay of 600 gives {600, 40}; a rate of 30 gives 33 ms, rounded down.
    if (Rate <= 0) return {0, 0};
    // Beyond a repeat per millisecond nothing is gained; a negative delay is no delay.
    int Interval = Rate >= 1000 ? 1 : 1000 / Rate;
    int First = Delay < 1 ? 1 : (Delay > 60000 ? 60000 : Delay);
    return {First, Interval};
}

TKeyRepeat::TKeyRepeat(TEventLoop& Loop, std::function<void(std::uint32_t)> OnRepeat)
    : FLoop(Loop), FOnRepeat(std::move(OnRepeat)) {}

// The timer's callback holds this, so it must be cancelled before the object goes.
TKeyRepeat::~TKeyRepeat() { Stop(); }

// A key held now stops repeating; the new timing counts from the next press.
void TKeyRepeat::SetTiming(TRepeatTiming Timing) noexcept {
    FTiming = Timing;
    Stop();
}

void TKeyRepeat::Pressed(std::uint32_t Code, bool Repeats) {
    if (!Repeats || FTiming.IntervalMs <= 0) {
        // A key that does not repeat (a modifier) leaves the held one repeating, as keyboards do.
        if (FHeld == Code) Stop();
        return;
    }
    // One key repeats at a time, the last pressed. With A held and then B, releasing A changes
    // nothing, and releasing B ends the repeat without going back to A.
    Stop();
    FHeld = Code;
    FTimer = FLoop.AddTimer(std::chrono::milliseconds(FTiming.DelayMs), [this] { Fire(); });
}

void TKeyRepeat::Released(std::uint32_t Code) noexcept {
    if (FHeld == Code) Stop();
}

// May be called with nothing held: FTimer is 0 when no timer is armed, and clearing it here keeps
// an old id from being cancelled later.
void TKeyRepeat::Stop() noexcept {
    FHeld.reset();
    FLoop.CancelTimer(std::exchange(FTimer, 0));
    FRepeating = false;
}

// Runs first for the one-shot delay, then for each interval. The repeating timer is armed before
// the handler is called, so a Stop() made in the handler finds it and cancels it.
void TKeyRepeat::Fire() {
    if (!FHeld) return;
    // Copied out, because a Stop() in the handler empties FHeld.
    std::uint32_t Code = *FHeld;
    if (!FRepeating) {
        // The delay's one-shot has gone: the interval's timer takes over.
        FRepeating = true;
        FTimer = FLoop.AddRepeatingTimer(std::chrono::milliseconds(FTiming.IntervalMs), [this] { Fire(); });
    }
    // The handler may stop the repeat (a key that moves the focus): it is told last.
    FOnRepeat(Code);
}

// Milliseconds until the next firing, then the interval; {0, 0} when no timer is armed. Rounding
// up makes a remaining 0.3 ms read as 1, so a timer still pending is not taken for none.
std::pair<long, long> TKeyRepeat::Armed() const noexcept {
    std::optional<TEventLoop::TClock::duration> Left = FLoop.TimeLeft(FTimer);
    if (!Left) return {0, 0};
    return {static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(*Left).count()), FTiming.IntervalMs};
}

}  // namespace keel::wayland
