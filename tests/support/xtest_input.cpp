// Real input into the X server of $DISPLAY through its XTEST extension, as a keyboard and a
// mouse would give it: the events reach whichever client has the focus or the pointer, with the
// keycodes of the server's own keyboard mapping. Each argument is one action, done in order:
//
//   CHORD, key:CHORD   key names joined by '+', pressed left to right and released right to
//                      left ("Insert+KP_Enter", "Shift_L+Tab", "Return", "a", "dead_acute"). A
//                      name is one from the table below or a printable ASCII character, which
//                      names its own key. A key is the keycode whose first or second level gives
//                      it (a keypad digit is on the second, the one Num Lock selects); one that
//                      no key gives (a dead key on a US keyboard) is first put on a spare keycode
//   type:TEXT          each character of the UTF-8 TEXT typed on the key that gives it (with
//                      Shift for the second level)
//   map:TEXT           only puts the characters of TEXT that no key gives on spare keycodes, as
//                      a keyboard layout with those keys would have them (before a client reads
//                      the mapping)
//   click:WINDOW,X,Y   the pointer moved to X,Y in WINDOW (its id, decimal or 0x hex) and the
//                      first button pressed and released there
//
// A keysym put on a spare keycode (one without keysyms) stays there, so that a client reading
// the mapping later still finds it; clients see MappingNotify before the key. Every argument is
// checked before anything is sent, and the helper syncs with the server before it exits: when
// it returns, every event has been generated.
// Exit 0 when everything was sent, 2 for a bad argument, 1 when the server cannot be used (no
// display, no XTEST, no spare keycode).
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct TFree {
    void operator()(void* P) const noexcept { std::free(P); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

struct TDisconnect {
    void operator()(xcb_connection_t* C) const noexcept { xcb_disconnect(C); }
};

struct TKeysymName {
    std::string_view Name;
    std::uint32_t Keysym;
};

// Keys with names (X11's keysym values); a single printable character names its own key.
constexpr TKeysymName KeysymNames[] = {
    {"BackSpace", 0xff08},  {"Tab", 0xff09},        {"Return", 0xff0d},    {"Escape", 0xff1b},
    {"Delete", 0xffff},     {"Home", 0xff50},       {"Left", 0xff51},      {"Up", 0xff52},
    {"Right", 0xff53},      {"Down", 0xff54},       {"End", 0xff57},       {"Insert", 0xff63},
    {"space", 0x0020},      {"minus", 0x002d},      {"equal", 0x003d},     {"plus", 0x002b},
    {"KP_Enter", 0xff8d},   {"KP_Insert", 0xff9e},  {"KP_0", 0xffb0},      {"KP_1", 0xffb1},
    {"KP_2", 0xffb2},       {"KP_3", 0xffb3},       {"KP_4", 0xffb4},      {"KP_5", 0xffb5},
    {"KP_6", 0xffb6},       {"KP_7", 0xffb7},       {"KP_8", 0xffb8},      {"KP_9", 0xffb9},
    {"KP_Home", 0xff95},    {"KP_Up", 0xff97},      {"KP_Prior", 0xff9a},  {"KP_Left", 0xff96},
    {"KP_Begin", 0xff9d},   {"KP_Right", 0xff98},   {"KP_End", 0xff9c},    {"KP_Down", 0xff99},
    {"KP_Next", 0xff9b},    {"Shift_L", 0xffe1},    {"Control_L", 0xffe3}, {"Alt_L", 0xffe9},
    {"Caps_Lock", 0xffe5},  {"Num_Lock", 0xff7f},   {"Multi_key", 0xff20}, {"dead_grave", 0xfe50},
    {"dead_acute", 0xfe51},
};
constexpr std::uint32_t ShiftL = 0xffe1;

[[noreturn]] void Fail(const std::string& Message, int Status = 1) {
    std::fprintf(stderr, "xtest_input: %s\n", Message.c_str());
    std::exit(Status);
}

std::string Hex(std::uint32_t Value) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "0x%x", Value);
    return Text;
}

std::string KnownNames() {
    std::string Names;
    for (const auto& Entry : KeysymNames) Names += std::string(Entry.Name) + ' ';
    return Names + "and printable ASCII characters";
}

