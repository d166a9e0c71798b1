// The program under a private X server: its window, what the window manager sees, its
// colours and size at two resolutions, closing, two at once, and its failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

#include "support/SkipPolicy.h"
#include "support/TestDisplay.h"

using namespace keel::test;

namespace {

// Under ASan the program never frees the objects FormCreate makes, by design.
std::vector<std::string> EnvFor(const TTestDisplay& D) { return {D.EnvironmentSetting(), "ASAN_OPTIONS=detect_leaks=0"}; }

// Every window (any depth) whose WM_NAME is Name.
void CollectWindows(Display* Dpy, Window Parent, std::string_view Name, std::vector<Window>& Found) {
    Window RootW = 0, ParentW = 0;
    Window* Children = nullptr;
    unsigned Count = 0;
    if (!XQueryTree(Dpy, Parent, &RootW, &ParentW, &Children, &Count)) return;
    for (unsigned I = 0; I < Count; ++I) {
        char* WindowName = nullptr;
        if (XFetchName(Dpy, Children[I], &WindowName) && WindowName) {
            if (Name == WindowName) Found.push_back(Children[I]);
            XFree(WindowName);
        }
        CollectWindows(Dpy, Children[I], Name, Found);
    }
    if (Children) XFree(Children);
}

std::vector<Window> ViewableWindows(const TTestDisplay& D, std::string_view Name) {
    std::vector<Window> All, Viewable;
    CollectWindows(D.Connection(), D.Root(), Name, All);
    for (Window W : All) {
        XWindowAttributes A{};
        if (XGetWindowAttributes(D.Connection(), W, &A) && A.map_state == IsViewable) Viewable.push_back(W);
    }
    return Viewable;
}

std::string ExitOf(TChildProcess& P) {
    P.Wait(10s);
    return P.Outcome();
}

#define START_DISPLAY(Var, ...)                                       \
    TTestDisplay Var(TTestDisplayOptions{__VA_ARGS__});                \
    if (!Var.Started()) KEEL_SKIP(Var.SkipReason());              \
    XSetErrorHandler(IgnoreXErrors)

TEST(ProgramTest, OpensForm1AndEndsWithExit0WhenClosed) {
    START_DISPLAY(D, false, 0);
    TChildProcess P;
    ASSERT_TRUE(P.Start({KEEL_FORM1}, EnvFor(D)));
    Window W = D.WaitForWindow("Form1");
    ASSERT_NE(W, 0u) << P.Output();
    ASSERT_TRUE(D.WaitViewable(W));
    TGeometry G = D.ClientGeometry(W);
    EXPECT_EQ(G.Width, 243);
    EXPECT_EQ(G.Height, 109);
    // The client area is button face, everywhere we look.
    for (auto [PX, PY] : {std::pair{0, 0}, std::pair{121, 54}, std::pair{242, 108}}) {
        int X = PX, Y = PY;  // a lambda may not capture structured bindings before clang 16
        EXPECT_TRUE(WaitUntil([&] { return D.PixelAt(W, X, Y) == 0xF0F0F0u; }, 5s))
            << X << "," << Y << ": " << std::hex << D.PixelAt(W, X, Y).value_or(0);
    }
    // On X11 the program speaks XCB: neither Xlib nor Xft is mapped into it, libxcb is.
    std::ifstream Maps("/proc/" + std::to_string(P.Pid()) + "/maps");
    std::set<std::string> Libraries;
    for (std::string Line; std::getline(Maps, Line);)
        if (std::size_t Slash = Line.rfind('/'); Slash != std::string::npos && Line.find(".so", Slash) != std::string::npos)
            Libraries.insert(Line.substr(Slash + 1, Line.find(".so", Slash) - Slash - 1));
    EXPECT_EQ(Libraries.count("libxcb"), 1u) << "libxcb not mapped";
    for (const char* Absent : {"libX11", "libXft", "libX11-xcb", "libXrender"})
        EXPECT_EQ(Libraries.count(Absent), 0u) << Absent << " is mapped";
    D.SendDeleteWindow(W);
    EXPECT_EQ(ExitOf(P), "exit 0") << P.Output();
    EXPECT_EQ(P.Output(), "") << "the program prints nothing";
}

TEST(ProgramTest, WindowManagerPropertiesArePresent) {
    START_DISPLAY(D, false, 0);
    TChildProcess P;
    ASSERT_TRUE(P.Start({KEEL_FORM1}, EnvFor(D)));
    Window W = D.WaitForWindow("Form1");
    ASSERT_NE(W, 0u) << P.Output();
    ASSERT_TRUE(D.WaitViewable(W));

    TProperty Class = D.GetProperty(W, "WM_CLASS");
    EXPECT_EQ(Class.Text(), std::string("form1\0Form1\0", 12)) << "the program's name, the application's name";
    TProperty Pid = D.GetProperty(W, "_NET_WM_PID");
    ASSERT_EQ(Pid.Items.size(), 1u);
    EXPECT_EQ(Pid.Items[0], P.Pid());
    EXPECT_EQ(D.GetProperty(W, "_NET_WM_NAME").Text(), "Form1");
    std::vector<std::string> Protocols = D.GetAtomNames(W, "WM_PROTOCOLS");
    for (const char* Needed : {"WM_DELETE_WINDOW", "_NET_WM_PING"})
        EXPECT_NE(std::find(Protocols.begin(), Protocols.end(), Needed), Protocols.end()) << Needed;

    // The window manager places the window: no position flags (USPosition 1, PPosition 4).
    TProperty Hints = D.GetProperty(W, "WM_NORMAL_HINTS");
    ASSERT_FALSE(Hints.Items.empty());
    EXPECT_EQ(Hints.Items[0] & (1 | 4), 0) << "flags " << Hints.Items[0];

    // _NET_WM_ICON: width, height, then the pixels, for each 32-bit image of MAINICON. The
    // program sets it once the window has painted, so it may come a little after the map.
    auto IconSizes = [&] {
        TProperty Icon = D.GetProperty(W, "_NET_WM_ICON");
        std::vector<std::pair<long, long>> Sizes;
        for (std::size_t I = 0; I + 2 <= Icon.Items.size();) {
            long Width = Icon.Items[I], Height = Icon.Items[I + 1];
            Sizes.emplace_back(Width, Height);
            I += 2 + static_cast<std::size_t>(Width * Height);
        }
        std::sort(Sizes.begin(), Sizes.end());
        return Sizes;
    };
    const std::vector<std::pair<long, long>> Expected{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}};
    WaitUntil([&] { return IconSizes() == Expected; });
    EXPECT_EQ(IconSizes(), Expected);
    D.SendDeleteWindow(W);
    EXPECT_EQ(ExitOf(P), "exit 0") << P.Output();
}

