/*
 * Turns a native window into a form. The window's events come in through TWindowEvents, which runs
 * the form's handling under a guard; the Window methods then update the form's state and raise its
 * events or forward to a child control. In the other direction the setters record a value and push
 * it to FWindow if there is one, so a form can be read and laid out before its window is made.
 * Focus, mouse capture, hover and pending icons are state that these paths share, and ControlGone
 * clears pointers to controls that leave.
 */
#include <keel/forms/Forms.h>

#include <algorithm>
#include <functional>
#include <utility>

#include <keel/components/FormLoader.h>
#include <keel/components/FormReader.h>
#include <keel/forms/Accessibility.h>
#include <keel/forms/NativeControls.h>
#include <keel/objects/Exceptions.h>

namespace keel {

namespace {

// A style not named here, bsSizeable among them, gets the sizeable border. FrameOf, NativeDesc and
// AppearanceChanged all go through this mapping, which keeps the computed frame size and the real
// border in step.
TNativeBorder BorderToNative(TFormBorderStyle Style) noexcept {
    switch (Style) {
        case bsNone: return TNativeBorder::None;
        case bsSingle: return TNativeBorder::Single;
        case bsDialog: return TNativeBorder::Dialog;
        case bsToolWindow: return TNativeBorder::ToolWindow;
        case bsSizeToolWin: return TNativeBorder::SizeToolWin;
        default: return TNativeBorder::Sizeable;
    }
}

// wsNormal and an unknown value both become Normal. A state added here needs adding to
// StateFromNative too, or the window's report would come back as another state than the one set.
TNativeState StateToNative(TWindowState State) noexcept {
    switch (State) {
        case wsMinimized: return TNativeState::Minimized;
        case wsMaximized: return TNativeState::Maximized;
        default: return TNativeState::Normal;
    }
}

// The inverse of StateToNative, for what the window reports; a native state without a counterpart
// here is recorded as wsNormal.
TWindowState StateFromNative(TNativeState State) noexcept {
    switch (State) {
        case TNativeState::Minimized: return wsMinimized;
        case TNativeState::Maximized: return wsMaximized;
        default: return wsNormal;
    }
}

// The frame the window system puts around a client area with this border style: the form
// keeps Width/Height and ClientWidth/ClientHeight related through it. The client size is
// what the window is created with.
TNativeFrame FrameOf(TFormBorderStyle Style) noexcept {
    // Translated once so that both branches measure the same border. The real frame may differ
    // from the typical one, so the outer size can change once the back end exists while the client
    // size does not.
    TNativeBorder Border = BorderToNative(Style);
    // Before the back end is made (a form read or laid out without a display) the typical
    // frame stands in: sizes are related through the frame only when asked.
    return BackendCreated() ? Backend().FrameSize(Border) : TypicalFrameSize(Border);
}

// What a form is designed at until its description says otherwise.
constexpr Integer DesignedPixelsPerInch = 96;

// These are Windows virtual-key codes, and the key handling below compares the back end's key
// numbers with them directly. HELP_CONTEXT is the Windows help command number, handed to OnHelp
// together with FHelpContext.
constexpr std::uint16_t VK_F1 = 112;
constexpr std::uint16_t VK_TAB = 9;
constexpr std::uint16_t VK_RETURN = 13;
constexpr std::uint16_t VK_ESCAPE = 27;
constexpr std::uint16_t HELP_CONTEXT = 1;

// Marks the focus as moved by the keyboard for as long as it lives.
struct TKeyboardFocus {
    // Refers to the form's own flag, so the form has to outlive the scope.
    bool& Flag;
    // The earlier value is put back rather than false, so a scope opened inside another does not
    // end the outer one's effect: with the flag already true, the inner destructor leaves it true.
    bool Was;
    explicit TKeyboardFocus(bool& F) noexcept : Flag(F), Was(F) { Flag = true; }
    ~TKeyboardFocus() { Flag = Was; }
    TKeyboardFocus(const TKeyboardFocus&) = delete;
    TKeyboardFocus& operator=(const TKeyboardFocus&) = delete;
};

}  // namespace

// --- TScrollingWinControl --------------------------------------------------------------------------

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner)
    : TWinControl(AOwner), FHorzScrollBar(TControlScrollBar::Create()), FVertScrollBar(TControlScrollBar::Create()) {}

// The scroll bars are made in the constructor and owned here. The setters copy into them and never
// replace the pointers, so these two objects are the ones to free.
TScrollingWinControl::~TScrollingWinControl() {
    Free(FVertScrollBar);
    Free(FHorzScrollBar);
}

// Copies the contents of Value and leaves its ownership with the caller. Null is ignored, and so
// is the form's own bar, which would only be assigned to itself.
void TScrollingWinControl::SetHorzScrollBar(TControlScrollBar* Value) {
    if (Value != nullptr && Value != FHorzScrollBar) FHorzScrollBar->Assign(Value);
}
// The same rule as for the horizontal bar: copied, not adopted.
void TScrollingWinControl::SetVertScrollBar(TControlScrollBar* Value) {
    if (Value != nullptr && Value != FVertScrollBar) FVertScrollBar->Assign(Value);
}

// --- TCustomForm: native events ------------------------------------------------------------------------

// Receives the window's events and hands them to the form; a failure inside a handler is
// reported through the application and goes no further (the back end must not see it).
class TCustomForm::TWindowEvents final : public INativeWindowEvents {
public:
    // Keeps a reference only. The form owns this object through FEvents and gives up the window in
    // ReleaseParts, so the window is gone before its receiver is.
    explicit TWindowEvents(TCustomForm& Form) : FForm(Form) {}

    // The lambda may capture by reference because Guard calls it before it returns, while the
    // arguments are still alive.
    void NativeShown() noexcept override { Guard("Shown", [&] { FForm.WindowShown(); }); }
    void NativeHidden() noexcept override { Guard("Hidden", [&] { FForm.WindowHidden(); }); }
    void NativeActivated(bool Active) noexcept override {
        Guard("Activated", [&] { FForm.WindowActivated(Active); });
    }
    void NativeMoved(int Left, int Top) noexcept override { Guard("Moved", [&] { FForm.WindowMoved(Left, Top); }); }
    void NativeClientOrigin(int Left, int Top) noexcept override { TAccessibleControls::ClientOrigin(FForm, Left, Top); }
    const TAccessible* NativeAccessible() const noexcept override { return TAccessibleControls::Of(FForm); }
    void NativeResized(int W, int H) noexcept override { Guard("Resized", [&] { FForm.WindowResized(W, H); }); }
    void NativeStateChanged(TNativeState State) noexcept override {
        Guard("StateChanged", [&] { FForm.WindowStateChanged(State); });
    }
    void NativePaint(INativeCanvas& Canvas, int L, int T, int R, int B) noexcept override {
        Guard("Paint", [&] { FForm.WindowPaint(Canvas, L, T, R, B); });
    }
    void NativeCloseRequested() noexcept override {
        Guard("CloseRequested", [&] {
            // A disabled form takes no close request, whichever window system sends it.
            if (!FForm.Enabled()) return;
            // While a message box is up the form stays as it is; the request is acted on when
            // the box closes, so that the user can always end the program.
            if (Application->ShowingMessageBox())
                Application->QueueCloseRequest(&FForm);
            else
                FForm.Close();
        });
    }
    void NativeMouseDown(TNativeMouseButton Button, TNativeShift Shift, int X, int Y) noexcept override {
        Guard("MouseDown", [&] { FForm.WindowMouseDown(Button, Shift, X, Y); });
    }
    void NativeMouseUp(TNativeMouseButton Button, TNativeShift Shift, int X, int Y) noexcept override {
        Guard("MouseUp", [&] { FForm.WindowMouseUp(Button, Shift, X, Y); });
    }
    void NativeMouseMove(TNativeShift Shift, int X, int Y) noexcept override {
        Guard("MouseMove", [&] { FForm.WindowMouseMove(Shift, X, Y); });
    }
    void NativeMouseWheel(TNativeShift Shift, int Delta, int X, int Y) noexcept override {
        Guard("MouseWheel", [&] { FForm.WindowMouseWheel(Shift, Delta, X, Y); });
    }
    void NativeDoubleClick(TNativeShift Shift, int X, int Y) noexcept override {
        Guard("DoubleClick", [&] { FForm.WindowDoubleClick(Shift, X, Y); });
    }
    void NativeKeyDown(std::uint16_t Key, TNativeShift Shift) noexcept override {
        Guard("KeyDown", [&] { FForm.WindowKeyDown(Key, Shift); });
    }
    void NativeKeyUp(std::uint16_t Key, TNativeShift Shift) noexcept override {
        Guard("KeyUp", [&] { FForm.WindowKeyUp(Key, Shift); });
    }
    void NativeKeyPress(std::string_view Text) noexcept override {
        Guard("KeyPress", [&] { FForm.WindowKeyPress(Text); });
    }
    void NativeSystemColorsChanged() noexcept override {
        Guard("SystemColorsChanged", [&] { FForm.WindowSystemColorsChanged(); });
    }
    void NativeDpiChanged(int PixelsPerInch) noexcept override {
        Guard("DpiChanged", [&] { FForm.WindowDpiChanged(PixelsPerInch); });
    }
    void NativeTextEdit(const TNativeTextEdit& Edit) noexcept override {
        Guard("TextEdit", [&] { FForm.WindowTextEdit(Edit); });
    }

private:
    // Runs the form's handling of Event; a failure is reported as the form's failure in that
    // event (what the application's report rule tells repeats by).
    template <class F>
    void Guard(std::string_view Event, F&& Handler) noexcept {
        // The inner catch reports what the handler threw while Scope still names the event; the
        // outer one takes a failure to set up the scope or to report. Guard is noexcept, so an
        // exception that got past both would end the program.
        try {
            TApplication::TEventScope Scope(&FForm, Event);
            try {
                Handler();
            } catch (...) {
                Application->HandleException(&FForm);
            }
        } catch (...) {
            // Reporting itself failed (out of memory); nothing sensible is left to do.
        }
    }
    TCustomForm& FForm;
};

