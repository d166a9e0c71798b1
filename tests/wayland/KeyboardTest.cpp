// The Wayland keyboard against real keymaps compiled from the installed xkb data: what forms
// get for a key (virtual-key code and text, as the X11 back end gives them), keymaps from the
// compositor's file descriptor, key repeat.
#include <keel/wayland/Keyboard.h>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keel/backend/KeySyms.h>
#include <keel/linux/EventLoop.h>

namespace keel::wayland {
namespace {

// The modifier masks a compositor would send, by name.
struct TMods {
    // These are xkb modifier names, null for none, so a row's {} holds nothing down. In the
    // keymaps used here Mod1 is Alt, Mod2 Num Lock and Mod5 AltGr.
    const char* Depressed = nullptr;
    const char* Locked = nullptr;
    const char* Depressed2 = nullptr;
};

// Code is the evdev code, without the offset of 8 that xkb keycodes have. Key is the virtual-key
// code expected, 0 for none, and Text the UTF-8 expected, empty when nothing is typed.
struct TKeyRow {
    const char* Name;
    std::uint32_t Code;
    TMods Mods;
    std::uint16_t Key;
    std::string_view Text;
};

// One keyboard serves the whole table: the modifiers are set afresh before each translation, so no
// row depends on another. The last row's modifiers are still set on return. EXPECT lets the rows
// after a failing one run too.
void CheckRows(TKeyboard& Keyboard, std::span<const TKeyRow> Rows) {
    for (const TKeyRow& Row : Rows) {
        auto Mask = [&](const char* Name) { return Name ? Keyboard.ModifierMask(Name) : 0u; };
        // The order is depressed, latched, locked, group, as in wl_keyboard's modifiers event.
        // Ctrl+Shift ORs two masks into the first; Caps Lock and Num Lock go into the third.
        Keyboard.UpdateModifiers(Mask(Row.Mods.Depressed) | Mask(Row.Mods.Depressed2), 0, Mask(Row.Mods.Locked), 0);
        TKeyTranslation T = Keyboard.Translate(Row.Code);
        EXPECT_EQ(T.Key, Row.Key) << Row.Name;
        EXPECT_EQ(T.Text, Row.Text) << Row.Name;
    }
}

// Base of the tests that need a working libxkbcommon. The tests of the missing library and of key
// repeat use plain TEST and so run on machines without it.
class WaylandKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Xkb()) GTEST_SKIP() << "libxkbcommon.so.0 is not installed";
    }
};

TEST_F(WaylandKeyboard, UsLayoutGivesTheKeysAndTextOfX11) {
    TKeyboard Keyboard;
    ASSERT_TRUE(Keyboard.LoadKeymapNames("evdev", "pc105", "us", "", ""));
    // Key stays with the key while Text follows the modifiers: Shift+1 is still '1' but types "!".
    // Ctrl turns the letter into its control character, 'c' (0x63) AND 0x1F being 3. The keypad is
    // different, as Num Lock changes its Key: 0x67 with it, 36 (Home) without. The code in the
    // last row would wrap round to 7 if the xkb offset of 8 were added in 32 bits; it has to give
    // nothing.
    const TKeyRow Rows[] = {
        {"a", KEY_A, {}, 'A', "a"},
        {"Shift+a", KEY_A, {"Shift"}, 'A', "A"},
        {"Caps Lock+a", KEY_A, {nullptr, "Lock"}, 'A', "A"},
        {"Ctrl+c", KEY_C, {"Control"}, 'C', "\x03"},
        {"Ctrl+Shift+c", KEY_C, {"Control", nullptr, "Shift"}, 'C', "\x03"},
        {"Alt+a types nothing", KEY_A, {"Mod1"}, 'A', ""},
        {"1", KEY_1, {}, '1', "1"},
        {"Shift+1: the key's code, the shifted text", KEY_1, {"Shift"}, '1', "!"},
        {"Enter", KEY_ENTER, {}, 13, "\r"},
        {"Escape", KEY_ESC, {}, 27, "\x1b"},
        {"Backspace", KEY_BACKSPACE, {}, 8, "\b"},
        {"Tab", KEY_TAB, {}, 9, "\t"},
        {"Shift+Tab types nothing, as on X11", KEY_TAB, {"Shift"}, 9, ""},
        {"space", KEY_SPACE, {}, 32, " "},
        {"Delete", KEY_DELETE, {}, 46, "\x7f"},
        {"F1", KEY_F1, {}, 112, ""},
        {"F12", KEY_F12, {}, 123, ""},
        {"Left", KEY_LEFT, {}, 37, ""},
        {"Up", KEY_UP, {}, 38, ""},
        {"Right", KEY_RIGHT, {}, 39, ""},
        {"Down", KEY_DOWN, {}, 40, ""},
        {"Home", KEY_HOME, {}, 36, ""},
        {"Page Down", KEY_PAGEDOWN, {}, 34, ""},
        {"keypad 7 with Num Lock", KEY_KP7, {nullptr, "Mod2"}, 0x67, "7"},
        {"keypad 7 without Num Lock is Home", KEY_KP7, {}, 36, ""},
        {"keypad 5 without Num Lock", KEY_KP5, {}, 12, ""},
        {"keypad point with Num Lock", KEY_KPDOT, {nullptr, "Mod2"}, 110, "."},
        {"keypad plus", KEY_KPPLUS, {}, 107, "+"},
        {"keypad Enter", KEY_KPENTER, {}, 13, "\r"},
        {"semicolon", KEY_SEMICOLON, {}, 0xBA, ";"},
        {"Shift+semicolon", KEY_SEMICOLON, {"Shift"}, 0xBA, ":"},
        {"minus", KEY_MINUS, {}, 0xBD, "-"},
        {"left Shift", KEY_LEFTSHIFT, {}, 16, ""},
        {"right Ctrl", KEY_RIGHTCTRL, {}, 17, ""},
        {"left Alt", KEY_LEFTALT, {}, 18, ""},
        {"right Alt", KEY_RIGHTALT, {}, 18, ""},
        {"no such key", 0x7FFF, {}, 0, ""},
        {"code beyond any key code", 0xFFFFFFFFu, {}, 0, ""},
    };
    CheckRows(Keyboard, Rows);
}

