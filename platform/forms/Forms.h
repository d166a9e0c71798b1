// Forms: top-level windows built from their form descriptions (TCustomForm, TForm), the
// application object that creates them and runs the message loop, and the screen.
// A form's native window is made lazily, when it is first shown; until then a form is
// plain data and can be created and tested without a display.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <keel/objects/System.h>
#include <keel/forms/Controls.h>

namespace keel {

class TNativeControls;

KEEL_ENUM(TFormBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)
KEEL_ENUM(TBorderIcon, biSystemMenu, biMinimize, biMaximize, biHelp)
KEEL_SET(TBorderIcons, TBorderIcon)
KEEL_ENUM(TWindowState, wsNormal, wsMinimized, wsMaximized)
KEEL_ENUM(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
          poMainFormCenter, poOwnerFormCenter)
KEEL_ENUM(TDefaultMonitor, dmDesktop, dmPrimary, dmMainForm, dmActiveForm)
KEEL_ENUM(TFormStyle, fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)
KEEL_ENUM(TPopupMode, pmNone, pmAuto, pmExplicit)
KEEL_ENUM(TPrintScale, poNone, poProportional, poPrintToFit)
KEEL_ENUM(TCloseAction, caNone, caHide, caFree, caMinimize)

// A form is closing; Action says what becomes of it (hidden, freed, minimised, or not closed).
KEEL_EVENT_TYPE(TCloseEvent, void(TObject*, TCloseAction&), "Sender", "Action")
// A form is asked whether it may close; clear CanClose to keep it open.
KEEL_EVENT_TYPE(TCloseQueryEvent, void(TObject*, bool&), "Sender", "CanClose")

// A control with scroll bars for content larger than its client area.
class TScrollingWinControl : public TWinControl {
    KEEL_CLASS(TScrollingWinControl, TWinControl)
public:
    explicit TScrollingWinControl(TComponent* AOwner);
    ~TScrollingWinControl() override;
    TControlScrollBar* HorzScrollBar() const noexcept { return FHorzScrollBar; }
    void SetHorzScrollBar(TControlScrollBar* Value);
    TControlScrollBar* VertScrollBar() const noexcept { return FVertScrollBar; }
    void SetVertScrollBar(TControlScrollBar* Value);

protected:
    bool FAutoScroll;
    TControlScrollBar* FHorzScrollBar;
    TControlScrollBar* FVertScrollBar;
};

// A top-level window. Construction sets the defaults, then (for classes other than
// TCustomForm and TForm) reads the form description named after the class and scales it
// to the screen. The class body is written out rather than opened with KEEL_CLASS: its
// ClassType() answers the class being constructed while its constructor runs, so that the
// description of TForm1 is read as TForm1's (C++ would otherwise answer TCustomForm).
class TCustomForm : public TScrollingWinControl {
public:
    using inherited = TScrollingWinControl;
    using Self = TCustomForm;
    static const ::keel::TClassInfo ClassInfo;
    static constexpr std::string_view StaticClassName = "TCustomForm";
    TClass ClassType() const noexcept override;
    template <class... A>
    static TCustomForm* Create(A&&... Args) {
        return ::keel::Create<TCustomForm>(static_cast<A&&>(Args)...);
    }
    struct TypeDescription;

    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Asks OnCloseQuery, then OnClose for the action; closing the main form ends the application.
    void Close();
    bool CloseQuery();
    // Frees the form after the current message has been handled.
    void Release();
    void BringToFront();

    TFormBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    TBorderIcons BorderIcons() const noexcept { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons Value);
    TWindowState WindowState() const noexcept { return FWindowState; }
    void SetWindowState(TWindowState Value);
    TPosition Position() const noexcept { return FPosition; }
    void SetPosition(TPosition Value);
    Integer PixelsPerInch() const noexcept { return FPixelsPerInch; }
    void SetPixelsPerInch(Integer Value);
    bool Scaled() const noexcept { return FScaled; }
    void SetScaled(bool Value) { FScaled = Value; }
    Integer TextHeight() const noexcept { return FTextHeight; }
    void SetTextHeight(Integer Value) { FTextHeight = Value; }
    bool OldCreateOrder() const noexcept { return FOldCreateOrder; }
    void SetOldCreateOrder(bool Value) { FOldCreateOrder = Value; }
    TIcon* Icon() const noexcept { return FIcon; }
    void SetIcon(TIcon* Value);
    TGlassFrame* GlassFrame() const noexcept { return FGlassFrame; }
    void SetGlassFrame(TGlassFrame* Value);
    bool Active() const noexcept { return FActive; }
    TCanvas* Canvas() const noexcept { return FCanvas; }
    // Multiplies sizes and the font by M / D (MulDiv rounding), the controls on it too.
    void ScaleBy(Integer M, Integer D);

