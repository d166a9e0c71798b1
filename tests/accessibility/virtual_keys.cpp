// Types keys under a Wayland compositor as a real keyboard would: a virtual keyboard
// (zwp_virtual_keyboard_v1) with the standard keymap, the one xkbcommon compiles from the default
// names (rules evdev, model pc105, layout us), so that a client receives the evdev keycodes and
// keysyms of a PC keyboard, and a screen reader that maps keysyms to keycodes through its own
// X display's keymap finds the same keycodes. Each chord is keysym names joined by '+', pressed
// left to right and released right to left ("Insert+KP_Enter" is KP_Enter with Insert held);
// after each key the modifier state the keymap gives is sent, as a compositor sends it after a
// real key. A keysym is typed with the first key that gives it at the lowest level (a keypad
// digit is its key's second level, the one Num Lock selects).
//
//   virtual_keys CHORD...   types the chords and exits
//   virtual_keys            reads lines from standard input, each chords separated by blanks,
//                           types them and answers each line on standard output with "ok" or
//                           "error: MESSAGE"; ends at the end of its input
//
// The keyboard lives as long as the program: clients bind a seat's keyboard when the seat gains
// one, so a keyboard kept for a whole run (the line mode) is there before the programs it types
// into start. Every answer follows a round trip: the compositor has handled the keys by then.
// Exit 0 when everything was typed, 2 for a bad argument, 1 when the compositor cannot be used
// (no compositor, no virtual keyboard protocol, a protocol error).
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

constexpr std::uint32_t EvdevOffset = 8;  // an xkb keycode is the evdev code plus 8
constexpr std::size_t MaxLine = 4096;

struct TContextFree {
    void operator()(xkb_context* C) const noexcept { xkb_context_unref(C); }
};
struct TKeymapFree {
    void operator()(xkb_keymap* K) const noexcept { xkb_keymap_unref(K); }
};
struct TStateFree {
    void operator()(xkb_state* S) const noexcept { xkb_state_unref(S); }
};

// The standard keymap, the keys of keysyms in it, and the modifier state its keys give.
class TKeyboard {
public:
    bool Compile(std::string& Error) {
        FContext.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!FContext) return Error = "xkbcommon could not make a context", false;
        xkb_rule_names Names{"evdev", "pc105", "us", "", ""};
        FKeymap.reset(xkb_keymap_new_from_names(FContext.get(), &Names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!FKeymap)
            return Error = "xkbcommon could not compile the keymap evdev/pc105/us (is xkb-data installed?)", false;
        FState.reset(xkb_state_new(FKeymap.get()));
        if (!FState) return Error = "xkbcommon could not make a keyboard state", false;
        return true;
    }

    std::string Text() const {
        std::unique_ptr<char, decltype(&std::free)> S(xkb_keymap_get_as_string(FKeymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1),
                                                      &std::free);
        return S ? std::string(S.get()) : std::string();
    }

    // The xkb keycode that gives Sym at the lowest level of the first layout, or 0.
    xkb_keycode_t Find(xkb_keysym_t Sym) const {
        xkb_keycode_t Min = xkb_keymap_min_keycode(FKeymap.get()), Max = xkb_keymap_max_keycode(FKeymap.get());
        xkb_level_index_t Levels = 0;
        for (xkb_keycode_t Code = Min; Code <= Max; ++Code)
            Levels = std::max(Levels, xkb_keymap_num_levels_for_key(FKeymap.get(), Code, 0));
        for (xkb_level_index_t Level = 0; Level < Levels; ++Level)
            for (xkb_keycode_t Code = Min; Code <= Max; ++Code) {
                if (Level >= xkb_keymap_num_levels_for_key(FKeymap.get(), Code, 0)) continue;
                const xkb_keysym_t* Syms = nullptr;
                int N = xkb_keymap_key_get_syms_by_level(FKeymap.get(), Code, 0, Level, &Syms);
                for (int I = 0; I < N; ++I)
                    if (Syms[I] == Sym) return Code;
            }
        return 0;
    }

