/*
 * Implements the base behaviour of visual controls: a parent/child tree with layout, painting,
 * mouse input, focus order and inherited fonts and colours, along with the small property objects
 * and the canvas it uses. Geometry goes through SetBounds, which applies limits, stores the client
 * size and then moves anchored and aligned children. Owned objects such as the font and the
 * constraints report edits through OnChange, which the control binds in its constructor. Many
 * steps climb FParent to the root, which answers for focus and repainting, so a control must still
 * be linked to its parent when it reports that it is leaving. Painting and hit testing read the
 * same child list in opposite directions, the last child being on top.
 */
#include <keel/forms/Controls.h>

#include <keel/forms/Accessibility.h>

#include <algorithm>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Icon.h>
#include <keel/resources/Resources.h>

namespace keel {

// A cursor with no case of its own becomes the native default, so an unknown value never fails.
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

// The flags are tested independently, so a Ctrl press with the left button down yields both ssCtrl
// and ssLeft.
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

// Every button other than right and middle counts as left, the one button that MouseUp turns into
// a Click.
TMouseButton ButtonFromNative(TNativeMouseButton Button) noexcept {
    switch (Button) {
        case TNativeMouseButton::Right: return mbRight;
        case TNativeMouseButton::Middle: return mbMiddle;
        default: return mbLeft;
    }
}

// --- TSizeConstraints ------------------------------------------------------------------------------

void TSizeConstraints::Change(Integer& Field, Integer Value) {
    // Negative limits become 0, which SetBounds reads as "no maximum" for the two upper limits.
    if (Value < 0) Value = 0;
    // An equal value stops here, so OnChange fires only for a real change: setting -5 on a limit
    // of 0 does nothing.
    if (Field == Value) return;
    Field = Value;
    if (OnChange) OnChange(this);
}
void TSizeConstraints::SetMaxHeight(Integer Value) { Change(FMaxHeight, Value); }
void TSizeConstraints::SetMaxWidth(Integer Value) { Change(FMaxWidth, Value); }
void TSizeConstraints::SetMinHeight(Integer Value) { Change(FMinHeight, Value); }
void TSizeConstraints::SetMinWidth(Integer Value) { Change(FMinWidth, Value); }

// A null source or one of another class goes to the base Assign. Otherwise the fields are copied
// directly, not through the setters, so OnChange fires once with all four limits in place and no
// listener sees a half-copied set.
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
    // Unlike the size limits, negative distances are stored as given.
    if (Field == Value) return;
    Field = Value;
    if (OnChange) OnChange(this);
}
void TSpacing::SetLeft(Integer Value) { Change(FLeft, Value); }
void TSpacing::SetTop(Integer Value) { Change(FTop, Value); }
void TSpacing::SetRight(Integer Value) { Change(FRight, Value); }
void TSpacing::SetBottom(Integer Value) { Change(FBottom, Value); }

// Copies the four sides directly so that listeners hear one change instead of up to four, and hear
// it even when the values were already equal.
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

// An increment below 1 becomes 1, so a scroll step always moves.
void TControlScrollBar::SetIncrement(Integer Value) { FIncrement = std::clamp(Value, 1, 32767); }
// Position stays within 0..FRange, so the range has to be set first: asking for 50 while the range
// is 0 leaves the position at 0.
void TControlScrollBar::SetPosition(Integer Value) { FPosition = std::clamp(Value, 0, std::max(FRange, 0)); }
void TControlScrollBar::SetRange(Integer Value) {
    FRange = std::max(Value, 0);
    // Shrinking the range pulls the position along: position 80 with a new range of 50 becomes 50.
    FPosition = std::min(FPosition, FRange);
}

// The source already keeps its position within its range, so copying the fields as they are keeps
// that rule here without going through the setters.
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
    // Copies the fields alone; no change event is raised here.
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
    // The decoded images and the resource name travel together. If the source has released its
    // images, the copy can still decode them later from the name.
    FImages = Icon->FImages;
    FResourceName = Icon->FResourceName;
    if (OnChange) OnChange(this);
}

// Decodes on first use, and again after ReleaseImages, so a const call can fill FImages and can
// fail while loading the resource. The returned reference is to that cache: Assign, SetImages and
// ReleaseImages all change what it shows.
const std::vector<TArgbImage>& TIcon::Images() const {
    if (FImages.empty() && !FResourceName.empty()) FImages = DecodeIconImages32(LoadResource(KResourceIcon, FResourceName));
    return FImages;
}

