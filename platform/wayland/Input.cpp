// The seat's pointer and keyboard: wl_pointer and wl_keyboard made and dropped as the seat's
// capabilities come and go, their events turned into the window events (Keyboard.h and
// Pointer.h decide; this file only carries), the drawn frame's presses, and cursors from the
// cursor theme (CursorTheme.h: each shape read when it is first shown; without a theme, a
// built-in arrow).
#include <keel/wayland/WaylandInternal.h>  // first: see there

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <keel/accessibility/AtSpiBridge.h>
#include <keel/linux/Compose.h>
#include <keel/linux/CursorTheme.h>
#include <keel/wayland/Keyboard.h>
#include <keel/wayland/Pointer.h>

namespace keel::wayland {

namespace {

// evdev button codes (linux/input-event-codes.h).
constexpr std::uint32_t ButtonLeft = 0x110, ButtonRight = 0x111, ButtonMiddle = 0x112;

// --- Cursors -------------------------------------------------------------------------------

// A cursor shape made into a wl_buffer, for one list of names at one size (looked for once).
// When the theme has none of the names, Instead is the arrow shown for them (the theme's, or the
// built-in one when there is no theme), and Buffer is null; Buffer is null too when the system
// refused the memory.
struct TLoadedCursor {
    const char* const* Names = nullptr;
    int Size = 0;
    wl_buffer* Buffer = nullptr;
    int Width = 0, Height = 0, HotX = 0, HotY = 0;
    const TLoadedCursor* Instead = nullptr;
};

// The image in a wl_shm buffer of its own; null when the system refuses the memory.
wl_buffer* MakeCursorBuffer(wl_shm* Shm, const TCursorImage& Image) {
    std::size_t Bytes = Image.Pixels.size() * 4;
    int Fd = ::memfd_create("keel-cursor", MFD_CLOEXEC);
    if (Fd < 0) return nullptr;
    wl_buffer* Buffer = nullptr;
    if (::ftruncate(Fd, static_cast<off_t>(Bytes)) == 0) {
        void* Memory = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
        if (Memory != MAP_FAILED) {
            std::memcpy(Memory, Image.Pixels.data(), Bytes);
            ::munmap(Memory, Bytes);  // the compositor maps the file itself
            wl_shm_pool* Pool = wl_shm_create_pool(Shm, Fd, static_cast<std::int32_t>(Bytes));
            Buffer = wl_shm_pool_create_buffer(Pool, 0, Image.Width, Image.Height, Image.Width * 4,
                                               WL_SHM_FORMAT_ARGB8888);
            wl_shm_pool_destroy(Pool);
        }
    }
    ::close(Fd);
    return Buffer;
}

// --- The seat -------------------------------------------------------------------------------

class TSeatInput final : public TInput {
public:
    TSeatInput(TWaylandDisplay& Display, wl_seat* Seat, std::uint32_t Version)
        : FDisplay(Display), FSeat(Seat) {
        (void)Version;  // the listeners below cover every version the display binds
        if (FSeat) wl_seat_add_listener(FSeat, &SeatListener, this);
    }

    ~TSeatInput() override {
        DropPointer();
        DropKeyboard();
        for (const auto& C : FCursors)
            if (C->Buffer) wl_buffer_destroy(C->Buffer);
        if (FCursorSurface) wl_surface_destroy(FCursorSurface);
    }

    std::uint32_t LastSerial() const override { return FLastSerial; }

    void WindowGone(TWaylandWindow& Window) override {
        if (FPointerWindow == &Window) FPointerWindow = nullptr;
        if (FFocus == &Window) {
            FFocus = nullptr;
            FRepeat.Stop();
        }
        FClicks.Forget(&Window);
        FClicks.Forget(FrameTarget(&Window));
    }

    void CursorChanged(TWaylandWindow& Window) override {
        if (FPointerWindow == &Window) ShowCursor(true);
    }

