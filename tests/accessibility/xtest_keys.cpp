// Types keys into the X server of $DISPLAY through its XTEST extension, as a keyboard would: each
// argument is one chord of keysym names (a letter a-z or a digit stands for itself) joined by
// '+', pressed left to right and released right to left, so "Insert+KP_Enter" is KP_Enter with
// Insert held. Keycodes come from the server's own keyboard mapping (the first keycode whose row
// holds the keysym, at the lowest level), so the keys arrive with the keycodes and keysyms a real
// keyboard gives. Syncs with the server before it exits: when it returns, every event has been
// generated.
//
//   xtest_keys CHORD...        e.g. xtest_keys KP_Enter Insert+KP_Enter space a Shift_L+b
//
// Exit 0 when every key was sent, 2 for a bad argument, 1 when the server cannot be used (no
// display, no XTEST, no keycode for a keysym).
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TKeysymName {
    std::string_view Name;
    std::uint32_t Keysym;
};

// The keys the screen-reader tests press (X11's keysymdef.h values).
constexpr TKeysymName KeysymNames[] = {
    {"BackSpace", 0xff08}, {"Tab", 0xff09},       {"Return", 0xff0d},    {"Escape", 0xff1b},
    {"space", 0x0020},     {"Insert", 0xff63},    {"KP_Enter", 0xff8d},  {"KP_Insert", 0xff9e},
    {"KP_0", 0xffb0},      {"KP_1", 0xffb1},      {"KP_2", 0xffb2},      {"KP_3", 0xffb3},
    {"KP_4", 0xffb4},      {"KP_5", 0xffb5},      {"KP_6", 0xffb6},      {"KP_7", 0xffb7},
    {"KP_8", 0xffb8},      {"KP_9", 0xffb9},      {"KP_Home", 0xff95},   {"KP_Up", 0xff97},
    {"KP_Prior", 0xff9a},  {"KP_Left", 0xff96},   {"KP_Begin", 0xff9d},  {"KP_Right", 0xff98},
    {"KP_End", 0xff9c},    {"KP_Down", 0xff99},   {"KP_Next", 0xff9b},   {"Shift_L", 0xffe1},
    {"Control_L", 0xffe3}, {"Alt_L", 0xffe9},     {"Caps_Lock", 0xffe5}, {"Num_Lock", 0xff7f},
};

std::uint32_t KeysymOf(std::string_view Name) {
    for (const auto& Entry : KeysymNames)
        if (Entry.Name == Name) return Entry.Keysym;
    // A lower-case letter or a digit is its own keysym.
    if (Name.size() == 1 && ((Name[0] >= 'a' && Name[0] <= 'z') || (Name[0] >= '0' && Name[0] <= '9')))
        return static_cast<unsigned char>(Name[0]);
    return 0;
}

std::string KnownNames() {
    std::string Names;
    for (const auto& Entry : KeysymNames) {
        if (!Names.empty()) Names += ' ';
        Names += Entry.Name;
    }
    return Names + " a-z 0-9";
}