    // The control with the keyboard focus (nil: the form itself); setting it moves the focus.
    TWinControl* ActiveControl() const noexcept { return FActiveControl; }
    void SetActiveControl(TWinControl* Value);
    // Moves the focus to the next (or previous) control in tab order, from the focused one;
    // false when no control can take it.
    bool SelectNext(bool Forward = true);
    // Whether the focus is being moved by the keyboard (Tab, Shift+Tab, SelectNext, an
    // accelerator): true while the control it goes to is told (FocusEntered, OnEnter).
    bool FocusMovingByKeyboard() const noexcept { return FKeyboardFocus; }
    TWinControl* FocusedControl() const noexcept override { return FActiveControl; }
    TControlRole AccessibleRole() const noexcept override { return TControlRole::Frame; }
    void FocusControl(TWinControl* Control) override;
    void ControlGone(TControl* Control, bool Removed) noexcept override;
    void InvalidateWindow() override;
    void TextInputChanged(TWinControl* Control) override;

    // The native window, or nil before the form is first shown.
    INativeWindow* NativeWindow() const noexcept { return FWindow.get(); }
    // Makes the native window now (Show does it when needed).
    void HandleNeeded();

    TNotifyEvent OnCreate, OnDestroy, OnShow, OnHide, OnActivate, OnDeactivate, OnPaint, OnMove, OnWindowStateChange;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TShortCutEvent OnShortCut;
    THelpEvent OnHelp;
    TMonitorDpiChangedEvent OnBeforeMonitorDpiChanged, OnAfterMonitorDpiChanged;

protected:
    Integer FrameWidth() const noexcept override;
    Integer FrameHeight() const noexcept override;
    void VisibleChanging() override;
    void BoundsChanged() override;
    void AppearanceChanged() override;
    void ConstraintsChanged() override;
    virtual void DoCreate();
    virtual void DoDestroy();
    // The reply to OnClose's action when nothing handles it.
    TCloseAction DefaultCloseAction() const noexcept { return caHide; }

    TFormBorderStyle FBorderStyle;
    TBorderIcons FBorderIcons;
    TWindowState FWindowState;
    TPosition FPosition;
    Integer FPixelsPerInch;
    bool FScaled;
    Integer FTextHeight;
    bool FOldCreateOrder;
    bool FAlphaBlend;
    std::uint8_t FAlphaBlendValue;
    bool FTransparentColor;
    TColor FTransparentColorValue;
    TDefaultMonitor FDefaultMonitor;
    TFormStyle FFormStyle;
    TPopupMode FPopupMode;
    TCustomForm* FPopupParent;
    TWinControl* FActiveControl;
    bool FKeyPreview;
    bool FScreenSnap;
    Integer FSnapBuffer;
    TPrintScale FPrintScale;
    std::string FHelpFile;
    TIcon* FIcon;
    TGlassFrame* FGlassFrame;

private:
    class TWindowEvents;
    friend class TWindowEvents;
    friend class TApplication;
    void LoadDescription();
    // Scales a form designed or laid out at PixelsPerInch to NewPPI, or to the screen's
    // resolution when NewPPI is 0 (when Scaled), raising OnBeforeMonitorDpiChanged /
    // OnAfterMonitorDpiChanged around it. A form is at its designed resolution until then.
    void ScaleToResolution(Integer NewPPI = 0);
    void ReleaseParts() noexcept;
    void CreateNativeWindow();
    TNativeWindowDesc NativeDesc();
    void PlacementFor(TNativeWindowDesc& Desc) const;
    void ApplyBounds();
    void ApplyIcons();
    void SendPendingIcons();
    const std::vector<TArgbImage>& IconImages();
    void ReleaseIcons();
    void IconChanged(TObject* Sender);
    void RaiseCreate();
    void BindFields();

