#include <keel/forms/Controls.h>

#include <algorithm>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Icon.h>
#include <keel/resources/Resources.h>

namespace keel {

TNativeCursor CursorToNative(TCursor Cursor) noexcept {
    switch (Cursor) {
        case crArrow: return TNativeCursor::Arrow;
        case crIBeam: return TNativeCursor::IBeam;
        case crHourGlass: return TNativeCursor::Wait;
        case crCross: return TNativeCursor::Cross;
        case crHandPoint: return TNativeCursor::HandPoint;
        case crSizeAll: return TNativeCursor::SizeAll;
        case crNo: return TNativeCursor::No;
        default: return TNativeCursor::Default;
    }
}

TShiftState ShiftFromNative(const TNativeShift& Shift) noexcept {
    TShiftState S;
    if (Shift.Shift) S.Include(ssShift);
    if (Shift.Alt) S.Include(ssAlt);
    if (Shift.Ctrl) S.Include(ssCtrl);
    if (Shift.Left) S.Include(ssLeft);
    if (Shift.Right) S.Include(ssRight);
    if (Shift.Middle) S.Include(ssMiddle);
    if (Shift.Double) S.Include(ssDouble);
    return S;
}

TMouseButton ButtonFromNative(TNativeMouseButton Button) noexcept {
    switch (Button) {
        case TNativeMouseButton::Right: return mbRight;
        case TNativeMouseButton::Middle: return mbMiddle;
        default: return mbLeft;
    }
}

// --- TSizeConstraints ------------------------------------------------------------------------------

void TSizeConstraints::Change(Integer& Field, Integer Value) {
    if (Value < 0) Value = 0;
    if (Field == Value) return;
    Field = Value;
    if (OnChange) OnChange(this);
}
void TSizeConstraints::SetMaxHeight(Integer Value) { Change(FMaxHeight, Value); }
void TSizeConstraints::SetMaxWidth(Integer Value) { Change(FMaxWidth, Value); }
void TSizeConstraints::SetMinHeight(Integer Value) { Change(FMinHeight, Value); }
void TSizeConstraints::SetMinWidth(Integer Value) { Change(FMinWidth, Value); }

void TSizeConstraints::Assign(const TPersistent* Source) {
    if (Source == nullptr || !Source->InheritsFrom(ClassOf<TSizeConstraints>())) return TPersistent::Assign(Source);
    const auto* S = static_cast<const TSizeConstraints*>(Source);
    FMaxHeight = S->FMaxHeight;
    FMaxWidth = S->FMaxWidth;
    FMinHeight = S->FMinHeight;
    FMinWidth = S->FMinWidth;
    if (OnChange) OnChange(this);
}

// --- TSpacing ----------------------------------------------------------------------------------------

void TSpacing::Change(Integer& Field, Integer Value) {
    if (Field == Value) return;
    Field = Value;
    if (OnChange) OnChange(this);
}
void TSpacing::SetLeft(Integer Value) { Change(FLeft, Value); }
void TSpacing::SetTop(Integer Value) { Change(FTop, Value); }
void TSpacing::SetRight(Integer Value) { Change(FRight, Value); }
void TSpacing::SetBottom(Integer Value) { Change(FBottom, Value); }

void TSpacing::Assign(const TPersistent* Source) {
    if (Source == nullptr || !Source->InheritsFrom(ClassOf<TSpacing>())) return TPersistent::Assign(Source);
    const auto* S = static_cast<const TSpacing*>(Source);
    FLeft = S->FLeft;
    FTop = S->FTop;
    FRight = S->FRight;
    FBottom = S->FBottom;
    if (OnChange) OnChange(this);
}

// --- TControlScrollBar -------------------------------------------------------------------------------

TControlScrollBar::TControlScrollBar() : FIncrement(8), FVisible(true) {}

void TControlScrollBar::SetIncrement(Integer Value) { FIncrement = std::clamp(Value, 1, 32767); }
void TControlScrollBar::SetPosition(Integer Value) { FPosition = std::clamp(Value, 0, std::max(FRange, 0)); }
void TControlScrollBar::SetRange(Integer Value) {
    FRange = std::max(Value, 0);
    FPosition = std::min(FPosition, FRange);
}

void TControlScrollBar::Assign(const TPersistent* Source) {
    if (Source == nullptr || !Source->InheritsFrom(ClassOf<TControlScrollBar>())) return TPersistent::Assign(Source);
    const auto* S = static_cast<const TControlScrollBar*>(Source);
    FIncrement = S->FIncrement;
    FMargin = S->FMargin;
    FRange = S->FRange;
    FPosition = S->FPosition;
    FSmooth = S->FSmooth;
    FTracking = S->FTracking;
    FVisible = S->FVisible;
}

// --- TGlassFrame -------------------------------------------------------------------------------------

void TGlassFrame::Assign(const TPersistent* Source) {
    if (Source == nullptr || !Source->InheritsFrom(ClassOf<TGlassFrame>())) return TPersistent::Assign(Source);
    const auto* S = static_cast<const TGlassFrame*>(Source);
    FEnabled = S->FEnabled;
    FSheetOfGlass = S->FSheetOfGlass;
    FLeft = S->FLeft;
    FTop = S->FTop;
    FRight = S->FRight;
    FBottom = S->FBottom;
}

// --- TIcon -------------------------------------------------------------------------------------------

void TIcon::Assign(const TPersistent* Source) {
    if (Source == nullptr || !Source->InheritsFrom(ClassOf<TIcon>())) return TPersistent::Assign(Source);
    const auto* Icon = static_cast<const TIcon*>(Source);
    FImages = Icon->FImages;
    FResourceName = Icon->FResourceName;
    if (OnChange) OnChange(this);
}

const std::vector<TArgbImage>& TIcon::Images() const {
    if (FImages.empty() && !FResourceName.empty()) FImages = DecodeIconImages32(LoadResource(KResourceIcon, FResourceName));
    return FImages;
}

void TIcon::SetImages(std::vector<TArgbImage> Images) {
    FImages = std::move(Images);
    FResourceName.clear();
    if (OnChange) OnChange(this);
}

void TIcon::LoadFromResourceName(std::string_view Name) {
    // Decoded now so that a damaged resource fails here, where the caller named it.
    std::vector<TArgbImage> Decoded = DecodeIconImages32(LoadResource(KResourceIcon, Name));
    SetImages(std::move(Decoded));
    if (!FImages.empty()) FResourceName = Name;
}

void TIcon::ReleaseImages() noexcept {
    if (!FResourceName.empty()) std::vector<TArgbImage>().swap(FImages);
}

// --- TCanvas -----------------------------------------------------------------------------------------

TCanvas::TCanvas() : FFont(TFont::Create()), FBrushColor(clBtnFace) {}

TCanvas::~TCanvas() { Free(FFont); }

INativeCanvas& TCanvas::Native() {
    if (FNative == nullptr) throw EInvalidOperation("Canvas does not allow drawing outside a paint");
    return *FNative;
}

TNativeFont TCanvas::NativeFont() const {
    TNativeFont F;
    F.Name = FFont->Name();
    F.PixelHeight = FFont->PixelHeight();
    F.Bold = FFont->Style().Contains(fsBold);
    F.Italic = FFont->Style().Contains(fsItalic);
    F.Underline = FFont->Style().Contains(fsUnderline);
    F.StrikeOut = FFont->Style().Contains(fsStrikeOut);
    F.Color = ColorToNative(FFont->Color());
    return F;
}

void TCanvas::FillRect(Integer Left, Integer Top, Integer Right, Integer Bottom) {
    Native().FillRect(Left, Top, Right, Bottom, ColorToNative(FBrushColor));
}
void TCanvas::TextOut(Integer X, Integer Y, std::string_view Text) { Native().DrawString(X, Y, Text, NativeFont()); }
Integer TCanvas::TextWidth(std::string_view Text) { return Native().TextWidth(Text, NativeFont()); }
Integer TCanvas::TextHeight(std::string_view Text) { return Native().TextHeight(Text, NativeFont()); }

// --- TControl ----------------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner),
      FClientWidth(0),
      FClientHeight(0),
      FAlign(alNone),
      FAnchors{akLeft, akTop},
      FConstraints(TSizeConstraints::Create()),
      FMargins(TMargins::Create()),
      FColor(clBtnFace),
      FFont(TFont::Create()),
      FCursor(crDefault),
      FEnabled(true),
      FVisible(false),
      FParentShowHint(true),
      FHelpType(htContext),
      FBiDiMode(bdLeftToRight),
      FParentBiDiMode(true),
      FDragKind(dkDrag),
      FDragMode(dmManual),
      FDragCursor(crDrag),
      FStyleElements{seFont, seClient, seBorder} {
    FFont->OnChange = TNotifyEvent::Bind<&TControl::FontChanged>(this);
    FConstraints->OnChange = TNotifyEvent::Bind<&TControl::ConstraintsChangedEvent>(this);
}

TControl::~TControl() {
    Free(FMargins);
    Free(FConstraints);
    Free(FFont);
}

void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
    if (AWidth != Width() || AHeight != Height()) {
        bool CanResize = true;
        if (OnCanResize) OnCanResize(this, AWidth, AHeight, CanResize);
        if (!CanResize) {
            AWidth = Width();
            AHeight = Height();
        }
        Integer MinW = 0, MinH = 0, MaxW = 0, MaxH = 0;
        ConstrainedLimits(MinW, MinH, MaxW, MaxH);
        if (MaxW > 0) AWidth = std::min(AWidth, MaxW);
        if (MaxH > 0) AHeight = std::min(AHeight, MaxH);
        AWidth = std::max(AWidth, MinW);
        AHeight = std::max(AHeight, MinH);
    }
    Integer NewClientWidth = std::max(AWidth - FrameWidth(), 0);
    Integer NewClientHeight = std::max(AHeight - FrameHeight(), 0);
    if (ALeft == FLeft && ATop == FTop && NewClientWidth == FClientWidth && NewClientHeight == FClientHeight) return;
    FLeft = ALeft;
    FTop = ATop;
    FClientWidth = NewClientWidth;
    FClientHeight = NewClientHeight;
    BoundsChanged();
}