// --- TCustomForm ------------------------------------------------------------------------------------------

TClass TCustomForm::ClassType() const noexcept {
    // While constructors run, C++ dispatches virtual calls to the class whose constructor is
    // active, so a derived form would look like a TCustomForm here. ConstructingClass supplies the
    // class being built, which LoadDescription needs to tell a derived form from a plain one.
    TClass Building = ConstructingClass(static_cast<const TObject*>(this));
    return Building != nullptr ? Building : &ClassInfo;
}

TCustomForm::TCustomForm(TComponent* AOwner)
    : TScrollingWinControl(AOwner),
      FBorderStyle(bsSizeable),
      FBorderIcons{biSystemMenu, biMinimize, biMaximize},
      FWindowState(wsNormal),
      FPosition(poDefaultPosOnly),
      FPixelsPerInch(DesignedPixelsPerInch),
      FScaled(true),
      FTextHeight(13),
      FAlphaBlendValue(255),
      FTransparentColorValue(clBlack),
      FDefaultMonitor(dmActiveForm),
      FFormStyle(fsNormal),
      FPopupMode(pmNone),
      FSnapBuffer(10),
      FPrintScale(poProportional),
      FIcon(TIcon::Create()),
      FGlassFrame(TGlassFrame::Create()),
      FEvents(std::make_unique<TWindowEvents>(*this)),
      FCanvas(TCanvas::Create()) {
    // Bound before the description is read, so an icon loaded from it can already report its
    // change; IconChanged ignores that while there is no window.
    FIcon->OnChange = TNotifyEvent::Bind<&TCustomForm::IconChanged>(this);
    FFont->SetPixelsPerInch(FPixelsPerInch);
    // The client size of a form whose description gives none. Written as plain fields, so nothing
    // is laid out or sent to a window yet.
    FClientWidth = 320;
    FClientHeight = 240;
    // From here the screen's list holds a pointer to this form, so both ways out, the destructor
    // and the failing constructor below, have to pass through ReleaseParts, which takes it off
    // again.
    Screen->FForms.push_back(this);
    try {
        // Has to come after the initialiser list has made the parts, since a description may set
        // the icon, the glass frame or the scroll bars, and their setters copy into existing
        // objects.
        LoadDescription();
    } catch (...) {
        // The destructor does not run for a constructor that fails: undo what it did here.
        ReleaseParts();
        throw;
    }
    // OldCreateOrder: OnCreate when the constructors have finished, before AfterConstruction
    // (derived classes' constructors must have run before their handlers are called).
    if (FOldCreateOrder)
        CallWhenConstructed(static_cast<TObject*>(this), [](TObject* Form) { static_cast<TCustomForm*>(Form)->RaiseCreate(); });
}

// Does its work once however often it is called; the flag is set first, so a call made from inside
// the binding returns at once. RaiseCreate calls it when the derived form's constructors have
// finished and its fields exist.
void TCustomForm::BindFields() {
    if (FFieldsBound) return;
    FFieldsBound = true;
    BindComponentFields(this);
}

TCustomForm::~TCustomForm() {
    // The application is told while the window and the parts still exist; the next call takes them
    // away.
    Application->FormDestroying(this);
    ReleaseParts();
}

// Shared by the destructor and a constructor that failed, so it has to cope with a form that never
// got a window: resetting an empty pointer does nothing. The order matters: the native controls
// sit on the window and go before it, and the window goes before the canvas and the icon that its
// events use.
void TCustomForm::ReleaseParts() noexcept {
    TAccessibleControls::Drop(*this);
    FNativeControls.reset();
    FWindow.reset();
    auto& Forms = Screen->FForms;
    // remove closes the gap and keeps the other forms in order. For a form that is not in the list
    // erase gets an empty range and changes nothing.
    Forms.erase(std::remove(Forms.begin(), Forms.end(), this), Forms.end());
    FreeAndNil(FCanvas);
    FreeAndNil(FGlassFrame);
    FreeAndNil(FIcon);
}

void TCustomForm::LoadDescription() {
    TClass Building = ClassType();
    // A plain TCustomForm or TForm made in code has no description to read. It keeps the
    // constructor's defaults and is not scaled here.
    if (Building == ClassOf<TCustomForm>() || Building == ClassOf<TForm>()) return;
    ReadComponentResource(this);
    // A design made at another resolution is scaled to the screen's.
    ScaleToResolution();
    // Needed where ScaleToResolution returns early: the font then still gets the form's own
    // resolution, whatever the reading left in it.
    FFont->SetPixelsPerInch(FPixelsPerInch);
}

// Brings the form from the resolution it is at to NewPPI, where 0 stands for the screen's own.
// With FPixelsPerInch 96 and NewPPI 120, ScaleBy gets 120 and 96, and a client width of 320
// becomes 320 * 120 / 96 = 400.
void TCustomForm::ScaleToResolution(Integer NewPPI) {
    if (!FScaled || FPixelsPerInch <= 0) return;
    // The one place a form asks the screen (which makes the back end).
    if (NewPPI == 0) NewPPI = Screen->PixelsPerInch();
    // Equal resolutions end here, so a repeated report of the same one neither scales twice nor
    // raises the events.
    if (NewPPI <= 0 || FPixelsPerInch == NewPPI) return;
    // Kept because FPixelsPerInch is overwritten before the second event, which reports both
    // values.
    Integer OldPPI = FPixelsPerInch;
    if (OnBeforeMonitorDpiChanged) OnBeforeMonitorDpiChanged(this, OldPPI, NewPPI);
    ScaleBy(NewPPI, OldPPI);
    FPixelsPerInch = NewPPI;
    FFont->SetPixelsPerInch(NewPPI);
    if (OnAfterMonitorDpiChanged) OnAfterMonitorDpiChanged(this, OldPPI, NewPPI);
}

void TCustomForm::AfterConstruction() {
    TScrollingWinControl::AfterConstruction();
    RaiseCreate();  // once: already done when OldCreateOrder asked for it earlier
}

// OnDestroy is raised here and not in the destructor: by the time ~TCustomForm runs, the derived
// form's own members are already destroyed, and its handlers could touch them.
void TCustomForm::BeforeDestruction() {
    TScrollingWinControl::BeforeDestruction();
    DoDestroy();
}

void TCustomForm::RaiseCreate() {
    // The fields named like the description's components are set before any handler runs.
    BindFields();
    if (FCreateRaised) return;
    // Set before the handler runs, so an OnCreate that fails or leads back here is not raised a
    // second time.
    FCreateRaised = true;
    // The form exists whatever OnCreate does: a failure there is reported, not propagated.
    TApplication::TEventScope Scope(this, "Create");
    try {
        DoCreate();
    } catch (...) {
        Application->HandleException(this);
    }
}

void TCustomForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}

// A failure in OnDestroy is reported and goes no further, so the destruction that
// BeforeDestruction is part of carries on.
void TCustomForm::DoDestroy() {
    TApplication::TEventScope Scope(this, "Destroy");
    try {
        if (OnDestroy) OnDestroy(this);
    } catch (...) {
        Application->HandleException(this);
    }
}

// Worked out at each call instead of stored, so a new border style or the arrival of the back end
// shows up the next time the frame is asked for.
Integer TCustomForm::FrameWidth() const noexcept { return FrameOf(FBorderStyle).Width; }
Integer TCustomForm::FrameHeight() const noexcept { return FrameOf(FBorderStyle).Height; }

void TCustomForm::ScaleBy(Integer M, Integer D) {
    // M over D is the factor: equal values change nothing, and a zero D would be a division by
    // zero.
    if (M == D || D == 0) return;
    // Children are scaled before the form's own client size, and AlignControls runs when both are
    // done, so the controls are aligned against the final sizes.
    for (TControl* C : FControls) C->ChangeScale(M, D);
    FClientWidth = MulDiv(FClientWidth, M, D);
    FClientHeight = MulDiv(FClientHeight, M, D);
    auto ScaleLimit = [&](Integer V) { return MulDiv(V, M, D); };
    // Zero means no limit to NativeDesc, and zero stays zero when scaled, so an unlimited side
    // remains unlimited.
    FConstraints->SetMinWidth(ScaleLimit(FConstraints->MinWidth()));
    FConstraints->SetMinHeight(ScaleLimit(FConstraints->MinHeight()));
    FConstraints->SetMaxWidth(ScaleLimit(FConstraints->MaxWidth()));
    FConstraints->SetMaxHeight(ScaleLimit(FConstraints->MaxHeight()));
    FFont->SetHeight(MulDiv(FFont->Height(), M, D));
    FTextHeight = MulDiv(FTextHeight, M, D);
    FBorderWidth = MulDiv(FBorderWidth, M, D);
    AlignControls();
    // The client size was written straight to the fields, so the window has to be given it here.
    BoundsChanged();
}

// --- Focus ----------------------------------------------------------------------------------------

