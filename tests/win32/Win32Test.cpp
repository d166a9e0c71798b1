// The Win32 back end in-process (under Wine in the cross build): the pure helpers, then a
// window driven with the messages the system would send. Window tests skip when the system
// has no desktop to create windows on.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/EventRecorder.h"
#include <keel/win32/Win32Backend.h>
#include <keel/win32/Win32Internal.h>

#include <imm.h>  // after windows.h, which it needs

using namespace keel;
using namespace keel::win32;
using keel::test::TEventRecorder;

namespace {

// --- Helpers ---------------------------------------------------------------------------------

TEST(Win32Helpers, TextCrossesTheBoundaryInUtf16) {
    // The rows run from empty text through UTF-8 sequences of one, two, three and four bytes, so
    // that the round trip meets each length of encoding.
    const std::string Rows[] = {"", "Form1", "Grüße", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 outside the BMP"};
    for (const std::string& Text : Rows) EXPECT_EQ(Narrow(Widen(Text)), Text);
    // The round trip alone would pass if both directions shared a mistake, so one pair is pinned.
    // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten bits,
    // 0x200, give 0xDE00.
    EXPECT_EQ(Widen("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
}

TEST(Win32Helpers, TypedCharactersJoinSurrogatePairs) {
    struct Row {
        const char* Name;
        std::vector<wchar_t> Units;
        std::vector<std::string> Typed;  // what each unit gives
    };
    const std::string Bad = "\xEF\xBF\xBD";  // U+FFFD
    // A high surrogate gives nothing until the next unit settles it. Followed by 'x' it turns out
    // to be alone, so that call gives U+FFFD and then the x. With two highs, the second call gives
    // U+FFFD for the first and holds the second, which the low one then completes.
    const Row Rows[] = {
        {"ASCII", {L'a'}, {"a"}},
        {"BMP", {0x00E9}, {"\xC3\xA9"}},
        {"pair", {0xD83D, 0xDE00}, {"", "\xF0\x9F\x98\x80"}},
        {"lone low surrogate", {0xDE00}, {Bad}},
        {"high then a plain character", {0xD83D, L'x'}, {"", Bad + "x"}},
        {"two highs then a low", {0xD83D, 0xD83D, 0xDE00}, {"", Bad, "\xF0\x9F\x98\x80"}},
    };
    for (const Row& R : Rows) {
        // A new joiner for each row: it keeps a pending high surrogate between calls, which would
        // otherwise leak into the next row.
        TUtf16Joiner J;
        std::vector<std::string> Typed;
        // One entry per unit, empty ones included, so the comparison also checks at which unit the
        // text comes out.
        for (wchar_t U : R.Units) Typed.push_back(J.Add(U));
        EXPECT_EQ(Typed, R.Typed) << R.Name;
    }
}

TEST(Win32Helpers, StylesFollowBorderIconsAndTaskbarButton) {
    struct Row {
        TNativeBorder Border;
        bool Min, Max, Taskbar;
        // Bits that must be set and bits that must be clear, for the style and the extended style.
        // A bit in neither mask is left unchecked.
        DWORD Has, HasNot, ExHas, ExHasNot;
    };
    // The border can overrule the icons: the Dialog row asks for a minimize button and must still
    // come out without WS_MINIMIZEBOX.
    const Row Rows[] = {
        {TNativeBorder::Sizeable, true, true, true, WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_POPUP,
         WS_EX_APPWINDOW, WS_EX_TOOLWINDOW},
        {TNativeBorder::Single, true, false, false, WS_CAPTION | WS_MINIMIZEBOX, WS_THICKFRAME | WS_MAXIMIZEBOX, 0,
         WS_EX_APPWINDOW},
        {TNativeBorder::Dialog, true, true, false, WS_CAPTION, WS_THICKFRAME | WS_MINIMIZEBOX, WS_EX_DLGMODALFRAME, 0},
        {TNativeBorder::SizeToolWin, false, false, false, WS_CAPTION | WS_THICKFRAME, 0, WS_EX_TOOLWINDOW, 0},
        {TNativeBorder::None, true, true, false, WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0, 0},
    };
    for (const Row& R : Rows) {
        TWindowStyle S = StyleFor(R.Border, true, R.Min, R.Max, R.Taskbar);
        int Border = static_cast<int>(R.Border);
        // Compared with the whole mask, because a nonzero result would already pass with one bit
        // of several; WS_CAPTION itself is two bits.
        EXPECT_EQ(S.Style & R.Has, R.Has) << Border;
        EXPECT_EQ(S.Style & R.HasNot, 0u) << Border;
        EXPECT_EQ(S.ExStyle & R.ExHas, R.ExHas) << Border;
        EXPECT_EQ(S.ExStyle & R.ExHasNot, 0u) << Border;
    }
}

TEST(Win32Helpers, IconImageForASize) {
    auto Image = [](int Size) { return TArgbImage{Size, Size, std::vector<std::uint32_t>(std::size_t(Size) * Size)}; };
    // Out of order on purpose of the checks below: the choice must not depend on the icons being
    // sorted. The 20x20 entry has a size but no pixels.
    const std::vector<TArgbImage> Icons = {Image(16), Image(48), Image(32), Image(256), TArgbImage{20, 20, {}}};
    struct Row {
        int Size, Chosen;
    };
    // The smallest image at least as large as asked wins: 24 gives 32 and 40 gives 48. Past the
    // largest, 300 falls back to 256. Size 20 gives 32, since the 20x20 entry without pixels is
    // passed over.
    const Row Rows[] = {{32, 32}, {16, 16}, {24, 32}, {40, 48}, {300, 256}, {20, 32}};
    for (const Row& R : Rows) {
        const TArgbImage* I = IconImageFor(Icons, R.Size);
        ASSERT_NE(I, nullptr) << R.Size;
        EXPECT_EQ(I->Width, R.Chosen) << R.Size;
    }
    EXPECT_EQ(IconImageFor({}, 32), nullptr);
}

// --- A window ----------------------------------------------------------------------------------

TNativeWindowDesc Form1Desc() {
    TNativeWindowDesc Desc;
    Desc.Caption = "Form1";
    Desc.ClientWidth = 243;
    Desc.ClientHeight = 109;
    Desc.Background = 0x102030;
    return Desc;
}

// Each test gets its own back end and window, with Events recording what the window reports. When
// no window can be opened, the skip in SetUp keeps the test body from running, but TearDown still
// runs, with Window null.
class Win32Window : public ::testing::Test {
protected:
    void SetUp() override {
        Backend = CreateWin32Backend();
        try {
            Window = Backend->OpenWindow(Form1Desc(), Events);
        } catch (const EWindowSystemError& E) {
            GTEST_SKIP() << "no desktop to create windows on: " << E.Message();
        }
        H = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(Window->Handle()));
    }
    void TearDown() override {
        // The window goes before the back end that opened it.
        Window.reset();
        Backend.reset();
    }
    // Hands over the log and leaves it empty, so each check sees just the events since the last
    // Take.
    std::vector<std::string> Take() { return std::exchange(Events.Log, {}); }

    // Declared before Window, and so destroyed after it: the window was opened with a reference to
    // this recorder.
    TEventRecorder Events;
    std::unique_ptr<INativeBackend> Backend;
    std::unique_ptr<INativeWindow> Window;
    HWND H = nullptr;
};

TEST_F(Win32Window, ClientSizeAndFrameAgreeWithTheSystem) {
    RECT Client{}, Outer{};
    GetClientRect(H, &Client);
    GetWindowRect(H, &Outer);
    // GetClientRect puts the left and top at 0, so right and bottom are the width and height.
    EXPECT_EQ(Client.right, 243);
    EXPECT_EQ(Client.bottom, 109);
    TNativeFrame Frame = Backend->FrameSize(TNativeBorder::Sizeable);
    EXPECT_EQ(Outer.right - Outer.left - Client.right, Frame.Width);
    EXPECT_EQ(Outer.bottom - Outer.top - Client.bottom, Frame.Height);
    wchar_t Caption[32] = {};
    GetWindowTextW(H, Caption, 32);
    EXPECT_EQ(std::wstring(Caption), L"Form1");
    EXPECT_NE(GetWindowLongPtrW(H, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0) << "the main form carries the taskbar button";
    EXPECT_EQ(GetWindow(H, GW_OWNER), nullptr);

    Window->SetBounds(0, 0, 365, 164, false);
    GetClientRect(H, &Client);
    EXPECT_EQ(Client.right, 365);
    EXPECT_EQ(Client.bottom, 164);
    // Nothing was taken since SetUp, so the single line also shows that opening the window logged
    // no event of its own.
    EXPECT_EQ(Take(), std::vector<std::string>{"Resized 365x164"});
}

TEST_F(Win32Window, SystemColoursAreTheSystems) {
    for (int Index : {COLOR_BTNFACE, COLOR_WINDOW, COLOR_HIGHLIGHT})
        EXPECT_EQ(Backend->SystemColor(Index), FromColorRef(GetSysColor(Index))) << Index;
    // An index without a colour must give no value. GetSysColor's 0 for such an index could not be
    // told from black.
    EXPECT_EQ(Backend->SystemColor(31), std::nullopt);
}

TEST_F(Win32Window, MessagesBecomeEvents) {
    struct Row {
        UINT Msg;
        WPARAM W;
        LPARAM L;
        std::vector<std::string> Events;
    };
    // The rows share one window and run in order. The two WM_CHAR surrogate halves depend on it:
    // the first logs nothing and the second completes the character.
    const Row Rows[] = {
        {WM_CLOSE, 0, 0, {"CloseRequested"}},
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20), {"Down 0  10,20"}},
        {WM_LBUTTONUP, 0, MAKELPARAM(10, 20), {"Up 0 10,20"}},
        {WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 4), {"Down 1  3,4"}},
        {WM_RBUTTONUP, 0, MAKELPARAM(3, 4), {"Up 1 3,4"}},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6), {"Down 0 D 5,6", "DoubleClick 5,6"}},
        {WM_LBUTTONUP, 0, MAKELPARAM(5, 6), {"Up 0 5,6"}},
        {WM_KEYDOWN, VK_F1, 0, {"KeyDown 112"}},
        {WM_KEYUP, 'A', 0, {"KeyUp 65"}},
        {WM_CHAR, L'a', 0, {"KeyPress a"}},
        {WM_CHAR, 0xD83D, 0, {}},
        {WM_CHAR, 0xDE00, 0, {"KeyPress \xF0\x9F\x98\x80"}},
        {WM_DPICHANGED, MAKEWPARAM(144, 144), 0, {"Dpi 144"}},
        // A colour scheme or high contrast switched.
        {WM_SYSCOLORCHANGE, 0, 0, {"SystemColorsChanged"}},
        {WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0, {"SystemColorsChanged"}},
        {WM_THEMECHANGED, 0, 0, {"SystemColorsChanged"}},
    };
    for (const Row& R : Rows) {
        LPARAM L = R.L;
        RECT Suggested{0, 0, 400, 300};
        // WM_DPICHANGED passes a pointer to the suggested window rectangle in its LPARAM, so the
        // row's 0 is replaced by the address of a live one.
        if (R.Msg == WM_DPICHANGED) L = reinterpret_cast<LPARAM>(&Suggested);
        // SendMessageW returns once the window procedure has handled the message, so the events
        // are in the log without running a message loop.
        SendMessageW(H, R.Msg, R.W, L);
        EXPECT_EQ(Take(), R.Events) << "message 0x" << std::hex << R.Msg;
    }
    EXPECT_TRUE(IsWindow(H)) << "a close request leaves the decision to the form";
}