// Images handed in directly have no resource behind them. Clearing the name keeps ReleaseImages
// from dropping pictures that could not be decoded again.
void TIcon::SetImages(std::vector<TArgbImage> Images) {
    FImages = std::move(Images);
    FResourceName.clear();
    if (OnChange) OnChange(this);
}

void TIcon::LoadFromResourceName(std::string_view Name) {
    // Decoded now so that a damaged resource fails here, where the caller named it.
    std::vector<TArgbImage> Decoded = DecodeIconImages32(LoadResource(KResourceIcon, Name));
    // SetImages clears FResourceName, so the name can only be stored after it, and it is stored
    // only if the resource gave at least one image.
    SetImages(std::move(Decoded));
    if (!FImages.empty()) FResourceName = Name;
}

void TIcon::ReleaseImages() noexcept {
    // Swapping with an empty vector gives the memory back, which clear() need not do. Icons
    // without a resource name are left alone because nothing could rebuild their images.
    if (!FResourceName.empty()) std::vector<TArgbImage>().swap(FImages);
}

// --- TCanvas -----------------------------------------------------------------------------------------

TCanvas::TCanvas() : FFont(TFont::Create()), FBrushColor(clBtnFace) {}

// The canvas owns its font; the native canvas in FNative is not freed here.
TCanvas::~TCanvas() { Free(FFont); }

// Every drawing call passes through here, so drawing with no native canvas attached throws instead
// of using a null pointer. Text measuring goes around it on purpose.
INativeCanvas& TCanvas::Native() {
    if (FNative == nullptr) throw EInvalidOperation("Canvas does not allow drawing outside a paint");
    return *FNative;
}

// Built afresh on each call from FFont, so a font change takes effect on the next text call with
// nothing to invalidate.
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

// Callers use coordinates relative to the current origin. With the origin at (10, 20), a fill of
// (0, 0, 5, 5) reaches the native canvas as (10, 20, 15, 25).
void TCanvas::FillRect(Integer Left, Integer Top, Integer Right, Integer Bottom) {
    Native().FillRect(Left + FOriginX, Top + FOriginY, Right + FOriginX, Bottom + FOriginY, ColorToNative(FBrushColor));
}
void TCanvas::FrameRect(Integer Left, Integer Top, Integer Right, Integer Bottom) {
    // Right and Bottom are exclusive, so an empty or inverted rectangle has no edge to draw.
    if (Right <= Left || Bottom <= Top) return;
    FillRect(Left, Top, Right, Top + 1);
    FillRect(Left, Bottom - 1, Right, Bottom);
    // The side strips leave out the rows the top and bottom strips have filled. For a 4 by 4 frame
    // at 0, the top is row 0, the bottom row 3, and the sides cover rows 1 and 2.
    FillRect(Left, Top + 1, Left + 1, Bottom - 1);
    FillRect(Right - 1, Top + 1, Right, Bottom - 1);
}
// The current origin is added at the time of the push, so changing it afterwards does not move the
// clip. Each push needs its own PopClip.
void TCanvas::PushClip(Integer Left, Integer Top, Integer Right, Integer Bottom) {
    Native().PushClip(Left + FOriginX, Top + FOriginY, Right + FOriginX, Bottom + FOriginY);
}
void TCanvas::PopClip() { Native().PopClip(); }
void TCanvas::TextOut(Integer X, Integer Y, std::string_view Text) {
    Native().DrawString(X + FOriginX, Y + FOriginY, Text, NativeFont());
}
// With no paint in progress the back end measures instead, so layout code can ask for text sizes
// at any time.
Integer TCanvas::TextWidth(std::string_view Text) {
    return FNative != nullptr ? FNative->TextWidth(Text, NativeFont()) : Backend().TextWidth(Text, NativeFont());
}
std::vector<Integer> TCanvas::TextOffsets(std::string_view Text) {
    std::vector<int> X = FNative != nullptr ? FNative->TextOffsets(Text, NativeFont()) : Backend().TextOffsets(Text, NativeFont());
    // Callers can count on one offset per byte plus the end, so index Text.size() is valid. Three
    // bytes answered with {0, 5, 10} become {0, 5, 10, 10}; a longer answer is cut to the same
    // length.
    X.resize(Text.size() + 1, X.empty() ? 0 : X.back());  // a back end that answers short
    return {X.begin(), X.end()};
}
Integer TCanvas::TextHeight(std::string_view Text) {
    return FNative != nullptr ? FNative->TextHeight(Text, NativeFont()) : Backend().TextHeight(Text, NativeFont());
}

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
    // The control owns both objects, so the handlers bound to this cannot outlive it. From here
    // on, editing the font or the limits in place reaches the control just as its own setters do.
    FFont->OnChange = TNotifyEvent::Bind<&TControl::FontChanged>(this);
    FConstraints->OnChange = TNotifyEvent::Bind<&TControl::ConstraintsChangedEvent>(this);
}

