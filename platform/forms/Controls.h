// Controls: the types a form's properties and events use (alignment, anchors, cursors,
// shift state, event signatures), the small persistent helpers (constraints, margins,
// scroll bars), the drawing surface during a paint, and TControl -> TWinControl.
// Nothing here talks to a window system directly: forms (Forms.h) own native windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <keel/backend/Backend.h>
#include <keel/graphics/Graphics.h>

namespace keel {

// Obj as a T, or nil when it is not one.
template <class T>
T* TryAs(TObject* Obj) noexcept {
    return Obj != nullptr && Obj->InheritsFrom(ClassOf<T>()) ? static_cast<T*>(Obj) : nullptr;
}

// --- Value types ----------------------------------------------------------------------------------

KEEL_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
KEEL_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom)
KEEL_ENUM(TAnchorKind, akLeft, akTop, akRight, akBottom)
KEEL_SET(TAnchors, TAnchorKind)
KEEL_ENUM(TMouseButton, mbLeft, mbRight, mbMiddle)
KEEL_ENUM(TShiftStateItem, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble)
KEEL_SET(TShiftState, TShiftStateItem)
KEEL_ENUM(THelpType, htKeyword, htContext)
KEEL_ENUM(TBiDiMode, bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly)
KEEL_ENUM(TDragKind, dkDrag, dkDock)
KEEL_ENUM(TDragMode, dmManual, dmAutomatic)
KEEL_ENUM(TDragState, dsDragEnter, dsDragLeave, dsDragMove)
KEEL_ENUM(TMouseActivate, maDefault, maActivate, maActivateAndEat, maNoActivate, maNoActivateAndEat)
KEEL_ENUM(TImeMode, imDisable, imClose, imOpen, imDontCare, imSAlpha, imAlpha, imHira, imSKata, imKata, imChinese,
          imSHanguel, imHanguel)
KEEL_ENUM(TScrollBarKind, sbHorizontal, sbVertical)
KEEL_ENUM(TStyleElement, seFont, seClient, seBorder)
KEEL_SET(TStyleElements, TStyleElement)

// Mouse pointer shapes: crDefault is the window system's own; negative values are built in.
enum TCursor : std::int16_t {};
inline constexpr TCursor crDefault = static_cast<TCursor>(0);
inline constexpr TCursor crNone = static_cast<TCursor>(-1);
inline constexpr TCursor crArrow = static_cast<TCursor>(-2);
inline constexpr TCursor crCross = static_cast<TCursor>(-3);
inline constexpr TCursor crIBeam = static_cast<TCursor>(-4);
inline constexpr TCursor crSizeAll = static_cast<TCursor>(-22);
inline constexpr TCursor crHourGlass = static_cast<TCursor>(-11);
inline constexpr TCursor crDrag = static_cast<TCursor>(-12);
inline constexpr TCursor crNo = static_cast<TCursor>(-18);
inline constexpr TCursor crHandPoint = static_cast<TCursor>(-21);
inline constexpr TIdentMapEntry CursorIdents[] = {
    {0, "crDefault"},    {-1, "crNone"},  {-2, "crArrow"}, {-3, "crCross"},       {-4, "crIBeam"},
    {-22, "crSizeAll"}, {-11, "crHourGlass"}, {-12, "crDrag"}, {-18, "crNo"}, {-21, "crHandPoint"},
};
inline constexpr TTypeInfo TCursor_TypeInfo{.Kind = TTypeKind::Integer, .Name = "TCursor", .MinValue = -32768,
                                            .MaxValue = 32767, .IdentMap = CursorIdents};
constexpr const TTypeInfo* KeelTypeInfo(TCursor*) { return &TCursor_TypeInfo; }
TNativeCursor CursorToNative(TCursor Cursor) noexcept;

TShiftState ShiftFromNative(const TNativeShift& Shift) noexcept;
TMouseButton ButtonFromNative(TNativeMouseButton Button) noexcept;

// --- Events: one type per C++ signature ------------------------------------------------------

// A mouse button pressed or released over a control, at X, Y in its client area.
KEEL_EVENT_TYPE(TMouseEvent, void(TObject*, TMouseButton, TShiftState, Integer, Integer), "Sender", "Button",
                "Shift", "X", "Y")