TEST_F(Win32Window, InputMethodsComposeOnlyForTextAtTheCaret) {
    TNativeTextInput Edit;
    Edit.Enabled = true;
    Edit.CaretLeft = 40;
    Edit.CaretTop = 12;
    Edit.CaretWidth = 1;
    Edit.CaretHeight = 15;
    struct Row {
        const char* Name;
        bool Enabled, Password;
        bool HasContext;
    };
    // The password row sits between two edit rows, so the input context must be taken away and
    // then given back, not just set once.
    const Row Rows[] = {
        {"no control takes text", false, false, false},
        {"an edit box", true, false, true},
        {"a password box", true, true, false},
        {"an edit box again", true, false, true},
    };
    for (const Row& R : Rows) {
        TNativeTextInput I = Edit;
        I.Enabled = R.Enabled;
        I.Password = R.Password;
        Window->SetTextInput(I);
        HIMC Context = ImmGetContext(H);
        EXPECT_EQ(Context != nullptr, R.HasContext) << R.Name;
        if (!Context) continue;
        COMPOSITIONFORM Form{};
        EXPECT_TRUE(ImmGetCompositionWindow(Context, &Form)) << R.Name;
        EXPECT_EQ(Form.ptCurrentPos.x, 40) << R.Name << ": the composition at the caret";
        EXPECT_EQ(Form.ptCurrentPos.y, 12) << R.Name;
        ImmReleaseContext(H, Context);
    }
    // A result composed: typed as one piece of text, not again as characters.
    HIMC Context = ImmGetContext(H);
    // The last row left text input enabled, so a context is expected here.
    ASSERT_NE(Context, nullptr);
    const wchar_t Word[] = L"\x65E5\x672C";  // 日本
    // The length is in bytes and leaves out the terminator: three units of 2 bytes less one make
    // 4. Only if the string was accepted is the composition completed.
    bool Set = ImmSetCompositionStringW(Context, SCS_SETSTR, const_cast<wchar_t*>(Word), sizeof Word - sizeof(wchar_t),
                                        nullptr, 0) &&
               ImmNotifyIME(Context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
    ImmReleaseContext(H, Context);
    MSG M;
    // Drains the queue, translating as an ordinary loop does, so that a result delivered a second
    // time as characters would show up as further KeyPress lines.
    while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&M);
        DispatchMessageW(&M);
    }
    std::vector<std::string> Typed;
    for (const std::string& Line : Take())
        if (Line.starts_with("KeyPress")) Typed.push_back(Line);
    if (!Set) GTEST_SKIP() << "this system's input method composes nothing on request";
    EXPECT_EQ(Typed, (std::vector<std::string>{"KeyPress \xE6\x97\xA5\xE6\x9C\xAC"}));
}

TEST_F(Win32Window, ShowPaintsHideAndWheel) {
    Window->Show();
    // Painting arrives through the message queue, so several rounds are run before the log and the
    // paint count are read.
    for (int I = 0; I < 5; ++I) Backend->ProcessMessages(false);
    std::vector<std::string> Log = Take();
    EXPECT_NE(std::find(Log.begin(), Log.end(), "Shown"), Log.end());
    EXPECT_TRUE(Events.Paints > 0 && Events.TextMeasured) << "painted, with text measured";
    POINT Centre{100, 50};
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages, whose points are
    // relative to the client area.
    ClientToScreen(H, &Centre);
    SendMessageW(H, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(Centre.x, Centre.y));
    EXPECT_EQ(Take(), std::vector<std::string>{"Wheel 120"});
    Window->SetState(TNativeState::Minimized);
    Backend->ProcessMessages(false);
    Log = Take();
    EXPECT_NE(std::find(Log.begin(), Log.end(), "State Minimized"), Log.end());
    Window->Hide();
    // Taken without another ProcessMessages: the Hidden event must have been logged by the time
    // Hide returns.
    Log = Take();
    EXPECT_NE(std::find(Log.begin(), Log.end(), "Hidden"), Log.end());
}

}  // namespace