    // Updates the state with a key; true when the modifier or group state it serialises changed.
    bool Update(xkb_keycode_t Code, bool Pressed) {
        auto Changed = xkb_state_update_key(FState.get(), Code, Pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
        return Changed != 0;
    }
    std::uint32_t Mods(xkb_state_component Which) const { return xkb_state_serialize_mods(FState.get(), Which); }
    std::uint32_t Group() const { return xkb_state_serialize_layout(FState.get(), XKB_STATE_LAYOUT_EFFECTIVE); }

private:
    std::unique_ptr<xkb_context, TContextFree> FContext;
    std::unique_ptr<xkb_keymap, TKeymapFree> FKeymap;
    std::unique_ptr<xkb_state, TStateFree> FState;
};

struct TGlobals {
    wl_seat* Seat = nullptr;
    zwp_virtual_keyboard_manager_v1* Manager = nullptr;
};

void OnGlobal(void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface, std::uint32_t) {
    auto* G = static_cast<TGlobals*>(Data);
    if (std::strcmp(Interface, wl_seat_interface.name) == 0 && !G->Seat)
        G->Seat = static_cast<wl_seat*>(wl_registry_bind(Registry, Name, &wl_seat_interface, 1));
    else if (std::strcmp(Interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 && !G->Manager)
        G->Manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(Registry, Name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

std::uint32_t NowMs() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<std::uint32_t>(T.tv_sec * 1000 + T.tv_nsec / 1000000);
}

// Chords as xkb keycodes, or false with the message in Error (a name no key of the keymap gives).
bool ParseChords(const TKeyboard& Keys, const std::vector<std::string>& Words,
                 std::vector<std::vector<xkb_keycode_t>>& Chords, std::string& Error) {
    for (const std::string& Word : Words) {
        Chords.emplace_back();
        std::string_view Chord = Word;
        while (true) {
            std::size_t Plus = Chord.find('+');
            std::string Name(Chord.substr(0, Plus));
            xkb_keysym_t Sym = Name.empty() ? XKB_KEY_NoSymbol : xkb_keysym_from_name(Name.c_str(), XKB_KEYSYM_NO_FLAGS);
            if (Sym == XKB_KEY_NoSymbol) return Error = "unknown keysym name '" + Name + "' in '" + Word + "'", false;
            xkb_keycode_t Code = Keys.Find(Sym);
            if (!Code) return Error = "no key of the keymap gives '" + Name + "' (in '" + Word + "')", false;
            Chords.back().push_back(Code);
            if (Plus == std::string_view::npos) break;
            Chord.remove_prefix(Plus + 1);
        }
    }
    return true;
}

class TTypist {
public:
    TTypist(wl_display* Display, zwp_virtual_keyboard_v1* Keyboard, TKeyboard& Keys)
        : FDisplay(Display), FKeyboard(Keyboard), FKeys(Keys) {}

    // Types the chords; false when the connection broke.
    bool Type(const std::vector<std::vector<xkb_keycode_t>>& Chords) {
        for (const auto& Chord : Chords) {
            for (xkb_keycode_t Code : Chord) Key(Code, true);
            for (auto It = Chord.rbegin(); It != Chord.rend(); ++It) Key(*It, false);
        }
        return wl_display_roundtrip(FDisplay) >= 0;
    }

private:
    void Key(xkb_keycode_t Code, bool Pressed) {
        zwp_virtual_keyboard_v1_key(FKeyboard, NowMs(), Code - EvdevOffset,
                                    Pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        if (FKeys.Update(Code, Pressed))
            zwp_virtual_keyboard_v1_modifiers(FKeyboard, FKeys.Mods(XKB_STATE_MODS_DEPRESSED),
                                              FKeys.Mods(XKB_STATE_MODS_LATCHED), FKeys.Mods(XKB_STATE_MODS_LOCKED),
                                              FKeys.Group());
    }

    wl_display* FDisplay;
    zwp_virtual_keyboard_v1* FKeyboard;
    TKeyboard& FKeys;
};

int Fail(const std::string& Message, int Status = 1) {
    std::fprintf(stderr, "virtual_keys: %s\n", Message.c_str());
    return Status;
}

std::vector<std::string> SplitBlanks(std::string_view Line) {
    std::vector<std::string> Words;
    std::size_t At = 0;
    while ((At = Line.find_first_not_of(" \t\r\n", At)) != std::string_view::npos) {
        std::size_t End = Line.find_first_of(" \t\r\n", At);
        Words.emplace_back(Line.substr(At, End - At));
        At = End;
    }
    return Words;
}

// One line of standard input (without its newline), at most MaxLine bytes; false at the end.
bool ReadLine(std::string& Line, bool& TooLong) {
    Line.clear();
    TooLong = false;
    int C;
    while ((C = std::getchar()) != EOF && C != '\n')
        if (Line.size() < MaxLine) Line += static_cast<char>(C);
        else TooLong = true;
    return C != EOF || !Line.empty();
}

// The keymap's text in an anonymous file, with its terminating NUL (as a compositor's keymap).
int KeymapFile(const std::string& Text, std::string& Error) {
    int Fd = memfd_create("keymap", MFD_CLOEXEC);
    if (Fd < 0) return Error = std::string("memfd_create: ") + std::strerror(errno), -1;
    const char* P = Text.c_str();
    std::size_t Left = Text.size() + 1;
    while (Left) {
        ssize_t N = write(Fd, P, Left);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) {
            Error = std::string("writing the keymap: ") + std::strerror(errno);
            close(Fd);
            return -1;
        }
        P += N;
        Left -= static_cast<std::size_t>(N);
    }
    return Fd;
}

}  // namespace

int main(int Argc, char** Argv) {
    TKeyboard Keys;
    std::string Error;
    if (!Keys.Compile(Error)) return Fail(Error);
    std::vector<std::vector<xkb_keycode_t>> Given;
    if (!ParseChords(Keys, std::vector<std::string>(Argv + 1, Argv + Argc), Given, Error)) return Fail(Error, 2);

    wl_display* Display = wl_display_connect(nullptr);
    if (!Display) return Fail("cannot connect to the compositor (WAYLAND_DISPLAY)");
    TGlobals G;
    wl_registry* Registry = wl_display_get_registry(Display);
    wl_registry_add_listener(Registry, &RegistryListener, &G);
    if (wl_display_roundtrip(Display) < 0) return Fail("the compositor broke the connection");
    if (!G.Seat) return Fail("the compositor offers no seat");
    if (!G.Manager) return Fail("the compositor offers no zwp_virtual_keyboard_manager_v1");

    std::string Text = Keys.Text();
    if (Text.empty()) return Fail("xkbcommon could not write the keymap");
    int Fd = KeymapFile(Text, Error);
    if (Fd < 0) return Fail(Error);
    zwp_virtual_keyboard_v1* Keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(G.Manager, G.Seat);
    zwp_virtual_keyboard_v1_keymap(Keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, Fd,
                                   static_cast<std::uint32_t>(Text.size() + 1));
    close(Fd);
    bool Alive = wl_display_roundtrip(Display) >= 0;
    TTypist Typist(Display, Keyboard, Keys);

    if (Alive && Argc > 1) {
        Alive = Typist.Type(Given);
    } else if (Alive) {
        std::string Line;
        bool TooLong = false;
        while (Alive && ReadLine(Line, TooLong)) {
            std::vector<std::vector<xkb_keycode_t>> Chords;
            std::vector<std::string> Words = SplitBlanks(Line);
            if (TooLong) std::printf("error: a line longer than %zu bytes\n", MaxLine);
            else if (Words.empty()) std::printf("error: no key given\n");
            else if (!ParseChords(Keys, Words, Chords, Error)) std::printf("error: %s\n", Error.c_str());
            else if ((Alive = Typist.Type(Chords))) std::printf("ok\n");
            std::fflush(stdout);
        }
    }
    int Status = 0;
    if (!Alive) {
        int Code = wl_display_get_error(Display);
        Status = Fail("the connection to the compositor broke (" + std::string(std::strerror(Code)) + ")");
    } else {
        zwp_virtual_keyboard_v1_destroy(Keyboard);
        zwp_virtual_keyboard_manager_v1_destroy(G.Manager);
        wl_seat_destroy(G.Seat);
        wl_registry_destroy(Registry);
        if (wl_display_roundtrip(Display) < 0) Status = 1;
    }
    wl_display_disconnect(Display);
    return Status;
}