// The mouse moved over a control, to X, Y.
KEEL_EVENT_TYPE(TMouseMoveEvent, void(TObject*, TShiftState, Integer, Integer), "Sender", "Shift", "X", "Y")
// The wheel turned by WheelDelta over a control; set Handled to stop further handling.
KEEL_EVENT_TYPE(TMouseWheelEvent, void(TObject*, TShiftState, Integer, Integer, Integer, bool&), "Sender", "Shift",
                "WheelDelta", "X", "Y", "Handled")
// The wheel turned one way (OnMouseWheelUp, OnMouseWheelDown).
KEEL_EVENT_TYPE(TMouseWheelUpDownEvent, void(TObject*, TShiftState, Integer, Integer, bool&), "Sender", "Shift", "X",
                "Y", "Handled")
// A click is about to activate a form; MouseActivate says whether it does.
KEEL_EVENT_TYPE(TMouseActivateEvent,
                void(TObject*, TMouseButton, TShiftState, Integer, Integer, Integer, TMouseActivate&), "Sender",
                "Button", "Shift", "X", "Y", "HitTest", "MouseActivate")
// A key pressed or released (virtual key code; a handler may change or clear it).
KEEL_EVENT_TYPE(TKeyEvent, void(TObject*, std::uint16_t&, TShiftState), "Sender", "Key", "Shift")
// The typed text of one key press, UTF-8; a handler may replace or clear it.
KEEL_EVENT_TYPE(TKeyPressEvent, void(TObject*, std::string&), "Sender", "Key")
// A key combination offered as a shortcut before the focused control sees it.
KEEL_EVENT_TYPE(TShortCutEvent, void(TObject*, std::uint16_t, TShiftState, bool&), "Sender", "Key", "Shift",
                "Handled")
// Help asked for, with the command and data of the request.
KEEL_EVENT_TYPE(THelpEvent, bool(std::uint16_t, std::int64_t, bool&), "Command", "Data", "CallHelp")
// A resize to NewWidth x NewHeight is proposed; clear Resize to refuse it.
KEEL_EVENT_TYPE(TCanResizeEvent, void(TObject*, Integer&, Integer&, bool&), "Sender", "NewWidth", "NewHeight",
                "Resize")
// The size limits of a resize, which a handler may narrow.
KEEL_EVENT_TYPE(TConstrainedResizeEvent, void(TObject*, Integer&, Integer&, Integer&, Integer&), "Sender",
                "MinWidth", "MinHeight", "MaxWidth", "MaxHeight")
// A context menu asked for at X, Y; set Handled to show none.
KEEL_EVENT_TYPE(TContextPopupEvent, void(TObject*, Integer, Integer, bool&), "Sender", "X", "Y", "Handled")
// Source is dragged over a control; set Accept when it may be dropped there.
KEEL_EVENT_TYPE(TDragOverEvent, void(TObject*, TObject*, Integer, Integer, TDragState, bool&), "Sender", "Source",
                "X", "Y", "State", "Accept")
// Source was dropped on a control at X, Y.
KEEL_EVENT_TYPE(TDragDropEvent, void(TObject*, TObject*, Integer, Integer), "Sender", "Source", "X", "Y")
// A drag begins; the handler may supply the object dragged.
KEEL_EVENT_TYPE(TStartDragEvent, void(TObject*, TObject*&), "Sender", "DragObject")
// A drag ended over Target (nil: nowhere) at X, Y.
KEEL_EVENT_TYPE(TEndDragEvent, void(TObject*, TObject*, Integer, Integer), "Sender", "Target", "X", "Y")
// A form's resolution changes from OldDPI to NewDPI (before and after it is rescaled).
KEEL_EVENT_TYPE(TMonitorDpiChangedEvent, void(TObject*, Integer, Integer), "Sender", "OldDPI", "NewDPI")

// --- Persistent helpers ----------------------------------------------------------------------------