struct TFree {
    void operator()(void* P) const noexcept { std::free(P); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

struct TDisconnect {
    void operator()(xcb_connection_t* C) const noexcept { xcb_disconnect(C); }
};

// The server's keyboard mapping: KeysymsPerKeycode keysyms for each keycode from MinKeycode.
struct TKeyboardMap {
    xcb_keycode_t MinKeycode = 0;
    unsigned KeysymsPerKeycode = 0;
    std::vector<std::uint32_t> Keysyms;

    // The keycode whose row holds Keysym at the lowest level (a keypad digit is on its key's
    // second level, the one Num Lock selects), or 0.
    xcb_keycode_t Find(std::uint32_t Keysym) const {
        std::size_t Keys = KeysymsPerKeycode ? Keysyms.size() / KeysymsPerKeycode : 0;
        for (unsigned Level = 0; Level < KeysymsPerKeycode; ++Level)
            for (std::size_t Key = 0; Key < Keys; ++Key)
                if (Keysyms[Key * KeysymsPerKeycode + Level] == Keysym)
                    return static_cast<xcb_keycode_t>(MinKeycode + Key);
        return 0;
    }
};

int Fail(const std::string& Message, int Status = 1) {
    std::fprintf(stderr, "xtest_keys: %s\n", Message.c_str());
    return Status;
}

// One chord's keysyms, or an empty list (with the message in Error) when a name is unknown.
std::vector<std::uint32_t> ParseChord(std::string_view Chord, std::string& Error) {
    std::vector<std::uint32_t> Syms;
    while (true) {
        std::size_t Plus = Chord.find('+');
        std::string_view Name = Chord.substr(0, Plus);
        std::uint32_t Sym = KeysymOf(Name);
        if (!Sym) {
            Error = "unknown key name '" + std::string(Name) + "' in '" + std::string(Chord) +
                    "' (known: " + KnownNames() + ")";
            return {};
        }
        Syms.push_back(Sym);
        if (Plus == std::string_view::npos) return Syms;
        Chord.remove_prefix(Plus + 1);
    }
}

}  // namespace

int main(int Argc, char** Argv) {
    if (Argc < 2) return Fail("usage: xtest_keys CHORD... (a chord is key names joined by '+', e.g. Insert+KP_Enter)", 2);
    std::vector<std::vector<std::uint32_t>> Chords;
    for (int I = 1; I < Argc; ++I) {
        std::string Error;
        Chords.push_back(ParseChord(Argv[I], Error));
        if (Chords.back().empty()) return Fail(Error, 2);
    }

    const char* Display = std::getenv("DISPLAY");
    if (!Display || !*Display) return Fail("DISPLAY is not set");
    std::unique_ptr<xcb_connection_t, TDisconnect> Connection(xcb_connect(Display, nullptr));
    xcb_connection_t* C = Connection.get();
    if (int Error = xcb_connection_has_error(C))
        return Fail("cannot connect to the X server " + std::string(Display) + " (XCB error " + std::to_string(Error) + ")");

    const xcb_query_extension_reply_t* Extension = xcb_get_extension_data(C, &xcb_test_id);
    if (!Extension || !Extension->present)
        return Fail("the X server " + std::string(Display) + " has no XTEST extension (Xvfb and Xorg have it unless started with -extension XTEST)");
    TReply<xcb_test_get_version_reply_t> Version(
        xcb_test_get_version_reply(C, xcb_test_get_version(C, XCB_TEST_MAJOR_VERSION, XCB_TEST_MINOR_VERSION), nullptr));
    if (!Version) return Fail("the X server " + std::string(Display) + " did not answer XTEST's GetVersion");

    const xcb_setup_t* Setup = xcb_get_setup(C);
    TKeyboardMap Map;
    Map.MinKeycode = Setup->min_keycode;
    std::uint8_t Count = static_cast<std::uint8_t>(Setup->max_keycode - Setup->min_keycode + 1);
    TReply<xcb_get_keyboard_mapping_reply_t> Mapping(
        xcb_get_keyboard_mapping_reply(C, xcb_get_keyboard_mapping(C, Setup->min_keycode, Count), nullptr));
    if (!Mapping) return Fail("the X server did not answer GetKeyboardMapping");
    Map.KeysymsPerKeycode = Mapping->keysyms_per_keycode;
    const xcb_keysym_t* Syms = xcb_get_keyboard_mapping_keysyms(Mapping.get());
    Map.Keysyms.assign(Syms, Syms + xcb_get_keyboard_mapping_keysyms_length(Mapping.get()));

    // Every keycode is looked up before the first key goes down: a missing one sends nothing.
    std::vector<std::vector<xcb_keycode_t>> Codes;
    for (std::size_t I = 0; I < Chords.size(); ++I) {
        Codes.emplace_back();
        for (std::uint32_t Sym : Chords[I]) {
            xcb_keycode_t Code = Map.Find(Sym);
            if (!Code) {
                char Hex[16];
                std::snprintf(Hex, sizeof Hex, "0x%04x", Sym);
                return Fail("no key of the server's keyboard mapping gives keysym " + std::string(Hex) + " (in '" + Argv[I + 1] + "')");
            }
            Codes.back().push_back(Code);
        }
    }

    auto Send = [C](std::uint8_t Type, xcb_keycode_t Code) {
        return xcb_test_fake_input_checked(C, Type, Code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    std::vector<xcb_void_cookie_t> Sent;
    for (const auto& Chord : Codes) {
        for (xcb_keycode_t Code : Chord) Sent.push_back(Send(XCB_KEY_PRESS, Code));
        for (auto It = Chord.rbegin(); It != Chord.rend(); ++It) Sent.push_back(Send(XCB_KEY_RELEASE, *It));
    }
    for (xcb_void_cookie_t Cookie : Sent)
        if (TReply<xcb_generic_error_t> Error{xcb_request_check(C, Cookie)})
            return Fail("the X server refused a fake key event (X error " + std::to_string(Error->error_code) + ")");
    // A round trip: the server has handled every request before it answers.
    TReply<xcb_get_input_focus_reply_t> Focus(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
    if (!Focus || xcb_connection_has_error(C)) return Fail("the connection to the X server broke while sending the keys");
    return 0;
}
