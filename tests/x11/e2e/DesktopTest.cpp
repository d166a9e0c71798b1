// The program follows the desktop's settings on X11: KDE's colours (kdeglobals in the test's own
// configuration folder) and an XSETTINGS manager played by the test itself (the owner of
// _XSETTINGS_S0 with its _XSETTINGS_SETTINGS property), well-behaved and hostile.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "support/SkipPolicy.h"
#include "support/TestDisplay.h"

using namespace keel::test;

namespace {

constexpr std::uint32_t LightFace = 0xF0F0F0;  // the platform's own button face
constexpr std::uint32_t DarkFace = 0x303030;   // the dark scheme's

// A folder of the test's own, removed with everything in it.
class TTempFolder {
public:
    TTempFolder() {
        std::string Template = (std::filesystem::temp_directory_path() / "keel-desktop-XXXXXX").string();
        if (::mkdtemp(Template.data())) FPath = Template;
    }
    ~TTempFolder() {
        std::error_code Ignored;
        if (!FPath.empty()) std::filesystem::remove_all(FPath, Ignored);
    }
    const std::string& Path() const { return FPath; }
    void Write(const std::string& Name, const std::string& Text) const {
        // Written aside and renamed in, as desktops replace their files.
        std::string Temporary = FPath + "/." + Name + ".new";
        std::ofstream(Temporary) << Text;
        std::filesystem::rename(Temporary, FPath + "/" + Name);
    }

private:
    std::string FPath;
};

// An XSETTINGS manager: a window of the test's connection owning _XSETTINGS_S0, announced with
// MANAGER on the root, its settings in _XSETTINGS_SETTINGS.
using TSetting = std::variant<int, std::string>;
class TSettingsOwner {
public:
    explicit TSettingsOwner(const TTestDisplay& D) : FD(D), FDpy(D.Connection()) {
        FWindow = XCreateSimpleWindow(FDpy, D.Root(), -10, -10, 1, 1, 0, 0, 0);
        FSettings = D.Intern("_XSETTINGS_SETTINGS");
    }
    ~TSettingsOwner() { Vanish(); }

    // The property's bytes for Settings (little-endian, as the manager's machine writes them).
    static std::vector<unsigned char> Encode(const std::map<std::string, TSetting>& Settings, std::uint32_t Serial) {
        std::vector<unsigned char> B;
        auto U8 = [&](unsigned V) { B.push_back(static_cast<unsigned char>(V)); };
        auto U16 = [&](unsigned V) { U8(V & 0xFF), U8(V >> 8); };
        auto U32 = [&](std::uint32_t V) { U16(V & 0xFFFF), U16(V >> 16); };
        auto Text = [&](const std::string& S) {
            B.insert(B.end(), S.begin(), S.end());
            while (B.size() % 4) B.push_back(0);
        };
        U8(0), U8(0), U8(0), U8(0);  // LSBFirst, padding
        U32(Serial);
        U32(static_cast<std::uint32_t>(Settings.size()));
        for (const auto& [Name, Value] : Settings) {
            U8(std::holds_alternative<int>(Value) ? 0 : 1);
            U8(0);
            U16(static_cast<unsigned>(Name.size()));
            Text(Name);
            U32(Serial);  // last change
            if (const int* I = std::get_if<int>(&Value)) {
                U32(static_cast<std::uint32_t>(*I));
            } else {
                const std::string& S = std::get<std::string>(Value);
                U32(static_cast<std::uint32_t>(S.size()));
                Text(S);
            }
        }
        return B;
    }

    void SetBytes(const std::vector<unsigned char>& Bytes) {
        XChangeProperty(FDpy, FWindow, FSettings, FSettings, 8, PropModeReplace, Bytes.data(),
                        static_cast<int>(Bytes.size()));
        XFlush(FDpy);
    }
    void Set(const std::map<std::string, TSetting>& Settings) { SetBytes(Encode(Settings, ++FSerial)); }

    // Takes the selection and tells the clients, as a manager starting up does.
    void Announce() {
        Atom Selection = FD.Intern("_XSETTINGS_S0");
        XSetSelectionOwner(FDpy, Selection, FWindow, CurrentTime);
        XClientMessageEvent M{};
        M.type = ClientMessage;
        M.window = FD.Root();
        M.message_type = FD.Intern("MANAGER");
        M.format = 32;
        M.data.l[0] = CurrentTime;
        M.data.l[1] = static_cast<long>(Selection);
        M.data.l[2] = static_cast<long>(FWindow);
        XSendEvent(FDpy, FD.Root(), False, StructureNotifyMask, reinterpret_cast<XEvent*>(&M));
        XSync(FDpy, False);
    }