// Size limits of a control in pixels (0: no limit). Changes are reported through OnChange.
class TSizeConstraints : public TPersistent {
    KEEL_CLASS(TSizeConstraints, TPersistent)
public:
    TSizeConstraints() = default;
    void Assign(const TPersistent* Source) override;
    Integer MaxHeight() const noexcept { return FMaxHeight; }
    Integer MaxWidth() const noexcept { return FMaxWidth; }
    Integer MinHeight() const noexcept { return FMinHeight; }
    Integer MinWidth() const noexcept { return FMinWidth; }
    void SetMaxHeight(Integer Value);
    void SetMaxWidth(Integer Value);
    void SetMinHeight(Integer Value);
    void SetMinWidth(Integer Value);
    TNotifyEvent OnChange;

private:
    void Change(Integer& Field, Integer Value);
    Integer FMaxHeight, FMaxWidth, FMinHeight, FMinWidth;
};

// Four distances around a rectangle; TMargins (outside, default 3) and TPadding (inside,
// default 0) differ only in their defaults.
class TSpacing : public TPersistent {
    KEEL_CLASS(TSpacing, TPersistent)
public:
    void Assign(const TPersistent* Source) override;
    Integer Left() const noexcept { return FLeft; }
    Integer Top() const noexcept { return FTop; }
    Integer Right() const noexcept { return FRight; }
    Integer Bottom() const noexcept { return FBottom; }
    void SetLeft(Integer Value);
    void SetTop(Integer Value);
    void SetRight(Integer Value);
    void SetBottom(Integer Value);
    TNotifyEvent OnChange;

protected:
    explicit TSpacing(Integer Initial) : FLeft(Initial), FTop(Initial), FRight(Initial), FBottom(Initial) {}
    void Change(Integer& Field, Integer Value);
    Integer FLeft, FTop, FRight, FBottom;
};

// The space around a control's outside (3 on each side unless set).
class TMargins : public TSpacing {
    KEEL_CLASS(TMargins, TSpacing)
public:
    TMargins() : TSpacing(3) {}
};

// The space inside a control's edges, kept clear of its children (0 unless set).
class TPadding : public TSpacing {
    KEEL_CLASS(TPadding, TSpacing)
public:
    TPadding() : TSpacing(0) {}
};

// A scrolling window's scroll bar settings.
class TControlScrollBar : public TPersistent {
    KEEL_CLASS(TControlScrollBar, TPersistent)
public:
    TControlScrollBar();
    void Assign(const TPersistent* Source) override;
    Integer Increment() const noexcept { return FIncrement; }
    void SetIncrement(Integer Value);
    Integer Margin() const noexcept { return FMargin; }
    void SetMargin(Integer Value) { FMargin = Value; }
    Integer Position() const noexcept { return FPosition; }
    void SetPosition(Integer Value);
    Integer Range() const noexcept { return FRange; }
    void SetRange(Integer Value);
    bool Smooth() const noexcept { return FSmooth; }
    void SetSmooth(bool Value) { FSmooth = Value; }
    bool Tracking() const noexcept { return FTracking; }
    void SetTracking(bool Value) { FTracking = Value; }
    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }

private:
    Integer FIncrement, FMargin, FPosition, FRange;
    bool FSmooth, FTracking, FVisible;
};

// A form's frame extended into its client area, where the look supports it.
class TGlassFrame : public TPersistent {
    KEEL_CLASS(TGlassFrame, TPersistent)
public:
    TGlassFrame() = default;
    void Assign(const TPersistent* Source) override;
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    bool SheetOfGlass() const noexcept { return FSheetOfGlass; }
    void SetSheetOfGlass(bool Value) { FSheetOfGlass = Value; }
    Integer Left() const noexcept { return FLeft; }
    void SetLeft(Integer Value) { FLeft = Value; }
    Integer Top() const noexcept { return FTop; }
    void SetTop(Integer Value) { FTop = Value; }
    Integer Right() const noexcept { return FRight; }
    void SetRight(Integer Value) { FRight = Value; }
    Integer Bottom() const noexcept { return FBottom; }
    void SetBottom(Integer Value) { FBottom = Value; }

private:
    bool FEnabled, FSheetOfGlass;
    Integer FLeft, FTop, FRight, FBottom;
};

// A set of images of one picture at several sizes (ARGB). Empty: the application's icon.
class TIcon : public TPersistent {
    KEEL_CLASS(TIcon, TPersistent)
public:
    TIcon() = default;
    void Assign(const TPersistent* Source) override;
    bool Empty() const noexcept { return FImages.empty() && FResourceName.empty(); }
    // Decodes the resource again when the images were released.
    const std::vector<TArgbImage>& Images() const;
    void SetImages(std::vector<TArgbImage> Images);
    // The 32-bit images of an icon resource of this executable (type ICON).
    void LoadFromResourceName(std::string_view Name);
    // Frees the decoded images when they can be decoded again from the resource (the icon
    // then stays what it was); images given with SetImages are kept.
    void ReleaseImages() noexcept;
    TNotifyEvent OnChange;

private:
    mutable std::vector<TArgbImage> FImages;
    std::string FResourceName;  // where FImages come from; empty when set directly
};