// Leaves the parent first, while the owned objects still exist, since SetParent notifies the root
// and repaints. Exceptions are swallowed because one escaping a destructor would end the program.
TControl::~TControl() {
    if (FParent != nullptr) {
        try {
            SetParent(nullptr);
        } catch (...) {
        }
    }
    Free(FMargins);
    Free(FConstraints);
    Free(FFont);
}

// Takes the outer size but stores the client size. The order is: let handlers and limits settle
// the size, store it, announce it, and only then lay out the children and the siblings.
void TControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
    Integer OldClientWidth = FClientWidth, OldClientHeight = FClientHeight;
    // A pure move skips both the veto and the limits.
    if (AWidth != Width() || AHeight != Height()) {
        bool CanResize = true;
        if (OnCanResize) OnCanResize(this, AWidth, AHeight, CanResize);
        // A refusal keeps the old size, but the new position still applies.
        if (!CanResize) {
            AWidth = Width();
            AHeight = Height();
        }
        Integer MinW = 0, MinH = 0, MaxW = 0, MaxH = 0;
        ConstrainedLimits(MinW, MinH, MaxW, MaxH);
        // The maximum is applied before the minimum, so the minimum wins if they conflict: with a
        // maximum of 50 and a minimum of 100, a request for 80 goes to 50 and ends at 100.
        if (MaxW > 0) AWidth = std::min(AWidth, MaxW);
        if (MaxH > 0) AHeight = std::min(AHeight, MaxH);
        AWidth = std::max(AWidth, MinW);
        AHeight = std::max(AHeight, MinH);
    }
    // A frame wider than the requested size gives an empty client area, never a negative one.
    Integer NewClientWidth = std::max(AWidth - FrameWidth(), 0);
    Integer NewClientHeight = std::max(AHeight - FrameHeight(), 0);
    // Stopping when nothing changed keeps layout passes, which call SetBounds on each aligned
    // child, from causing needless repaints and further layout.
    if (ALeft == FLeft && ATop == FTop && NewClientWidth == FClientWidth && NewClientHeight == FClientHeight) return;
    FLeft = ALeft;
    FTop = ATop;
    FClientWidth = NewClientWidth;
    FClientHeight = NewClientHeight;
    BoundsChanged();
    // During loading the children keep the positions they were given. Moving them by their anchors
    // now would shift them a second time; TWinControl::Loaded aligns them at the end.
    if (ComponentState().Contains(csLoading)) return;
    if (NewClientWidth != OldClientWidth || NewClientHeight != OldClientHeight)
        ClientSizeChanged(OldClientWidth, OldClientHeight);
    // When the parent is in the middle of its own pass, that pass made this call and is already
    // placing the siblings.
    if (FAlign != alNone && FParent != nullptr && !FParent->FAligning) FParent->AlignControls();
}

void TControl::ConstrainedLimits(Integer& MinW, Integer& MinH, Integer& MaxW, Integer& MaxH) {
    MinW = FConstraints->MinWidth();
    MinH = FConstraints->MinHeight();
    MaxW = FConstraints->MaxWidth();
    MaxH = FConstraints->MaxHeight();
    // The handler runs last, so it can replace the stored limits for this one resize without
    // altering FConstraints.
    if (OnConstrainedResize) OnConstrainedResize(this, MinW, MinH, MaxW, MaxH);
}

void TControl::SetCaption(const std::string& Value) {
    if (Value == FCaption) return;
    FCaption = Value;
    AppearanceChanged();
}

void TControl::SetColor(TColor Value) {
    // Cleared before the comparison: naming a colour, even the one already shown, stops the
    // control following its parent.
    FParentColor = false;
    if (Value == FColor) return;
    FColor = Value;
    AppearanceChanged();
    ParentPropertiesChanged();
}

// The value is copied into the control's own font, so the caller keeps ownership of what it
// passed.
void TControl::SetFont(TFont* Value) {
    if (Value != nullptr && Value != FFont) FFont->Assign(Value);
}

// Any edit of the font makes it the control's own, except while TakeParentFont is copying. Without
// that flag, inheriting a font would itself switch inheritance off.
void TControl::FontChanged(TObject*) {
    if (!FTakingParentFont) FParentFont = false;
    AppearanceChanged();
    ParentPropertiesChanged();
}