TEST_F(WaylandKeyboard, GermanLayoutTypesItsLettersAndAltGrLevel) {
    TKeyboard Keyboard;
    ASSERT_TRUE(Keyboard.LoadKeymapNames("evdev", "pc105", "de", "", ""));
    // The virtual key comes from the letter the layout puts on the key, not from the key's place:
    // KEY_Y gives 'Z'. A letter without a virtual key gives 0 but still has its text, so Key 0
    // alone does not mean an empty translation.
    const TKeyRow Rows[] = {
        {"a umlaut: no virtual key, the letter typed", KEY_APOSTROPHE, {}, 0, "\xC3\xA4"},
        {"Shift+a umlaut", KEY_APOSTROPHE, {"Shift"}, 0, "\xC3\x84"},
        {"sharp s", KEY_MINUS, {}, 0, "\xC3\x9F"},
        {"z where US has y", KEY_Y, {}, 'Z', "z"},
        {"y where US has z", KEY_Z, {}, 'Y', "y"},
        {"AltGr+q is the at sign", KEY_Q, {"Mod5"}, 'Q', "@"},
        {"AltGr+e is the euro sign", KEY_E, {"Mod5"}, 'E', "\xE2\x82\xAC"},
        {"AltGr itself", KEY_RIGHTALT, {}, 18, ""},
        {"less-than key", KEY_102ND, {}, 0xE2, "<"},
    };
    CheckRows(Keyboard, Rows);
    // AltGr is not Alt: the text above arrived, and the modifiers say so.
    Keyboard.UpdateModifiers(Keyboard.ModifierMask("Mod5"), 0, 0, 0);
    EXPECT_FALSE(Keyboard.Shift().Alt);
}

TEST_F(WaylandKeyboard, ModifiersAndRepeatFlagComeFromTheState) {
    TKeyboard Keyboard;
    ASSERT_TRUE(Keyboard.LoadKeymapNames("evdev", "pc105", "us", "", ""));
    Keyboard.UpdateModifiers(Keyboard.ModifierMask("Shift") | Keyboard.ModifierMask("Control"), 0, 0, 0);
    TKeyTranslation T = Keyboard.Translate(KEY_A);
    EXPECT_TRUE(T.Shift.Shift);
    EXPECT_TRUE(T.Shift.Ctrl);
    EXPECT_FALSE(T.Shift.Alt);
    EXPECT_TRUE(T.Repeats);
    EXPECT_FALSE(Keyboard.Translate(KEY_LEFTSHIFT).Repeats);
    // An update replaces the whole modifier state, so the Shift and Control set above are gone
    // after this call and the lock alone remains.
    Keyboard.UpdateModifiers(0, 0, Keyboard.ModifierMask("Lock"), 0);
    EXPECT_FALSE(Keyboard.Shift().Shift);  // Caps Lock is not Shift
}