// Drawing on a control while it paints (inside OnPaint); raises EInvalidOperation outside.
// Text measures at any time: outside a paint as the back end's canvases measure it.
class TCanvas : public TPersistent {
    KEEL_CLASS(TCanvas, TPersistent)
public:
    TCanvas();
    ~TCanvas() override;
    TFont* Font() const noexcept { return FFont; }
    TColor BrushColor() const noexcept { return FBrushColor; }
    void SetBrushColor(TColor Value) noexcept { FBrushColor = Value; }
    void FillRect(Integer Left, Integer Top, Integer Right, Integer Bottom);
    void TextOut(Integer X, Integer Y, std::string_view Text);
    Integer TextWidth(std::string_view Text);
    Integer TextHeight(std::string_view Text);
    // TextWidth of every prefix of Text that ends before a character (UTF-8) or at the end, at
    // its length (Text.size() + 1 entries; a character's inner bytes give its start), measured
    // in one pass.
    std::vector<Integer> TextOffsets(std::string_view Text);
    // A one-pixel outline just inside the rectangle, in the brush colour.
    void FrameRect(Integer Left, Integer Top, Integer Right, Integer Bottom);
    // Drawing narrowed to the rectangle (within the clip so far) until the matching PopClip.
    void PushClip(Integer Left, Integer Top, Integer Right, Integer Bottom);
    void PopClip();

    // Where 0, 0 is on the native surface: a control paints in its own coordinates.
    Integer OriginX() const noexcept { return FOriginX; }
    Integer OriginY() const noexcept { return FOriginY; }
    void SetOrigin(Integer X, Integer Y) noexcept {
        FOriginX = X;
        FOriginY = Y;
    }

    // The native surface for the duration of one paint.
    void BeginPaint(INativeCanvas* Native) noexcept {
        FNative = Native;
        FOriginX = FOriginY = 0;
    }
    void EndPaint() noexcept { FNative = nullptr; }
    bool Painting() const noexcept { return FNative != nullptr; }

private:
    INativeCanvas& Native();
    TNativeFont NativeFont() const;
    TFont* FFont;
    TColor FBrushColor;
    INativeCanvas* FNative;
    Integer FOriginX, FOriginY;
};

class TWinControl;
class TAccessible;

// What a control is to assistive technology.
enum class TControlRole : std::uint8_t { Pane, Frame, Label, PushButton, CheckBox, Text, PasswordText };
// The states a control is in, as assistive technology names them.
struct TControlStates {
    bool Focusable = false, Focused = false, Enabled = false, Visible = false, Showing = false;
    bool Checkable = false, Checked = false, Editable = false, SingleLine = false, Default = false;
};

// --- Controls -------------------------------------------------------------------------------------