void TControl::ConstrainedLimits(Integer& MinW, Integer& MinH, Integer& MaxW, Integer& MaxH) {
    MinW = FConstraints->MinWidth();
    MinH = FConstraints->MinHeight();
    MaxW = FConstraints->MaxWidth();
    MaxH = FConstraints->MaxHeight();
    if (OnConstrainedResize) OnConstrainedResize(this, MinW, MinH, MaxW, MaxH);
}

void TControl::SetCaption(const std::string& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    AppearanceChanged();
}

void TControl::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    FParentColor = false;
    AppearanceChanged();
}

void TControl::SetFont(TFont* Value) {
    if (Value != nullptr && Value != FFont) FFont->Assign(Value);
}

void TControl::FontChanged(TObject*) {
    FParentFont = false;
    AppearanceChanged();
}

void TControl::ConstraintsChangedEvent(TObject*) {
    ConstraintsChanged();
    // Bring the size within the new limits.
    SetBounds(FLeft, FTop, Width(), Height());
}

void TControl::SetCursor(TCursor Value) {
    if (Value == FCursor) return;
    FCursor = Value;
    AppearanceChanged();
}

void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    AppearanceChanged();
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    FVisible = Value;
    VisibleChanging();
}

void TControl::SetConstraints(TSizeConstraints* Value) {
    if (Value != nullptr && Value != FConstraints) FConstraints->Assign(Value);
}