    void CursorThemeChanged() override {
        // The shapes shown go with their buffers; the compositor keeps what it has attached.
        FShownCursor = nullptr;
        for (const auto& C : FCursors)
            if (C->Buffer) wl_buffer_destroy(C->Buffer);
        FCursors.clear();
        ShowCursor(true);
    }

private:
    // --- Seat
    static void OnCapabilities(void* Data, wl_seat*, std::uint32_t Capabilities) {
        auto* Self = static_cast<TSeatInput*>(Data);
        bool Pointer = Capabilities & WL_SEAT_CAPABILITY_POINTER;
        bool Keyboard = Capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
        if (Pointer && !Self->FPointer) {
            Self->FPointer = wl_seat_get_pointer(Self->FSeat);
            wl_pointer_add_listener(Self->FPointer, &PointerListener, Self);
        } else if (!Pointer) {
            Self->DropPointer();
        }
        if (Keyboard && !Self->FKeyboard) {
            Self->FKeyboard = wl_seat_get_keyboard(Self->FSeat);
            wl_keyboard_add_listener(Self->FKeyboard, &KeyboardListener, Self);
            if (!Self->FKeys) Self->FKeys = std::make_unique<TKeyboard>();
        } else if (!Keyboard) {
            Self->DropKeyboard();
        }
    }
    static void OnSeatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener SeatListener = {OnCapabilities, OnSeatName};