void TCustomForm::SetActiveControl(TWinControl* Value) {
    // Checked even while loading, since the stored pointer is later used for focus and keys
    // without asking again which form it belongs to. Null is allowed and clears the active
    // control.
    if (Value != nullptr && Value->Root() != this) throw EInvalidOperation("The control is not on this form");
    if (ComponentState().Contains(csLoading) || !FWindow) {
        FActiveControl = Value;  // focused when the form shows
        return;
    }
    // Tested only when there is a window. Before that a control may still be hidden or disabled,
    // and WindowShown asks CanFocus itself when the time comes.
    if (Value != nullptr && !Value->CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible control");
    FocusControl(Value);
}

// FActiveControl changes before either control is notified, so both already find the new one when
// they ask the form. The same control again is a no-op, which is why WindowShown clears the field
// before calling this.
void TCustomForm::FocusControl(TWinControl* Control) {
    if (Control == FActiveControl) return;
    TWinControl* Old = FActiveControl;
    FActiveControl = Control;
    if (Old != nullptr) Old->FocusLeft();
    // A handler may have moved the focus on meanwhile.
    if (Control != nullptr && FActiveControl == Control) Control->FocusEntered();
    // Null asks for a fresh look whichever control has the focus, as a handler may have moved it
    // on.
    TextInputChanged(nullptr);
    if (FNativeControls) FNativeControls->FocusMoved();
}

// Tells the window system where text is being entered. A control passes itself and is heard only
// when it is the key target; null means look in any case. Without a target, or with one that takes
// no text now, Input stays at its defaults, and those are sent.
void TCustomForm::TextInputChanged(TWinControl* Control) {
    TWinControl* Target = KeyTarget();
    if (Control != nullptr && Control != Target) return;
    TNativeTextInput Input;
    if (std::optional<TNativeTextInput> State = Target ? Target->TextInputState() : std::nullopt)
        if (State->Enabled) {
            Input = std::move(*State);
            Integer OX, OY;
            Target->OriginInRoot(OX, OY);
            // The control gives its caret in its own coordinates, and the window expects it in the
            // form's: a caret at 5, 3 in a control at 40, 20 becomes 45, 23.
            Input.CaretLeft += OX;
            Input.CaretTop += OY;
        }
    // State that has not changed is not sent again, so frequent calls cost the window system
    // nothing.
    if (!FWindow || Input == FTextInput) return;
    FTextInput = Input;
    FWindow->SetTextInput(FTextInput);
}

void TCustomForm::WindowTextEdit(const TNativeTextEdit& Edit) {
    // Edits that arrive when no control can take keys are dropped.
    if (TWinControl* Target = KeyTarget()) Target->TextInputEdit(Edit);
}

bool TCustomForm::SelectNext(bool Forward) {
    std::vector<TWinControl*> List = TabList();
    if (List.empty()) return false;
    // The active control may be null or missing from the tab list. find then gives the end, and
    // the search starts at the first entry going forward or the last going back.
    auto It = std::find(List.begin(), List.end(), FActiveControl);
    std::size_t Next;
    if (It == List.end()) Next = Forward ? 0 : List.size() - 1;
    else {
        auto At = static_cast<std::size_t>(It - List.begin());
        // The step wraps around. In a list of 3, forward from index 2 gives 3 % 3 = 0, and back
        // from index 0 gives (0 + 3 - 1) % 3 = 2; adding the size before subtracting keeps the
        // unsigned value from going below zero.
        Next = Forward ? (At + 1) % List.size() : (At + List.size() - 1) % List.size();
    }
    // Lives through the focus change, so the handlers run by FocusControl see the flag set, and it
    // is restored even when one of them throws.
    TKeyboardFocus Scope(FKeyboardFocus);
    FocusControl(List[Next]);
    return true;
}

// Drops the form's pointers to a control that is leaving (Removed) or has been disabled or hidden.
// Capture, hover and focus may also sit on a descendant of it, so each is tested by climbing its
// parents.
void TCustomForm::ControlGone(TControl* Control, bool Removed) noexcept {
    // True for the control itself as well as for what is on it; a null pointer is inside nothing.
    auto Inside = [Control](const TControl* C) {
        for (; C != nullptr; C = C->Parent())
            if (C == Control) return true;
        return false;
    };
    if (Inside(FCapture)) {
        FCapture = nullptr;
        // The count belongs to the capture, and the next press starts both again.
        FButtonsHeld = 0;
    }
    if (Inside(FHover)) FHover = nullptr;
    if (Removed && FNativeControls) FNativeControls->Drop(Control);
    if (!Inside(FActiveControl)) return;
    if (Removed) {
        FActiveControl = nullptr;  // going away: no events about it
        return;
    }
    // Disabled or hidden: the focus moves on to the next control that can take it.
    TApplication::TEventScope Scope(this, "FocusChange");
    // The function is noexcept while the focus handlers are user code, so their failures have to
    // be caught and reported here.
    try {
        TWinControl* From = FActiveControl;
        std::vector<TWinControl*> List = TabList();
        TWinControl* Next = nullptr;
        for (TWinControl* W : List)
            if (!Inside(W) && W != From) {
                Next = W;
                break;
            }
        // Next is null when the tab list offers no other control. The form is then left without an
        // active control, and keys go to the form itself.
        FocusControl(Next);
    } catch (...) {
        Application->HandleException(this);
    }
}

// Repaint, native controls and accessibility are refreshed together. Before there is a window
// there is nothing to refresh, and CreateNativeWindow does the first sync itself.
void TCustomForm::InvalidateWindow() {
    if (!FWindow) return;
    FWindow->Invalidate();
    if (FNativeControls) FNativeControls->Sync();
    // What repaints may read differently too.
    TAccessibleControls::Sync(*this);
}

// A control that is active but cannot take the focus at the moment gets no keys; null makes the
// key methods below turn to the form's own events.
TWinControl* TCustomForm::KeyTarget() const noexcept {
    return FActiveControl != nullptr && FActiveControl->CanFocus() ? FActiveControl : nullptr;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;  // the client size stays; Width/Height follow the new frame
    AppearanceChanged();
}

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
    if (Value == FBorderIcons) return;
    FBorderIcons = Value;
    AppearanceChanged();
}

// The field is set before the window is told, so a report of the same state finds no difference in
// WindowStateChanged.
void TCustomForm::SetWindowState(TWindowState Value) {
    if (Value == FWindowState) return;
    FWindowState = Value;
    if (FWindow) FWindow->SetState(StateToNative(Value));
}

// ApplyBounds reads the new FPosition, so an existing window is placed again at once; otherwise
// the value waits for NativeDesc.
void TCustomForm::SetPosition(TPosition Value) {
    if (Value == FPosition) return;
    FPosition = Value;
    if (FWindow) ApplyBounds();
}

// Changes only the resolution the sizes are understood to be in; nothing is resized, unlike in
// ScaleToResolution. Zero and negative values are refused because this number is the divisor
// there.
void TCustomForm::SetPixelsPerInch(Integer Value) {
    if (Value <= 0) throw EInvalidOperation(Format("Invalid PixelsPerInch %d", {std::to_string(Value)}));
    FPixelsPerInch = Value;
    FFont->SetPixelsPerInch(Value);
}

// The contents are copied, so FIcon stays the object whose OnChange the constructor bound, and the
// caller keeps Value.
void TCustomForm::SetIcon(TIcon* Value) {
    if (Value != nullptr && Value != FIcon) FIcon->Assign(Value);
}

void TCustomForm::SetGlassFrame(TGlassFrame* Value) {
    if (Value != nullptr && Value != FGlassFrame) FGlassFrame->Assign(Value);
}

void TCustomForm::IconChanged(TObject*) {
    // Before there is a window nothing is sent; CreateNativeWindow settles then how the icon gets
    // there.
    if (FWindow) ApplyIcons();
}

void TCustomForm::BringToFront() {
    if (FWindow) FWindow->BringToFront();
}

// --- The native window --------------------------------------------------------------------------------------

void TCustomForm::PlacementFor(TNativeWindowDesc& Desc) const {
    // Filled in even when UsePosition ends up false. The window manager's choice counts then, and
    // WindowMoved records where the window really went.
    Desc.Left = FLeft;
    Desc.Top = FTop;
    switch (FPosition) {
        case poDesigned:
        case poDefaultSizeOnly: Desc.UsePosition = true; break;
        case poScreenCenter:
        case poDesktopCenter:
        case poMainFormCenter:
        case poOwnerFormCenter: {
            // The area to centre in starts as the whole screen. poMainFormCenter and
            // poOwnerFormCenter narrow it to the main form if that is visible and not this form,
            // so the main form itself is centred on the screen.
            Integer AreaLeft = 0, AreaTop = 0, AreaWidth = Screen->Width(), AreaHeight = Screen->Height();
            TCustomForm* Over = Application->MainForm();
            if ((FPosition == poMainFormCenter || FPosition == poOwnerFormCenter) && Over != nullptr && Over != this &&
                Over->Visible()) {
                AreaLeft = Over->Left();
                AreaTop = Over->Top();
                AreaWidth = Over->Width();
                AreaHeight = Over->Height();
            }
            // Width and Height are outer sizes, so the frame is centred with the content. On a
            // screen of 1920 by 1080 a form of 400 by 300 gets (1920 - 400) / 2 = 760 and (1080 -
            // 300) / 2 = 390. A form larger than the area starts to the left of it or above it.
            Desc.Left = AreaLeft + (AreaWidth - Width()) / 2;
            Desc.Top = AreaTop + (AreaHeight - Height()) / 2;
            Desc.UsePosition = true;
            break;
        }
        default: Desc.UsePosition = false;  // the window manager chooses
    }
}