void TControl::SetMargins(TMargins* Value) {
    if (Value != nullptr && Value != FMargins) FMargins->Assign(Value);
}

void TControl::DoMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::DoMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::DoMouseMove(TShiftState Shift, Integer X, Integer Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
bool TControl::DoMouseWheel(TShiftState Shift, Integer Delta, Integer X, Integer Y) {
    bool Handled = false;
    if (OnMouseWheel) OnMouseWheel(this, Shift, Delta, X, Y, Handled);
    if (!Handled) {
        if (Delta < 0 && OnMouseWheelDown) OnMouseWheelDown(this, Shift, X, Y, Handled);
        else if (Delta > 0 && OnMouseWheelUp) OnMouseWheelUp(this, Shift, X, Y, Handled);
    }
    return Handled;
}
void TControl::Click() {
    if (OnClick) OnClick(this);
}
void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}
void TControl::Resize() {
    if (OnResize) OnResize(this);
}

// --- TWinControl -------------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner)
    : TControl(AOwner), FPadding(TPadding::Create()), FCtl3D(true), FParentCtl3D(true), FImeMode(imDontCare) {}

TWinControl::~TWinControl() { Free(FPadding); }

void TWinControl::SetPadding(TPadding* Value) {
    if (Value != nullptr && Value != FPadding) FPadding->Assign(Value);
}

void TWinControl::SetBorderWidth(Integer Value) { FBorderWidth = std::max(Value, 0); }

void TWinControl::DoKeyDown(std::uint16_t& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::DoKeyUp(std::uint16_t& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::DoKeyPress(std::string& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}

// --- Descriptions ----------------------------------------------------------------------------------------

struct TSizeConstraints::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(MaxHeight, Published, KEEL_READ_FIELD(FMaxHeight), KEEL_WRITE_METHOD(SetMaxHeight), rtti::Default(0)),
        KEEL_PROPERTY(MaxWidth, Published, KEEL_READ_FIELD(FMaxWidth), KEEL_WRITE_METHOD(SetMaxWidth), rtti::Default(0)),
        KEEL_PROPERTY(MinHeight, Published, KEEL_READ_FIELD(FMinHeight), KEEL_WRITE_METHOD(SetMinHeight), rtti::Default(0)),
        KEEL_PROPERTY(MinWidth, Published, KEEL_READ_FIELD(FMinWidth), KEEL_WRITE_METHOD(SetMinWidth), rtti::Default(0)),
    };
};
KEEL_DESCRIBE(TSizeConstraints, "Keel.Controls");

