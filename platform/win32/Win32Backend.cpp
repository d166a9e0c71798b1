// The Win32 back end: window classes, the application's hidden window, the message loop,
// system colours, fonts, cursors, the message box. Top-level windows are in Win32Window.cpp.
#include <keel/win32/Win32Internal.h>  // first: see there
#include <keel/win32/Win32Backend.h>

#include <keel/objects/Sections.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>


namespace keel {

namespace win32 {

namespace {

constexpr wchar_t FormClass[] = L"KeelForm";
constexpr wchar_t ApplicationClass[] = L"KeelApplication";

// The icon resource of the program, at one of the system's icon sizes; nil without one.
HICON ProgramIcon(HINSTANCE Instance, int Size) {
    return static_cast<HICON>(LoadImageW(Instance, L"MAINICON", IMAGE_ICON, Size, Size, LR_DEFAULTCOLOR | LR_SHARED));
}

KEEL_LIST_DEFINE(TAppUserModelIdEntry, appusermodelid, AppUserModelIds)

// SetCurrentProcessExplicitAppUserModelID is shell32's (Windows 7 and later): looked up, so
// that a program without an ID does not load the shell library at all. The library stays
// loaded: the ID is kept there.
void SetProcessAppUserModelId(const std::wstring& Id) {
    HMODULE Shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (Shell == nullptr) return;
    using TSetId = HRESULT(WINAPI*)(PCWSTR);
    auto Set = reinterpret_cast<TSetId>(
        reinterpret_cast<void*>(GetProcAddress(Shell, "SetCurrentProcessExplicitAppUserModelID")));
    if (Set != nullptr) Set(Id.c_str());
}

}  // namespace

TWin32Backend::TWin32Backend() : FInstance(GetModuleHandleW(nullptr)) {
    // Before any window: the taskbar reads the ID when a window first gets its button.
    if (auto Ids = AppUserModelIds(); !Ids.empty()) SetProcessAppUserModelId(Widen(Ids.front()));
    // The program's manifest declares per-monitor awareness; a program without one (a test)
    // asks for it here. Either way the call may fail once the awareness is set: that is fine.
    if (Dpi().SetProcessDpiAwarenessContext != nullptr)
        Dpi().SetProcessDpiAwarenessContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));  // per monitor v2
    else if (Dpi().SetProcessDPIAware != nullptr)
        Dpi().SetProcessDPIAware();
    FDpi = Dpi().GetDpiForSystem != nullptr ? static_cast<int>(Dpi().GetDpiForSystem()) : WindowDpi(nullptr);
    if (FDpi <= 0) FDpi = 96;

    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    GetStartupInfoW(&Startup);
    if (Startup.dwFlags & STARTF_USESHOWWINDOW) {
        FStartupShowGiven = true;
        FStartupShow = Startup.wShowWindow;
    }