// The keysym of one character: Latin-1 as itself, the rest as 0x01000000 + the code point.
std::uint32_t KeysymOfCharacter(char32_t C) { return C < 0x100 ? C : 0x01000000u + C; }

std::uint32_t KeysymOf(std::string_view Name, std::string_view Chord) {
    for (const auto& Entry : KeysymNames)
        if (Entry.Name == Name) return Entry.Keysym;
    if (Name.size() == 1 && static_cast<unsigned char>(Name[0]) > 0x20 && static_cast<unsigned char>(Name[0]) < 0x7f)
        return static_cast<unsigned char>(Name[0]);
    Fail("unknown key name '" + std::string(Name) + "' in '" + std::string(Chord) + "' (known: " + KnownNames() + ")", 2);
}

std::vector<std::uint32_t> ParseChord(std::string_view Chord) {
    std::vector<std::uint32_t> Syms;
    for (std::string_view Rest = Chord;;) {
        std::size_t Plus = Rest.find('+');
        Syms.push_back(KeysymOf(Rest.substr(0, Plus), Chord));
        if (Plus == std::string_view::npos) return Syms;
        Rest.remove_prefix(Plus + 1);
    }
}

// The code points of UTF-8 text; invalid text is a bad argument.
std::vector<char32_t> Decode(std::string_view Text) {
    std::vector<char32_t> Out;
    for (std::size_t I = 0; I < Text.size();) {
        auto B = static_cast<unsigned char>(Text[I]);
        int Length = B < 0x80 ? 1 : (B >> 5) == 6 ? 2 : (B >> 4) == 14 ? 3 : (B >> 3) == 30 ? 4 : 0;
        if (Length == 0 || I + Length > Text.size()) Fail("the text to type is not UTF-8: '" + std::string(Text) + "'", 2);
        char32_t C = Length == 1 ? B : B & (0x7f >> Length);
        for (int K = 1; K < Length; ++K) {
            auto Next = static_cast<unsigned char>(Text[I + K]);
            if ((Next >> 6) != 2) Fail("the text to type is not UTF-8: '" + std::string(Text) + "'", 2);
            C = (C << 6) | (Next & 0x3f);
        }
        Out.push_back(C);
        I += Length;
    }
    return Out;
}

std::optional<long> Number(std::string_view Text) {
    if (Text.empty()) return std::nullopt;
    std::string Copy(Text);
    char* End = nullptr;
    long Value = std::strtol(Copy.c_str(), &End, 0);
    if (*End != '\0') return std::nullopt;
    return Value;
}

// One action of the command line, parsed.
struct TAction {
    enum class TKind { Chord, Type, Map, Click } Kind;
    std::vector<std::uint32_t> Keysyms;  // the chord's keys, or the text's characters
    xcb_window_t Window = 0;
    int X = 0, Y = 0;
};

TAction Parse(std::string_view Argument) {
    std::size_t Colon = Argument.find(':');
    std::string_view Verb = Argument.substr(0, Colon);
    std::string_view Rest = Colon == std::string_view::npos ? "" : Argument.substr(Colon + 1);
    TAction Action{TAction::TKind::Chord, {}};
    if (Colon != std::string_view::npos && Verb == "key") {
        Action.Keysyms = ParseChord(Rest);
    } else if (Colon != std::string_view::npos && (Verb == "type" || Verb == "map")) {
        Action.Kind = Verb == "type" ? TAction::TKind::Type : TAction::TKind::Map;
        for (char32_t C : Decode(Rest)) Action.Keysyms.push_back(KeysymOfCharacter(C));
    } else if (Colon != std::string_view::npos && Verb == "click") {
        std::size_t A = Rest.find(','), B = A == std::string_view::npos ? A : Rest.find(',', A + 1);
        auto Window = Number(Rest.substr(0, A));
        auto X = B == std::string_view::npos ? std::nullopt : Number(Rest.substr(A + 1, B - A - 1));
        auto Y = B == std::string_view::npos ? std::nullopt : Number(Rest.substr(B + 1));
        if (!Window || !X || !Y) Fail("click takes WINDOW,X,Y, not '" + std::string(Rest) + "'", 2);
        Action.Kind = TAction::TKind::Click;
        Action.Window = static_cast<xcb_window_t>(*Window);
        Action.X = static_cast<int>(*X);
        Action.Y = static_cast<int>(*Y);
    } else if (Argument.empty()) {
        Fail("an empty argument is no action ([key:]CHORD, type:TEXT, map:TEXT, click:WINDOW,X,Y)", 2);
    } else {
        Action.Keysyms = ParseChord(Argument);
    }
    return Action;
}