// Gathers what the window is opened with. Later changes travel through the setters,
// AppearanceChanged and ApplyBounds, so a new item here usually needs a place there as well.
TNativeWindowDesc TCustomForm::NativeDesc() {
    TNativeWindowDesc Desc;
    Desc.Caption = FCaption;
    PlacementFor(Desc);
    Desc.ClientWidth = FClientWidth;
    Desc.ClientHeight = FClientHeight;
    Integer MinW = 0, MinH = 0, MaxW = 0, MaxH = 0;
    ConstrainedLimits(MinW, MinH, MaxW, MaxH);
    // Constraints are outer sizes; the window system limits the client area.
    Desc.MinWidth = MinW > 0 ? std::max(MinW - FrameWidth(), 1) : 0;
    // Zero keeps its meaning of no limit, while a real limit stays at 1 or more so as not to turn
    // into none. With a frame 16 wide and 39 high, a minimum width of 300 becomes 284, and a
    // minimum height of 20 would be -19 and becomes 1.
    Desc.MinHeight = MinH > 0 ? std::max(MinH - FrameHeight(), 1) : 0;
    Desc.MaxWidth = MaxW > 0 ? std::max(MaxW - FrameWidth(), 1) : 0;
    Desc.MaxHeight = MaxH > 0 ? std::max(MaxH - FrameHeight(), 1) : 0;
    Desc.Background = ColorToNative(FColor);
    Desc.Border = BorderToNative(FBorderStyle);
    Desc.SystemMenu = FBorderIcons.Contains(biSystemMenu);
    Desc.MinimizeBox = FBorderIcons.Contains(biMinimize);
    Desc.MaximizeBox = FBorderIcons.Contains(biMaximize);
    Desc.State = StateToNative(FWindowState);
    Desc.TaskbarButton = Application->MainForm() == this && Application->MainFormOnTaskBar();
    Desc.Enabled = FEnabled;
    Desc.Cursor = CursorToNative(FCursor);
    // The icon is decoded and sent once the window shows (SendPendingIcons): an empty window
    // is on the screen sooner without several hundred kilobytes of pixels ahead of its map.
    // A window that starts minimised shows nothing but its icon, so it carries it from the start.
    if (FWindowState == wsMinimized && Backend().TakesWindowIcons()) Desc.Icons = IconImages();
    return Desc;
}

void TCustomForm::CreateNativeWindow() {
    FNativeControls.reset();  // before the window they are on
    TNativeWindowDesc Desc = NativeDesc();
    // A window system that finds icons by the program's identity is not given any.
    FIconsPending = Desc.Icons.empty() && Backend().TakesWindowIcons();
    // FIconsPending is settled before this call, because events may arrive as soon as the window
    // exists, and WindowPaint and ApplyIcons read it.
    FWindow = Backend().OpenWindow(Desc, *FEvents);
    FNativeControls = std::make_unique<TNativeControls>(*this);
    FNativeControls->Sync();
    // The window has by now been given any images it needs at creation, so the decoded pixels can
    // go.
    ReleaseIcons();
    // A new window knows no text input state. The remembered one is cleared, or TextInputChanged
    // could find it equal to the current state and send nothing.
    FTextInput = {};
    TextInputChanged(nullptr);
    TAccessibleControls::Sync(*this);
}

// The form's own icon wins, and the application's stands in when that is empty. The reference
// points into the icon, so it must not be used after ReleaseIcons.
const std::vector<TArgbImage>& TCustomForm::IconImages() {
    // Images live in the icon until released: the window copies what it keeps.
    return !FIcon->Empty() ? FIcon->Images() : Application->Icon()->Images();
}

// Sends the icons once, however often it is called. FIconsPending is cleared before ApplyIcons,
// which returns at once while it is set.
void TCustomForm::SendPendingIcons() {
    FIconsDue = false;
    if (!FIconsPending || !FWindow) return;
    FIconsPending = false;
    ApplyIcons();
}

void TCustomForm::ReleaseIcons() {
    // The window system keeps its own copy; the decoded images are made again if asked for.
    FIcon->ReleaseImages();
    // The field is tested directly, so an application without an icon object is passed over.
    if (Application->FIcon != nullptr) Application->FIcon->ReleaseImages();
}

// Makes the window on first need and does nothing after that, so a caller can use FWindow right
// afterwards without asking.
void TCustomForm::HandleNeeded() {
    if (!FWindow) CreateNativeWindow();
}

void TCustomForm::ApplyBounds() {
    if (!FWindow) return;
    TNativeWindowDesc Desc;
    PlacementFor(Desc);
    // The place comes from PlacementFor anew, so a centred form is centred again whenever its
    // bounds change. The size handed over is that of the client area, not the outer one.
    FWindow->SetBounds(Desc.Left, Desc.Top, FClientWidth, FClientHeight, Desc.UsePosition);
}

void TCustomForm::ApplyIcons() {
    if (FIconsPending) return;  // sent after the first paint, whatever the icon is by then
    if (!Backend().TakesWindowIcons()) return;
    FWindow->SetIcons(IconImages());
    ReleaseIcons();
}

// FVisible already holds the new value. Hiding keeps the window for the next showing, and a form
// that has no window is not given one just to be hidden.
void TCustomForm::VisibleChanging() {
    if (FVisible) {
        HandleNeeded();
        FWindow->Show();
    } else if (FWindow) {
        FWindow->Hide();
    }
    TAccessibleControls::Sync(*this);
}

void TCustomForm::BoundsChanged() { ApplyBounds(); }

// Sends the whole appearance again whichever part changed, so the setters can share one call.
// Border style and border icons travel together in SetBorder, so a change of one has to repeat the
// other.
void TCustomForm::AppearanceChanged() {
    if (!FWindow) return;
    FWindow->SetCaption(FCaption);
    FWindow->SetBackground(ColorToNative(FColor));
    FWindow->SetBorder(BorderToNative(FBorderStyle), FBorderIcons.Contains(biSystemMenu),
                       FBorderIcons.Contains(biMinimize), FBorderIcons.Contains(biMaximize));
    FWindow->SetEnabled(FEnabled);
    FWindow->SetCursor(CursorToNative(FCursor));
    FWindow->Invalidate();
    TAccessibleControls::Sync(*this);
}

void TCustomForm::ConstraintsChanged() {
    // The limits are part of the window's creation; a window that exists is re-made
    // only in size (SetBounds applies the clamped size).
}

// --- Closing --------------------------------------------------------------------------------------------------

bool TCustomForm::CloseQuery() {
    // A form without a handler can be closed; OnCloseQuery has to clear this to keep it open.
    bool CanClose = true;
    if (OnCloseQuery) OnCloseQuery(this, CanClose);
    return CanClose;
}