    // Native events, each guarded: a failure in a handler is reported, never propagated.
    void WindowShown();
    void WindowHidden();
    void WindowActivated(bool Active);
    void WindowMoved(int Left, int Top);
    void WindowResized(int ClientWidth, int ClientHeight);
    void WindowStateChanged(TNativeState State);
    void WindowPaint(INativeCanvas& Canvas, int Left, int Top, int Right, int Bottom);
    void WindowMouseDown(TNativeMouseButton Button, TNativeShift Shift, int X, int Y);
    void WindowMouseUp(TNativeMouseButton Button, TNativeShift Shift, int X, int Y);
    void WindowMouseMove(TNativeShift Shift, int X, int Y);
    void WindowMouseWheel(TNativeShift Shift, int Delta, int X, int Y);
    void WindowDoubleClick(TNativeShift Shift, int X, int Y);
    void WindowKeyDown(std::uint16_t Key, TNativeShift Shift);
    void WindowKeyUp(std::uint16_t Key, TNativeShift Shift);
    void WindowKeyPress(std::string_view Text);
    void WindowDpiChanged(int PixelsPerInch);
    void WindowSystemColorsChanged();
    void WindowTextEdit(const TNativeTextEdit& Edit);
    void MouseEntered(bool Inside);
    // The form's own handling of the mouse, when no control on it takes the event.
    void FormMouseDown(TNativeMouseButton Button, TNativeShift Shift, int X, int Y);
    void FormMouseUp(TNativeMouseButton Button, TNativeShift Shift, int X, int Y);
    void FormMouseMove(TNativeShift Shift, int X, int Y);
    // The control that takes a mouse event at X, Y: the one holding the capture, else the
    // one under the pointer; the form itself when none.
    TControl* MouseTarget(int X, int Y) const noexcept;
    void HoverOver(TControl* Control);
    // Tab, Enter, Escape when the focused control does not want them; true when acted on.
    bool FormDialogKey(std::uint16_t Key, TShiftState Shift);
    // Alt and a key: the showing, enabled control whose caption's accelerator it is acts.
    bool FormAccelerator(std::uint16_t Key, TShiftState Shift);
    // The focused control when it can still take keys.
    TWinControl* KeyTarget() const noexcept;

    std::unique_ptr<TWindowEvents> FEvents;
    std::unique_ptr<INativeWindow> FWindow;
    std::unique_ptr<TNativeControls> FNativeControls;  // the window system's own controls on it
    bool FIconsPending = false;  // the window exists but has not been given its icon yet
    bool FIconsDue = false;      // ... and has been painted: the icon goes once the frame is out
    TCanvas* FCanvas;
    bool FActive;
    bool FCreateRaised;
    bool FFieldsBound;
    bool FClosing;
    bool FMouseInside;
    bool FClickPending;
    bool FDragging;
    bool FDragAccepted;
    bool FSkipMouseUp;
    TControl* FCapture = nullptr;  // takes the mouse while a button is held (nil: none)
    int FButtonsHeld = 0;
    TControl* FHover = nullptr;    // the control the pointer is over (nil: the form)
    bool FSuppressKeyPress = false;  // the key down was a shortcut: its typed text is dropped
    TNativeTextInput FTextInput;     // what the window was last told of the control taking text
    bool FKeyboardFocus = false;     // see FocusMovingByKeyboard
};

// A modal box with Text and an OK button, titled with the application's title; returns when
// the user closes it. Without a display the text goes to stderr.
void ShowMessage(const std::string& Text);

// The form a program designs: everything a window can be told, published.
class TForm : public TCustomForm {
    KEEL_CLASS(TForm, TCustomForm)
public:
    using TCustomForm::TCustomForm;
};

// The program-wide object: creates forms, runs the message loop, reports failures.
// `Application` below reaches the one instance, made on first use.
class TApplication : public TComponent {
    KEEL_CLASS(TApplication, TComponent)
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    // Runs the initialisation hooks of the linked units (the window system installs itself).
    void Initialize();
    // Makes a form of InstanceClass owned by the application, publishing it in Reference
    // before its constructor runs (handlers reached during construction see it); nil again
    // when construction fails. The first form made becomes the main form.
    template <class T>
    void CreateForm(TClass InstanceClass, T*& Reference) {
        static_assert(std::is_base_of_v<TComponent, T>, "forms are components");
        CheckFormClass(InstanceClass, ClassOf<T>());
        void* Storage = InstanceClass->NewInstance();
        // Forms derive from TObject alone, so the object starts at the storage's address.
        Reference = reinterpret_cast<T*>(Storage);
        TObject* Obj;
        try {
            Obj = InstanceClass->InitInstance(Storage, this);
        } catch (...) {
            Reference = nullptr;
            throw;
        }
        Reference = static_cast<T*>(Obj);
        FormCreated(Reference);
    }
    // Shows the main form and handles messages until Terminate (closing the main form).
    void Run();
    // Handles the messages waiting now, without blocking.
    void ProcessMessages();
    void Terminate() noexcept { FTerminated = true; }
    bool Terminated() const noexcept { return FTerminated; }