    // The manager's window goes away (the manager ended or crashed).
    void Vanish() {
        if (!FWindow) return;
        XDestroyWindow(FDpy, FWindow);
        XSync(FDpy, False);
        FWindow = 0;
    }

private:
    const TTestDisplay& FD;
    Display* FDpy;
    Window FWindow = 0;
    Atom FSettings = None;
    std::uint32_t FSerial = 0;
};

#define START_DISPLAY(Var)                             \
    TTestDisplay Var(TTestDisplayOptions{false, 0});   \
    if (!Var.Started()) KEEL_SKIP(Var.SkipReason()); \
    XSetErrorHandler(IgnoreXErrors)

// form1 with its own configuration folder (and no other desktop settings inherited).
struct TForm1 {
    TChildProcess P;
    Window W = 0;
    bool Start(const TTestDisplay& D, const TTempFolder& Config, const std::string& SessionBus = {}) {
        // No session bus but the one given: the desktop's portal is the test's, or none.
        if (!P.Start({KEEL_FORM1}, {D.EnvironmentSetting(), "ASAN_OPTIONS=detect_leaks=0",
                                    "XDG_CONFIG_HOME=" + Config.Path(), "HOME=" + Config.Path(),
                                    SessionBus.empty() ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS=" + SessionBus,
                                    "XDG_RUNTIME_DIR=" + Config.Path()}))
            return false;
        W = D.WaitForWindow("Form1");
        return W != 0 && D.WaitViewable(W);
    }
};

std::string Hex(std::optional<std::uint32_t> Pixel) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%06x", Pixel.value_or(0xFFFFFFFF));
    return Pixel ? Text : "none";
}

// The middle of the client area shows Color (waited for: repaints come from the loop).
::testing::AssertionResult MiddleBecomes(const TTestDisplay& D, Window W, std::uint32_t Color,
                                         std::chrono::milliseconds Timeout = 5s) {
    TGeometry G = D.ClientGeometry(W);
    if (WaitUntil([&] { return D.PixelAt(W, G.Width / 2, G.Height / 2) == Color; }, Timeout))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the middle pixel is " << Hex(D.PixelAt(W, G.Width / 2, G.Height / 2))
                                         << ", not " << Hex(Color);
}

void Close(const TTestDisplay& D, TForm1& F) {
    D.SendDeleteWindow(F.W);
    F.P.Wait(10s);
    EXPECT_EQ(F.P.Outcome(), "exit 0") << F.P.Output();
}

}  // namespace

TEST(DesktopTest, KdeGlobalsGiveTheButtonFaceAndAreFollowed) {
    START_DISPLAY(D);
    TTempFolder Config;
    Config.Write("kdeglobals", "[General]\nColorScheme=BreezeDark\n\n[Colors:Button]\nBackgroundNormal=49,54,59\n");
    TForm1 F;
    ASSERT_TRUE(F.Start(D, Config)) << F.P.Output();
    EXPECT_TRUE(MiddleBecomes(D, F.W, 0x31363B));
    // KDE's settings rewrite the file while the program runs: the form repaints.
    Config.Write("kdeglobals", "[Colors:Button]\nBackgroundNormal=239,240,241\n");
    EXPECT_TRUE(MiddleBecomes(D, F.W, 0xEFF0F1));
    Close(D, F);
}

TEST(DesktopTest, XSettingsThemeGivesTheColoursAndIsFollowed) {
    START_DISPLAY(D);
    TTempFolder Config;
    TSettingsOwner Owner(D);
    Owner.Set({{"Net/ThemeName", std::string("Adwaita-dark")}});
    Owner.Announce();
    TForm1 F;
    ASSERT_TRUE(F.Start(D, Config)) << F.P.Output();
    // Read before the first frame: the form is dark from the start.
    EXPECT_TRUE(MiddleBecomes(D, F.W, DarkFace));
    // The user picks the light theme while the program runs: the form repaints.
    Owner.Set({{"Net/ThemeName", std::string("Adwaita")}});
    EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace));
    Owner.Set({{"Net/ThemeName", std::string("Adwaita-dark")}});
    EXPECT_TRUE(MiddleBecomes(D, F.W, DarkFace));
    // The manager ends and no other takes over: its settings go with it.
    Owner.Vanish();
    EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace));
    // A new manager announces itself on the root.
    TSettingsOwner Next(D);
    Next.Set({{"Net/ThemeName", std::string("HighContrast-Dark")}});
    Next.Announce();
    EXPECT_TRUE(MiddleBecomes(D, F.W, DarkFace));
    Close(D, F);
}