    // The system's controls in the styled look the program's manifest asks for.
    INITCOMMONCONTROLSEX Common{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&Common);

    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.style = CS_DBLCLKS;  // double clicks arrive as such
    Class.lpfnWndProc = &TWin32Window::WindowProc;
    Class.hInstance = FInstance;
    Class.hCursor = nullptr;  // WM_SETCURSOR decides
    Class.hbrBackground = nullptr;  // WM_ERASEBKGND fills with the window's colour
    Class.hIcon = ProgramIcon(FInstance, SystemMetric(SM_CXICON, FDpi));
    Class.hIconSm = ProgramIcon(FInstance, SystemMetric(SM_CXSMICON, FDpi));
    Class.lpszClassName = FormClass;
    if (RegisterClassExW(&Class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw EWindowSystemError(Format("Cannot register the window class (error %d)", {std::to_string(GetLastError())}));
    Class.style = 0;
    Class.lpfnWndProc = &TWin32Backend::ApplicationProc;
    Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Class.lpszClassName = ApplicationClass;
    if (RegisterClassExW(&Class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw EWindowSystemError(Format("Cannot register the window class (error %d)", {std::to_string(GetLastError())}));
    StartAccessibility(*this);
}

TWin32Backend::~TWin32Backend() {
    StopAccessibility();
    if (FMeasureDc != nullptr) DeleteDC(FMeasureDc);
    for (auto& [Key, Font] : FFonts) DeleteObject(Font);
    if (FAppWindow != nullptr) {
        SetWindowLongPtrW(FAppWindow, GWLP_USERDATA, 0);
        DestroyWindow(FAppWindow);
    }
}

int TWin32Backend::ScreenWidth() const { return GetSystemMetrics(SM_CXSCREEN); }
int TWin32Backend::ScreenHeight() const { return GetSystemMetrics(SM_CYSCREEN); }

int TWin32Backend::TextWidth(std::string_view Text, const TNativeFont& Font) {
    if (FMeasureDc == nullptr) FMeasureDc = CreateCompatibleDC(nullptr);
    return FMeasureDc != nullptr ? TextExtent(FMeasureDc, FontFor(Font), Text).cx : 0;
}
std::vector<int> TWin32Backend::TextOffsets(std::string_view Text, const TNativeFont& Font) {
    if (FMeasureDc == nullptr) FMeasureDc = CreateCompatibleDC(nullptr);
    return FMeasureDc != nullptr ? CharacterOffsets(FMeasureDc, FontFor(Font), Text) : std::vector<int>(Text.size() + 1, 0);
}
int TWin32Backend::TextHeight(std::string_view Text, const TNativeFont& Font) {
    if (FMeasureDc == nullptr) FMeasureDc = CreateCompatibleDC(nullptr);
    return FMeasureDc != nullptr ? TextExtent(FMeasureDc, FontFor(Font), Text).cy : std::abs(Font.PixelHeight);
}

TNativeFrame TWin32Backend::FrameSize(TNativeBorder Border) const {
    SIZE S = WindowSizeFor(StyleFor(Border, true, true, true, false), 0, 0, FDpi);
    return {static_cast<int>(S.cx), static_cast<int>(S.cy)};
}

std::optional<std::uint32_t> TWin32Backend::SystemColor(int Index) const {
    if (Index < 0 || Index > COLOR_MENUBAR) return std::nullopt;
    return FromColorRef(GetSysColor(Index));
}

void TWin32Backend::ShowMessageBox(std::string_view Title, std::string_view Text) {
    HWND Owner = GetActiveWindow();
    bool Ours = std::any_of(FWindows.begin(), FWindows.end(), [Owner](TWin32Window* W) { return W->Hwnd() == Owner; });
    UINT Flags = MB_OK | MB_SETFOREGROUND | (Ours ? 0u : static_cast<UINT>(MB_TASKMODAL));
    MessageBoxW(Ours ? Owner : nullptr, Widen(Text).c_str(), Widen(Title).c_str(), Flags);
}

void TWin32Backend::Beep() { MessageBeep(MB_OK); }

std::unique_ptr<INativeWindow> TWin32Backend::OpenWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events) {
    return std::make_unique<TWin32Window>(*this, Desc, Events);
}

void TWin32Backend::Register(TWin32Window* W) { FWindows.push_back(W); }

void TWin32Backend::Unregister(TWin32Window* W) noexcept {
    std::erase(FWindows, W);
    UpdateApplicationWindow();
}

bool TWin32Backend::TakeStartupShow(int& Command) {
    if (!FStartupShowPending) return false;
    FStartupShowPending = false;
    if (!FStartupShowGiven) return false;
    switch (FStartupShow) {
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE: Command = SW_SHOWMINNOACTIVE; return true;
        case SW_SHOWMAXIMIZED: Command = SW_SHOWMAXIMIZED; return true;
        default: return false;  // normal, or hidden (a program that shows nothing is no use)
    }
}

// --- The application window ---------------------------------------------------------------------

HWND TWin32Backend::ApplicationWindow() {
    if (FAppWindow != nullptr) return FAppWindow;
    // Zero-sized: when it carries the taskbar button it is "shown" without showing anything.
    FAppWindow = CreateWindowExW(0, ApplicationClass, FAppTitle.c_str(),
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
                                 GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                                 nullptr, FInstance, nullptr);
    if (FAppWindow == nullptr)
        throw EWindowSystemError(Format("Cannot create the application window (error %d)", {std::to_string(GetLastError())}));
    SetWindowLongPtrW(FAppWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return FAppWindow;
}

void TWin32Backend::SetApplicationTitle(std::string_view Title) {
    FAppTitle = Widen(Title);
    if (FAppWindow != nullptr) SetWindowTextW(FAppWindow, FAppTitle.c_str());
}

void TWin32Backend::SetApplicationTaskbarButton(bool TaskbarButton) {
    FAppTaskbar = TaskbarButton;
    UpdateApplicationWindow();
}

void TWin32Backend::UpdateApplicationWindow() {
    bool AnyShown = std::any_of(FWindows.begin(), FWindows.end(), [](TWin32Window* W) { return W->Shown(); });
    bool Want = FAppTaskbar && AnyShown;
    if (Want == FAppVisible) return;
    if (Want || FAppWindow != nullptr) ShowWindow(ApplicationWindow(), Want ? SW_SHOWNOACTIVATE : SW_HIDE);
    FAppVisible = Want;
}

namespace {
bool SessionEnding = false;
}  // namespace

void EndSession() noexcept {
    SessionEnding = true;
    std::exit(0);
}

bool SessionMessage(UINT Msg, WPARAM W, LRESULT& Result) noexcept {
    switch (Msg) {
        case WM_QUERYENDSESSION: Result = TRUE; return true;  // nothing to save: the session may end
        case WM_ENDSESSION:
            // Each top-level window is told. The first runs the exit; the others are told
            // while it runs (freeing the forms lets sent messages in) and only answer.
            if (W && !SessionEnding) EndSession();
            Result = 0;
            return true;
        default: return false;
    }
}

LRESULT CALLBACK TWin32Backend::ApplicationProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
    if (LRESULT Result = 0; SessionMessage(Msg, W, Result)) return Result;
    auto* Self = reinterpret_cast<TWin32Backend*>(GetWindowLongPtrW(H, GWLP_USERDATA));
    if (Msg == WM_TIMER && Self != nullptr) {
        auto It = Self->FTimers.find(static_cast<std::uint32_t>(W));
        if (It != Self->FTimers.end()) {
            std::function<void()> Run = It->second;  // the timer may be stopped while it runs
            Run();
        }
        return 0;
    }
    if (Self == nullptr || Self->FWindows.empty()) return DefWindowProcW(H, Msg, W, L);
    TWin32Window* Main = Self->FWindows.front();
    switch (Msg) {
        case WM_CLOSE:  // closing the application's taskbar button closes its main window
            Main->Events().NativeCloseRequested();
            return 0;
        case WM_ACTIVATE:  // activated from the taskbar: the main window comes forward instead
            if (LOWORD(W) != WA_INACTIVE && IsWindowVisible(Main->Hwnd())) SetActiveWindow(Main->Hwnd());
            return 0;
        default: return DefWindowProcW(H, Msg, W, L);
    }
}

std::uint32_t TWin32Backend::StartTimer(std::chrono::milliseconds Interval, std::function<void()> OnTimer) {
    HWND Window = ApplicationWindow();
    std::uint32_t Id = ++FNextTimer;
    auto Ms = static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(Interval.count(), USER_TIMER_MINIMUM,
                                                                            USER_TIMER_MAXIMUM));
    if (SetTimer(Window, Id, Ms, nullptr) == 0)
        throw EWindowSystemError(Format("Cannot start a timer (error %d)", {std::to_string(GetLastError())}));
    FTimers.emplace(Id, std::move(OnTimer));
    return Id;
}

void TWin32Backend::StopTimer(std::uint32_t Id) noexcept {
    if (FTimers.erase(Id) == 0) return;
    if (FAppWindow != nullptr) KillTimer(FAppWindow, Id);
}

namespace {
// The clipboard is the system's, shared: another program may hold it for a moment.
bool OpenClipboardFor(HWND Window) {
    for (int Try = 0; Try < 10; ++Try) {
        if (OpenClipboard(Window)) return true;
        Sleep(10);
    }
    return false;
}
}  // namespace

void TWin32Backend::SetClipboardText(std::string_view Text) {
    std::wstring Wide = Widen(Text);
    if (!OpenClipboardFor(ApplicationWindow()))
        throw EWindowSystemError(Format("Cannot open the clipboard (error %d)", {std::to_string(GetLastError())}));
    struct TClose {
        ~TClose() { CloseClipboard(); }
    } Close;
    EmptyClipboard();
    HGLOBAL Memory = GlobalAlloc(GMEM_MOVEABLE, (Wide.size() + 1) * sizeof(wchar_t));
    if (Memory == nullptr) throw EOutOfMemory("Out of memory for the clipboard");
    auto* Units = static_cast<wchar_t*>(GlobalLock(Memory));
    std::copy(Wide.begin(), Wide.end(), Units);
    Units[Wide.size()] = L'\0';
    GlobalUnlock(Memory);
    if (SetClipboardData(CF_UNICODETEXT, Memory) == nullptr) {
        GlobalFree(Memory);
        throw EWindowSystemError(Format("Cannot set the clipboard (error %d)", {std::to_string(GetLastError())}));
    }
}

std::optional<std::string> TWin32Backend::ClipboardText() {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboardFor(ApplicationWindow())) return std::nullopt;
    struct TClose {
        ~TClose() { CloseClipboard(); }
    } Close;
    HANDLE Data = GetClipboardData(CF_UNICODETEXT);
    if (Data == nullptr) return std::nullopt;
    const auto* Units = static_cast<const wchar_t*>(GlobalLock(Data));
    if (Units == nullptr) return std::nullopt;
    std::size_t Limit = GlobalSize(Data) / sizeof(wchar_t), Length = 0;
    while (Length < Limit && Units[Length] != L'\0') ++Length;
    std::string Text = Narrow(std::wstring_view(Units, Length));
    GlobalUnlock(Data);
    return Text;
}

// --- Fonts and cursors -------------------------------------------------------------------------------

HFONT TWin32Backend::FontFor(const TNativeFont& Font) {
    int Height = Font.PixelHeight < 0 ? -Font.PixelHeight : Font.PixelHeight;
    if (Height == 0) Height = 13;
    auto Key = std::make_tuple(Font.Name, Height, Font.Bold, Font.Italic, Font.Underline, Font.StrikeOut);
    if (auto It = FFonts.find(Key); It != FFonts.end()) return It->second;
    std::wstring Face = Widen(Font.Name.empty() ? std::string_view("MS Shell Dlg 2") : std::string_view(Font.Name));
    // A negative height asks for the character height without internal leading.
    HFONT Made = CreateFontW(-Height, 0, 0, 0, Font.Bold ? FW_BOLD : FW_NORMAL, Font.Italic, Font.Underline,
                             Font.StrikeOut, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, Face.c_str());
    if (Made == nullptr) Made = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    else FFonts.emplace(Key, Made);
    return Made;
}

HCURSOR TWin32Backend::CursorFor(TNativeCursor Shape) {
    if (auto It = FCursors.find(Shape); It != FCursors.end()) return It->second;
    const wchar_t* Id = IDC_ARROW;
    switch (Shape) {
        case TNativeCursor::Default:
        case TNativeCursor::Arrow: Id = IDC_ARROW; break;
        case TNativeCursor::IBeam: Id = IDC_IBEAM; break;
        case TNativeCursor::Wait: Id = IDC_WAIT; break;
        case TNativeCursor::Cross: Id = IDC_CROSS; break;
        case TNativeCursor::HandPoint: Id = IDC_HAND; break;
        case TNativeCursor::SizeAll: Id = IDC_SIZEALL; break;
        case TNativeCursor::No: Id = IDC_NO; break;
    }
    HCURSOR C = LoadCursorW(nullptr, Id);  // shared system cursors: never destroyed
    FCursors.emplace(Shape, C);
    return C;
}

// --- The message loop --------------------------------------------------------------------------------

void TWin32Backend::Dispatch(MSG& M) {
    // Keys for a window with the system's controls on it go through the dialog manager: Tab,
    // the arrows, Enter, Escape and Alt with an accelerator move between and press them.
    if (M.message >= WM_KEYFIRST && M.message <= WM_KEYLAST && M.hwnd != nullptr) {
        HWND Root = GetAncestor(M.hwnd, GA_ROOT);
        for (TWin32Window* W : FWindows)
            if (W->Hwnd() == Root) {
                if (W->HostsControls() && IsDialogMessageW(Root, &M)) return;
                break;
            }
    }
    TranslateMessage(&M);  // WM_KEYDOWN -> WM_CHAR
    DispatchMessageW(&M);
}

// There is no connection to lose here: the window station belongs to the session, and a
// failing GetMessageW means a bad argument, not a lost server. (Under Wine the X server
// going away ends the process from Wine's own driver.)
void TWin32Backend::ProcessMessages(bool Wait) {
    MSG M;
    bool Any = false;
    while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) {
        if (M.message == WM_QUIT) continue;  // the application ends by closing its main form
        Dispatch(M);
        Any = true;
    }
    if (!Wait || Any) return;
    BOOL Got = GetMessageW(&M, nullptr, 0, 0);
    if (Got > 0) Dispatch(M);
    while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE))
        if (M.message != WM_QUIT) Dispatch(M);
}

}  // namespace win32

std::unique_ptr<INativeBackend> CreateWin32Backend() { return std::make_unique<win32::TWin32Backend>(); }

}  // namespace keel

namespace {

std::unique_ptr<keel::INativeBackend> MakeWin32Backend() { return keel::CreateWin32Backend(); }

}  // namespace

// Always reachable: the desktop is there for a Windows program (Reachable left empty).
KEEL_BACKEND_ENTRY(Win32, {.Name = "win32", .Order = 30, .Create = &MakeWin32Backend});