TEST_F(WaylandKeyboard, SecondLayoutFollowsTheGroup) {
    TKeyboard Keyboard;
    ASSERT_TRUE(Keyboard.LoadKeymapNames("evdev", "pc105", "us,de", "", ""));
    EXPECT_EQ(Keyboard.Translate(KEY_Y).Key, 'Y');
    // Groups count from 0, so 1 is "de". The keymap is not loaded again; this call alone moves
    // KEY_Y from 'Y' to 'Z'.
    Keyboard.UpdateModifiers(0, 0, 0, 1);
    EXPECT_EQ(Keyboard.Translate(KEY_Y).Key, 'Z');
    EXPECT_EQ(Keyboard.Translate(KEY_APOSTROPHE).Text, "\xC3\xA4");
}

// A keymap as a compositor hands it over: text with its NUL in a sealed-size file.
int KeymapFile(std::string_view Text, bool WithNul = true) {
    // Returns -1 on failure, a short write included. The write leaves the file offset at the end,
    // which suits a loader that maps the file but not one that reads on from the current position.
    int Fd = ::memfd_create("keymap", MFD_CLOEXEC);
    if (Fd < 0) return -1;
    std::string Data(Text);
    if (WithNul) Data.push_back('\0');
    if (::write(Fd, Data.data(), Data.size()) != static_cast<ssize_t>(Data.size())) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

// Ask this before anything else opens a file: the kernel hands out the lowest free number, and a
// reused descriptor would look as if it had never been closed.
bool Closed(int Fd) { return ::fcntl(Fd, F_GETFD) == -1 && errno == EBADF; }

constexpr std::string_view UsKeymap =
    "xkb_keymap {\n"
    "  xkb_keycodes { include \"evdev\" };\n"
    "  xkb_types { include \"complete\" };\n"
    "  xkb_compat { include \"complete\" };\n"
    "  xkb_symbols { include \"pc+us\" };\n"
    "};\n";

TEST_F(WaylandKeyboard, KeymapFromTheCompositorsFile) {
    TKeyboard Keyboard;
    int Fd = KeymapFile(UsKeymap);
    ASSERT_GE(Fd, 0);
    ASSERT_TRUE(Keyboard.LoadKeymapFd(1, Fd, static_cast<std::uint32_t>(UsKeymap.size() + 1)));
    // LoadKeymapFd takes the descriptor over and closes it, here on success and in the next test
    // on refusal, so its caller must not close it again.
    EXPECT_TRUE(Closed(Fd));
    EXPECT_EQ(Keyboard.Translate(KEY_A).Text, "a");
    // Without the trailing NUL the text still ends at the size.
    Fd = KeymapFile(UsKeymap, false);
    ASSERT_TRUE(Keyboard.LoadKeymapFd(1, Fd, static_cast<std::uint32_t>(UsKeymap.size())));
    EXPECT_EQ(Keyboard.Translate(KEY_ENTER).Key, 13);
}

TEST_F(WaylandKeyboard, BadKeymapsAreRefusedAndLeaveNoKeymap) {
    constexpr std::int64_t Whole = -1;  // the text's size with its NUL
    // The size is only the sender's claim and has to be held against the file: reading a mapping
    // beyond the file's last page raises SIGBUS. The binary junk row states its length because a
    // NUL among its bytes would otherwise end the text early.
    struct TRow {
        const char* Name;
        std::uint32_t Format;
        std::string_view Text;  // empty: no file at all
        // 64 bits wide so that Whole (-1) and the absurd size 0xFFFFFFFF stay distinct; in 32 bits
        // they would be the same pattern.
        std::int64_t Size;
    } Rows[] = {
        {"no keymap format", 0, UsKeymap, Whole},
        {"unknown format", 2, UsKeymap, Whole},
        {"larger than the file", 1, UsKeymap, static_cast<std::int64_t>(UsKeymap.size()) + 4096},
        {"absurd size", 1, UsKeymap, 0xFFFFFFFF},
        {"empty", 1, UsKeymap, 0},
        {"not a keymap", 1, "xkb_keymap { this is not one };", Whole},
        {"binary junk", 1, std::string_view("\x01\xFF\x00\x7F", 4), Whole},
        {"no file", 1, "", Whole},
    };
    for (const TRow& Row : Rows) {
        TKeyboard Keyboard;
        // Starting from a working keymap makes the row stricter: a refusal that kept the old
        // keymap would fail below, where KEY_A must give key 0 and no text.
        ASSERT_TRUE(Keyboard.LoadKeymapText(UsKeymap)) << Row.Name;
        int Fd = Row.Text.empty() ? -1 : KeymapFile(Row.Text);
        auto Size = static_cast<std::uint32_t>(Row.Size == Whole ? Row.Text.size() + 1 : Row.Size);
        EXPECT_FALSE(Keyboard.LoadKeymapFd(Row.Format, Fd, Size)) << Row.Name;
        if (Fd >= 0) {
            EXPECT_TRUE(Closed(Fd)) << Row.Name;
        }
        EXPECT_FALSE(Keyboard.HasKeymap()) << Row.Name;
        TKeyTranslation T = Keyboard.Translate(KEY_A);
        EXPECT_EQ(T.Key, 0) << Row.Name;
        EXPECT_EQ(T.Text, "") << Row.Name;
    }
}

TEST(WaylandKeyboardLibrary, MissingXkbcommonIsSaidAndKeysTranslateToNothing) {
    ::testing::internal::CaptureStderr();
    const TXkbApi* Api = LoadXkbApi("libkeel-no-such-library.so.0");
    std::string Said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Api, nullptr);
    EXPECT_NE(Said.find("keys cannot be read"), std::string::npos) << Said;
    // The null API puts this keyboard in the state of a machine without the library, even where it
    // is installed. The calls below must not go through that pointer.
    TKeyboard Keyboard(nullptr);
    EXPECT_FALSE(Keyboard.LoadKeymapNames("evdev", "pc105", "us", "", ""));
    EXPECT_FALSE(Keyboard.LoadKeymapFd(1, KeymapFile(UsKeymap), static_cast<std::uint32_t>(UsKeymap.size() + 1)));
    // A raw bit, as there is no keymap to look a name up in. Bit 0 is Shift in xkb keymaps, yet no
    // Shift may be reported below.
    Keyboard.UpdateModifiers(1, 0, 0, 0);
    TKeyTranslation T = Keyboard.Translate(KEY_A);
    EXPECT_EQ(T.Key, 0);
    EXPECT_EQ(T.Text, "");
    EXPECT_FALSE(T.Shift.Shift);
}