class TInput {
public:
    explicit TInput(const char* Display) : FConnection(xcb_connect(Display, nullptr)), C(FConnection.get()) {
        if (int Error = xcb_connection_has_error(C))
            Fail("cannot connect to the X server " + std::string(Display) + " (XCB error " + std::to_string(Error) + ")");
        const xcb_query_extension_reply_t* Extension = xcb_get_extension_data(C, &xcb_test_id);
        if (!Extension || !Extension->present)
            Fail("the X server " + std::string(Display) +
                 " has no XTEST extension (Xvfb and Xorg have it unless started with -extension XTEST)");
        Setup = xcb_get_setup(C);
        ReadMapping();
    }

    void Chord(const std::vector<std::uint32_t>& Keysyms) {
        std::vector<xcb_keycode_t> Codes;
        for (std::uint32_t Sym : Keysyms) Codes.push_back(KeyOf(Sym).first);
        for (xcb_keycode_t Code : Codes) Send(XCB_KEY_PRESS, Code);
        for (auto It = Codes.rbegin(); It != Codes.rend(); ++It) Send(XCB_KEY_RELEASE, *It);
    }

    void Type(const std::vector<std::uint32_t>& Keysyms) {
        for (std::uint32_t Sym : Keysyms) {
            auto [Code, Level] = KeyOf(Sym);
            xcb_keycode_t Shift = Level == 1 ? Find(ShiftL).first : 0;
            if (Shift) Send(XCB_KEY_PRESS, Shift);
            Send(XCB_KEY_PRESS, Code);
            Send(XCB_KEY_RELEASE, Code);
            if (Shift) Send(XCB_KEY_RELEASE, Shift);
        }
    }

    void Map(const std::vector<std::uint32_t>& Keysyms) {
        for (std::uint32_t Sym : Keysyms) KeyOf(Sym);
    }