// A visible element with a position, size, caption, colour, font and mouse events.
// Sizes are physical pixels; the client area is the control's size less its frame.
class TControl : public TComponent {
    KEEL_CLASS(TControl, TComponent)
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    Integer Left() const noexcept { return FLeft; }
    void SetLeft(Integer Value) { SetBounds(Value, FTop, Width(), Height()); }
    Integer Top() const noexcept { return FTop; }
    void SetTop(Integer Value) { SetBounds(FLeft, Value, Width(), Height()); }
    Integer Width() const noexcept { return FClientWidth + FrameWidth(); }
    void SetWidth(Integer Value) { SetBounds(FLeft, FTop, Value, Height()); }
    Integer Height() const noexcept { return FClientHeight + FrameHeight(); }
    void SetHeight(Integer Value) { SetBounds(FLeft, FTop, Width(), Value); }
    Integer ClientWidth() const noexcept { return FClientWidth; }
    void SetClientWidth(Integer Value) { SetBounds(FLeft, FTop, Value + FrameWidth(), Height()); }
    Integer ClientHeight() const noexcept { return FClientHeight; }
    void SetClientHeight(Integer Value) { SetBounds(FLeft, FTop, Width(), Value + FrameHeight()); }
    // Moves and sizes the control, asking OnCanResize and applying Constraints first.
    virtual void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight);

    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& Value);
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor Value);
    TFont* Font() const noexcept { return FFont; }
    void SetFont(TFont* Value);
    TCursor Cursor() const noexcept { return FCursor; }
    void SetCursor(TCursor Value);
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const noexcept { return FVisible; }
    void SetVisible(bool Value);
    TSizeConstraints* Constraints() const noexcept { return FConstraints; }
    void SetConstraints(TSizeConstraints* Value);
    TMargins* Margins() const noexcept { return FMargins; }
    void SetMargins(TMargins* Value);

    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    // The control it sits on (nil: none; a form has none). Setting it puts the control on top
    // of its new siblings; a control is painted and takes input only on a parent.
    TWinControl* Parent() const noexcept { return FParent; }
    void SetParent(TWinControl* Value);
    // A component read from a description nested in a TWinControl goes on it.
    void SetParentComponent(TComponent* AParent) override;
    // The topmost parent (the form); the control itself when it has no parent.
    TControl* Root() noexcept;
    const TControl* Root() const noexcept { return const_cast<TControl*>(this)->Root(); }
    // The corner of the control in the root's client coordinates.
    void OriginInRoot(Integer& X, Integer& Y) const noexcept;
    // Visible, and so is every parent (the root's own Visible is its window's).
    bool Showing() const noexcept;
    // The window system shows this control as one of its own: the forms layer does not paint it.
    bool NativelyHosted() const noexcept { return FNativelyHosted; }
    void SetNativelyHosted(bool Value) noexcept { FNativelyHosted = Value; }
    // Enabled, and so is every parent.
    bool IsEnabled() const noexcept;
    // On top of / beneath its siblings (paint order; the topmost takes the mouse).
    void BringToFront();
    void SendToBack();

    TAlign Align() const noexcept { return FAlign; }
    void SetAlign(TAlign Value);
    TAnchors Anchors() const noexcept { return FAnchors; }
    void SetAnchors(TAnchors Value) { FAnchors = Value; }
    // When set, the control has its parent's font (and follows it); setting Font clears it.
    bool ParentFont() const noexcept { return FParentFont; }
    void SetParentFont(bool Value);
    // When set, the control has its parent's colour (and follows it); setting Color clears it.
    bool ParentColor() const noexcept { return FParentColor; }
    void SetParentColor(bool Value);
    const std::string& Hint() const noexcept { return FHint; }
    void SetHint(const std::string& Value) { FHint = Value; }

    // Asks for the control to be painted again (its form's window repaints).
    void Invalidate();
    // Paints the control: Canvas's origin is at its corner, drawing is clipped to its bounds,
    // and the canvas has its font and colour as brush. The base paints nothing.
    virtual void Paint(TCanvas& Canvas);
    // Multiplies position, size and own font by M / D (its children's too).
    virtual void ChangeScale(Integer M, Integer D);

    // Input the root routes to the control, in its own coordinates. The base raises the
    // mouse events, and OnClick when a left press is released over the control.
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
    virtual void MouseMove(TShiftState Shift, Integer X, Integer Y);
    virtual void DoubleClick(TShiftState Shift, Integer X, Integer Y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    // Enter (VK_RETURN) or Escape (VK_ESCAPE) pressed while no control wanted it; Focused says
    // whether this control has the focus. True: the control acted on it.
    virtual bool DialogKey(std::uint16_t Key, bool Focused);

    // The caption's accelerator: the character after a single '&' ("&Name": 'N'), as the
    // virtual-key code of its key (letters as capitals, digits); 0 when it has none.
    std::uint16_t AcceleratorKey() const noexcept;
    // Its accelerator was pressed (Alt and the key): a label focuses its FocusControl, a button
    // is pressed, a check box toggled. True: the control acted on it.
    virtual bool Accelerate() { return false; }

    // For assistive technology: role, name (the caption without its accelerator marks) and states.
    virtual TControlRole AccessibleRole() const noexcept { return TControlRole::Pane; }
    virtual std::string AccessibleName() const;
    virtual TControlStates AccessibleStates() const noexcept;
    // The control this one labels (a label's FocusControl), nil when none.
    virtual TWinControl* LabelFor() const noexcept { return nullptr; }
    // The text it shows and where its caret and selection are, in characters (a label's caption,
    // an edit box's text as drawn); false when it shows none.
    virtual bool AccessibleText(std::string& Text, Integer& Caret, Integer& SelStart, Integer& SelEnd) const {
        (void)Text, (void)Caret, (void)SelStart, (void)SelEnd;
        return false;
    }
    // Its one action for assistive technology ("click"), nil when it has none; DoAccessibleAction
    // does it as the user's click or key would.
    virtual const char* AccessibleAction() const noexcept { return nullptr; }
    virtual void DoAccessibleAction() {}
    // Replaces characters Start to End of its text with Text as typing would; false when it
    // takes no text (a read-only box).
    virtual bool AccessibleEdit(Integer Start, Integer End, const std::string& Text) {
        (void)Start, (void)End, (void)Text;
        return false;
    }
    // Whether it takes edits from assistive technology at all (AccessibleEdit).
    virtual bool AccessibleEditable() const noexcept { return false; }

protected:
    // Frame around the client area; controls without one have none.
    virtual Integer FrameWidth() const noexcept { return 0; }
    virtual Integer FrameHeight() const noexcept { return 0; }
    // Hooks: the setting has changed. A form tells its window; a control on a parent repaints.
    virtual void VisibleChanging();
    virtual void BoundsChanged();
    virtual void AppearanceChanged();
    virtual void ConstraintsChanged() {}
    // The client area changed size from OldWidth x OldHeight (not while loading).
    virtual void ClientSizeChanged(Integer OldWidth, Integer OldHeight) { (void)OldWidth, (void)OldHeight; }
    // The font or the colour changed: controls that follow this one take them.
    virtual void ParentPropertiesChanged() {}
    // The font of the parent, when ParentFont is set.
    void TakeParentFont();
    void FontChanged(TObject* Sender);
    void ConstraintsChangedEvent(TObject* Sender);
    // OnConstrainedResize lets a handler narrow the limits; 0 is no limit.
    void ConstrainedLimits(Integer& MinW, Integer& MinH, Integer& MaxW, Integer& MaxH);

    // Raising events: each one checks that a handler is assigned.
    void DoMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
    void DoMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
    void DoMouseMove(TShiftState Shift, Integer X, Integer Y);
    bool DoMouseWheel(TShiftState Shift, Integer Delta, Integer X, Integer Y);
    virtual void Click();
    void DblClick();
    void Resize();

    TWinControl* FParent;
    bool FTakingParentFont;
    bool FMousePressed;  // a left press that a release over the control makes a click
    Integer FLeft, FTop, FClientWidth, FClientHeight;
    TAlign FAlign;
    bool FAlignWithMargins;
    TAnchors FAnchors;
    bool FAutoSize;
    TSizeConstraints* FConstraints;
    TMargins* FMargins;
    std::string FCaption;
    TColor FColor;
    bool FParentColor;
    TFont* FFont;
    bool FParentFont;
    TCursor FCursor;
    bool FEnabled;
    bool FVisible;
    bool FNativelyHosted = false;
    std::string FHint;
    bool FShowHint, FParentShowHint;
    THelpType FHelpType;
    std::string FHelpKeyword;
    Integer FHelpContext;
    TBiDiMode FBiDiMode;
    bool FParentBiDiMode;
    TDragKind FDragKind;
    TDragMode FDragMode;
    TCursor FDragCursor;
    TStyleElements FStyleElements;
    std::string FStyleName;

private:
    friend class TWinControl;
    friend class TAccessibleControls;
    friend class TAccessibleSync;
    TAccessible* FAccessible = nullptr;  // while its form has a window (forms/Accessibility.h)

public:
    TNotifyEvent OnClick, OnDblClick, OnResize, OnMouseEnter, OnMouseLeave;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TMouseWheelUpDownEvent OnMouseWheelDown, OnMouseWheelUp;
    TMouseActivateEvent OnMouseActivate;
    TCanResizeEvent OnCanResize;
    TConstrainedResizeEvent OnConstrainedResize;
    TContextPopupEvent OnContextPopup;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TStartDragEvent OnStartDrag;
    TEndDragEvent OnEndDrag;
};