TEST(DesktopTest, XSettingsResolutionScalesTheForm) {
    struct TRow {
        const char* Name;
        std::map<std::string, TSetting> Settings;
        const char* Resources;
        int Width, Height;
    };
    const TRow Rows[] = {
        {"Xft/DPI 192 alone", {{"Xft/DPI", 196608}}, "", 486, 218},
        {"a window scale of 2 alone", {{"Gdk/WindowScalingFactor", 2}}, "", 486, 218},
        {"the resource database's Xft.dpi first", {{"Xft/DPI", 196608}}, "Xft.dpi:\t144\n", 365, 164},
        {"Xft/DPI -1: the default", {{"Xft/DPI", -1}}, "", 243, 109},
    };
    for (const TRow& R : Rows) {
        START_DISPLAY(D);
        if (*R.Resources) D.SetResources(R.Resources);
        TTempFolder Config;
        TSettingsOwner Owner(D);
        Owner.Set(R.Settings);
        Owner.Announce();
        TForm1 F;
        ASSERT_TRUE(F.Start(D, Config)) << R.Name << ": " << F.P.Output();
        TGeometry G = D.ClientGeometry(F.W);
        EXPECT_EQ(G.Width, R.Width) << R.Name;
        EXPECT_EQ(G.Height, R.Height) << R.Name;
        Close(D, F);
    }
}

TEST(DesktopTest, AResolutionChangedWhileRunningRescalesTheForm) {
    START_DISPLAY(D);
    TTempFolder Config;
    TSettingsOwner Owner(D);
    Owner.Set({{"Xft/DPI", 96 * 1024}});
    Owner.Announce();
    TForm1 F;
    ASSERT_TRUE(F.Start(D, Config)) << F.P.Output();
    EXPECT_EQ(D.ClientGeometry(F.W).Width, 243);
    Owner.Set({{"Xft/DPI", 192 * 1024}});
    EXPECT_TRUE(WaitUntil([&] {
        TGeometry G = D.ClientGeometry(F.W);
        return G.Width == 486 && G.Height == 218;
    }, 5s)) << D.ClientGeometry(F.W).Width << "x" << D.ClientGeometry(F.W).Height;
    EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace));
    Close(D, F);
}

TEST(DesktopTest, NoSettingsManagerChangesNothing) {
    START_DISPLAY(D);
    TTempFolder Config;
    TForm1 F;
    ASSERT_TRUE(F.Start(D, Config)) << F.P.Output();
    TGeometry G = D.ClientGeometry(F.W);
    EXPECT_EQ(G.Width, 243);
    EXPECT_EQ(G.Height, 109);
    EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace));
    Close(D, F);
}

TEST(DesktopTest, AHostileSettingsManagerChangesNothingAndHangsNothing) {
    struct TRow {
        const char* Name;
        std::vector<unsigned char> Bytes;
    };
    std::vector<unsigned char> Dark = TSettingsOwner::Encode({{"Net/ThemeName", std::string("Adwaita-dark")},
                                                              {"Xft/DPI", 196608}}, 1);
    std::vector<unsigned char> CutShort(Dark.begin(), Dark.end() - 6);
    std::vector<unsigned char> Lying = Dark;
    Lying[8] = 0xFF, Lying[9] = 0xFF, Lying[10] = 0xFF, Lying[11] = 0x7F;  // two thousand million settings
    std::vector<unsigned char> BadOrder = Dark;
    BadOrder[0] = 7;
    const TRow Rows[] = {
        {"cut short", CutShort},
        {"more settings than bytes", Lying},
        {"no byte order", BadOrder},
        {"noise", std::vector<unsigned char>(4096, 0xA5)},
        {"empty", {}},
    };
    for (const TRow& R : Rows) {
        START_DISPLAY(D);
        TTempFolder Config;
        TSettingsOwner Owner(D);
        Owner.SetBytes(R.Bytes);
        Owner.Announce();
        TForm1 F;
        ASSERT_TRUE(F.Start(D, Config)) << R.Name << ": " << F.P.Output();
        EXPECT_EQ(D.ClientGeometry(F.W).Width, 243) << R.Name;
        EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace)) << R.Name;
        // Garbage again while it runs, then the manager's window vanishes under it.
        Owner.SetBytes(R.Bytes);
        Owner.Vanish();
        EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace)) << R.Name;
        EXPECT_TRUE(F.P.Running()) << R.Name << ": " << F.P.Output();
        Close(D, F);
        EXPECT_EQ(F.P.Output().find("X error"), std::string::npos) << R.Name << ": " << F.P.Output();
    }
}