    void DropPointer() {
        if (!FPointer) return;
        if (wl_pointer_get_version(FPointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
            wl_pointer_release(FPointer);
        else
            wl_pointer_destroy(FPointer);
        FPointer = nullptr;
        LeaveWindow();
        FLeft = FRight = FMiddle = false;
        FClientGrab = false;
    }

    void DropKeyboard() {
        if (!FKeyboard) return;
        if (wl_keyboard_get_version(FKeyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(FKeyboard);
        else
            wl_keyboard_destroy(FKeyboard);
        FKeyboard = nullptr;
        FFocus = nullptr;
        FRepeat.Stop();
    }

    // Where presses on a window's frame are counted for double clicks (never paired with
    // presses on its client area).
    static const void* FrameTarget(const TWaylandWindow* Window) {
        return reinterpret_cast<const char*>(Window) + 1;
    }

    TNativeShift Shift() const {
        TNativeShift S = FKeys ? FKeys->Shift() : TNativeShift{};
        S.Left = FLeft;
        S.Right = FRight;
        S.Middle = FMiddle;
        return S;
    }

    // --- Pointer
    static void OnEnter(void* Data, wl_pointer*, std::uint32_t Serial, wl_surface* Surface, wl_fixed_t X, wl_fixed_t Y) {
        auto* Self = static_cast<TSeatInput*>(Data);
        Self->FEnterSerial = Serial;
        Self->FPointerWindow = Self->FDisplay.WindowOf(Surface);
        Self->FX = wl_fixed_to_double(X);
        Self->FY = wl_fixed_to_double(Y);
        Self->FShownCursor = nullptr;
        // The part under the pointer first, then its cursor, once (a new wl_pointer.enter
        // serial needs it set even when it is the one shown before).
        Self->FPart = TFramePart::Client;
        if (TWaylandWindow* W = Self->FPointerWindow) {
            Self->FPart = W->PartAt(Self->FX, Self->FY);
            Self->FFrame.Motion(Self->FPart);
            W->SetHot(Self->FFrame.Hot());
        }
        Self->ShowCursor(true);
    }

    static void OnLeave(void* Data, wl_pointer*, std::uint32_t, wl_surface*) {
        static_cast<TSeatInput*>(Data)->LeaveWindow();
    }

    void LeaveWindow() {
        if (FPointerWindow) {
            FFrame.Leave();
            FPointerWindow->SetHot(FFrame.Hot());
        }
        FPointerWindow = nullptr;
    }

    // The frame part under the pointer: highlights and the cursor follow it.
    void TrackPart() {
        TWaylandWindow* W = FPointerWindow;
        TFramePart Part = W->PartAt(FX, FY);
        FFrame.Motion(Part);
        W->SetHot(FFrame.Hot());
        if (Part != FPart) {
            FPart = Part;
            ShowCursor(false);
        }
    }

    static void OnMotion(void* Data, wl_pointer*, std::uint32_t, wl_fixed_t X, wl_fixed_t Y) {
        auto* Self = static_cast<TSeatInput*>(Data);
        Self->FX = wl_fixed_to_double(X);
        Self->FY = wl_fixed_to_double(Y);
        TWaylandWindow* W = Self->FPointerWindow;
        if (!W) return;
        Self->TrackPart();
        // A press in the client area keeps reporting motion there until the last button is up.
        if ((Self->FPart != TFramePart::Client && !Self->FClientGrab) || !Self->FDisplay.AcceptsInput(*W)) return;
        int CX = 0, CY = 0;
        W->SurfaceToClient(Self->FX, Self->FY, CX, CY);
        W->Events().NativeMouseMove(Self->Shift(), CX, CY);
    }

    static void OnButton(void* Data, wl_pointer*, std::uint32_t Serial, std::uint32_t Time, std::uint32_t Code,
                         std::uint32_t State) {
        auto* Self = static_cast<TSeatInput*>(Data);
        Self->FLastSerial = Serial;
        TNativeMouseButton Button;
        bool* Held;
        if (Code == ButtonLeft) {
            Button = TNativeMouseButton::Left;
            Held = &Self->FLeft;
        } else if (Code == ButtonRight) {
            Button = TNativeMouseButton::Right;
            Held = &Self->FRight;
        } else if (Code == ButtonMiddle) {
            Button = TNativeMouseButton::Middle;
            Held = &Self->FMiddle;
        } else {
            return;  // extra buttons (back/forward) are not reported, as on X11
        }
        bool Pressed = State == WL_POINTER_BUTTON_STATE_PRESSED;
        TNativeShift Shift = Self->Shift();  // the buttons held before this one, as X11 says
        *Held = Pressed;
        bool AnyHeld = Self->FLeft || Self->FRight || Self->FMiddle;
        TWaylandWindow* W = Self->FPointerWindow;
        if (!W) {
            if (!AnyHeld) Self->FClientGrab = false;
            return;
        }
        if (Pressed && !Self->FClientGrab && Self->FPart != TFramePart::Client) {
            Self->FramePress(*W, Button, Serial, Time);
        } else if (!Pressed && Self->FFrame.Pressed() != TFramePart::Client) {
            Self->FrameRelease(*W, Button);
        } else if (Self->FPart == TFramePart::Client || Self->FClientGrab) {
            if (Pressed) Self->FClientGrab = true;
            Self->ClientButton(*W, Button, Pressed, Shift, Time);
        }
        if (!AnyHeld) Self->FClientGrab = false;
    }

    void ClientButton(TWaylandWindow& W, TNativeMouseButton Button, bool Pressed, TNativeShift Shift,
                      std::uint32_t Time) {
        if (!FDisplay.AcceptsInput(W)) return;
        int CX = 0, CY = 0;
        W.SurfaceToClient(FX, FY, CX, CY);
        if (!Pressed) {
            W.Events().NativeMouseUp(Button, Shift, CX, CY);
            return;
        }
        int BX = 0, BY = 0;
        W.SurfaceToBuffer(FX, FY, BX, BY);
        Shift.Double = FClicks.Press(&W, Button, Time, BX, BY, DoubleClickDistance(W.Scale()));
        W.Events().NativeMouseDown(Button, Shift, CX, CY);
        // The handler may have destroyed the window (WindowGone then cleared it).
        if (Shift.Double && FPointerWindow == &W) W.Events().NativeDoubleClick(Shift, CX, CY);
    }

    void FramePress(TWaylandWindow& W, TNativeMouseButton Button, std::uint32_t Serial, std::uint32_t Time) {
        int BX = 0, BY = 0;
        W.SurfaceToBuffer(FX, FY, BX, BY);
        bool Double = FPart == TFramePart::Caption &&
                      FClicks.Press(FrameTarget(&W), Button, Time, BX, BY, DoubleClickDistance(W.Scale()));
        switch (FFrame.Press(FPart, Button, Double)) {
            case TFrameCommand::Move: W.Move(FSeat, Serial); break;
            case TFrameCommand::Resize: W.Resize(FSeat, Serial, ResizeEdge(FPart)); break;
            case TFrameCommand::ToggleMaximize: W.ToggleMaximize(); break;
            case TFrameCommand::WindowMenu:
                if (W.Toplevel())
                    xdg_toplevel_show_window_menu(W.Toplevel(), FSeat, Serial, static_cast<std::int32_t>(FX),
                                                  static_cast<std::int32_t>(FY));
                break;
            default: break;
        }
        if (FPointerWindow == &W) W.SetPressed(FFrame.Pressed());
    }

    void FrameRelease(TWaylandWindow& W, TNativeMouseButton Button) {
        TFrameCommand Command = FFrame.Release(FPart, Button);
        if (Command == TFrameCommand::Close)
            W.ReleasedForClose();
        else
            W.SetPressed(FFrame.Pressed());
        switch (Command) {
            case TFrameCommand::Minimize: W.Minimize(); break;
            case TFrameCommand::ToggleMaximize: W.ToggleMaximize(); break;
            case TFrameCommand::Close: W.CloseRequest(); break;  // may destroy the window
            default: break;
        }
    }

    static void OnAxis(void* Data, wl_pointer* Pointer, std::uint32_t, std::uint32_t Axis, wl_fixed_t Value) {
        auto* Self = static_cast<TSeatInput*>(Data);
        if (Axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
        Self->FWheel.Value(wl_fixed_to_double(Value));
        // Before version 5 there are no frames: each event is one.
        if (wl_pointer_get_version(Pointer) < WL_POINTER_FRAME_SINCE_VERSION) Self->WheelFrame();
    }
    static void OnFrame(void* Data, wl_pointer*) { static_cast<TSeatInput*>(Data)->WheelFrame(); }
    static void OnAxisSource(void*, wl_pointer*, std::uint32_t) {}
    static void OnAxisStop(void* Data, wl_pointer*, std::uint32_t, std::uint32_t Axis) {
        if (Axis == WL_POINTER_AXIS_VERTICAL_SCROLL) static_cast<TSeatInput*>(Data)->FWheel.Stop();
    }
    static void OnAxisDiscrete(void* Data, wl_pointer*, std::uint32_t Axis, std::int32_t Steps) {
        if (Axis == WL_POINTER_AXIS_VERTICAL_SCROLL) static_cast<TSeatInput*>(Data)->FWheel.Discrete(Steps);
    }
    static void OnAxisValue120(void* Data, wl_pointer*, std::uint32_t Axis, std::int32_t Value) {
        if (Axis == WL_POINTER_AXIS_VERTICAL_SCROLL) static_cast<TSeatInput*>(Data)->FWheel.Value120(Value);
    }

    void WheelFrame() {
        int Delta = FWheel.Frame();
        TWaylandWindow* W = FPointerWindow;
        if (!Delta || !W || FPart != TFramePart::Client || !FDisplay.AcceptsInput(*W)) return;
        int CX = 0, CY = 0;
        W->SurfaceToClient(FX, FY, CX, CY);
        W->Events().NativeMouseWheel(Shift(), Delta, CX, CY);
    }

    static constexpr wl_pointer_listener PointerListener = {
        OnEnter, OnLeave, OnMotion, OnButton, OnAxis, OnFrame, OnAxisSource, OnAxisStop, OnAxisDiscrete, OnAxisValue120,
    };

    // --- Cursor
    // The shape for Names at Size, read from the theme the first time it is asked for. A shape
    // the theme lacks is the arrow; with no arrow either (no theme installed), the built-in one:
    // a pointer over our window always has a cursor.
    const TLoadedCursor& LoadedCursor(std::span<const char* const> Names, int Size) {
        for (const auto& C : FCursors)
            if (C->Names == Names.data() && C->Size == Size) return C->Instead ? *C->Instead : *C;
        if (FCursorPath.empty()) FCursorPath = CursorSearchPath(std::getenv("XCURSOR_PATH"), std::getenv("HOME"));
        // The desktop's theme, else XCURSOR_THEME's.
        const TDesktopSettings& Desktop = FDisplay.DesktopSettings();
        const char* Theme = Desktop.CursorTheme ? Desktop.CursorTheme->c_str() : std::getenv("XCURSOR_THEME");
        std::span<const char* const> Arrow = CursorNames(TNativeCursor::Arrow);
        std::optional<TCursorImage> Image = LoadCursorImage(Theme ? Theme : "", Names, Size, FCursorPath);
        const TLoadedCursor* Instead = nullptr;
        if (!Image) {
            if (Names.data() != Arrow.data())
                Instead = &LoadedCursor(Arrow, Size);
            else
                Image = BuiltInArrow(Size);
        }
        auto C = std::make_unique<TLoadedCursor>();
        C->Names = Names.data();
        C->Size = Size;
        C->Instead = Instead;
        if (Image) {
            C->Buffer = MakeCursorBuffer(FDisplay.Shm(), *Image);
            C->Width = Image->Width;
            C->Height = Image->Height;
            C->HotX = Image->HotX;
            C->HotY = Image->HotY;
        }
        FCursors.push_back(std::move(C));
        return Instead ? *Instead : *FCursors.back();
    }

    // Shows the cursor for the part under the pointer; Force: even when it is the one shown.
    void ShowCursor(bool Force) {
        TWaylandWindow* W = FPointerWindow;
        if (!W || !FPointer) return;
        // The desktop's size, else XCURSOR_SIZE's, at the window's scale.
        const std::optional<int>& DesktopSize = FDisplay.DesktopSettings().CursorSize;
        std::string SizeText = DesktopSize ? std::to_string(*DesktopSize) : std::string();
        TCursorSize Size = CursorSize(DesktopSize ? SizeText.c_str() : std::getenv("XCURSOR_SIZE"), W->Scale());
        const TLoadedCursor& Cursor = LoadedCursor(CursorNames(FPart, W->Cursor()), Size.Size);
        if (!Cursor.Buffer) return;  // no memory for it: the cursor shown stays
        if (&Cursor == FShownCursor && !Force) return;
        if (!FCursorSurface) FCursorSurface = wl_compositor_create_surface(FDisplay.Compositor());
        // The buffer must be a whole number of surface pixels: an image of a size the theme
        // lacks at this scale is shown unscaled.
        if (wl_surface_get_version(FCursorSurface) < WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION ||
            Cursor.Width % Size.Scale != 0 || Cursor.Height % Size.Scale != 0)
            Size.Scale = 1;
        if (wl_surface_get_version(FCursorSurface) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION &&
            Size.Scale != FCursorScale) {
            wl_surface_set_buffer_scale(FCursorSurface, Size.Scale);
            FCursorScale = Size.Scale;
        }
        wl_pointer_set_cursor(FPointer, FEnterSerial, FCursorSurface, Cursor.HotX / Size.Scale,
                              Cursor.HotY / Size.Scale);
        wl_surface_attach(FCursorSurface, Cursor.Buffer, 0, 0);
        wl_surface_damage(FCursorSurface, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(FCursorSurface);
        FShownCursor = &Cursor;
    }

    // --- Keyboard
    static void OnKeymap(void* Data, wl_keyboard*, std::uint32_t Format, std::int32_t Fd, std::uint32_t Size) {
        auto* Self = static_cast<TSeatInput*>(Data);
        Self->FRepeat.Stop();
        Self->FKeys->LoadKeymapFd(Format, Fd, Size);
    }
    static void OnKeyEnter(void* Data, wl_keyboard*, std::uint32_t Serial, wl_surface* Surface, wl_array*) {
        auto* Self = static_cast<TSeatInput*>(Data);
        // Keys already down when focus came are not reported (no press was seen), as on X11.
        Self->FLastSerial = Serial;
        Self->FFocus = Self->FDisplay.WindowOf(Surface);
        Self->FRepeat.Stop();
    }
    static void OnKeyLeave(void* Data, wl_keyboard*, std::uint32_t, wl_surface*) {
        auto* Self = static_cast<TSeatInput*>(Data);
        Self->FFocus = nullptr;
        Self->FRepeat.Stop();
        Self->FCompose.Reset();  // a sequence does not go on in another window
    }
    static void OnKey(void* Data, wl_keyboard*, std::uint32_t Serial, std::uint32_t Time, std::uint32_t Code,
                      std::uint32_t State) {
        auto* Self = static_cast<TSeatInput*>(Data);
        Self->FLastSerial = Serial;
        TKeyTranslation T = Self->FKeys->Translate(Code);
        bool Pressed = State == WL_KEYBOARD_KEY_STATE_PRESSED;
        if (Pressed)
            Self->FRepeat.Pressed(Code, T.Repeats);
        else
            Self->FRepeat.Released(Code);
        Self->FKeyTime = Time;
        Self->FKeyAt = std::chrono::steady_clock::now();
        Self->Route(std::move(T), Pressed, Time);
    }
    static void OnModifiers(void* Data, wl_keyboard*, std::uint32_t, std::uint32_t Depressed, std::uint32_t Latched,
                            std::uint32_t Locked, std::uint32_t Group) {
        static_cast<TSeatInput*>(Data)->FKeys->UpdateModifiers(Depressed, Latched, Locked, Group);
    }
    static void OnRepeatInfo(void* Data, wl_keyboard*, std::int32_t Rate, std::int32_t Delay) {
        static_cast<TSeatInput*>(Data)->FRepeat.SetTiming(RepeatTiming(Rate, Delay));
    }
    static constexpr wl_keyboard_listener KeyboardListener = {OnKeymap, OnKeyEnter, OnKeyLeave,
                                                              OnKey,    OnModifiers, OnRepeatInfo};

    // Every key goes by a screen reader first (AtSpiBridge.h): while assistive technology is on
    // it is delivered from the loop once the registry has let it pass, or never.
    void Route(TKeyTranslation T, bool Pressed, std::uint32_t Time) {
        if (!FFocus) return;
        TAccessibleKey Key;
        Key.Pressed = Pressed;
        Key.Keysym = T.Keysym;
        Key.Keycode = T.Keycode;
        Key.Modifiers = T.Modifiers;
        // A compositor that gives no time stamp (a virtual keyboard's 0): the loop's clock, as a
        // screen reader ignores keys without one.
        Key.Time = Time ? Time : NowMs();
        // Text is what a key types that can be read (Return's "\r" is not: it goes by its name).
        Key.IsText = !T.Text.empty() && static_cast<unsigned char>(T.Text[0]) >= 0x20 && T.Text[0] != 0x7F;
        Key.Text = Key.IsText ? T.Text : T.KeysymName;
        try {
            // To the window that had the focus when the key came: by the time the registry has
            // answered, the keyboard may have left (a virtual keyboard that has gone).
            RouteKey(Key, [this, Life = std::weak_ptr<int>(FLife), T = std::move(T), Pressed, W = FFocus] {
                if (!Life.expired()) Deliver(T, Pressed, W);
            });
        } catch (...) {
            // Out of memory: the key is lost, as one the compositor could not send.
        }
    }

    static std::uint32_t NowMs() {
        auto Now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Now).count()) | 1;
    }

    bool Alive(const TWaylandWindow* W) const {
        const std::vector<TWaylandWindow*>& All = FDisplay.Windows();
        return std::find(All.begin(), All.end(), W) != All.end();
    }

    void Deliver(const TKeyTranslation& T, bool Pressed, TWaylandWindow* W) {
        if (!W || !Alive(W) || !FDisplay.AcceptsInput(*W)) return;
        TNativeShift S = Shift();
        if (!Pressed) {
            if (T.Key) W->Events().NativeKeyUp(T.Key, S);
            return;
        }
        // Compose sees the keys the form is given, once a screen reader has let them by.
        TComposer::TPress Typed = FCompose.Press(T.Keysym, T.Text, S.Ctrl || S.Alt);
        if (Typed.Consumed) return;
        if (T.Key) W->Events().NativeKeyDown(T.Key, S);
        // KeyDown's handler may have closed the window or moved the focus to another.
        if (Alive(W) && (FFocus == W || !FFocus) && !Typed.Text.empty()) W->Events().NativeKeyPress(Typed.Text);
    }

    // The held key repeats: what its press sent, again (KeyDown and KeyPress).
    void OnRepeat(std::uint32_t Code) {
        if (!FKeys) return;
        // The compositor's clock, read from the last key's time stamp and the time since.
        auto Since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FKeyAt);
        Route(FKeys->Translate(Code), true, FKeyTime ? FKeyTime + static_cast<std::uint32_t>(Since.count()) : 0);
    }

    TWaylandDisplay& FDisplay;
    wl_seat* FSeat;
    std::uint32_t FLastSerial = 0;

    wl_pointer* FPointer = nullptr;
    TWaylandWindow* FPointerWindow = nullptr;
    std::uint32_t FEnterSerial = 0;
    double FX = 0, FY = 0;  // surface coordinates (logical)
    TFramePart FPart = TFramePart::Client;
    bool FLeft = false, FRight = false, FMiddle = false;
    bool FClientGrab = false;  // a button went down in the client area and is still held
    TClickTracker FClicks;
    TFramePointer FFrame;
    TWheel FWheel;
    std::vector<std::string> FCursorPath;  // where themes are, found with the first shape
    std::vector<std::unique_ptr<TLoadedCursor>> FCursors;
    wl_surface* FCursorSurface = nullptr;
    int FCursorScale = 1;                   // the cursor surface's buffer scale
    const TLoadedCursor* FShownCursor = nullptr;

    wl_keyboard* FKeyboard = nullptr;
    TWaylandWindow* FFocus = nullptr;
    std::unique_ptr<TKeyboard> FKeys;
    TComposer FCompose;  // dead keys and compose sequences
    TKeyRepeat FRepeat{FDisplay.Loop(), [this](std::uint32_t Code) { OnRepeat(Code); }};
    std::uint32_t FKeyTime = 0;  // the last key's time stamp, and when it came
    std::chrono::steady_clock::time_point FKeyAt;
    // Keys routed past a screen reader are delivered only while this input lives.
    std::shared_ptr<int> FLife = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<TInput> MakeInput(TWaylandDisplay& Display, wl_seat* Seat, std::uint32_t Version) {
    return std::make_unique<TSeatInput>(Display, Seat, Version);
}

}  // namespace keel::wayland