    TCustomForm* MainForm() const noexcept { return FMainForm; }
    bool MainFormOnTaskBar() const noexcept { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool Value);
    const std::string& Title() const;
    void SetTitle(const std::string& Value);
    // The application's icon: the executable's MAINICON resource, loaded on first use.
    TIcon* Icon();

    // Reports the exception being handled (call from a catch block).
    void HandleException(TObject* Sender);
    // Reports E: always on stderr; in a message box when a display is there, unless a box is
    // up already or E repeats the failure the latest box reported (the same form's handling
    // of the same window event; see docs/forms.md).
    void ShowException(const std::exception& E);
    // True while one of the application's message boxes is up. A form's close request that
    // comes meanwhile is acted on when the box closes.
    bool ShowingMessageBox() const noexcept { return FBoxesUp > 0; }

    // Forms released with Release, freed once the current message is handled.
    void ReleaseForm(TCustomForm* Form);
    void FreeReleasedForms() noexcept;
    // Frees every form the application owns.
    void DestroyForms() noexcept;
    // The program's exit sequence (run once at exit): tells the back end, when there is one,
    // that the process is ending, then frees the forms.
    void Shutdown() noexcept;

private:
    friend class TCustomForm;
    friend class TNativeControls;
    friend void ShowMessage(const std::string& Text);
    // What a failure is reported for: the object whose handler failed and the event it was
    // handling ("Paint", "CloseRequested" ...). No target: outside any event.
    struct TFailureSource {
        const TObject* Target = nullptr;
        std::string_view Event;
        bool operator==(const TFailureSource&) const = default;
    };
    // While alive, failures reported are Target's handling of Event (scopes nest).
    class TEventScope {
    public:
        TEventScope(const TObject* Target, std::string_view Event);
        ~TEventScope();
        TEventScope(const TEventScope&) = delete;
        TEventScope& operator=(const TEventScope&) = delete;

    private:
        TFailureSource FSaved;
    };
    static void CheckFormClass(TClass InstanceClass, TClass Wanted);
    void FormDestroying(TCustomForm* Form) noexcept;
    void FormCreated(TObject* Form);
    void ShowMessageBox(const std::string& Text) noexcept;
    void SendDueIcons() noexcept;
    void QueueCloseRequest(TCustomForm* Form);
    void ActOnQueuedCloseRequests() noexcept;

    TCustomForm* FMainForm;
    bool FMainFormOnTaskBar;
    bool FTerminated;
    bool FHasTitle;
    std::string FTitle;
    TIcon* FIcon;
    std::vector<TCustomForm*> FReleased;
    TFailureSource FHandling;   // the event being handled now
    TFailureSource FLastBoxed;  // what the latest message box reported
    int FBoxesUp = 0;
    std::vector<TCustomForm*> FCloseRequests;  // came while a box was up, in order
};

// The display as the forms see it.
class TScreen : public TComponent {
    KEEL_CLASS(TScreen, TComponent)
public:
    explicit TScreen(TComponent* AOwner) : TComponent(AOwner) {}
    Integer PixelsPerInch() const;
    Integer Width() const;
    Integer Height() const;
    // The forms alive now, in creation order.
    int FormCount() const noexcept { return static_cast<int>(FForms.size()); }
    TCustomForm* Forms(int Index) const { return FForms.at(static_cast<std::size_t>(Index)); }
    TCustomForm* ActiveForm() const noexcept;

private:
    friend class TCustomForm;
    std::vector<TCustomForm*> FForms;
};

// `Application->Run()`: a constant handle, so nothing runs before main to make it; the
// object itself is made on first use and lives until the program ends.
struct TApplicationHandle {
    TApplication* Get() const;
    TApplication* operator->() const { return Get(); }
    operator TApplication*() const { return Get(); }
};
// `Screen`: the screen object, made on first use, as Application is.
struct TScreenHandle {
    TScreen* Get() const;
    TScreen* operator->() const { return Get(); }
    operator TScreen*() const { return Get(); }
};
inline constexpr TApplicationHandle Application{};
inline constexpr TScreenHandle Screen{};

// The run-time error report for an exception nobody handled: prints
// "Exception EClass in module NAME: Message." and "Runtime error 217" on stderr and ends
// the process with status 217. Installed as the terminate handler by Initialize.
[[noreturn]] void ReportUnhandledException() noexcept;

}  // namespace keel