TEST(DesktopTest, AnOwnerGoneBeforeItIsReadChangesNothing) {
    // The selection names a window that no longer exists: asking it for events and reading its
    // property fail, quietly.
    START_DISPLAY(D);
    TTempFolder Config;
    Window Gone = XCreateSimpleWindow(D.Connection(), D.Root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(D.Connection(), D.Intern("_XSETTINGS_S0"), Gone, CurrentTime);
    XDestroyWindow(D.Connection(), Gone);  // a destroyed owner loses the selection...
    XSync(D.Connection(), False);
    // ...so the program is told of one by MANAGER only, naming the destroyed window.
    XClientMessageEvent M{};
    M.type = ClientMessage;
    M.window = D.Root();
    M.message_type = D.Intern("MANAGER");
    M.format = 32;
    M.data.l[1] = static_cast<long>(D.Intern("_XSETTINGS_S0"));
    M.data.l[2] = static_cast<long>(Gone);
    TForm1 F;
    ASSERT_TRUE(F.Start(D, Config)) << F.P.Output();
    XSendEvent(D.Connection(), D.Root(), False, StructureNotifyMask, reinterpret_cast<XEvent*>(&M));
    XSync(D.Connection(), False);
    EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace));
    Close(D, F);
    EXPECT_EQ(F.P.Output().find("X error"), std::string::npos) << F.P.Output();
}

TEST(DesktopTest, TheMessageBoxTakesTheDesktopsInterfaceFont) {
    // The box's width follows its text's: a larger interface font makes a wider box.
    auto BoxWidth = [](const char* FontName) {
        TTestDisplay D(TTestDisplayOptions{false, 0});
        if (!D.Started()) return -1;
        XSetErrorHandler(IgnoreXErrors);
        TSettingsOwner Owner(D);
        if (FontName) Owner.Set({{"Gtk/FontName", std::string(FontName)}});
        Owner.Announce();
        TChildProcess P;
        if (!P.Start({KEEL_X11_PROBE, "--message-box", "Notice", "Every line of this text is measured."},
                     {D.EnvironmentSetting()}))
            return -2;
        Window W = D.WaitForWindow("Notice");
        if (!W || !D.WaitViewable(W)) return -3;
        int Width = D.ClientGeometry(W).Width;
        D.SendKey(W, XK_Return);
        P.Wait(10s);
        return Width;
    };
    int Own = BoxWidth(nullptr);
    if (Own == -1) KEEL_SKIP("no Xvfb");
    ASSERT_GT(Own, 0);
    EXPECT_GT(BoxWidth("DejaVu Sans 20"), Own + 50);
    EXPECT_EQ(BoxWidth("not a font description"), Own);
}