void TControl::TakeParentFont() {
    if (FParent == nullptr) return;
    FTakingParentFont = true;
    // Resets the flag even if copying throws; left set, later edits by the program would be taken
    // for inherited ones.
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } Reset{FTakingParentFont};
    FFont->SetPixelsPerInch(FParent->FFont->PixelsPerInch());
    FFont->Assign(FParent->FFont);
}

// Turning this off keeps the current font and merely stops following the parent.
void TControl::SetParentFont(bool Value) {
    FParentFont = Value;
    if (Value) TakeParentFont();
}

void TControl::SetParentColor(bool Value) {
    FParentColor = Value;
    if (Value && FParent != nullptr && FColor != FParent->FColor) {
        // Written to the field because SetColor would clear the FParentColor just set.
        FColor = FParent->FColor;
        AppearanceChanged();
        ParentPropertiesChanged();
    }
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
    // Having a parent guarantees that the root is a TWinControl, which makes the cast valid; a
    // control without one could be its own root and of another class. The false argument marks a
    // control that stays in the tree, whereas SetParent passes true.
    if (!Value && FParent != nullptr)
        if (auto* R = static_cast<TWinControl*>(Root())) R->ControlGone(this, false);
    AppearanceChanged();
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible) return;
    FVisible = Value;
    if (!Value && FParent != nullptr)
        if (auto* R = static_cast<TWinControl*>(Root())) R->ControlGone(this, false);
    // Runs after FVisible has its new value, so the parent's layout already counts or ignores this
    // control.
    VisibleChanging();
}

// --- TControl: the parent/child model ------------------------------------------------------------

void TControl::SetParent(TWinControl* Value) {
    if (Value == FParent) return;
    if (Value == this) throw EInvalidOperation("A control cannot be its own parent");
    // Climbs from the new parent to its root. A cycle would make Root(), Showing() and the other
    // climbs run forever.
    for (TControl* P = Value; P != nullptr; P = P->FParent)
        if (P == this) throw EInvalidOperation("A control cannot be put on a control it holds");
    if (FParent != nullptr) {
        TWinControl* Old = FParent;
        // Must come before FParent is cleared: afterwards Root() would return this control and the
        // old window would never hear that it left.
        TAccessibleControls::Drop(*this);
        if (auto* R = static_cast<TWinControl*>(Root())) R->ControlGone(this, true);
        Old->Invalidate();
        auto& List = Old->FControls;
        List.erase(std::remove(List.begin(), List.end(), this), List.end());
        FParent = nullptr;
    }
    if (Value == nullptr) return;
    if (auto* W = TryAs<TWinControl>(this)) {
        // Appended to the tab order: after every sibling there already.
        Integer Last = -1;
        for (TControl* C : Value->FControls)
            if (auto* S = TryAs<TWinControl>(C)) Last = std::max(Last, S->FTabOrder);
        // The first windowed control gets 0 (-1 + 1); later ones follow the highest order in use,
        // even if there are gaps.
        W->FTabOrder = Last + 1;
    }
    // The end of the list is the top: painted last and hit first.
    Value->FControls.push_back(this);
    FParent = Value;
    // FParent has to be set by now, since TakeParentFont returns at once without a parent.
    if (FParentFont) TakeParentFont();
    if (FParentColor) FColor = Value->FColor;
    ParentPropertiesChanged();
    Invalidate();
}

void TControl::SetParentComponent(TComponent* AParent) {
    // A parent component that cannot hold controls is ignored without an error.
    if (auto* W = TryAs<TWinControl>(AParent)) SetParent(W);
}

TControl* TControl::Root() noexcept {
    TControl* C = this;
    while (C->FParent != nullptr) C = C->FParent;
    return C;
}

// The root's own position is left out, so the result is relative to its client area. A button at
// (5, 6) on a panel at (10, 20) gives (15, 26).
void TControl::OriginInRoot(Integer& X, Integer& Y) const noexcept {
    X = Y = 0;
    for (const TControl* C = this; C->FParent != nullptr; C = C->FParent) {
        X += C->FLeft;
        Y += C->FTop;
    }
}

// The root's own FVisible is not consulted, so a control without a parent answers true; CanFocus
// tests for a parent separately.
bool TControl::Showing() const noexcept {
    for (const TControl* C = this; C->FParent != nullptr; C = C->FParent)
        if (!C->FVisible) return false;
    return true;
}

// Unlike Showing, this includes the root, so disabling a window disables everything on it.
bool TControl::IsEnabled() const noexcept {
    for (const TControl* C = this; C != nullptr; C = C->FParent)
        if (!C->FEnabled) return false;
    return true;
}