void TCustomForm::Close() {
    // A handler that calls Close again, or a request that arrives while one is being answered,
    // ends here instead of asking twice.
    if (FClosing) return;
    FClosing = true;
    // Clears the flag on every way out, including an exception from a handler; otherwise the form
    // would ignore each later Close.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } Reset{FClosing};
    if (!CloseQuery()) return;
    // OnClose may replace the default action; caNone from either source leaves the form as it is.
    TCloseAction Action = DefaultCloseAction();
    if (OnClose) OnClose(this, Action);
    if (Action == caNone) return;
    // For the main form any action but caNone ends the program, so caHide and caMinimize are not
    // carried out for it.
    if (Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    switch (Action) {
        case caHide: Hide(); break;
        case caMinimize: SetWindowState(wsMinimized); break;
        case caFree: Release(); break;
        default: break;
    }
}

// Hands the form to the application instead of deleting it here, as the caller may be one of the
// form's own handlers.
void TCustomForm::Release() { Application->ReleaseForm(this); }

// --- Window events ------------------------------------------------------------------------------------------

void TCustomForm::WindowShown() {
    // Runs before the focus is given, so what the handler enables, disables or hides counts in the
    // choice below.
    if (OnShow) OnShow(this);
    // The designed ActiveControl, else the first in tab order, takes the focus.
    TWinControl* Wanted = FActiveControl != nullptr && FActiveControl->CanFocus() ? FActiveControl : nullptr;
    if (Wanted == nullptr) {
        std::vector<TWinControl*> List = TabList();
        if (!List.empty()) Wanted = List.front();
    }
    // Cleared so that FocusControl does not take the designed control for one already focused and
    // skip its FocusEntered. With nothing to focus both are null, and it returns at once.
    FActiveControl = nullptr;
    FocusControl(Wanted);
}

void TCustomForm::WindowHidden() {
    // A hidden window may get no further mouse moves, so the leave event is raised here;
    // MouseEntered ignores the call if the mouse was not inside.
    MouseEntered(false);
    if (OnHide) OnHide(this);
}

void TCustomForm::WindowActivated(bool Active) {
    // A repeated report of the same activation raises nothing; the events mark changes.
    if (Active == FActive) return;
    FActive = Active;
    TAccessibleControls::Sync(*this);
    if (Active) {
        if (OnActivate) OnActivate(this);
        if (OnEnter) OnEnter(this);  // the form is its own focused control while it has no children
    } else {
        // Leaving mirrors entering: OnExit comes before OnDeactivate, as OnActivate came before
        // OnEnter.
        MouseEntered(false);
        if (OnExit) OnExit(this);
        if (OnDeactivate) OnDeactivate(this);
    }
}

void TCustomForm::WindowMoved(int ALeft, int ATop) {
    // A report of the position already held raises no OnMove. The fields below are written
    // directly, because this records what the window did and must not send it back.
    if (ALeft == FLeft && ATop == FTop) return;
    FLeft = ALeft;
    FTop = ATop;
    if (OnMove) OnMove(this);
}

void TCustomForm::WindowResized(int AClientWidth, int AClientHeight) {
    // The window system has the last word on the size: record it, do not push it back.
    Integer OldWidth = FClientWidth, OldHeight = FClientHeight;
    FClientWidth = AClientWidth;
    FClientHeight = AClientHeight;
    // ClientSizeChanged is handed the old size and can find the new one in the fields, which is
    // why they are set first.
    if (OldWidth != FClientWidth || OldHeight != FClientHeight) ClientSizeChanged(OldWidth, OldHeight);
    TAccessibleControls::Sync(*this);
    Resize();
}

void TCustomForm::WindowStateChanged(TNativeState State) {
    TWindowState NewState = StateFromNative(State);
    if (NewState == FWindowState) return;
    FWindowState = NewState;
    TAccessibleControls::Sync(*this);
    // A minimised window may not be painted, so the icons cannot wait for the paint that would
    // otherwise send them.
    if (NewState == wsMinimized) SendPendingIcons();
    if (OnWindowStateChange) OnWindowStateChange(this);
}

void TCustomForm::WindowSystemColorsChanged() {
    if (!FWindow) return;
    // The colours are resolved when they are given to the window: a system colour (clBtnFace)
    // has another value now.
    FWindow->SetBackground(ColorToNative(FColor));
    FWindow->Invalidate();
}

void TCustomForm::WindowPaint(INativeCanvas& Canvas, int ALeft, int ATop, int ARight, int ABottom) {
    // The canvas draws at the form's resolution: the form's font is copied as it is, and a
    // size in points set during the paint becomes pixels at that resolution.
    FCanvas->Font()->SetPixelsPerInch(FPixelsPerInch);
    FCanvas->Font()->Assign(FFont);
    FCanvas->SetBrushColor(FColor);
    FCanvas->BeginPaint(&Canvas);
    // EndPaint has to run even if OnPaint throws, because Canvas is lent for this call while
    // FCanvas lives on. End is declared before Pop and so destroyed after it: the clip is popped
    // while painting is still open.
    struct TEnd {
        TCanvas* C;
        ~TEnd() { C->EndPaint(); }
    } End{FCanvas};
    // The background goes first and covers only the rectangle to be repainted; OnPaint and the
    // controls draw over it.
    FCanvas->FillRect(ALeft, ATop, ARight, ABottom);
    // The icon is decoded and sent after this paint has gone out to the window system
    // (TApplication::SendDueIcons), also when the handler fails.
    FIconsDue = FIconsPending;
    if (OnPaint) OnPaint(this);
    // The controls on the form after its own painting, each clipped to its bounds.
    FCanvas->SetOrigin(0, 0);
    FCanvas->PushClip(ALeft, ATop, ARight, ABottom);
    struct TPop {
        TCanvas* C;
        ~TPop() { C->PopClip(); }
    } Pop{FCanvas};
    PaintControls(*FCanvas, 0, 0);
}

void TCustomForm::MouseEntered(bool Inside) {
    // Enter and leave alternate because only a change gets through, whichever event noticed it: a
    // move, hiding or deactivation.
    if (Inside == FMouseInside) return;
    FMouseInside = Inside;
    if (Inside && OnMouseEnter) OnMouseEnter(this);
    if (!Inside && OnMouseLeave) OnMouseLeave(this);
}

TControl* TCustomForm::MouseTarget(int X, int Y) const noexcept {
    // While a button is held, the control that took the press gets the events, even with the mouse
    // outside it. Over the bare form ControlAt gives null and the form itself is the target, so
    // the result is never null.
    if (FCapture != nullptr) return FCapture;
    TControl* C = ControlAt(X, Y);
    return C != nullptr ? C : const_cast<TCustomForm*>(this);
}

void TCustomForm::HoverOver(TControl* Control) {
    // Null stands for the form, whose own enter and leave events come from MouseEntered.
    if (Control == this) Control = nullptr;
    if (Control == FHover) return;
    TControl* Old = FHover;
    FHover = Control;
    if (Old != nullptr) Old->MouseLeave();
    // The leave handler may have moved the hover on, or removed the control, in which case
    // ControlGone has cleared FHover; no enter event is due then.
    if (Control != nullptr && FHover == Control) Control->MouseEnter();
}

void TCustomForm::WindowMouseDown(TNativeMouseButton NativeButton, TNativeShift NativeShift, int X, int Y) {
    TControl* Target = MouseTarget(X, Y);
    // The first button pressed takes the capture, and further ones go to the same target. Left and
    // then right down counts 2; the left release makes it 1 and keeps the capture, the right
    // release makes it 0 and ends it.
    if (FCapture == nullptr) {
        FCapture = Target;
        FButtonsHeld = 0;
    }
    ++FButtonsHeld;
    if (Target == this) return FormMouseDown(NativeButton, NativeShift, X, Y);
    // The capture was taken all the same, so the moves and the release that follow this press also
    // stop at the disabled control.
    if (!Target->IsEnabled()) return;  // a disabled control takes no input, and passes none on
    Integer OX, OY;
    Target->OriginInRoot(OX, OY);
    // Taking off the control's origin turns form coordinates into its own: a press at 50, 30 on a
    // control at 40, 20 arrives as 10, 10.
    Target->MouseDown(ButtonFromNative(NativeButton), ShiftFromNative(NativeShift), X - OX, Y - OY);
}

void TCustomForm::WindowMouseUp(TNativeMouseButton NativeButton, TNativeShift NativeShift, int X, int Y) {
    // Found before the capture is dropped, so the release goes where the press went. The capture
    // is then given up before any handler runs, so one that fails leaves none behind.
    TControl* Target = MouseTarget(X, Y);
    // Below zero happens for a release whose press this form did not count; the count is put back
    // to zero rather than left negative.
    if (--FButtonsHeld <= 0) {
        FButtonsHeld = 0;
        FCapture = nullptr;
    }
    if (Target == this) return FormMouseUp(NativeButton, NativeShift, X, Y);
    if (!Target->IsEnabled()) return;
    Integer OX, OY;
    Target->OriginInRoot(OX, OY);
    Target->MouseUp(ButtonFromNative(NativeButton), ShiftFromNative(NativeShift), X - OX, Y - OY);
}

void TCustomForm::WindowMouseMove(TNativeShift NativeShift, int X, int Y) {
    TControl* Under = ControlAt(X, Y);
    bool Inside = X >= 0 && Y >= 0 && X < FClientWidth && Y < FClientHeight;
    // Hover follows what is really under the mouse, also during a capture, while the move itself
    // goes to the target found next.
    HoverOver(Inside ? Under : nullptr);
    TControl* Target = MouseTarget(X, Y);
    if (Target == this) return FormMouseMove(NativeShift, X, Y);
    // The mouse counts as inside the form while it is over a child, too; for the form as target
    // FormMouseMove does this.
    MouseEntered(Inside);
    if (!Target->IsEnabled()) return;
    Integer OX, OY;
    Target->OriginInRoot(OX, OY);
    Target->MouseMove(ShiftFromNative(NativeShift), X - OX, Y - OY);
}

void TCustomForm::FormMouseDown(TNativeMouseButton NativeButton, TNativeShift NativeShift, int X, int Y) {
    TMouseButton Button = ButtonFromNative(NativeButton);
    TShiftState Shift = ShiftFromNative(NativeShift);
    // A mark left by an earlier press whose release never came must not swallow the release of
    // this one.
    FSkipMouseUp = false;
    if (!FActive && OnMouseActivate) {
        TMouseActivate Reply = maDefault;
        OnMouseActivate(this, Button, Shift, X, Y, 1, Reply);
        // Both replies that eat the press eat its release as well: FormMouseUp sees FSkipMouseUp
        // and returns, so no handler gets half a click.
        if (Reply == maActivateAndEat || Reply == maNoActivateAndEat) {
            FSkipMouseUp = true;  // the press only activated the window
            return;
        }
    }
    // The second press of a double click makes the double click, not another click.
    FClickPending = Button == mbLeft && !NativeShift.Double;
    DoMouseDown(Button, Shift, X, Y);
    // With automatic dragging a left press begins the drag at once, without any distance to move
    // first. The drop counts as refused until OnDragOver accepts it.
    if (Button == mbLeft && FDragMode == dmAutomatic && !FDragging) {
        FDragging = true;
        FDragAccepted = false;
        TObject* DragObject = nullptr;
        if (OnStartDrag) OnStartDrag(this, DragObject);
    }
}

void TCustomForm::FormMouseUp(TNativeMouseButton NativeButton, TNativeShift NativeShift, int X, int Y) {
    if (FSkipMouseUp) {
        FSkipMouseUp = false;
        return;
    }
    TMouseButton Button = ButtonFromNative(NativeButton);
    TShiftState Shift = ShiftFromNative(NativeShift);
    DoMouseUp(Button, Shift, X, Y);
    // The far edges are outside: a client width of 320 takes X from 0 to 319.
    bool Inside = X >= 0 && Y >= 0 && X < FClientWidth && Y < FClientHeight;
    if (Button == mbLeft && FDragging) {
        FDragging = false;
        // FDragAccepted holds the last answer of OnDragOver, so a drag that never moved is not
        // dropped. The form is both source and target here, and OnEndDrag gets null as its target
        // if the drop was refused or ended outside.
        if (FDragAccepted && Inside && OnDragDrop) OnDragDrop(this, this, X, Y);
        if (OnEndDrag) OnEndDrag(this, FDragAccepted && Inside ? this : nullptr, X, Y);
        // A press that began a drag does not end in a click as well.
        FClickPending = false;
    }
    if (Button == mbLeft && FClickPending) {
        FClickPending = false;
        if (Inside) Click();
    }
    if (Button == mbRight && Inside && OnContextPopup) {
        bool Handled = false;
        OnContextPopup(this, X, Y, Handled);
    }
}

void TCustomForm::FormMouseMove(TNativeShift NativeShift, int X, int Y) {
    bool Inside = X >= 0 && Y >= 0 && X < FClientWidth && Y < FClientHeight;
    MouseEntered(Inside);
    DoMouseMove(ShiftFromNative(NativeShift), X, Y);
    if (FDragging && OnDragOver) {
        // Starts as refused at each move, so the handler has to accept every time, and one that
        // says nothing refuses.
        bool Accept = false;
        OnDragOver(this, this, X, Y, Inside ? dsDragMove : dsDragLeave, Accept);
        FDragAccepted = Accept;
    }
}

void TCustomForm::WindowMouseWheel(TNativeShift NativeShift, int Delta, int X, int Y) {
    DoMouseWheel(ShiftFromNative(NativeShift), Delta, X, Y);
}

void TCustomForm::WindowDoubleClick(TNativeShift NativeShift, int X, int Y) {
    TControl* Target = MouseTarget(X, Y);
    if (Target == this) {
        // Drops any click still waiting, so that the release does not add one to the double click.
        FClickPending = false;
        DblClick();
        return;
    }
    if (!Target->IsEnabled()) return;
    Integer OX, OY;
    Target->OriginInRoot(OX, OY);
    Target->DoubleClick(ShiftFromNative(NativeShift), X - OX, Y - OY);
}

// Handles the keys that work across the whole form: Tab moves the focus, while Enter and Escape
// look for a control that acts on them. True means the key is used up, and WindowKeyDown then
// suppresses its character.
bool TCustomForm::FormDialogKey(std::uint16_t Key, TShiftState Shift) {
    if (Key == VK_TAB) {
        // Tab with Ctrl or Alt is not taken for navigation; Shift only turns the direction round.
        if (Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)) return false;
        return SelectNext(!Shift.Contains(ssShift));
    }
    if (Key != VK_RETURN && Key != VK_ESCAPE) return false;
    TWinControl* Focus = KeyTarget();
    // The focused control is asked first and with true, the others later with false, so it can act
    // on the key ahead of them.
    if (Focus != nullptr && Focus->DialogKey(Key, true)) return true;
    // The Default (Enter) or Cancel (Escape) button: the first that acts, in tab order.
    for (TWinControl* W : TabList())
        if (W != Focus && W->CanFocus() && W->DialogKey(Key, false)) return true;
    // Controls without a tab stop may act on the key too; they are collected here and asked last.
    std::vector<TControl*> Rest;
    // A std::function, because a plain lambda cannot name itself for the recursion. The walk goes
    // down into each windowed control, whether or not that control was collected.
    std::function<void(const TWinControl*)> Walk = [&](const TWinControl* P) {
        for (int I = 0; I < P->ControlCount(); ++I) {
            TControl* C = P->Controls(I);
            auto* W = TryAs<TWinControl>(C);
            if (W == nullptr || !W->TabStop()) Rest.push_back(C);
            if (W != nullptr) Walk(W);
        }
    };
    Walk(this);
    // The walk collected hidden and disabled controls as well; they are left out here.
    for (TControl* C : Rest)
        if (C != Focus && C->Showing() && C->IsEnabled() && C->DialogKey(Key, false)) return true;
    return false;
}

