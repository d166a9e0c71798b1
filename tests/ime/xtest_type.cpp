// Types key symbols into the X server of $DISPLAY through XTEST, one press and release each. A
// key symbol that no key gives (a dead key on a US keyboard) is first put on a keycode that has
// nothing, with ChangeKeyboardMapping, as a user's own keyboard layout would have it: clients see
// MappingNotify before the key. Syncs with the server before it exits.
//
//   xtest_type KEY...    KEY: a lower-case letter or digit, or a name: dead_acute dead_grave
//                        Multi_key minus equal space BackSpace Left Escape Return
//
// Exit 0 when every key was sent, 2 for a bad argument, 1 when the server cannot be used.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TName {
    std::string_view Name;
    std::uint32_t Keysym;
};
constexpr TName Names[] = {
    {"dead_grave", 0xfe50}, {"dead_acute", 0xfe51}, {"Multi_key", 0xff20}, {"minus", 0x2d},
    {"equal", 0x3d},        {"space", 0x20},        {"BackSpace", 0xff08}, {"Left", 0xff51},
    {"Escape", 0xff1b},     {"Return", 0xff0d},
};

std::uint32_t KeysymOf(std::string_view Name) {
    if (Name.size() == 1 && ((Name[0] >= 'a' && Name[0] <= 'z') || (Name[0] >= '0' && Name[0] <= '9')))
        return static_cast<unsigned char>(Name[0]);
    for (const TName& N : Names)
        if (N.Name == Name) return N.Keysym;
    return 0;
}

struct TFree {
    void operator()(void* P) const noexcept { std::free(P); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;
struct TDisconnect {
    void operator()(xcb_connection_t* C) const noexcept { xcb_disconnect(C); }
};

int Fail(const std::string& Message, int Status = 1) {
    std::fprintf(stderr, "xtest_type: %s\n", Message.c_str());
    return Status;
}

}  // namespace

int main(int Argc, char** Argv) {
    if (Argc < 2) return Fail("usage: xtest_type KEY...", 2);
    std::vector<std::uint32_t> Keys;
    for (int I = 1; I < Argc; ++I) {
        std::uint32_t Sym = KeysymOf(Argv[I]);
        if (!Sym) return Fail("unknown key '" + std::string(Argv[I]) + "'", 2);
        Keys.push_back(Sym);
    }
    const char* Display = std::getenv("DISPLAY");
    if (!Display || !*Display) return Fail("DISPLAY is not set");
    std::unique_ptr<xcb_connection_t, TDisconnect> Connection(xcb_connect(Display, nullptr));
    xcb_connection_t* C = Connection.get();
    if (xcb_connection_has_error(C)) return Fail("cannot connect to " + std::string(Display));
    const xcb_query_extension_reply_t* Test = xcb_get_extension_data(C, &xcb_test_id);
    if (!Test || !Test->present) return Fail("the X server has no XTEST extension");

    const xcb_setup_t* Setup = xcb_get_setup(C);
    auto Count = static_cast<std::uint8_t>(Setup->max_keycode - Setup->min_keycode + 1);
    TReply<xcb_get_keyboard_mapping_reply_t> Mapping(
        xcb_get_keyboard_mapping_reply(C, xcb_get_keyboard_mapping(C, Setup->min_keycode, Count), nullptr));
    if (!Mapping) return Fail("the X server did not answer GetKeyboardMapping");
    unsigned Per = Mapping->keysyms_per_keycode;
    const xcb_keysym_t* First = xcb_get_keyboard_mapping_keysyms(Mapping.get());
    std::vector<xcb_keysym_t> Syms(First, First + xcb_get_keyboard_mapping_keysyms_length(Mapping.get()));
    std::size_t Rows = Per ? Syms.size() / Per : 0;

    // The keycode giving Sym unshifted; one that gives nothing is given Sym when there is none.
    auto CodeOf = [&](std::uint32_t Sym) -> xcb_keycode_t {
        for (std::size_t Row = 0; Row < Rows; ++Row)
            if (Syms[Row * Per] == Sym) return static_cast<xcb_keycode_t>(Setup->min_keycode + Row);
        for (std::size_t Row = 0; Row < Rows; ++Row) {
            bool Empty = true;
            for (unsigned L = 0; L < Per; ++L) Empty = Empty && Syms[Row * Per + L] == 0;
            if (!Empty) continue;
            std::vector<xcb_keysym_t> New(Per, 0);
            New[0] = Sym;
            if (Per > 1) New[1] = Sym;
            auto Code = static_cast<xcb_keycode_t>(Setup->min_keycode + Row);
            xcb_change_keyboard_mapping(C, 1, Code, static_cast<std::uint8_t>(Per), New.data());
            for (unsigned L = 0; L < Per; ++L) Syms[Row * Per + L] = New[L];
            return Code;
        }
        return 0;
    };
    std::vector<xcb_void_cookie_t> Sent;
    for (std::size_t I = 0; I < Keys.size(); ++I) {
        xcb_keycode_t Code = CodeOf(Keys[I]);
        if (!Code) return Fail("no keycode is free for '" + std::string(Argv[I + 1]) + "'");
        Sent.push_back(xcb_test_fake_input_checked(C, XCB_KEY_PRESS, Code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
        Sent.push_back(xcb_test_fake_input_checked(C, XCB_KEY_RELEASE, Code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
    }
    for (xcb_void_cookie_t Cookie : Sent)
        if (TReply<xcb_generic_error_t> Error{xcb_request_check(C, Cookie)})
            return Fail("the X server refused a key (X error " + std::to_string(Error->error_code) + ")");
    // A round trip: the server has handled every request before it answers.
    TReply<xcb_get_input_focus_reply_t> Focus(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));
    if (!Focus) return Fail("the connection to the X server broke while typing");
    return 0;
}