// Stacking is nothing but the order in the parent's list, so moving to the end is enough. The tab
// order is kept separately and does not change.
void TControl::BringToFront() {
    if (FParent == nullptr) return;
    auto& List = FParent->FControls;
    List.erase(std::remove(List.begin(), List.end(), this), List.end());
    List.push_back(this);
    Invalidate();
}

void TControl::SendToBack() {
    if (FParent == nullptr) return;
    auto& List = FParent->FControls;
    List.erase(std::remove(List.begin(), List.end(), this), List.end());
    List.insert(List.begin(), this);
    Invalidate();
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign) return;
    FAlign = Value;
    // Runs for alNone as well: the siblings have to take up the space this control gives back.
    if (FParent != nullptr && !ComponentState().Contains(csLoading)) FParent->AlignControls();
}

void TControl::Invalidate() {
    // Repaints the whole window, not just this control's area. A parentless control that is no
    // TWinControl has no window, and the call does nothing.
    if (auto* R = TryAs<TWinControl>(Root())) R->InvalidateWindow();
}

void TControl::VisibleChanging() {
    // A hidden control is skipped by AlignControls, so hiding an aligned one hands its strip to
    // the siblings, and showing it takes the strip back.
    if (FParent != nullptr && FAlign != alNone) FParent->AlignControls();
    if (FParent != nullptr) FParent->Invalidate();
}
void TControl::BoundsChanged() { Invalidate(); }
void TControl::AppearanceChanged() { Invalidate(); }

void TControl::Paint(TCanvas&) {}

void TControl::ChangeScale(Integer M, Integer D) {
    // D is the divisor, so 0 is turned away along with the scale of one.
    if (M == D || D == 0) return;
    // Edges scaled, not sizes: controls that touched still touch.
    Integer L = MulDiv(FLeft, M, D), T = MulDiv(FTop, M, D);
    Integer R = MulDiv(FLeft + Width(), M, D), B = MulDiv(FTop + Height(), M, D);
    // The fields are set directly, so scaling does not run the resize events or shift children by
    // their anchors; each child scales its own bounds.
    FLeft = L;
    FTop = T;
    // Only the outer edges are scaled; the frame is subtracted at the size FrameWidth and
    // FrameHeight report.
    FClientWidth = std::max(R - L - FrameWidth(), 0);
    FClientHeight = std::max(B - T - FrameHeight(), 0);
    auto Scale = [&](Integer V) { return MulDiv(V, M, D); };
    // A limit of 0 scales to 0, so "no limit" keeps its meaning.
    FConstraints->SetMinWidth(Scale(FConstraints->MinWidth()));
    FConstraints->SetMinHeight(Scale(FConstraints->MinHeight()));
    FConstraints->SetMaxWidth(Scale(FConstraints->MaxWidth()));
    FConstraints->SetMaxHeight(Scale(FConstraints->MaxHeight()));
    // A control that follows its parent is skipped, because the parent's font reaches it already
    // scaled; scaling here too would enlarge it twice.
    if (!FParentFont) {
        // Scaled without giving up ParentFont's meaning: the font stays the control's own.
        FFont->SetHeight(MulDiv(FFont->Height(), M, D));
        FFont->SetPixelsPerInch(MulDiv(FFont->PixelsPerInch(), M, D));
    }
}

// --- TControl: input ----------------------------------------------------------------------------

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    // Only a single left press arms a click, so the second press of a double click does not
    // produce another Click.
    FMousePressed = Button == mbLeft && !Shift.Contains(ssDouble);
    DoMouseDown(Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    DoMouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || !FMousePressed) return;
    // Disarmed before Click runs, so a handler that leads back into MouseUp cannot click twice.
    FMousePressed = false;
    // Releasing outside the control cancels the click. With a width of 80, X = 79 still clicks and
    // 80 does not.
    if (X >= 0 && Y >= 0 && X < Width() && Y < Height()) Click();
}

void TControl::MouseMove(TShiftState Shift, Integer X, Integer Y) { DoMouseMove(Shift, X, Y); }

void TControl::DoubleClick(TShiftState, Integer, Integer) {
    FMousePressed = false;
    DblClick();
}