namespace {

// A session bus of the test's own (dbus-daemon with a configuration that starts nothing) and,
// when asked, the settings portal on it (fake_portal.py).
class TSessionBus {
public:
    explicit TSessionBus(const TTempFolder& Folder) {
        Address = "unix:path=" + Folder.Path() + "/bus";
        Folder.Write("bus.conf", "<busconfig>\n  <type>session</type>\n  <listen>" + Address +
                                     "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                     "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                                     "  </policy>\n</busconfig>\n");
        Started = FDaemon.Start({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + Folder.Path() + "/bus.conf"}) &&
                  WaitUntil([&] { return std::filesystem::exists(Folder.Path() + "/bus"); }, 10s);
    }
    // The portal, answering Read in Shape with Scheme; true once it owns its name.
    bool StartPortal(int Scheme, const char* Shape) {
        return FPortal.Start({"/usr/bin/python3", KEEL_FAKE_PORTAL, std::to_string(Scheme), Shape},
                             {"DBUS_SESSION_BUS_ADDRESS=" + Address}) &&
               WaitUntil([&] { return FPortal.Output().find("ready") != std::string::npos || !FPortal.Running(); }, 10s) &&
               FPortal.Running();
    }
    // The portal's scheme changes: it says so with SettingChanged.
    bool Change(int Scheme) {
        TChildProcess Send;
        return Send.Start({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
                           "/org/freedesktop/portal/desktop", "org.keel.test.Portal.Change",
                           "uint32:" + std::to_string(Scheme)},
                          {"DBUS_SESSION_BUS_ADDRESS=" + Address}) &&
               Send.Wait(10s) == 0;
    }
    std::string PortalOutput() const { return FPortal.Output(); }

    std::string Address;
    bool Started = false;

private:
    TChildProcess FDaemon, FPortal;  // the portal ends first
};

bool PortalToolsThere() {
    return std::filesystem::exists("/usr/bin/dbus-daemon") && std::filesystem::exists("/usr/bin/dbus-send") &&
           std::system("/usr/bin/python3 -c 'import dbus, gi.repository.GLib' >/dev/null 2>&1") == 0;
}

}  // namespace

TEST(DesktopTest, ThePortalsColourSchemeGivesTheColoursAndIsFollowed) {
    if (!PortalToolsThere()) KEEL_SKIP("dbus-daemon, dbus-send or python3-dbus is not installed");
    struct TRow {
        const char* Name;
        const char* Shape;
    };
    const TRow Rows[] = {
        {"Read answering a variant in a variant (older portals)", "nested"},
        {"Read answering a variant", "plain"},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.Name);
        START_DISPLAY(D);
        TTempFolder Config;
        TSessionBus Bus(Config);
        ASSERT_TRUE(Bus.Started);
        ASSERT_TRUE(Bus.StartPortal(1, R.Shape)) << Bus.PortalOutput();
        TForm1 F;
        ASSERT_TRUE(F.Start(D, Config, Bus.Address)) << F.P.Output();
        // Prefer dark: read once the loop is idle after the first frame, then repainted.
        EXPECT_TRUE(MiddleBecomes(D, F.W, DarkFace)) << F.P.Output();
        // The user picks light while the program runs: SettingChanged repaints the form.
        ASSERT_TRUE(Bus.Change(2));
        EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace));
        ASSERT_TRUE(Bus.Change(1));
        EXPECT_TRUE(MiddleBecomes(D, F.W, DarkFace));
        Close(D, F);
    }
}

TEST(DesktopTest, APortalThatComesLateOrAnswersNonsenseIsTakenWhenItMakesSense) {
    if (!PortalToolsThere()) KEEL_SKIP("dbus-daemon, dbus-send or python3-dbus is not installed");
    // No portal on the bus when the program starts: the bus's error changes nothing; the portal
    // that comes later is read.
    {
        START_DISPLAY(D);
        TTempFolder Config;
        TSessionBus Bus(Config);
        ASSERT_TRUE(Bus.Started);
        TForm1 F;
        ASSERT_TRUE(F.Start(D, Config, Bus.Address)) << F.P.Output();
        EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace));
        ASSERT_TRUE(Bus.StartPortal(1, "plain")) << Bus.PortalOutput();
        EXPECT_TRUE(MiddleBecomes(D, F.W, DarkFace)) << F.P.Output();
        Close(D, F);
    }
    // A portal that answers Read with a string: no scheme, the form stays light and the
    // connection stays, so its next SettingChanged is followed.
    {
        START_DISPLAY(D);
        TTempFolder Config;
        TSessionBus Bus(Config);
        ASSERT_TRUE(Bus.Started);
        ASSERT_TRUE(Bus.StartPortal(1, "string")) << Bus.PortalOutput();
        TForm1 F;
        ASSERT_TRUE(F.Start(D, Config, Bus.Address)) << F.P.Output();
        EXPECT_TRUE(MiddleBecomes(D, F.W, LightFace));
        ASSERT_TRUE(Bus.Change(1));
        EXPECT_TRUE(MiddleBecomes(D, F.W, DarkFace)) << F.P.Output();
        Close(D, F);
    }
}