    void Click(xcb_window_t Window, int X, int Y) {
        TReply<xcb_translate_coordinates_reply_t> At(xcb_translate_coordinates_reply(
            C, xcb_translate_coordinates(C, Window, xcb_setup_roots_iterator(Setup).data->root,
                                         static_cast<std::int16_t>(X), static_cast<std::int16_t>(Y)),
            nullptr));
        if (!At) Fail("no window " + Hex(Window) + " to click in");
        Check(xcb_test_fake_input_checked(C, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XCB_NONE, At->dst_x, At->dst_y, 0));
        Check(xcb_test_fake_input_checked(C, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
        Check(xcb_test_fake_input_checked(C, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
    }

    // Every request checked, then a round trip: the server has handled them all.
    void Finish() {
        for (xcb_void_cookie_t Cookie : FSent)
            if (TReply<xcb_generic_error_t> Error{xcb_request_check(C, Cookie)})
                Fail("the X server refused a request (X error " + std::to_string(Error->error_code) + ")");
        TReply<xcb_get_input_focus_reply_t> Focus(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
        if (!Focus || xcb_connection_has_error(C)) Fail("the connection to the X server broke while sending the input");
    }

private:
    void Check(xcb_void_cookie_t Cookie) { FSent.push_back(Cookie); }
    void Send(std::uint8_t Type, xcb_keycode_t Code) {
        Check(xcb_test_fake_input_checked(C, Type, Code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
    }

    void ReadMapping() {
        auto Count = static_cast<std::uint8_t>(Setup->max_keycode - Setup->min_keycode + 1);
        TReply<xcb_get_keyboard_mapping_reply_t> Mapping(
            xcb_get_keyboard_mapping_reply(C, xcb_get_keyboard_mapping(C, Setup->min_keycode, Count), nullptr));
        if (!Mapping) Fail("the X server did not answer GetKeyboardMapping");
        FPerKeycode = Mapping->keysyms_per_keycode;
        const xcb_keysym_t* Syms = xcb_get_keyboard_mapping_keysyms(Mapping.get());
        FKeysyms.assign(Syms, Syms + xcb_get_keyboard_mapping_keysyms_length(Mapping.get()));
    }

    std::size_t Keys() const { return FPerKeycode ? FKeysyms.size() / FPerKeycode : 0; }

    // The keycode and level (0 or 1: a key's first two keysyms, without and with Shift) that
    // give Keysym, the lowest level first; keycode 0 when none does.
    std::pair<xcb_keycode_t, unsigned> Find(std::uint32_t Keysym) const {
        for (unsigned Level = 0; Level < 2 && Level < FPerKeycode; ++Level)
            for (std::size_t Key = 0; Key < Keys(); ++Key)
                if (FKeysyms[Key * FPerKeycode + Level] == Keysym)
                    return {static_cast<xcb_keycode_t>(Setup->min_keycode + Key), Level};
        return {0, 0};
    }

    // The key that gives Keysym, put on a spare keycode when there is none.
    std::pair<xcb_keycode_t, unsigned> KeyOf(std::uint32_t Keysym) {
        auto Key = Find(Keysym);
        return Key.first ? Key : std::pair<xcb_keycode_t, unsigned>{Bind(Keysym), 0};
    }

    // Puts Keysym on the lowest keycode that has none (above the first, which no keyboard
    // sends), and waits until the server has it. Lowest, because a client that hands out
    // codes of its own to unknown keys in keycode order may run out before the highest.
    xcb_keycode_t Bind(std::uint32_t Keysym) {
        for (std::size_t Key = 1; Key < Keys(); ++Key) {
            bool Spare = true;
            for (unsigned Level = 0; Level < FPerKeycode; ++Level) Spare = Spare && FKeysyms[Key * FPerKeycode + Level] == 0;
            if (!Spare) continue;
            auto Code = static_cast<xcb_keycode_t>(Setup->min_keycode + Key);
            std::vector<xcb_keysym_t> Row(FPerKeycode, Keysym);  // the same with and without modifiers
            if (TReply<xcb_generic_error_t> Error{xcb_request_check(
                    C, xcb_change_keyboard_mapping_checked(C, 1, Code, static_cast<std::uint8_t>(FPerKeycode), Row.data()))})
                Fail("the X server refused to map keysym " + Hex(Keysym) + " (X error " +
                     std::to_string(Error->error_code) + ")");
            ReadMapping();
            return Code;
        }
        Fail("no spare keycode to put keysym " + Hex(Keysym) + " on");
    }

    std::unique_ptr<xcb_connection_t, TDisconnect> FConnection;
    xcb_connection_t* C;
    const xcb_setup_t* Setup = nullptr;
    unsigned FPerKeycode = 0;
    std::vector<std::uint32_t> FKeysyms;
    std::vector<xcb_void_cookie_t> FSent;
};

}  // namespace

int main(int Argc, char** Argv) {
    if (Argc < 2) Fail("usage: xtest_input [key:]CHORD | type:TEXT | map:TEXT | click:WINDOW,X,Y ...", 2);
    std::vector<TAction> Actions;
    for (int I = 1; I < Argc; ++I) Actions.push_back(Parse(Argv[I]));

    const char* Display = std::getenv("DISPLAY");
    if (!Display || !*Display) Fail("DISPLAY is not set");
    TInput Input(Display);
    for (const TAction& Action : Actions) {
        switch (Action.Kind) {
        case TAction::TKind::Chord: Input.Chord(Action.Keysyms); break;
        case TAction::TKind::Type: Input.Type(Action.Keysyms); break;
        case TAction::TKind::Map: Input.Map(Action.Keysyms); break;
        case TAction::TKind::Click: Input.Click(Action.Window, Action.X, Action.Y); break;
        }
    }
    Input.Finish();
    return 0;
}