TEST(WaylandKeyRepeat, TimingFromRepeatInfo) {
    struct TRow {
        const char* Name;
        std::int32_t Rate, Delay;
        int DelayMs, IntervalMs;
    } Rows[] = {
        {"25 per second after 600 ms", 25, 600, 600, 40},
        {"rate 0: no repeat", 0, 600, 0, 0},
        {"negative rate: no repeat", -5, 600, 0, 0},
        {"beyond one per millisecond", 5000, 200, 200, 1},
        {"negative delay", 30, -1, 1, 33},
        {"absurd delay", 30, 0x7FFFFFFF, 60000, 33},
    };
    // The interval is 1000 / rate in whole milliseconds: 25 gives 40 and 30 gives 33. 5000 would
    // give 0, which stands for no repeat, so it is raised to 1. The delay is held between 1 and
    // 60000. A rate of 0 or less makes both fields 0, whatever the delay.
    for (const TRow& Row : Rows) {
        TRepeatTiming T = RepeatTiming(Row.Rate, Row.Delay);
        EXPECT_EQ(T.DelayMs, Row.DelayMs) << Row.Name;
        EXPECT_EQ(T.IntervalMs, Row.IntervalMs) << Row.Name;
    }
}

TEST(WaylandKeyRepeat, HeldKeyIsArmedDelayThenPeriodAndReleaseStopsIt) {
    TEventLoop Loop;
    TKeyRepeat Repeat(Loop, [](std::uint32_t) {});
    Repeat.SetTiming(RepeatTiming(25, 600));
    Repeat.Pressed(KEY_A, true);
    auto [First, Period] = Repeat.Armed();
    // Time passes between arming and reading, so the remaining delay is checked as a range with
    // 100 ms of slack; the period is exact.
    EXPECT_GT(First, 500);
    EXPECT_LE(First, 600);
    EXPECT_EQ(Period, 40);
    EXPECT_EQ(Repeat.Held(), std::optional<std::uint32_t>(KEY_A));
    // A modifier pressed meanwhile does not repeat and leaves the held key repeating.
    Repeat.Pressed(KEY_LEFTSHIFT, false);
    EXPECT_EQ(Repeat.Held(), std::optional<std::uint32_t>(KEY_A));
    // Another key's release changes nothing; the held key's release disarms.
    Repeat.Released(KEY_LEFTSHIFT);
    EXPECT_EQ(Repeat.Armed().second, 40);
    Repeat.Released(KEY_A);
    EXPECT_EQ(Repeat.Armed(), std::make_pair(0L, 0L));
    EXPECT_EQ(Repeat.Held(), std::nullopt);
    EXPECT_EQ(Loop.NextTimer(), std::nullopt);  // nothing left on the loop
    // A keymap's non-repeating key, and a rate of 0, arm nothing.
    Repeat.Pressed(KEY_B, false);
    EXPECT_EQ(Repeat.Armed(), std::make_pair(0L, 0L));
    Repeat.SetTiming(RepeatTiming(0, 600));
    Repeat.Pressed(KEY_C, true);
    EXPECT_EQ(Repeat.Armed(), std::make_pair(0L, 0L));
    EXPECT_EQ(Loop.NextTimer(), std::nullopt);
}