bool TCustomForm::FormAccelerator(std::uint16_t Key, TShiftState Shift) {
    // Alt without Ctrl only, since AltGr arrives as both and types a character. Key 0 is refused
    // because it would match a control whose AcceleratorKey is 0.
    if (!Shift.Contains(ssAlt) || Shift.Contains(ssCtrl) || Key == 0) return false;
    // Filled in reverse, so that taking from the back yields the form's controls in their own
    // order.
    std::vector<TControl*> Pending(FControls.rbegin(), FControls.rend());
    while (!Pending.empty()) {
        TControl* C = Pending.back();
        Pending.pop_back();
        if (!C->Visible() || !C->Enabled()) continue;
        if (C->AcceleratorKey() != Key) continue;
        TKeyboardFocus Scope(FKeyboardFocus);
        if (C->Accelerate()) return true;
        if (auto* W = TryAs<TWinControl>(C))
            for (int I = W->ControlCount() - 1; I >= 0; --I) Pending.push_back(W->Controls(I));
    }
    return false;
}

// Offers the key to one stage after another until it is used up: OnShortCut, the form's own key
// events, accelerators, a focused control that wants the key, the dialog keys, and at last the
// focused control after all.
void TCustomForm::WindowKeyDown(std::uint16_t Key, TNativeShift NativeShift) {
    TShiftState Shift = ShiftFromNative(NativeShift);
    // Ctrl or Alt with a key (not both: AltGr is Ctrl+Alt on Windows) is a command: its
    // character is not typed.
    FSuppressKeyPress = Shift.Contains(ssCtrl) != Shift.Contains(ssAlt);
    bool Handled = false;
    if (OnShortCut) OnShortCut(this, Key, Shift, Handled);
    if (Handled) return;
    TWinControl* Focus = KeyTarget();
    // With KeyPreview the form looks first; without a control to take the key it is the form's in
    // any case. A Key that is 0 after these handlers counts as used up.
    if (Focus == nullptr || FKeyPreview) {
        DoKeyDown(Key, Shift);
        if (Key == VK_F1 && OnHelp) {
            bool CallHelp = true;
            OnHelp(HELP_CONTEXT, FHelpContext, CallHelp);
        }
        if (Key == 0) return;
    }
    if (FormAccelerator(Key, Shift)) {
        FSuppressKeyPress = true;
        return;
    }
    Focus = KeyTarget();  // a handler may have moved it
    // Asked before the dialog keys, so that the focused control can keep Enter, Escape or Tab for
    // itself.
    if (Focus != nullptr && Focus->WantsKey(Key, Shift)) {
        Focus->KeyDown(Key, Shift);
        return;
    }
    if (FormDialogKey(Key, Shift)) {
        FSuppressKeyPress = true;  // Enter's and Tab's characters go nowhere
        return;
    }
    // A key that nothing has claimed still reaches the focused control, for example a function key
    // that the form does not use.
    if (Focus != nullptr) Focus->KeyDown(Key, Shift);
}

void TCustomForm::WindowKeyUp(std::uint16_t Key, TNativeShift NativeShift) {
    TShiftState Shift = ShiftFromNative(NativeShift);
    TWinControl* Focus = KeyTarget();
    // The same preview as for the key going down: the form first, and a Key of 0 afterwards ends
    // it.
    if (Focus == nullptr || FKeyPreview) {
        DoKeyUp(Key, Shift);
        if (Key == 0) return;
    }
    // Looked up again, because the form's handler may have moved the focus or disabled the
    // control.
    Focus = KeyTarget();
    if (Focus != nullptr) Focus->KeyUp(Key, Shift);
}

void TCustomForm::WindowDpiChanged(int NewPPI) {
    // Zero would make ScaleToResolution ask the screen, so only a real value is passed on.
    if (NewPPI > 0) ScaleToResolution(NewPPI);
}

void TCustomForm::WindowKeyPress(std::string_view Text) {
    // An own string, because Text is only a view and the key handlers work on text that can be
    // changed.
    std::string Key(Text);
    TWinControl* Focus = KeyTarget();
    if (Focus == nullptr || FKeyPreview) {
        DoKeyPress(Key);
        // Text that is empty after the form's handler goes no further.
        if (Key.empty()) return;
    }
    if (std::exchange(FSuppressKeyPress, false)) return;
    Focus = KeyTarget();
    if (Focus != nullptr) Focus->KeyPress(Key);
}

// --- Descriptions ----------------------------------------------------------------------------------------

struct TScrollingWinControl::TypeDescription {};
// This description and TCustomForm's are empty and publish nothing themselves; TForm's table lists
// what forms offer, including fields declared further up.
KEEL_DESCRIBE(TScrollingWinControl, "Keel.Forms");

struct TCustomForm::TypeDescription {};
KEEL_DESCRIBE(TCustomForm, "Keel.Forms");

