// The X11 back end's pure helpers: no display needed.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <thread>

#include <keel/x11/X11Internal.h>

namespace keel::x11 {
namespace {

using namespace std::chrono_literals;

// The value counts only if the whole of it reads as a number: 96.6 rounds to 97 and a carriage
// return at the end is dropped, but "144dpi" is refused rather than read as 144. A missing,
// unreadable or implausible value (1 and 100000 here) gives 96, so a caller gets a usable
// resolution in every row.
TEST(X11Helpers, XftDpiComesFromTheResourceString) {
    struct TRow {
        const char* Name;
        std::string_view Resources;
        int Dpi;
    } Rows[] = {
        {"absent", "Xft.antialias:\t1\n", 96},
        {"empty", "", 96},
        {"plain", "Xft.dpi:\t144\n", 144},
        {"among others, no final newline", "Xft.hinting:\t1\nXft.dpi: 120", 120},
        {"fractional rounds", "Xft.dpi:\t96.6\n", 97},
        {"spaces before the colon", "Xft.dpi  :  192\n", 192},
        {"not a number", "Xft.dpi:\tlarge\n", 96},
        {"trailing junk", "Xft.dpi:\t144dpi\n", 96},
        {"absurdly small", "Xft.dpi:\t1\n", 96},
        {"absurdly large", "Xft.dpi:\t100000\n", 96},
        {"a longer key is another resource", "Xft.dpiScale:\t2\n", 96},
        {"carriage return tolerated", "Xft.dpi:\t144\r\n", 144},
    };
    // The row's name goes into the failure message, since the line number is the same for every
    // row.
    for (const TRow& Row : Rows) EXPECT_EQ(ParseXftDpi(Row.Resources), Row.Dpi) << Row.Name;
}

// One pass over the string fills the resolution and the text options together. Each resource
// stands alone, so one that is missing or unreadable leaves just its own field unset.
TEST(X11Helpers, XftRenderingComesFromTheResourceString) {
    TXftResources R = ParseXftResources(
        "Xft.antialias:\tfalse\nXft.hinting:\t1\nXft.hintstyle:\thintfull\nXft.rgba:\tbgr\nXft.dpi:\t120\n");
    EXPECT_EQ(R.Dpi, 120);
    EXPECT_EQ(R.Text.Antialias, false);
    EXPECT_EQ(R.Text.Hinting, true);
    EXPECT_EQ(R.Text.HintStyle, THintStyle::Full);
    EXPECT_EQ(R.Text.Subpixel, TSubpixelOrder::Bgr);
    // Unreadable values say nothing; so does an absent resource.
    TXftResources Bad = ParseXftResources("Xft.antialias:\tmaybe\nXft.hintstyle:\tfull\nXft.rgba:\tunknown\n");
    // Comparing with a default object checks all the fields at once, so none of the bad values may
    // leave a trace. "full" is refused although "hintfull" is a style: the prefix belongs to the
    // value.
    EXPECT_EQ(Bad.Text, TTextOptions{});
    EXPECT_FALSE(Bad.Dpi);
}

// The first source with a plausible value wins: Xft.dpi, then Xft/DPI, then the window scale times
// 96, then 96. Xft/DPI is in 1024ths, so 147456 means 144. It already contains the scale: 192 *
// 1024 beside a factor of 2 stays 192 and must not become 384. A value of -1 or one that works out
// at 5 is passed over.
TEST(X11Helpers, TheResolutionIsTheResourceDatabasesThenTheSettingsManagers) {
    struct TRow {
        const char* Name;
        const char* Resources;
        TXSettings Settings;
        int Dpi;
    } Rows[] = {
        {"nothing said", "", {}, 96},
        {"Xft/DPI", "", {{"Xft/DPI", 144 * 1024}}, 144},
        {"window scale", "", {{"Gdk/WindowScalingFactor", 2}}, 192},
        {"Xft/DPI counts the scale in", "", {{"Xft/DPI", 192 * 1024}, {"Gdk/WindowScalingFactor", 2}}, 192},
        {"Xft.dpi first", "Xft.dpi:\t120\n", {{"Xft/DPI", 192 * 1024}}, 120},
        {"the default", "", {{"Xft/DPI", -1}}, 96},
        {"absurd", "", {{"Xft/DPI", 5 * 1024}}, 96},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(EffectiveDpi(ParseXftResources(Row.Resources), WithXSettings({}, Row.Settings)), Row.Dpi) << Row.Name;
}

// The two sources merge field by field, not as a whole. The settings manager gives only a hint
// style, which beats hintmedium, while antialiasing and the subpixel order still come from the
// resources. Hinting is named by neither and stays unset.
TEST(X11Helpers, TheSettingsManagersTextSettingsOverTheResourceDatabases) {
    TXftResources R = ParseXftResources("Xft.antialias:\t1\nXft.hintstyle:\thintmedium\nXft.rgba:\trgb\n");
    TTextOptions O = EffectiveTextOptions(R, WithXSettings({}, {{"Xft/HintStyle", std::string("hintnone")}}));
    EXPECT_EQ(O.Antialias, true);
    EXPECT_EQ(O.HintStyle, THintStyle::None);
    EXPECT_EQ(O.Subpixel, TSubpixelOrder::Rgb);
    EXPECT_FALSE(O.Hinting);
}

// WithXSettings starts from the settings it is given but rebuilds the part that comes from the
// manager, so nothing of an earlier manager lingers. The KDE colours belong to another source and
// have to survive both calls.
TEST(X11Helpers, ANewManagersSettingsReplaceTheOldOnesAndKeepTheOtherSources) {
    TDesktopSettings S;
    S.KdeColors[15] = 0x31363B;
    S = WithXSettings(S, {{"Net/ThemeName", std::string("Adwaita-dark")}, {"Xft/DPI", 192 * 1024}});
    // While the dark theme's name is set, its colour hides the KDE one for the same index. The KDE
    // value is covered, not overwritten, which is why it can show again below.
    EXPECT_EQ(S.SystemColor(15), 0x303030u);
    S = WithXSettings(S, {});  // the manager went away
    EXPECT_FALSE(S.ThemeName);
    EXPECT_FALSE(S.PixelsPerInch);
    EXPECT_EQ(S.SystemColor(15), 0x31363Bu);
}

// The digits after the last "_TIME" must run to the end of the id and fit in 32 bits. Anything
// else gives no value instead of 0, so a caller can tell a missing time from a real one.
TEST(X11Helpers, TheLaunchsTimeIsTheStartupIdsTimeField) {
    EXPECT_EQ(StartupIdTime("launcher-1234-host-form1-0_TIME98765"), 98765u);
    EXPECT_EQ(StartupIdTime("a_TIMEb_TIME12"), 12u);  // the last field
    // This is 2^32 - 1, the largest value accepted. The next row is one more, which must be
    // refused and not wrap round to 0.
    EXPECT_EQ(StartupIdTime("_TIME4294967295"), 4294967295u);
    EXPECT_FALSE(StartupIdTime("_TIME4294967296"));  // past a server time
    EXPECT_FALSE(StartupIdTime("no time here"));
    EXPECT_FALSE(StartupIdTime("x_TIME"));
    EXPECT_FALSE(StartupIdTime("x_TIME12a"));
    EXPECT_FALSE(StartupIdTime(""));
}

// The symbol decides, not the physical key: keypad 5 gives 0x65 as a digit but 12 as XK_KP_Begin.
// Symbols that differ by case, side or Shift share one code, so Shift+Tab, which arrives as
// XK_ISO_Left_Tab, is still 9. A symbol without a virtual key gives 0.
TEST(X11Helpers, KeySymsMapToVirtualKeys) {
    struct TRow {
        const char* Name;
        std::uint32_t Sym;
        std::uint16_t Key;
    } Rows[] = {
        {"lower-case letter", XK_a, 'A'},        {"upper-case letter", XK_Q, 'Q'},
        {"last letter", XK_z, 'Z'},              {"digit", XK_7, '7'},
        {"Return", XK_Return, 13},               {"keypad Enter", XK_KP_Enter, 13},
        {"Escape", XK_Escape, 27},               {"BackSpace", XK_BackSpace, 8},
        {"Tab", XK_Tab, 9},                      {"Shift+Tab", XK_ISO_Left_Tab, 9},
        {"Left", XK_Left, 37},                   {"Up", XK_Up, 38},
        {"Right", XK_Right, 39},                 {"Down", XK_Down, 40},
        {"F1", XK_F1, 112},                      {"F12", XK_F12, 123},
        {"left Shift", XK_Shift_L, 16},          {"right Control", XK_Control_R, 17},
        {"left Alt", XK_Alt_L, 18},              {"space", XK_space, 32},
        {"Delete", XK_Delete, 46},               {"Home", XK_Home, 36},
        {"keypad 5", XK_KP_5, 0x65},             {"keypad plus", XK_KP_Add, 107},
        {"semicolon", XK_semicolon, 0xBA},       {"minus", XK_minus, 0xBD},
        {"AltGr", XK_ISO_Level3_Shift, 18},      {"right Meta", XK_Meta_R, 18},
        {"keypad 5 without Num Lock", XK_KP_Begin, 12}, {"keypad Delete", XK_KP_Delete, 46},
        {"Page Down", XK_Next, 34},              {"F24", XK_F24, 135},
        {"left Super", XK_Super_L, 91},          {"Menu", XK_Menu, 93},
        {"Num Lock", XK_Num_Lock, 144},          {"Scroll Lock", XK_Scroll_Lock, 145},
        {"key left of Z", XK_less, 0xE2},        {"apostrophe", XK_apostrophe, 0xDE},
        {"Latin-1 letter", XK_adiaeresis, 0},    {"unknown symbol", XK_Hangul, 0},
        {"no symbol", 0, 0},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(VirtualKeyFromKeySym(Row.Sym), Row.Key) << Row.Name;
}

// Key symbols from 0x01000000 up carry a Unicode code point in their low bits. 0x01000416 is
// U+0416, whose upper bits 0x10 and lower six bits 0x16 become the bytes D0 96. Surrogates and
// keys that type nothing give an empty string.
TEST(X11Helpers, KeySymsTypeUtf8Text) {
    struct TRow {
        const char* Name;
        std::uint32_t Sym;
        std::string_view Text;
    } Rows[] = {
        {"ASCII letter", XK_a, "a"},
        {"Latin-1 letter", XK_eacute, "\xC3\xA9"},
        {"Unicode key symbol", 0x01000416U, "\xD0\x96"},
        {"outside the BMP", 0x0101F600U, "\xF0\x9F\x98\x80"},
        {"surrogate is not a character", 0x0100D800U, ""},
        {"keypad digit", XK_KP_3, "3"},
        {"euro sign", XK_EuroSign, "\xE2\x82\xAC"},
        {"function key types nothing", XK_F5, ""},
        {"arrow types nothing", XK_Left, ""},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(KeySymToUtf8(Row.Sym), Row.Text) << Row.Name;
}

// An id is quoted if it holds a blank, a quote or a backslash, or if it is empty, where the bare
// form would leave nothing after "ID=". Inside the quotes a backslash goes before each quote and
// backslash, so a"b\c becomes "a\"b\\c".
TEST(X11Helpers, StartupRemoveMessageQuotesWhenNeeded) {
    struct TRow {
        const char* Name;
        std::string_view Id;
        std::string_view Message;
    } Rows[] = {
        {"plain id", "launcher-1234_TIME5678", "remove: ID=launcher-1234_TIME5678"},
        {"blank", "a b", "remove: ID=\"a b\""},
        {"quote and backslash", "a\"b\\c", "remove: ID=\"a\\\"b\\\\c\""},
        {"empty", "", "remove: ID=\"\""},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(StartupRemoveMessage(Row.Id), Row.Message) << Row.Name;
}

// An image whose pixel count is not width times height is left out whole, size included. A reader
// finds the next image by counting pixels from the size, so a 3 by 3 header followed by one pixel
// would make it misread everything after.
TEST(X11Helpers, IconDataIsSizeThenPixelsPerImage) {
    TArgbImage Small{2, 1, {0xFF102030u, 0x80FFFFFFu}};
    TArgbImage Broken{3, 3, {0xFF000000u}};  // pixel count does not match its size
    TArgbImage Tiny{1, 1, {0xFFABCDEFu}};
    TArgbImage Icons[] = {Small, Broken, Tiny};
    std::vector<std::uint32_t> Expected = {2, 1, 0xFF102030u, 0x80FFFFFFu, 1, 1, 0xFFABCDEFu};
    EXPECT_EQ(NetWmIconData(Icons), Expected);
    EXPECT_TRUE(NetWmIconData({}).empty());
}

// Items fit when they and the 6 header units stay within the maximum: 65529 + 6 is exactly 65535,
// and one more is too many. The last row guards the arithmetic: adding 6 to the largest size_t
// wraps to 5, which would seem to fit.
TEST(X11Helpers, PropertyFitsOneRequestWithItsHeader) {
    struct TRow {
        std::size_t Items, MaxUnits;
        bool Fits;
    } Rows[] = {
        {0, 6, true},         {1, 6, false},  // 6 units of header
        {65529, 65535, true}, {65530, 65535, false},
        {70000, 4194303, true}, {4194303, 4194303, false}, {~std::size_t{0}, 65535, false},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(FitsOneRequest(Row.Items, Row.MaxUnits), Row.Fits) << Row.Items << " items, " << Row.MaxUnits;
}

// Control turns a letter into its low five bits, so c (0x63) and C (0x43) both give 0x03. It
// leaves digits and non-ASCII letters as they are. Editing keys type their control character
// without any modifier.
TEST(X11Helpers, KeysTypeTheirTextWithTheModifiers) {
    // The core protocol's bit for Control; the 1 combined with it below is Shift.
    constexpr unsigned Control = 4;
    struct TRow {
        const char* Name;
        std::uint32_t Sym;
        unsigned State;
        std::string_view Text;
    } Rows[] = {
        {"letter", XK_a, 0, "a"},
        {"Return", XK_Return, 0, "\r"},
        {"Tab", XK_Tab, 0, "\t"},
        {"Backspace", XK_BackSpace, 0, "\b"},
        {"Escape", XK_Escape, 0, "\x1B"},
        {"Delete", XK_Delete, 0, "\x7F"},
        {"keypad Enter", XK_KP_Enter, 0, "\r"},
        {"Ctrl+C", XK_c, Control, "\x03"},
        {"Ctrl+Shift+C", XK_C, Control | 1, "\x03"},
        {"Ctrl+space", XK_space, Control, std::string_view("\0", 1)},
        {"Ctrl+digit types the digit", XK_1, Control, "1"},
        {"F1 types nothing", XK_F1, 0, ""},
        {"Latin-1 with Ctrl", XK_eacute, Control, "\xC3\xA9"},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(KeyText(Row.Sym, Row.State), Row.Text) << Row.Name;
}

// A symbol's place is (keycode - MinKeycode) * PerKeycode + level. Keycode 12 with Num Lock gives
// (12 - 10) * 2 + 1 = 5, which is XK_KP_1. Keycode 15 gives 10, just past the ten symbols, and 9
// would give a negative place; both must return 0 without touching the table.
TEST(X11Helpers, KeyboardMapGivesTheLevelTheModifiersChoose) {
    constexpr unsigned Shift = 1, Lock = 2, NumLock = 16;
    TKeyboardMap Map;
    Map.MinKeycode = 10;
    Map.PerKeycode = 2;
    // 10: a A, 11: 1 !, 12: KP_End KP_1, 13: e (one symbol), 14: F1
    Map.Syms = {XK_a, XK_A, XK_1, XK_exclam, XK_KP_End, XK_KP_1, XK_eacute, 0, XK_F1, 0};
    // Shift and Lock have fixed bits, but the one for Num Lock depends on the keyboard's modifier
    // mapping, so the map carries it. On the keypad Shift undoes Num Lock, which is why both
    // together give XK_KP_End again.
    Map.NumLockMask = NumLock;
    struct TRow {
        const char* Name;
        std::uint8_t Keycode;
        unsigned State;
        std::uint32_t Sym;
    } Rows[] = {
        {"plain letter", 10, 0, XK_a},
        {"shifted letter", 10, Shift, XK_A},
        {"Caps Lock", 10, Lock, XK_A},
        {"Caps Lock and Shift on a digit", 11, Lock | Shift, XK_exclam},
        {"shifted digit", 11, Shift, XK_exclam},
        {"keypad without Num Lock", 12, 0, XK_KP_End},
        {"keypad with Num Lock", 12, NumLock, XK_KP_1},
        {"keypad with Num Lock and Shift", 12, NumLock | Shift, XK_KP_End},
        {"one symbol, lower case", 13, 0, XK_eacute},
        {"one symbol, its capital", 13, Shift, XK_Eacute},
        {"function key shifted stays", 14, Shift, XK_F1},
        {"below the first keycode", 9, 0, 0},
        {"past the table", 15, 0, 0},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(Map.Lookup(Row.Keycode, Row.State), Row.Sym) << Row.Name;
}

// The file is built in memory, with near misses set before the right entries: another host,
// another display number and another protocol. A lookup that ignored one of these would return the
// wrong cookie data.
TEST(X11Helpers, AuthorityEntriesAreReadAndMatchedToTheDisplay) {
    auto Entry = [](std::uint16_t Family, std::string Address, std::string Number, std::string Name, std::string Data) {
        std::string Bytes;
        // Numbers in the file are two bytes, high byte first, whatever the machine's own order: a
        // length of 18 is written as 00 12.
        auto Short = [&](std::size_t V) {
            Bytes.push_back(static_cast<char>(V >> 8));
            Bytes.push_back(static_cast<char>(V & 0xFF));
        };
        Short(Family);
        // The order is the file format's. Each field is preceded by its length, so a field may be
        // empty or hold zero bytes, as the TCP address does.
        for (const std::string* Field : {&Address, &Number, &Name, &Data}) {
            Short(Field->size());
            Bytes += *Field;
        }
        return Bytes;
    };
    std::string File = Entry(XauthFamilyLocal, "otherhost", "0", "MIT-MAGIC-COOKIE-1", "other") +
                       Entry(XauthFamilyLocal, "myhost", "1", "MIT-MAGIC-COOKIE-1", "one") +
                       Entry(XauthFamilyLocal, "myhost", "0", "XDM-AUTHORIZATION-1", "xdm") +
                       Entry(XauthFamilyLocal, "myhost", "0", "MIT-MAGIC-COOKIE-1", "zero") +
                       Entry(XauthFamilyInternet, std::string("\x0A\x00\x00\x02", 4), "0", "MIT-MAGIC-COOKIE-1", "tcp") +
                       Entry(XauthFamilyWild, "", "7", "MIT-MAGIC-COOKIE-1", "wild");
    std::vector<TXauthEntry> Entries = ParseXauthority(File);
    ASSERT_EQ(Entries.size(), 6u);
    struct TRow {
        const char* Name;
        std::uint16_t Family;
        std::string Address, Number;
        std::string Data;  // empty: none
    } Rows[] = {
        {"display 0 on this host skips another protocol", XauthFamilyLocal, "myhost", "0", "zero"},
        {"display 1", XauthFamilyLocal, "myhost", "1", "one"},
        {"TCP by address", XauthFamilyInternet, std::string("\x0A\x00\x00\x02", 4), "0", "tcp"},
        {"wild entry for its number", XauthFamilyLocal, "anyhost", "7", "wild"},
        {"nothing for another display", XauthFamilyLocal, "myhost", "5", ""},
    };
    for (const TRow& Row : Rows) {
        std::optional<TXauthEntry> Found = FindCookie(Entries, Row.Family, Row.Address, Row.Number);
        // A missing entry and an empty cookie look alike here, which is harmless because every
        // entry in the file has data.
        EXPECT_EQ(Found ? Found->Data : "", Row.Data) << Row.Name;
    }
    // A file cut short keeps the entries before the cut.
    EXPECT_EQ(ParseXauthority(std::string_view(File).substr(0, File.size() - 2)).size(), 5u);
    // One byte is not even a whole family number, so reading stops before the first entry.
    EXPECT_TRUE(ParseXauthority(std::string("\x01", 1)).empty());
}

// Resolvers for the host rows: one that must not be asked, one that says the name is not
// known, and one that does not answer until the test lets it.
std::atomic<int> ResolverCalls{0};
// It has the signature of getaddrinfo, so it can be passed in its place. The count is what the
// test checks; the failure code only makes a wrong call end quickly.
int Unasked(const char*, const char*, const addrinfo*, addrinfo**) {
    ++ResolverCalls;
    return EAI_FAIL;
}
int Unknown(const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; }
std::atomic<bool> Answer{false};
std::atomic<int> Answered{0};
// This runs on a thread that outlives the call which started it, so the flags it uses are globals
// and not locals of the test. The wait ends only when Answer is no longer false, and the count
// rises after that, so a count above 0 proves the thread was released.
int NeverAnswers(const char*, const char*, const addrinfo*, addrinfo**) {
    Answer.wait(false);
    ++Answered;
    return EAI_AGAIN;
}

// The address as "family address port" ("4 127.0.0.1 6007").
std::string Text(const TSocketAddress& A) {
    // Large enough for either family, and zeroed so that an unknown family yields an empty host
    // instead of stray bytes.
    char Host[INET6_ADDRSTRLEN] = {};
    int Port = 0;
    if (A.Family == AF_INET) {
        const auto& In = reinterpret_cast<const sockaddr_in&>(A.Address);
        ::inet_ntop(AF_INET, &In.sin_addr, Host, sizeof Host);
        // The port is stored in network order. Without the conversion 6007 (0x1777) would read as
        // 30487 (0x7717) on a little-endian machine.
        Port = ntohs(In.sin_port);
    } else if (A.Family == AF_INET6) {
        const auto& In6 = reinterpret_cast<const sockaddr_in6&>(A.Address);
        ::inet_ntop(AF_INET6, &In6.sin6_addr, Host, sizeof Host);
        Port = ntohs(In6.sin6_port);
    }
    return std::string(A.Family == AF_INET ? "4 " : A.Family == AF_INET6 ? "6 " : "? ") + Host + " " +
           std::to_string(Port);
}

TEST(X11Helpers, TcpDisplayHostsResolveWithinTheDeadline) {
    // The state is global, so a repeated run in the same process would inherit it. With Answer
    // still true, NeverAnswers would return at once and the timeout would go untested.
    ResolverCalls = 0;
    Answer = false;
    Answered = 0;
    // A function and not one fixed time, so each call below gets its full 200 ms however long the
    // earlier ones took.
    auto Soon = [] { return std::chrono::steady_clock::now() + 200ms; };
    // Addresses written out never reach the resolver.
    struct TRow {
        const char* Host;
        std::string Address;
    } Rows[] = {{"127.0.0.1", "4 127.0.0.1 6007"}, {"::1", "6 ::1 6007"}, {"10.1.2.3", "4 10.1.2.3 6007"}};
    for (const TRow& Row : Rows) {
        std::vector<TSocketAddress> Found = ResolveX11Host("d", Row.Host, 6007, Soon(), Unasked);
        // This must stop the test on failure, as the next line reads the first element.
        ASSERT_EQ(Found.size(), 1u) << Row.Host;
        EXPECT_EQ(Text(Found[0]), Row.Address);
    }
    EXPECT_EQ(ResolverCalls.load(), 0);
    // A name goes to the system's resolver: localhost is this machine, on the display's port.
    std::vector<TSocketAddress> Local = ResolveX11Host("localhost:7", "localhost", 6007, Soon() + 5s);
    // Without this an empty result would pass, because the loop below would check nothing. The
    // loop accepts both families, since localhost may resolve to either or both.
    ASSERT_FALSE(Local.empty());
    for (const TSocketAddress& A : Local)
        EXPECT_TRUE(Text(A).starts_with("4 127.") || Text(A) == "6 ::1 6007") << Text(A);
    // A name the resolver does not know, and one it does not answer in time.
    try {
        ResolveX11Host("nowhere:0", "nowhere", 6000, Soon(), Unknown);
        ADD_FAILURE() << "resolved";
    } catch (const EWindowSystemError& E) {
        EXPECT_EQ(E.Message(), "Cannot open display \"nowhere:0\": the host name \"nowhere\" cannot be resolved (" +
                                   std::string(::gai_strerror(EAI_NONAME)) + ")");
    }
    try {
        ResolveX11Host("silent:0", "silent", 6000, Soon(), NeverAnswers);
        ADD_FAILURE() << "resolved";
    } catch (const EWindowSystemError& E) {
        // The limit named in the message is the general startup one, not the 200 ms passed in
        // here.
        EXPECT_EQ(E.Message(), "Cannot open display \"silent:0\": the host name \"silent\" was not resolved within " +
                                   TStartupDeadline::Text());
    }
    // The resolver left behind finishes by itself once it answers.
    Answer = true;
    // Storing the value does not wake a waiting thread; it has to be notified, and after the
    // store, or it would find false and sleep again.
    Answer.notify_all();
    // Waits for the released thread to pass its count, with a bound so that a thread which never
    // wakes fails the test instead of hanging it.
    for (auto Until = std::chrono::steady_clock::now() + 10s; Answered.load() == 0;) {
        ASSERT_LT(std::chrono::steady_clock::now(), Until) << "the resolver's thread did not end";
        std::this_thread::sleep_for(10ms);
    }
}

// The border sets what is possible and the boxes then narrow it. Without the maximise box a
// sizeable window loses 16 from the functions and 64 from the decorations; without the system menu
// it also loses closing, minimising and the menu, leaving 2 | 4 and 2 | 4 | 8.
TEST(X11Helpers, MotifHintsFollowBorderAndIcons) {
    // Bits: functions resize 2, move 4, minimise 8, maximise 16, close 32; decorations
    // border 2, resize handles 4, title 8, menu 16, minimise 32, maximise 64.
    struct TRow {
        const char* Name;
        TNativeBorder Border;
        bool SystemMenu, Minimize, Maximize;
        std::uint32_t Functions, Decorations;
    } Rows[] = {
        {"sizeable with every box", TNativeBorder::Sizeable, true, true, true, 2 | 4 | 8 | 16 | 32,
         2 | 4 | 8 | 16 | 32 | 64},
        {"single: no resizing, no maximising", TNativeBorder::Single, true, true, true, 4 | 8 | 32, 2 | 8 | 16 | 32},
        {"dialog: close only", TNativeBorder::Dialog, true, true, true, 4 | 32, 2 | 8 | 16},
        {"no border: no decorations", TNativeBorder::None, true, true, true, 4 | 8 | 32, 0},
        {"no system menu: no boxes at all", TNativeBorder::Sizeable, false, true, true, 2 | 4, 2 | 4 | 8},
        {"sizeable without maximise box", TNativeBorder::Sizeable, true, true, false, 2 | 4 | 8 | 32,
         2 | 4 | 8 | 16 | 32},
        {"tool window", TNativeBorder::ToolWindow, true, true, true, 4 | 32, 2 | 8 | 16},
    };
    for (const TRow& Row : Rows) {
        TMotifHints Hints = MotifHintsFor(Row.Border, Row.SystemMenu, Row.Minimize, Row.Maximize);
        // Both bits are set in every row to mark functions and decorations as given. For the
        // borderless window this makes the 0 in Decorations a request for none, not a field left
        // unsaid.
        EXPECT_EQ(Hints.Flags, 3u) << Row.Name;
        EXPECT_EQ(Hints.Functions, Row.Functions) << Row.Name;
        EXPECT_EQ(Hints.Decorations, Row.Decorations) << Row.Name;
    }
}

}  // namespace
}  // namespace keel::x11