TEST(ProgramTest, ClientAreaScalesWithTheDisplayResolution) {
    struct Row {
        const char* Name;
        const char* Resources;
        int Width, Height;
    };
    // Sizes are MulDiv-rounded: 243 * 144 / 96 = 364.5 -> 365, 109 * 1.5 = 163.5 -> 164.
    const Row Rows[] = {
        {"96 DPI", "", 243, 109},
        {"144 DPI", "Xft.dpi:\t144\n", 365, 164},
    };
    for (const Row& R : Rows) {
        START_DISPLAY(D, false, 0);
        if (*R.Resources) D.SetResources(R.Resources);
        TChildProcess P;
        ASSERT_TRUE(P.Start({KEEL_FORM1}, EnvFor(D)));
        Window W = D.WaitForWindow("Form1");
        ASSERT_NE(W, 0u) << R.Name << ": " << P.Output();
        ASSERT_TRUE(D.WaitViewable(W));
        TGeometry G = D.ClientGeometry(W);
        EXPECT_EQ(G.Width, R.Width) << R.Name;
        EXPECT_EQ(G.Height, R.Height) << R.Name;
        D.SendDeleteWindow(W);
        EXPECT_EQ(ExitOf(P), "exit 0") << R.Name << ": " << P.Output();
    }
}