// A control that can take the keyboard focus and hold other controls.
class TWinControl : public TControl {
    KEEL_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;
    TPadding* Padding() const noexcept { return FPadding; }
    void SetPadding(TPadding* Value);
    Integer BorderWidth() const noexcept { return FBorderWidth; }
    void SetBorderWidth(Integer Value);

    // The controls on this one, bottom first (paint order).
    int ControlCount() const noexcept { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(static_cast<std::size_t>(Index)); }
    // The topmost showing control at X, Y (client coordinates), searched into the controls
    // on it; nil when the point is on this control itself.
    TControl* ControlAt(Integer X, Integer Y) const noexcept;
    // Places the controls whose Align is set, in the client area less Padding: alTop ones
    // from the top in order, then alBottom, alLeft, alRight, and alClient takes what is left.
    void AlignControls();

    // The position among its siblings when Tab moves the focus (lower first; equal ones in
    // the order they were put on the parent). Setting it moves the siblings after it along.
    Integer TabOrder() const noexcept { return FTabOrder; }
    void SetTabOrder(Integer Value);
    bool TabStop() const noexcept { return FTabStop; }
    void SetTabStop(bool Value) { FTabStop = Value; }
    // Showing and enabled (with every parent), so it can take the keyboard focus.
    bool CanFocus() const noexcept;
    bool Focused() const noexcept;
    // Gives the control the keyboard focus (its form remembers it as ActiveControl).
    void SetFocus();
    // The controls on this one (and on those) that Tab stops at, in tab order.
    std::vector<TWinControl*> TabList() const;