struct TSpacing::TypeDescription {};
KEEL_DESCRIBE(TSpacing, "Keel.Controls");

#define KEEL_SPACING_PROPERTIES(Default_)                                                                        \
    KEEL_PROPERTY(Left, Published, KEEL_READ_FIELD(FLeft), KEEL_WRITE_METHOD(SetLeft), rtti::Default(Default_)),       \
        KEEL_PROPERTY(Top, Published, KEEL_READ_FIELD(FTop), KEEL_WRITE_METHOD(SetTop), rtti::Default(Default_)),      \
        KEEL_PROPERTY(Right, Published, KEEL_READ_FIELD(FRight), KEEL_WRITE_METHOD(SetRight), rtti::Default(Default_)), \
        KEEL_PROPERTY(Bottom, Published, KEEL_READ_FIELD(FBottom), KEEL_WRITE_METHOD(SetBottom), rtti::Default(Default_))

struct TMargins::TypeDescription {
    static constexpr TPropInfo Properties[] = {KEEL_SPACING_PROPERTIES(3)};
};
KEEL_DESCRIBE(TMargins, "Keel.Controls");

struct TPadding::TypeDescription {
    static constexpr TPropInfo Properties[] = {KEEL_SPACING_PROPERTIES(0)};
};
KEEL_DESCRIBE(TPadding, "Keel.Controls");
#undef KEEL_SPACING_PROPERTIES

struct TControlScrollBar::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(Increment, Published, KEEL_READ_FIELD(FIncrement), KEEL_WRITE_METHOD(SetIncrement), rtti::Default(8)),
        KEEL_PROPERTY(Margin, Published, KEEL_READ_FIELD(FMargin), KEEL_WRITE_METHOD(SetMargin), rtti::Default(0)),
        KEEL_PROPERTY(Range, Published, KEEL_READ_FIELD(FRange), KEEL_WRITE_METHOD(SetRange), rtti::Default(0)),
        KEEL_PROPERTY(Position, Published, KEEL_READ_FIELD(FPosition), KEEL_WRITE_METHOD(SetPosition), rtti::Default(0)),
        KEEL_PROPERTY(Smooth, Published, KEEL_READ_FIELD(FSmooth), KEEL_WRITE_METHOD(SetSmooth), rtti::Default(false)),
        KEEL_PROPERTY(Tracking, Published, KEEL_READ_FIELD(FTracking), KEEL_WRITE_METHOD(SetTracking), rtti::Default(false)),
        KEEL_PROPERTY(Visible, Published, KEEL_READ_FIELD(FVisible), KEEL_WRITE_METHOD(SetVisible), rtti::Default(true)),
    };
};
KEEL_DESCRIBE(TControlScrollBar, "Keel.Controls");

struct TGlassFrame::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(Enabled, Published, KEEL_READ_FIELD(FEnabled), KEEL_WRITE_METHOD(SetEnabled), rtti::Default(false)),
        KEEL_PROPERTY(Left, Published, KEEL_READ_FIELD(FLeft), KEEL_WRITE_METHOD(SetLeft), rtti::Default(0)),
        KEEL_PROPERTY(Top, Published, KEEL_READ_FIELD(FTop), KEEL_WRITE_METHOD(SetTop), rtti::Default(0)),
        KEEL_PROPERTY(Right, Published, KEEL_READ_FIELD(FRight), KEEL_WRITE_METHOD(SetRight), rtti::Default(0)),
        KEEL_PROPERTY(Bottom, Published, KEEL_READ_FIELD(FBottom), KEEL_WRITE_METHOD(SetBottom), rtti::Default(0)),
        KEEL_PROPERTY(SheetOfGlass, Published, KEEL_READ_FIELD(FSheetOfGlass), KEEL_WRITE_METHOD(SetSheetOfGlass),
                      rtti::Default(false)),
    };
};
KEEL_DESCRIBE(TGlassFrame, "Keel.Controls");

struct TIcon::TypeDescription {};
KEEL_DESCRIBE(TIcon, "Keel.Controls");

struct TCanvas::TypeDescription {};
KEEL_DESCRIBE(TCanvas, "Keel.Controls");

// Controls publish nothing themselves: the classes a program designs (TForm) publish
// what they offer, with their own defaults.
struct TControl::TypeDescription {};
KEEL_DESCRIBE(TControl, "Keel.Controls");

struct TWinControl::TypeDescription {};
KEEL_DESCRIBE(TWinControl, "Keel.Controls");

}  // namespace keel