TEST(ProgramTest, UnderAWindowManagerTheClientSizeStays) {
    START_DISPLAY(D, true, 0);
    TChildProcess P;
    ASSERT_TRUE(P.Start({KEEL_FORM1}, EnvFor(D)));
    Window W = D.WaitForWindow("Form1");
    ASSERT_NE(W, 0u) << P.Output();
    ASSERT_TRUE(D.WaitViewable(W));
    TGeometry G = D.ClientGeometry(W);
    EXPECT_EQ(G.Width, 243);
    EXPECT_EQ(G.Height, 109);
    EXPECT_TRUE(WaitUntil([&] { return D.PixelAt(W, 5, 5) == 0xF0F0F0u; }, 5s));
    D.SendDeleteWindow(W);
    EXPECT_EQ(ExitOf(P), "exit 0") << P.Output();
}

TEST(ProgramTest, TwoLaunchesAreIndependent) {
    START_DISPLAY(D, false, 0);
    TChildProcess First, Second;
    ASSERT_TRUE(First.Start({KEEL_FORM1}, EnvFor(D)));
    ASSERT_TRUE(Second.Start({KEEL_FORM1}, EnvFor(D)));
    std::vector<Window> Windows;
    ASSERT_TRUE(WaitUntil([&] { return (Windows = ViewableWindows(D, "Form1")).size() == 2; }))
        << First.Output() << Second.Output();
    // Close the first launch's window; the second goes on.
    Window FirstWindow = 0;
    for (Window W : Windows)
        if (D.GetProperty(W, "_NET_WM_PID").Items == std::vector<long>{First.Pid()}) FirstWindow = W;
    ASSERT_NE(FirstWindow, 0u);
    D.SendDeleteWindow(FirstWindow);
    EXPECT_EQ(ExitOf(First), "exit 0") << First.Output();
    EXPECT_TRUE(Second.Running());
    // The server drops the first window once it notices the connection closed.
    ASSERT_TRUE(WaitUntil([&] { return ViewableWindows(D, "Form1").size() == 1; }));
    Window Rest = ViewableWindows(D, "Form1").at(0);
    EXPECT_EQ(D.GetProperty(Rest, "_NET_WM_PID").Items, std::vector<long>{Second.Pid()});
    D.SendDeleteWindow(Rest);
    EXPECT_EQ(ExitOf(Second), "exit 0") << Second.Output();
}

TEST(ProgramTest, FormCreateMadeTheThreeObjects) {
    START_DISPLAY(D, false, 0);
    TChildProcess P;
    ASSERT_TRUE(P.Start({KEEL_E2E_INPROCESS}, EnvFor(D)));
    Window W = D.WaitForWindow("Form1");
    ASSERT_NE(W, 0u) << P.Output();
    ASSERT_TRUE(D.WaitViewable(W));
    D.SendDeleteWindow(W);
    EXPECT_EQ(ExitOf(P), "exit 0") << P.Output();
    EXPECT_EQ(P.Output(),
              "MainForm is Form1: yes\n"
              "OnCreate: TForm1.FormCreate\n"
              "Property1: TClassA1\n"
              "Property2: TClassA2\n"
              "Property3: TClassA3\n");
}

TEST(ProgramTest, FailingOnCreateIsReportedAndTheFormStillShown) {
    START_DISPLAY(D, false, 0);
    TChildProcess P;
    ASSERT_TRUE(P.Start({KEEL_E2E_ONCREATE_FAIL}, EnvFor(D)));
    // The report's message box, titled with the program's name.
    std::vector<Window> Boxes;
    ASSERT_TRUE(WaitUntil([&] { return !(Boxes = ViewableWindows(D, "e2e_oncreate_fail")).empty(); }))
        << P.Output();
    EXPECT_EQ(D.WaitForWindow("FailForm1", 200ms), 0u) << "the form waits for the report to be closed";
    D.SendKey(Boxes[0], XK_Return);
    Window W = D.WaitForWindow("FailForm1");
    ASSERT_NE(W, 0u) << P.Output();
    ASSERT_TRUE(D.WaitViewable(W));
    D.SendDeleteWindow(W);
    EXPECT_EQ(ExitOf(P), "exit 0") << P.Output();
    EXPECT_EQ(P.Output(), "e2e_oncreate_fail: EInvalidOperation: FormCreate failed on purpose.\n");
}