void TControl::MouseEnter() {
    if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::MouseLeave() {
    if (OnMouseLeave) OnMouseLeave(this);
}

bool TControl::DialogKey(std::uint16_t, bool) { return false; }

std::uint16_t TControl::AcceleratorKey() const noexcept {
    // The first "&" that is not doubled decides: "Save && &exit" gives the code of "E". Testing I
    // + 1 ignores a trailing "&" and, with an unsigned size, also copes with an empty caption.
    for (std::size_t I = 0; I + 1 < FCaption.size(); ++I) {
        if (FCaption[I] != '&') continue;
        char C = FCaption[I + 1];
        if (C == '&') {  // "&&" is a plain "&"
            ++I;
            continue;
        }
        if (C >= 'a' && C <= 'z') return static_cast<std::uint16_t>(C - 'a' + 'A');
        if ((C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')) return static_cast<std::uint16_t>(C);
        return 0;  // a character without a key of its own
    }
    return 0;
}

std::string TControl::AccessibleName() const {
    // "&OK" is "OK"; "&&" is one "&".
    std::string Name;
    for (std::size_t I = 0; I < FCaption.size(); ++I) {
        // Steps over the marker and then adds whatever follows it, including a second "&". A lone
        // "&" at the very end is dropped.
        if (FCaption[I] == '&' && I + 1 < FCaption.size()) ++I;
        else if (FCaption[I] == '&') continue;
        Name += FCaption[I];
    }
    return Name;
}

TControlStates TControl::AccessibleStates() const noexcept {
    TControlStates S;
    S.Enabled = IsEnabled();
    // Visible is the control's own flag, while Showing also depends on its parents, so a visible
    // control on a hidden panel reports true and false.
    S.Visible = FVisible;
    S.Showing = Showing();
    return S;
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
    // The up and down events are a fallback for when the general one leaves Handled false. A Delta
    // of 0 reaches neither.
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

// Children's FParent is cleared because a stale pointer would make their own destructor detach
// them from a parent that no longer exists.
TWinControl::~TWinControl() {
    TAccessibleControls::Drop(*this);
    // The controls on this one outlive it when another component owns them: they are let go.
    for (TControl* C : FControls) C->FParent = nullptr;
    FControls.clear();
    Free(FPadding);
}

TControl* TWinControl::ControlAt(Integer X, Integer Y) const noexcept {
    // Searches from the top of the stack down, so where controls overlap the one painted last
    // wins. Disabled controls are found as well.
    for (auto It = FControls.rbegin(); It != FControls.rend(); ++It) {
        TControl* C = *It;
        if (!C->FVisible) continue;
        if (X < C->FLeft || Y < C->FTop || X >= C->FLeft + C->Width() || Y >= C->FTop + C->Height()) continue;
        // The point is translated into the child's coordinates before going deeper. If nothing
        // inside is hit, the child itself is the answer.
        if (auto* W = TryAs<TWinControl>(C))
            if (TControl* Inner = W->ControlAt(X - C->FLeft, Y - C->FTop)) return Inner;
        return C;
    }
    return nullptr;
}

void TWinControl::AlignControls() {
    // Placing children calls SetBounds and may run handlers that ask for alignment again; those
    // requests end here.
    if (FAligning) return;
    FAligning = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } Reset{FAligning};
    // L, T, R and B enclose the space still free, and each placed control cuts its strip from it.
    // The max calls keep it from turning inside out when the padding exceeds the client area.
    Integer L = FPadding->Left(), T = FPadding->Top();
    Integer R = std::max(L, FClientWidth - FPadding->Right()), B = std::max(T, FClientHeight - FPadding->Bottom());
    // The order settles the corners: top and bottom take the full width, left and right what
    // remains between them. In 200 by 100 without padding, a top of height 20 and a left of width
    // 50 leave the client control (50, 20) with size 150 by 80.
    for (TAlign Side : {alTop, alBottom, alLeft, alRight, alClient}) {
        // Works on a copy because handlers run by SetBounds may change the child list, which would
        // invalidate the iterators.
        for (TControl* C : std::vector<TControl*>(FControls)) {
            if (C->FAlign != Side || !C->FVisible) continue;
            Integer W = C->Width(), H = C->Height();
            switch (Side) {
                // The height is read again after SetBounds, since limits or a veto may have given
                // the control another one than requested.
                case alTop: C->SetBounds(L, T, R - L, H); T = std::min(T + C->Height(), B); break;
                case alBottom: C->SetBounds(L, B - H, R - L, H); B = std::max(B - C->Height(), T); break;
                case alLeft: C->SetBounds(L, T, W, B - T); L = std::min(L + C->Width(), R); break;
                case alRight: C->SetBounds(R - W, T, W, B - T); R = std::max(R - C->Width(), L); break;
                default: C->SetBounds(L, T, R - L, B - T); break;
            }
        }
    }
}

void TWinControl::ClientSizeChanged(Integer OldWidth, Integer OldHeight) {
    Integer DW = FClientWidth - OldWidth, DH = FClientHeight - OldHeight;
    for (TControl* C : std::vector<TControl*>(FControls)) {
        // Aligned children take their place from AlignControls at the end; anchors apply to the
        // others only.
        if (C->FAlign != alNone) continue;
        Integer L = C->FLeft, T = C->FTop, W = C->Width(), H = C->Height();
        bool Left = C->FAnchors.Contains(akLeft), Right = C->FAnchors.Contains(akRight);
        bool Top = C->FAnchors.Contains(akTop), Bottom = C->FAnchors.Contains(akBottom);
        // Opposite anchors stretch, a far anchor alone moves. When the width grows by 40, a child
        // anchored left and right gets 40 wider, and one anchored only right moves 40 to the
        // right.
        if (Left && Right) W += DW;
        else if (Right) L += DW;
        else if (!Left) L += DW / 2;  // neither: keeps its place relative to the middle
        if (Top && Bottom) H += DH;
        else if (Bottom) T += DH;
        else if (!Top) T += DH / 2;
        C->SetBounds(L, T, std::max(W, 0), std::max(H, 0));
    }
    AlignControls();
}

void TWinControl::Loaded() {
    TControl::Loaded();
    // SetBounds and SetAlign hold back alignment while loading; this single pass makes up for it.
    AlignControls();
}

void TWinControl::ParentPropertiesChanged() {
    for (TControl* C : FControls) {
        // The child's FontChanged carries the new font on to its own children.
        if (C->FParentFont) C->TakeParentFont();
        // The colour goes down only where it differs, so a branch already in step is not
        // repainted. Writing the field keeps FParentColor set.
        if (C->FParentColor && C->FColor != FColor) {
            C->FColor = FColor;
            C->AppearanceChanged();
            C->ParentPropertiesChanged();
        }
    }
}

void TWinControl::ChangeScale(Integer M, Integer D) {
    TControl::ChangeScale(M, D);
    for (TControl* C : FControls) C->ChangeScale(M, D);
    // Taken last, when the parent has scaled its own font; the change then passes to the children
    // that follow this one.
    if (FParentFont) TakeParentFont();
}

void TWinControl::Paint(TCanvas&) {}

void TWinControl::PaintControls(TCanvas& Canvas, Integer OriginX, Integer OriginY) {
    for (TControl* C : std::vector<TControl*>(FControls)) {
        // Skipping a control also skips everything on it, since its children are painted only from
        // within this loop.
        if (!C->FVisible || C->FNativelyHosted) continue;
        Integer L = OriginX + C->FLeft, T = OriginY + C->FTop;
        // L and T already include the parent's origin, and PushClip adds the canvas origin to
        // them; without the reset it would count twice.
        Canvas.SetOrigin(0, 0);
        Canvas.PushClip(L, T, L + C->Width(), T + C->Height());
        // Pops the clip even if Paint throws, so a failing control does not leave the rest of the
        // window clipped.
        struct TPop {
            TCanvas& Canvas;
            ~TPop() { Canvas.PopClip(); }
        } Pop{Canvas};
        // Each control paints with (0, 0) as its own corner and starts with its own font and
        // colour, whatever the previous one left on the canvas.
        Canvas.SetOrigin(L, T);
        Canvas.Font()->Assign(C->FFont);
        Canvas.SetBrushColor(C->FColor);
        C->Paint(Canvas);
        if (auto* W = TryAs<TWinControl>(C)) W->PaintControls(Canvas, L, T);
    }
    // Only the origin is restored for the caller; the font and brush stay as the last painted
    // child left them.
    Canvas.SetOrigin(OriginX, OriginY);
}

void TWinControl::SetTabOrder(Integer Value) {
    if (ComponentState().Contains(csLoading) || FParent == nullptr) {
        FTabOrder = Value;  // a description gives every sibling its place
        return;
    }
    // Renumbered 0..n-1 with this one at Value (clamped).
    std::vector<TWinControl*> Siblings;
    for (TControl* C : FParent->FControls)
        if (auto* W = TryAs<TWinControl>(C); W != nullptr && W != this) Siblings.push_back(W);
    // The stable sort keeps siblings with equal orders in child-list order, so the result does not
    // vary between calls.
    std::stable_sort(Siblings.begin(), Siblings.end(),
                     [](const TWinControl* A, const TWinControl* B) { return A->FTabOrder < B->FTabOrder; });
    // With A, B and C at 0, 1 and 2, giving C the value 0 yields C, A, B; a value of 99 puts it
    // last.
    auto At = static_cast<std::size_t>(std::clamp<Integer>(Value, 0, static_cast<Integer>(Siblings.size())));
    Siblings.insert(Siblings.begin() + static_cast<std::ptrdiff_t>(At), this);
    for (std::size_t I = 0; I < Siblings.size(); ++I) Siblings[I]->FTabOrder = static_cast<Integer>(I);
}

// A root has no parent and therefore answers false. FTabStop plays no part: a control left out of
// tabbing can still be focused by code.
bool TWinControl::CanFocus() const noexcept { return FParent != nullptr && Showing() && IsEnabled(); }

bool TWinControl::Focused() const noexcept {
    const TControl* R = this;
    while (R->FParent != nullptr) R = R->FParent;
    // The cast holds because the root is either this control or the parent of another, and only a
    // TWinControl can be a parent.
    return static_cast<const TWinControl*>(R)->FocusedControl() == this;
}

void TWinControl::SetFocus() {
    // Callers that are not sure should ask CanFocus first, as this throws instead of ignoring the
    // request.
    if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible control");
    static_cast<TWinControl*>(Root())->FocusControl(this);
}

std::vector<TWinControl*> TWinControl::TabList() const {
    std::vector<TWinControl*> Children;
    for (TControl* C : FControls)
        if (auto* W = TryAs<TWinControl>(C)) Children.push_back(W);
    std::stable_sort(Children.begin(), Children.end(),
                     [](const TWinControl* A, const TWinControl* B) { return A->FTabOrder < B->FTabOrder; });
    std::vector<TWinControl*> List;
    for (TWinControl* W : Children) {
        // Hidden or disabled containers drop out together with all they hold.
        if (!W->FVisible || !W->FEnabled) continue;
        // A container comes before its contents, and one without a tab stop is left out while its
        // children still count.
        if (W->FTabStop) List.push_back(W);
        std::vector<TWinControl*> Inner = W->TabList();
        List.insert(List.end(), Inner.begin(), Inner.end());
    }
    return List;
}

bool TWinControl::WantsKey(std::uint16_t Key, TShiftState) const noexcept {
    return Key != 9 && Key != 13 && Key != 27;  // Tab, Enter, Escape
}
// Key is passed by reference here and in KeyUp and KeyPress, so a change made on the way down is
// seen by the caller.
void TWinControl::KeyDown(std::uint16_t& Key, TShiftState Shift) { DoKeyDown(Key, Shift); }
void TWinControl::KeyUp(std::uint16_t& Key, TShiftState Shift) { DoKeyUp(Key, Shift); }
void TWinControl::KeyPress(std::string& Key) { DoKeyPress(Key); }
void TWinControl::FocusEntered() {
    // Repaints before telling the program, here and in FocusLeft, so the request stands even if
    // the handler throws.
    Invalidate();
    if (OnEnter) OnEnter(this);
}
void TWinControl::FocusLeft() {
    Invalidate();
    if (OnExit) OnExit(this);
}

TControlStates TWinControl::AccessibleStates() const noexcept {
    TControlStates S = TControl::AccessibleStates();
    S.Focusable = FTabStop;
    // The parent test comes first, so a root never reports itself as focused.
    S.Focused = FParent != nullptr && Focused();
    return S;
}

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
    // Reads take the field directly, but writes go through the setters, so a value set by property
    // is clamped and announced like any other.
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(MaxHeight, Published, KEEL_READ_FIELD(FMaxHeight), KEEL_WRITE_METHOD(SetMaxHeight), rtti::Default(0)),
        KEEL_PROPERTY(MaxWidth, Published, KEEL_READ_FIELD(FMaxWidth), KEEL_WRITE_METHOD(SetMaxWidth), rtti::Default(0)),
        KEEL_PROPERTY(MinHeight, Published, KEEL_READ_FIELD(FMinHeight), KEEL_WRITE_METHOD(SetMinHeight), rtti::Default(0)),
        KEEL_PROPERTY(MinWidth, Published, KEEL_READ_FIELD(FMinWidth), KEEL_WRITE_METHOD(SetMinWidth), rtti::Default(0)),
    };
};
KEEL_DESCRIBE(TSizeConstraints, "Keel.Controls");

// Lists no properties because the defaults differ: TMargins and TPadding publish the same four
// sides with 3 and 0.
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
    // Range stands before Position, the order SetPosition needs if values are applied as listed,
    // because it clamps to the current range.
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