TEST(WaylandKeyRepeat, LoopRepeatsTheHeldKeyUntilStoppedAndAnotherKeyTakesOver) {
    TEventLoop Loop;
    std::vector<std::uint32_t> Repeated;
    TKeyRepeat Repeat(Loop, [&](std::uint32_t Code) { Repeated.push_back(Code); });
    // The limit of five seconds turns a repeat that has stopped coming into a failed comparison
    // instead of a test that hangs.
    auto RunUntil = [&](std::size_t Count) {
        auto End = TEventLoop::TClock::now() + std::chrono::seconds(5);
        while (Repeated.size() < Count && TEventLoop::TClock::now() < End) Loop.RunOnce(End);
    };
    Repeat.SetTiming({2, 1});
    Repeat.Pressed(KEY_A, true);
    RunUntil(3);
    ASSERT_EQ(Repeated, std::vector<std::uint32_t>(3, KEY_A));
    EXPECT_EQ(Repeat.Armed().second, 1);  // the interval's timer after the delay's
    // Another key's press ends the first one's repeat: only it repeats from then on.
    Repeat.Pressed(KEY_B, true);
    // Cleared after B is pressed, with no run of the loop in between, so a late repeat of A would
    // land in the list and be caught.
    Repeated.clear();
    RunUntil(2);
    EXPECT_EQ(Repeated, std::vector<std::uint32_t>(2, KEY_B));
    // Stopped (focus left): no timer is left to fire.
    Repeat.Stop();
    EXPECT_EQ(Loop.NextTimer(), std::nullopt);
    EXPECT_EQ(Repeat.Armed(), std::make_pair(0L, 0L));
}

TEST(WaylandKeyRepeat, TheRepeatsOwnHandlerMayStopIt) {
    TEventLoop Loop;
    int Count = 0;
    // An optional, because the handler has to refer to the repeat before it is constructed;
    // emplace fills it before the loop can call the handler.
    std::optional<TKeyRepeat> Repeat;
    Repeat.emplace(Loop, [&](std::uint32_t) {
        ++Count;
        Repeat->Stop();  // a repeated key that moves the focus away
    });
    Repeat->SetTiming({1, 1});
    Repeat->Pressed(KEY_A, true);
    auto End = TEventLoop::TClock::now() + std::chrono::seconds(5);
    while (Count == 0 && TEventLoop::TClock::now() < End) Loop.RunOnce(End);
    EXPECT_EQ(Count, 1);
    EXPECT_EQ(Loop.NextTimer(), std::nullopt);
}

// The range runs from 0xFF80 to 0xFFBD with both ends included, and the value next to each end is
// tested as well. Num_Lock is outside it, although the key sits on the keypad.
TEST(Keysyms, KeypadIsTheKpRangeOnly) {
    EXPECT_TRUE(IsKeypadKeysym(0xFF80));   // KP_Space
    EXPECT_TRUE(IsKeypadKeysym(0xFFBD));   // KP_Equal
    EXPECT_FALSE(IsKeypadKeysym(0xFFBE));  // F1
    EXPECT_FALSE(IsKeypadKeysym(0xFF7F));  // Num_Lock
}

}  // namespace
}  // namespace keel::wayland