// Makes the server expose W's whole client area: the program paints it again.
void ExposeWhole(const TTestDisplay& D, Window W) {
    XClearArea(D.Connection(), W, 0, 0, 0, 0, True);
    XFlush(D.Connection());
}

std::size_t LineCount(const std::string& Text) { return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n')); }

// Every line the program wrote is the report of its failing paint.
void ExpectOnlyPaintReports(const std::string& Output) {
    const std::string Report = "e2e_paint_fail: EInvalidOperation: FormPaint failed on purpose.\n";
    EXPECT_GE(LineCount(Output), 1u);
    std::string Expected;
    for (std::size_t I = 0; I < LineCount(Output); ++I) Expected += Report;
    EXPECT_EQ(Output, Expected);
}

// The form's close request that comes while the report's box is up is acted on once the box
// is dismissed. It used to be dropped, and the repaint after the box opened another box, and
// so on: only a signal ended the program. The close and the key go out on one connection, so
// the close arrives first; the exposure in between fails while the box is up (stderr only).
TEST(ProgramTest, FailingPaintUnderAWindowManagerEndsWhenClosedDuringItsReport) {
    START_DISPLAY(D, true, 0);
    TChildProcess P;
    ASSERT_TRUE(P.Start({KEEL_E2E_PAINT_FAIL}, EnvFor(D)));
    Window Form = D.WaitForWindow("PaintFailForm", 60s);
    ASSERT_NE(Form, 0u) << P.Output();
    std::vector<Window> Boxes;
    ASSERT_TRUE(WaitUntil([&] { return !(Boxes = ViewableWindows(D, "e2e_paint_fail")).empty(); }, 60s))
        << P.Output();
    D.SendDeleteWindow(Form);
    ExposeWhole(D, Form);
    D.SendKey(Boxes[0], XK_Return);
    EXPECT_TRUE(P.Wait(60s).has_value()) << "still running: " << P.Output();
    EXPECT_EQ(P.Outcome(), "exit 0") << P.Output();
    ExpectOnlyPaintReports(P.Output());
}

// After the first report's box, the same paint failing again goes to stderr only, and closing
// the form through the window manager (wmctrl -c, as a user's close button) ends the program:
// had another box come up, the program would wait behind it and not end.
TEST(ProgramTest, RepeatedPaintFailureShowsOneBoxAndTheFormStillCloses) {
    START_DISPLAY(D, true, 0);
    const std::string Wmctrl = FindProgram("wmctrl");
    if (Wmctrl.empty()) KEEL_SKIP("wmctrl is not installed: Debian package wmctrl");
    TChildProcess P;
    ASSERT_TRUE(P.Start({KEEL_E2E_PAINT_FAIL}, EnvFor(D)));
    Window Form = D.WaitForWindow("PaintFailForm", 60s);
    ASSERT_NE(Form, 0u) << P.Output();
    std::vector<Window> Boxes;
    ASSERT_TRUE(WaitUntil([&] { return !(Boxes = ViewableWindows(D, "e2e_paint_fail")).empty(); }, 60s))
        << P.Output();
    D.SendKey(Boxes[0], XK_Return);
    ASSERT_TRUE(WaitUntil([&] { return ViewableWindows(D, "e2e_paint_fail").empty(); }, 60s)) << "the box stayed";
    for (int I = 0; I < 3; ++I) {
        const std::size_t Before = LineCount(P.Output());
        ExposeWhole(D, Form);
        ASSERT_TRUE(WaitUntil([&] { return LineCount(P.Output()) > Before; }, 60s)) << "no repaint: " << P.Output();
        EXPECT_TRUE(ViewableWindows(D, "e2e_paint_fail").empty()) << "another box after repaint " << I;
    }
    char Id[32];
    std::snprintf(Id, sizeof Id, "0x%lx", Form);
    TChildProcess Close;
    ASSERT_TRUE(Close.Start({Wmctrl, "-i", "-c", Id}, {D.EnvironmentSetting()}));
    EXPECT_TRUE(Close.Wait(60s).has_value());
    EXPECT_TRUE(P.Wait(60s).has_value()) << "still running: " << P.Output();
    EXPECT_EQ(P.Outcome(), "exit 0") << P.Output();
    ExpectOnlyPaintReports(P.Output());
}

// The report names the module as it was started: through a link, by the link's name.
TEST(ProgramTest, MissingDescriptionEndsWithRuntimeError217) {
    START_DISPLAY(D, false, 0);
    char Folder[] = "/tmp/keel-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(Folder), nullptr);
    const std::string Link = std::string(Folder) + "/renamed";
    ASSERT_EQ(::symlink(KEEL_E2E_NO_FORM, Link.c_str()), 0);
    const struct {
        std::string Path;
        std::string Module;
    } Rows[] = {{KEEL_E2E_NO_FORM, "e2e_no_form"}, {Link, "renamed"}};
    for (const auto& Row : Rows) {
        TChildProcess P;
        ASSERT_TRUE(P.Start({Row.Path}, EnvFor(D)));
        EXPECT_EQ(ExitOf(P), "exit 217") << Row.Path;
        EXPECT_EQ(P.Output(),
                  "Exception EResNotFound in module " + Row.Module + ": Resource TForm1 not found.\n"
                  "Runtime error 217\n");
    }
    ::unlink(Link.c_str());
    ::rmdir(Folder);
}

TEST(ProgramTest, WithoutADisplayItSaysWhichAndFails) {
    // The X library (libxcb) is loaded when the X11 back end is chosen: a file of its name that
    // is no library, or a library without its entry points, is reported like a missing display.
    char Folder[] = "/tmp/keel-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(Folder), nullptr);
    const std::string NotALibrary = std::string(Folder) + "/libxcb.so.1";
    std::FILE* File = std::fopen(NotALibrary.c_str(), "w");
    ASSERT_NE(File, nullptr);
    std::fputs("not a library\n", File);
    std::fclose(File);
    struct Row {
        const char* Name;
        std::vector<std::string> Environment;
        std::string Expected;
    };
    const Row Rows[] = {
        {"DISPLAY unset", {"DISPLAY"},
         "No display: the WAYLAND_DISPLAY environment variable is not set; the DISPLAY environment variable is not set"},
        {"unreachable display", {"DISPLAY=:4321"}, "Cannot open display \":4321\""},
        {"X library not a library",
         {"DISPLAY=:4321", std::string("LD_LIBRARY_PATH=") + Folder},
         "; Cannot load the X library: " + NotALibrary + ": "},
        {"X library without its entry points",
         {"DISPLAY=:4321", "LD_LIBRARY_PATH=" KEEL_E2E_NOT_XCB_DIR},
         "; Cannot load the X library: " KEEL_E2E_NOT_XCB_DIR
         "/libxcb.so.1: undefined symbol: xcb_"},
    };
    for (const Row& R : Rows) {
        TChildProcess P;
        std::vector<std::string> Environment = R.Environment;
        Environment.push_back("WAYLAND_DISPLAY");  // no compositor either: X11 is the one tried
        Environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        ASSERT_TRUE(P.Start({KEEL_FORM1}, Environment));
        std::string Outcome = ExitOf(P);
        EXPECT_TRUE(Outcome.rfind("exit ", 0) == 0 && Outcome != "exit 0") << R.Name << ": " << Outcome;
        EXPECT_NE(P.Output().find(R.Expected), std::string::npos) << R.Name << ": " << P.Output();
    }
    ::unlink(NotALibrary.c_str());
    ::rmdir(Folder);
}

}  // namespace