// Everything a form offers, published with its default. Sizes are in pixels at the
// form's PixelsPerInch.
struct TForm::TypeDescription {
    // KEEL_WRITE_METHOD goes through the setter and KEEL_WRITE_FIELD straight to the field, so a
    // property whose change must reach an open window needs the first. ActiveControl is written as
    // a field: SetActiveControl is passed by, and WindowShown gives the focus later. Width and
    // Height are not stored, as they follow from the client size and the frame. A default has to
    // agree with the constructor, such as 10 for SnapBuffer or bsSizeable for BorderStyle, so a
    // change to one needs the other.
    static constexpr TPropInfo Properties[] = {
        // Position and size.
        KEEL_PROPERTY(Left, Published, KEEL_READ_FIELD(FLeft), KEEL_WRITE_METHOD(SetLeft)),
        KEEL_PROPERTY(Top, Published, KEEL_READ_FIELD(FTop), KEEL_WRITE_METHOD(SetTop)),
        KEEL_PROPERTY(Width, Published, KEEL_READ_METHOD(Width), KEEL_WRITE_METHOD(SetWidth), rtti::Stored(false)),
        KEEL_PROPERTY(Height, Published, KEEL_READ_METHOD(Height), KEEL_WRITE_METHOD(SetHeight), rtti::Stored(false)),
        KEEL_PROPERTY(ClientWidth, Published, KEEL_READ_FIELD(FClientWidth), KEEL_WRITE_METHOD(SetClientWidth)),
        KEEL_PROPERTY(ClientHeight, Published, KEEL_READ_FIELD(FClientHeight), KEEL_WRITE_METHOD(SetClientHeight)),
        // Layout.
        KEEL_PROPERTY(Align, Published, KEEL_READ_FIELD(FAlign), KEEL_WRITE_FIELD(FAlign), rtti::Default(alNone)),
        KEEL_PROPERTY(AlignWithMargins, Published, KEEL_READ_FIELD(FAlignWithMargins), KEEL_WRITE_FIELD(FAlignWithMargins),
                      rtti::Default(false)),
        KEEL_PROPERTY(Anchors, Published, KEEL_READ_FIELD(FAnchors), KEEL_WRITE_FIELD(FAnchors),
                      rtti::Default(TAnchors{akLeft, akTop})),
        KEEL_PROPERTY(AutoSize, Published, KEEL_READ_FIELD(FAutoSize), KEEL_WRITE_FIELD(FAutoSize), rtti::Default(false)),
        KEEL_PROPERTY(Constraints, Published, KEEL_READ_FIELD(FConstraints), KEEL_WRITE_METHOD(SetConstraints)),
        KEEL_PROPERTY(Margins, Published, KEEL_READ_FIELD(FMargins), KEEL_WRITE_METHOD(SetMargins)),
        KEEL_PROPERTY(Padding, Published, KEEL_READ_FIELD(FPadding), KEEL_WRITE_METHOD(SetPadding)),
        KEEL_PROPERTY(BorderWidth, Published, KEEL_READ_FIELD(FBorderWidth), KEEL_WRITE_METHOD(SetBorderWidth),
                      rtti::Default(0)),
        // Appearance.
        KEEL_PROPERTY(Caption, Published, KEEL_READ_FIELD(FCaption), KEEL_WRITE_METHOD(SetCaption)),
        KEEL_PROPERTY(Color, Published, KEEL_READ_FIELD(FColor), KEEL_WRITE_METHOD(SetColor), rtti::Default(clBtnFace)),
        KEEL_PROPERTY(ParentColor, Published, KEEL_READ_FIELD(FParentColor), KEEL_WRITE_FIELD(FParentColor),
                      rtti::Default(false)),
        KEEL_PROPERTY(Font, Published, KEEL_READ_FIELD(FFont), KEEL_WRITE_METHOD(SetFont)),
        KEEL_PROPERTY(ParentFont, Published, KEEL_READ_FIELD(FParentFont), KEEL_WRITE_FIELD(FParentFont),
                      rtti::Default(false)),
        KEEL_PROPERTY(Cursor, Published, KEEL_READ_FIELD(FCursor), KEEL_WRITE_METHOD(SetCursor), rtti::Default(crDefault)),
        KEEL_PROPERTY(AlphaBlend, Published, KEEL_READ_FIELD(FAlphaBlend), KEEL_WRITE_FIELD(FAlphaBlend),
                      rtti::Default(false)),
        KEEL_PROPERTY(AlphaBlendValue, Published, KEEL_READ_FIELD(FAlphaBlendValue), KEEL_WRITE_FIELD(FAlphaBlendValue),
                      rtti::Default(255)),
        KEEL_PROPERTY(TransparentColor, Published, KEEL_READ_FIELD(FTransparentColor), KEEL_WRITE_FIELD(FTransparentColor),
                      rtti::Default(false)),
        KEEL_PROPERTY(TransparentColorValue, Published, KEEL_READ_FIELD(FTransparentColorValue),
                      KEEL_WRITE_FIELD(FTransparentColorValue), rtti::Default(clBlack)),
        KEEL_PROPERTY(DoubleBuffered, Published, KEEL_READ_FIELD(FDoubleBuffered), KEEL_WRITE_FIELD(FDoubleBuffered),
                      rtti::Default(false)),
        KEEL_PROPERTY(ParentDoubleBuffered, Published, KEEL_READ_FIELD(FParentDoubleBuffered),
                      KEEL_WRITE_FIELD(FParentDoubleBuffered), rtti::Default(false)),
        KEEL_PROPERTY(Ctl3D, Published, KEEL_READ_FIELD(FCtl3D), KEEL_WRITE_FIELD(FCtl3D), rtti::Default(true)),
        KEEL_PROPERTY(ParentCtl3D, Published, KEEL_READ_FIELD(FParentCtl3D), KEEL_WRITE_FIELD(FParentCtl3D),
                      rtti::Default(true)),
        KEEL_PROPERTY(ParentBackground, Published, KEEL_READ_FIELD(FParentBackground), KEEL_WRITE_FIELD(FParentBackground),
                      rtti::Default(false)),
        KEEL_PROPERTY(StyleElements, Published, KEEL_READ_FIELD(FStyleElements), KEEL_WRITE_FIELD(FStyleElements),
                      rtti::Default(TStyleElements{seFont, seClient, seBorder})),
        KEEL_PROPERTY(StyleName, Published, KEEL_READ_FIELD(FStyleName), KEEL_WRITE_FIELD(FStyleName)),
        KEEL_PROPERTY(Icon, Published, KEEL_READ_FIELD(FIcon), KEEL_WRITE_METHOD(SetIcon)),
        KEEL_PROPERTY(GlassFrame, Published, KEEL_READ_FIELD(FGlassFrame), KEEL_WRITE_METHOD(SetGlassFrame)),
        // The window.
        KEEL_PROPERTY(BorderIcons, Published, KEEL_READ_FIELD(FBorderIcons), KEEL_WRITE_METHOD(SetBorderIcons),
                      rtti::Default(TBorderIcons{biSystemMenu, biMinimize, biMaximize})),
        KEEL_PROPERTY(BorderStyle, Published, KEEL_READ_FIELD(FBorderStyle), KEEL_WRITE_METHOD(SetBorderStyle),
                      rtti::Default(bsSizeable)),
        KEEL_PROPERTY(WindowState, Published, KEEL_READ_FIELD(FWindowState), KEEL_WRITE_METHOD(SetWindowState),
                      rtti::Default(wsNormal)),
        KEEL_PROPERTY(Position, Published, KEEL_READ_FIELD(FPosition), KEEL_WRITE_METHOD(SetPosition),
                      rtti::Default(poDefaultPosOnly)),
        KEEL_PROPERTY(DefaultMonitor, Published, KEEL_READ_FIELD(FDefaultMonitor), KEEL_WRITE_FIELD(FDefaultMonitor),
                      rtti::Default(dmActiveForm)),
        KEEL_PROPERTY(FormStyle, Published, KEEL_READ_FIELD(FFormStyle), KEEL_WRITE_FIELD(FFormStyle),
                      rtti::Default(fsNormal)),
        KEEL_PROPERTY(PopupMode, Published, KEEL_READ_FIELD(FPopupMode), KEEL_WRITE_FIELD(FPopupMode),
                      rtti::Default(pmNone)),
        KEEL_PROPERTY(PopupParent, Published, KEEL_READ_FIELD(FPopupParent), KEEL_WRITE_FIELD(FPopupParent)),
        KEEL_PROPERTY(ScreenSnap, Published, KEEL_READ_FIELD(FScreenSnap), KEEL_WRITE_FIELD(FScreenSnap),
                      rtti::Default(false)),
        KEEL_PROPERTY(SnapBuffer, Published, KEEL_READ_FIELD(FSnapBuffer), KEEL_WRITE_FIELD(FSnapBuffer),
                      rtti::Default(10)),
        KEEL_PROPERTY(Visible, Published, KEEL_READ_FIELD(FVisible), KEEL_WRITE_METHOD(SetVisible), rtti::Default(false)),
        // Behaviour.
        KEEL_PROPERTY(Enabled, Published, KEEL_READ_FIELD(FEnabled), KEEL_WRITE_METHOD(SetEnabled), rtti::Default(true)),
        KEEL_PROPERTY(KeyPreview, Published, KEEL_READ_FIELD(FKeyPreview), KEEL_WRITE_FIELD(FKeyPreview),
                      rtti::Default(false)),
        KEEL_PROPERTY(ActiveControl, Published, KEEL_READ_FIELD(FActiveControl), KEEL_WRITE_FIELD(FActiveControl)),
        KEEL_PROPERTY(AutoScroll, Published, KEEL_READ_FIELD(FAutoScroll), KEEL_WRITE_FIELD(FAutoScroll),
                      rtti::Default(false)),
        KEEL_PROPERTY(HorzScrollBar, Published, KEEL_READ_FIELD(FHorzScrollBar), KEEL_WRITE_METHOD(SetHorzScrollBar)),
        KEEL_PROPERTY(VertScrollBar, Published, KEEL_READ_FIELD(FVertScrollBar), KEEL_WRITE_METHOD(SetVertScrollBar)),
        KEEL_PROPERTY(DockSite, Published, KEEL_READ_FIELD(FDockSite), KEEL_WRITE_FIELD(FDockSite), rtti::Default(false)),
        KEEL_PROPERTY(UseDockManager, Published, KEEL_READ_FIELD(FUseDockManager), KEEL_WRITE_FIELD(FUseDockManager),
                      rtti::Default(false)),
        KEEL_PROPERTY(DragKind, Published, KEEL_READ_FIELD(FDragKind), KEEL_WRITE_FIELD(FDragKind), rtti::Default(dkDrag)),
        KEEL_PROPERTY(DragMode, Published, KEEL_READ_FIELD(FDragMode), KEEL_WRITE_FIELD(FDragMode),
                      rtti::Default(dmManual)),
        KEEL_PROPERTY(DragCursor, Published, KEEL_READ_FIELD(FDragCursor), KEEL_WRITE_FIELD(FDragCursor),
                      rtti::Default(crDrag)),
        // Scaling and creation.
        KEEL_PROPERTY(Scaled, Published, KEEL_READ_FIELD(FScaled), KEEL_WRITE_METHOD(SetScaled), rtti::Default(true)),
        KEEL_PROPERTY(PixelsPerInch, Published, KEEL_READ_FIELD(FPixelsPerInch), KEEL_WRITE_METHOD(SetPixelsPerInch)),
        KEEL_PROPERTY(TextHeight, Published, KEEL_READ_FIELD(FTextHeight), KEEL_WRITE_METHOD(SetTextHeight)),
        KEEL_PROPERTY(PrintScale, Published, KEEL_READ_FIELD(FPrintScale), KEEL_WRITE_FIELD(FPrintScale),
                      rtti::Default(poProportional)),
        KEEL_PROPERTY(OldCreateOrder, Published, KEEL_READ_FIELD(FOldCreateOrder), KEEL_WRITE_METHOD(SetOldCreateOrder)),
        // Help and hints.
        KEEL_PROPERTY(Hint, Published, KEEL_READ_FIELD(FHint), KEEL_WRITE_FIELD(FHint)),
        KEEL_PROPERTY(ShowHint, Published, KEEL_READ_FIELD(FShowHint), KEEL_WRITE_FIELD(FShowHint), rtti::Default(false)),
        KEEL_PROPERTY(ParentShowHint, Published, KEEL_READ_FIELD(FParentShowHint), KEEL_WRITE_FIELD(FParentShowHint),
                      rtti::Default(true)),
        KEEL_PROPERTY(HelpContext, Published, KEEL_READ_FIELD(FHelpContext), KEEL_WRITE_FIELD(FHelpContext),
                      rtti::Default(0)),
        KEEL_PROPERTY(HelpKeyword, Published, KEEL_READ_FIELD(FHelpKeyword), KEEL_WRITE_FIELD(FHelpKeyword)),
        KEEL_PROPERTY(HelpFile, Published, KEEL_READ_FIELD(FHelpFile), KEEL_WRITE_FIELD(FHelpFile)),
        KEEL_PROPERTY(HelpType, Published, KEEL_READ_FIELD(FHelpType), KEEL_WRITE_FIELD(FHelpType),
                      rtti::Default(htContext)),
        // Text direction and input method.
        KEEL_PROPERTY(BiDiMode, Published, KEEL_READ_FIELD(FBiDiMode), KEEL_WRITE_FIELD(FBiDiMode),
                      rtti::Default(bdLeftToRight)),
        KEEL_PROPERTY(ParentBiDiMode, Published, KEEL_READ_FIELD(FParentBiDiMode), KEEL_WRITE_FIELD(FParentBiDiMode),
                      rtti::Default(true)),
        KEEL_PROPERTY(ImeMode, Published, KEEL_READ_FIELD(FImeMode), KEEL_WRITE_FIELD(FImeMode), rtti::Default(imDontCare)),
        KEEL_PROPERTY(ImeName, Published, KEEL_READ_FIELD(FImeName), KEEL_WRITE_FIELD(FImeName)),
        // Events.
        KEEL_PROPERTY(OnActivate, Published, KEEL_READ_FIELD(OnActivate), KEEL_WRITE_FIELD(OnActivate)),
        KEEL_PROPERTY(OnAfterMonitorDpiChanged, Published, KEEL_READ_FIELD(OnAfterMonitorDpiChanged),
                      KEEL_WRITE_FIELD(OnAfterMonitorDpiChanged)),
        KEEL_PROPERTY(OnBeforeMonitorDpiChanged, Published, KEEL_READ_FIELD(OnBeforeMonitorDpiChanged),
                      KEEL_WRITE_FIELD(OnBeforeMonitorDpiChanged)),
        KEEL_PROPERTY(OnCanResize, Published, KEEL_READ_FIELD(OnCanResize), KEEL_WRITE_FIELD(OnCanResize)),
        KEEL_PROPERTY(OnClick, Published, KEEL_READ_FIELD(OnClick), KEEL_WRITE_FIELD(OnClick)),
        KEEL_PROPERTY(OnClose, Published, KEEL_READ_FIELD(OnClose), KEEL_WRITE_FIELD(OnClose)),
        KEEL_PROPERTY(OnCloseQuery, Published, KEEL_READ_FIELD(OnCloseQuery), KEEL_WRITE_FIELD(OnCloseQuery)),
        KEEL_PROPERTY(OnConstrainedResize, Published, KEEL_READ_FIELD(OnConstrainedResize),
                      KEEL_WRITE_FIELD(OnConstrainedResize)),
        KEEL_PROPERTY(OnContextPopup, Published, KEEL_READ_FIELD(OnContextPopup), KEEL_WRITE_FIELD(OnContextPopup)),
        KEEL_PROPERTY(OnCreate, Published, KEEL_READ_FIELD(OnCreate), KEEL_WRITE_FIELD(OnCreate)),
        KEEL_PROPERTY(OnDblClick, Published, KEEL_READ_FIELD(OnDblClick), KEEL_WRITE_FIELD(OnDblClick)),
        KEEL_PROPERTY(OnDeactivate, Published, KEEL_READ_FIELD(OnDeactivate), KEEL_WRITE_FIELD(OnDeactivate)),
        KEEL_PROPERTY(OnDestroy, Published, KEEL_READ_FIELD(OnDestroy), KEEL_WRITE_FIELD(OnDestroy)),
        KEEL_PROPERTY(OnDragDrop, Published, KEEL_READ_FIELD(OnDragDrop), KEEL_WRITE_FIELD(OnDragDrop)),
        KEEL_PROPERTY(OnDragOver, Published, KEEL_READ_FIELD(OnDragOver), KEEL_WRITE_FIELD(OnDragOver)),
        KEEL_PROPERTY(OnEndDrag, Published, KEEL_READ_FIELD(OnEndDrag), KEEL_WRITE_FIELD(OnEndDrag)),
        KEEL_PROPERTY(OnEnter, Published, KEEL_READ_FIELD(OnEnter), KEEL_WRITE_FIELD(OnEnter)),
        KEEL_PROPERTY(OnExit, Published, KEEL_READ_FIELD(OnExit), KEEL_WRITE_FIELD(OnExit)),
        KEEL_PROPERTY(OnHelp, Published, KEEL_READ_FIELD(OnHelp), KEEL_WRITE_FIELD(OnHelp)),
        KEEL_PROPERTY(OnHide, Published, KEEL_READ_FIELD(OnHide), KEEL_WRITE_FIELD(OnHide)),
        KEEL_PROPERTY(OnKeyDown, Published, KEEL_READ_FIELD(OnKeyDown), KEEL_WRITE_FIELD(OnKeyDown)),
        KEEL_PROPERTY(OnKeyPress, Published, KEEL_READ_FIELD(OnKeyPress), KEEL_WRITE_FIELD(OnKeyPress)),
        KEEL_PROPERTY(OnKeyUp, Published, KEEL_READ_FIELD(OnKeyUp), KEEL_WRITE_FIELD(OnKeyUp)),
        KEEL_PROPERTY(OnMouseActivate, Published, KEEL_READ_FIELD(OnMouseActivate), KEEL_WRITE_FIELD(OnMouseActivate)),
        KEEL_PROPERTY(OnMouseDown, Published, KEEL_READ_FIELD(OnMouseDown), KEEL_WRITE_FIELD(OnMouseDown)),
        KEEL_PROPERTY(OnMouseEnter, Published, KEEL_READ_FIELD(OnMouseEnter), KEEL_WRITE_FIELD(OnMouseEnter)),
        KEEL_PROPERTY(OnMouseLeave, Published, KEEL_READ_FIELD(OnMouseLeave), KEEL_WRITE_FIELD(OnMouseLeave)),
        KEEL_PROPERTY(OnMouseMove, Published, KEEL_READ_FIELD(OnMouseMove), KEEL_WRITE_FIELD(OnMouseMove)),
        KEEL_PROPERTY(OnMouseUp, Published, KEEL_READ_FIELD(OnMouseUp), KEEL_WRITE_FIELD(OnMouseUp)),
        KEEL_PROPERTY(OnMouseWheel, Published, KEEL_READ_FIELD(OnMouseWheel), KEEL_WRITE_FIELD(OnMouseWheel)),
        KEEL_PROPERTY(OnMouseWheelDown, Published, KEEL_READ_FIELD(OnMouseWheelDown), KEEL_WRITE_FIELD(OnMouseWheelDown)),
        KEEL_PROPERTY(OnMouseWheelUp, Published, KEEL_READ_FIELD(OnMouseWheelUp), KEEL_WRITE_FIELD(OnMouseWheelUp)),
        KEEL_PROPERTY(OnMove, Published, KEEL_READ_FIELD(OnMove), KEEL_WRITE_FIELD(OnMove)),
        KEEL_PROPERTY(OnPaint, Published, KEEL_READ_FIELD(OnPaint), KEEL_WRITE_FIELD(OnPaint)),
        KEEL_PROPERTY(OnResize, Published, KEEL_READ_FIELD(OnResize), KEEL_WRITE_FIELD(OnResize)),
        KEEL_PROPERTY(OnShortCut, Published, KEEL_READ_FIELD(OnShortCut), KEEL_WRITE_FIELD(OnShortCut)),
        KEEL_PROPERTY(OnShow, Published, KEEL_READ_FIELD(OnShow), KEEL_WRITE_FIELD(OnShow)),
        KEEL_PROPERTY(OnStartDrag, Published, KEEL_READ_FIELD(OnStartDrag), KEEL_WRITE_FIELD(OnStartDrag)),
        KEEL_PROPERTY(OnWindowStateChange, Published, KEEL_READ_FIELD(OnWindowStateChange),
                      KEEL_WRITE_FIELD(OnWindowStateChange)),
    };
};
KEEL_DESCRIBE(TForm, "Keel.Forms");

}  // namespace keel