    // Input the root routes to the focused control. KeyDown is only offered keys that
    // WantsKey accepts; the others (Tab, Enter, Escape) move the focus or press buttons first.
    virtual bool WantsKey(std::uint16_t Key, TShiftState Shift) const noexcept;
    virtual void KeyDown(std::uint16_t& Key, TShiftState Shift);
    virtual void KeyUp(std::uint16_t& Key, TShiftState Shift);
    virtual void KeyPress(std::string& Key);
    // The control got or lost the keyboard focus (raises OnEnter / OnExit).
    virtual void FocusEntered();
    virtual void FocusLeft();
    // For the system's input methods: what the control is while it has the focus (nothing: it
    // takes no typed text; the caret in its own client coordinates), and a method's change to
    // its text.
    virtual std::optional<TNativeTextInput> TextInputState() const { return std::nullopt; }
    virtual void TextInputEdit(const TNativeTextEdit& Edit) { (void)Edit; }

    TControlStates AccessibleStates() const noexcept override;
    void ChangeScale(Integer M, Integer D) override;
    void Paint(TCanvas& Canvas) override;
    // Paints the controls on this one, whose corner is at OriginX, OriginY on Canvas.
    void PaintControls(TCanvas& Canvas, Integer OriginX, Integer OriginY);

    // Root services (a form provides them): the focused control, moving the focus, and
    // forgetting a control that goes away or can no longer be focused.
    virtual TWinControl* FocusedControl() const noexcept { return nullptr; }
    virtual void FocusControl(TWinControl* Control) { (void)Control; }
    virtual void ControlGone(TControl* Control, bool Removed) noexcept { (void)Control, (void)Removed; }
    virtual void InvalidateWindow() {}
    // Control's TextInputState changed: the window is told when Control has the focus.
    virtual void TextInputChanged(TWinControl* Control) { (void)Control; }

protected:
    void DoKeyDown(std::uint16_t& Key, TShiftState Shift);
    void DoKeyUp(std::uint16_t& Key, TShiftState Shift);
    void DoKeyPress(std::string& Key);
    void Loaded() override;
    void ClientSizeChanged(Integer OldWidth, Integer OldHeight) override;
    void ParentPropertiesChanged() override;

    friend class TControl;
    std::vector<TControl*> FControls;  // bottom first
    Integer FTabOrder;
    bool FTabStop;
    bool FAligning;
    TPadding* FPadding;
    Integer FBorderWidth;
    bool FDoubleBuffered, FParentDoubleBuffered, FCtl3D, FParentCtl3D, FParentBackground;
    bool FDockSite, FUseDockManager;
    TImeMode FImeMode;
    std::string FImeName;

public:
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter, OnExit;
};

}  // namespace keel
