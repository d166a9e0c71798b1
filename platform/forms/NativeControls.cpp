#include <keel/forms/NativeControls.h>

#include <algorithm>

#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>

namespace keel {

namespace {

// What a counterpart shows; compared with the control's state so that only changes go out.
struct TShown {
    std::string Text;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = true, Enabled = true, Default = false, Checked = false, ReadOnly = false, WordWrap = false;
    TNativeFont Font;
    TNativeAlignment Alignment = TNativeAlignment::Left;
    std::string PasswordChar;
    int MaxLength = 0;
};

bool SameFont(const TNativeFont& A, const TNativeFont& B) noexcept {
    return A.Name == B.Name && A.PixelHeight == B.PixelHeight && A.Bold == B.Bold && A.Italic == B.Italic &&
           A.Underline == B.Underline && A.StrikeOut == B.StrikeOut && A.Color == B.Color;
}

std::optional<TNativeControlKind> KindOf(const TControl* C) noexcept {
    // Exact classes only: a class derived from one of these may paint itself differently.
    TClass Class = C->ClassType();
    if (Class == ClassOf<TLabel>()) return TNativeControlKind::Label;
    if (Class == ClassOf<TButton>()) return TNativeControlKind::Button;
    if (Class == ClassOf<TCheckBox>()) return TNativeControlKind::CheckBox;
    if (Class == ClassOf<TEdit>()) return TNativeControlKind::Edit;
    return std::nullopt;
}

TNativeFont FontAt(const TFont* Font, Integer PixelsPerInch) {
    TFont At;
    At.SetPixelsPerInch(PixelsPerInch);
    At.Assign(Font);
    TNativeFont F;
    F.Name = At.Name();
    F.PixelHeight = At.PixelHeight();
    F.Bold = At.Style().Contains(fsBold);
    F.Italic = At.Style().Contains(fsItalic);
    F.Underline = At.Style().Contains(fsUnderline);
    F.StrikeOut = At.Style().Contains(fsStrikeOut);
    F.Color = ColorToNative(At.Color());
    return F;
}

TShown StateOf(const TControl* C, TNativeControlKind Kind, Integer PixelsPerInch) {
    TShown S;
    Integer X = 0, Y = 0;
    C->OriginInRoot(X, Y);
    S.Left = X;
    S.Top = Y;
    S.Width = C->Width();
    S.Height = C->Height();
    S.Visible = C->Showing();
    S.Enabled = C->IsEnabled();
    S.Font = FontAt(C->Font(), PixelsPerInch);
    S.Text = C->Caption();
    switch (Kind) {
        case TNativeControlKind::Label: {
            auto* L = static_cast<const TLabel*>(C);
            S.Alignment = L->Alignment() == taCenter         ? TNativeAlignment::Center
                          : L->Alignment() == taRightJustify ? TNativeAlignment::Right
                                                             : TNativeAlignment::Left;
            S.WordWrap = L->WordWrap();
            break;
        }
        case TNativeControlKind::Button: S.Default = static_cast<const TButton*>(C)->Default(); break;
        case TNativeControlKind::CheckBox: S.Checked = static_cast<const TCheckBox*>(C)->Checked(); break;
        case TNativeControlKind::Edit: {
            auto* E = static_cast<const TEdit*>(C);
            S.Text = E->Text();
            S.ReadOnly = E->ReadOnly();
            S.PasswordChar = E->PasswordChar();
            S.MaxLength = E->MaxLength();
            break;
        }
    }
    return S;
}

// Every control on Parent (and on those), parents before their controls, in tab order among
// siblings; a label goes right before the control it is the label of, so that its
// accelerator reaches that control the way the system moves to the next one.
void Collect(const TWinControl* Parent, std::vector<const TControl*>& Out) {
    std::vector<const TControl*> Siblings;
    for (Integer I = 0; I < Parent->ControlCount(); ++I) Siblings.push_back(Parent->Controls(I));
    std::stable_sort(Siblings.begin(), Siblings.end(), [](const TControl* A, const TControl* B) {
        auto* WA = TryAs<TWinControl>(const_cast<TControl*>(A));
        auto* WB = TryAs<TWinControl>(const_cast<TControl*>(B));
        if (WA == nullptr || WB == nullptr) return WA != nullptr && WB == nullptr;  // labels last
        return WA->TabOrder() < WB->TabOrder();
    });
    std::vector<const TControl*> Labelled;
    for (const TControl* C : Siblings)
        if (auto* L = TryAs<TLabel>(const_cast<TControl*>(C)); L != nullptr && L->FocusControl() != nullptr)
            Labelled.push_back(C);
    for (const TControl* C : Siblings) {
        if (std::find(Labelled.begin(), Labelled.end(), C) != Labelled.end()) continue;
        for (const TControl* L : Labelled)
            if (static_cast<const TLabel*>(L)->FocusControl() == C) Out.push_back(L);
        Out.push_back(C);
        if (auto* W = TryAs<TWinControl>(const_cast<TControl*>(C))) Collect(W, Out);
    }
    // Labels of controls elsewhere (or gone) still count.
    for (const TControl* L : Labelled)
        if (std::find(Out.begin(), Out.end(), L) == Out.end()) Out.push_back(L);
}

// Whether C is Outer or on it.
bool Within(const TControl* C, const TControl* Outer) noexcept {
    if (Outer == nullptr) return false;
    for (; C != nullptr; C = C->Parent())
        if (C == Outer) return true;
    return false;
}

}  // namespace

// What a failure in a handler is reported as happening in.
class TNativeControls::TEventScope : public TApplication::TEventScope {
public:
    using TApplication::TEventScope::TEventScope;
};

class TNativeControls::TPeer final : public INativeControlEvents {
public:
    TPeer(TNativeControls& Owner, TControl* Control, TNativeControlKind Kind)
        : FOwner(Owner), FControl(Control), FKind(Kind) {}

    TNativeControls& FOwner;
    TControl* FControl;
    TNativeControlKind FKind;
    std::unique_ptr<INativeControl> FNative;
    TShown FShown;

    void NativeClicked() noexcept override {
        Guard("Click", [&] {
            switch (FKind) {
                case TNativeControlKind::Button: static_cast<TButton*>(FControl)->Click(); break;
                case TNativeControlKind::Label: {
                    // The handler may free the label (and this peer with it).
                    TNativeControls& Owner = FOwner;
                    TControl* Control = FControl;
                    Control->MouseDown(mbLeft, TShiftState{ssLeft}, 0, 0);
                    if (Owner.FPeers.contains(Control)) Control->MouseUp(mbLeft, TShiftState{}, 0, 0);
                    break;
                }
                default: break;  // a check box reports its change instead
            }
        });
    }
    void NativeTextChanged(std::string_view Text) noexcept override {
        if (FKind != TNativeControlKind::Edit) return;
        Guard("Change", [&] {
            FShown.Text = std::string(Text);
            static_cast<TEdit*>(FControl)->SetText(FShown.Text);
        });
    }
    void NativeCheckedChanged(bool Checked) noexcept override {
        if (FKind != TNativeControlKind::CheckBox) return;
        Guard("Click", [&] {
            FShown.Checked = Checked;
            static_cast<TCheckBox*>(FControl)->SetChecked(Checked);
        });
    }
    void NativeDoubleClicked() noexcept override {
        Guard("DoubleClick", [&] { FControl->DoubleClick(TShiftState{ssLeft, ssDouble}, 0, 0); });
    }
    void NativeFocusChanged(bool Focused) noexcept override {
        // Losing it is followed by another control gaining it, or by the window losing it,
        // which the form keeps its focused control through.
        if (!Focused) return;
        auto* W = TryAs<TWinControl>(FControl);
        if (W == nullptr || FOwner.FForm.ActiveControl() == W) return;
        Guard("FocusChange", [&] { FOwner.FForm.FocusControl(W); });
    }

private:
    template <class F>
    void Guard(std::string_view Event, F&& Handler) noexcept {
        TCustomForm& Form = FOwner.FForm;
        try {
            TNativeControls::TEventScope Scope(&Form, Event);
            try {
                Handler();
            } catch (...) {
                Application->HandleException(&Form);
            }
        } catch (...) {
            // Reporting itself failed (out of memory); nothing sensible is left to do.
        }
    }
};

TNativeControls::TNativeControls(TCustomForm& Form) : FForm(Form) {}
TNativeControls::~TNativeControls() = default;

void TNativeControls::Drop(const TControl* Control) noexcept {
    // The control and everything on it.
    for (auto It = FPeers.begin(); It != FPeers.end();) {
        if (!Within(It->first, Control)) {
            ++It;
            continue;
        }
        // On Control, so still there: drawn again if it goes to a window without controls.
        const_cast<TControl*>(It->first)->SetNativelyHosted(false);
        It = FPeers.erase(It);
    }
    std::erase_if(FOrder, [&](const TControl* C) { return !FPeers.contains(C); });
    // It is still on its parent until the parent has repainted without it.
    FLeaving = Control;
}

void TNativeControls::Sync() noexcept {
    INativeWindow* Window = FForm.NativeWindow();
    if (FUnsupported || Window == nullptr) return;
    bool Made = false;
    try {
        std::vector<const TControl*> All;
        Collect(&FForm, All);
        // Counterparts of controls no longer on the form go.
        for (auto It = FPeers.begin(); It != FPeers.end();)
            It = std::find(All.begin(), All.end(), It->first) == All.end() ? FPeers.erase(It) : std::next(It);
        std::vector<const TControl*> Order;
        for (const TControl* C : All) {
            std::optional<TNativeControlKind> Kind = KindOf(C);
            if (!Kind || Within(C, FLeaving)) continue;
            auto* Control = const_cast<TControl*>(C);
            TShown Now = StateOf(C, *Kind, FForm.PixelsPerInch());
            auto Found = FPeers.find(C);
            if (Found == FPeers.end()) {
                auto Peer = std::make_unique<TPeer>(*this, Control, *Kind);
                TNativeControlDesc Desc;
                Desc.Kind = *Kind;
                Desc.Text = Now.Text;
                Desc.Left = Now.Left, Desc.Top = Now.Top, Desc.Width = Now.Width, Desc.Height = Now.Height;
                Desc.Visible = Now.Visible, Desc.Enabled = Now.Enabled;
                Desc.Font = Now.Font;
                Desc.Default = Now.Default, Desc.Checked = Now.Checked;
                Desc.Alignment = Now.Alignment, Desc.WordWrap = Now.WordWrap;
                Desc.ReadOnly = Now.ReadOnly, Desc.PasswordChar = Now.PasswordChar, Desc.MaxLength = Now.MaxLength;
                Peer->FNative = Window->CreateControl(Desc, *Peer);
                if (!Peer->FNative) {
                    FUnsupported = FPeers.empty();  // the window system has none at all
                    if (FUnsupported) return;
                    continue;
                }
                Peer->FShown = std::move(Now);
                Control->SetNativelyHosted(true);
                FPeers.emplace(C, std::move(Peer));
                Order.push_back(C);
                continue;
            }
            Order.push_back(C);
            TPeer& P = *Found->second;
            TShown& Was = P.FShown;
            INativeControl& N = *P.FNative;
            if (Now.Left != Was.Left || Now.Top != Was.Top || Now.Width != Was.Width || Now.Height != Was.Height)
                N.SetBounds(Now.Left, Now.Top, Now.Width, Now.Height);
            if (!SameFont(Now.Font, Was.Font)) N.SetFont(Now.Font);
            if (Now.Text != Was.Text) N.SetText(Now.Text);
            if (Now.Enabled != Was.Enabled) N.SetEnabled(Now.Enabled);
            if (Now.Default != Was.Default) N.SetDefault(Now.Default);
            if (Now.Checked != Was.Checked) N.SetChecked(Now.Checked);
            if (Now.ReadOnly != Was.ReadOnly) N.SetReadOnly(Now.ReadOnly);
            if (Now.PasswordChar != Was.PasswordChar) N.SetPasswordChar(Now.PasswordChar);
            if (Now.MaxLength != Was.MaxLength) N.SetMaxLength(Now.MaxLength);
            if (Now.Alignment != Was.Alignment || Now.WordWrap != Was.WordWrap) N.SetAlignment(Now.Alignment, Now.WordWrap);
            if (Now.Visible != Was.Visible) N.SetVisible(Now.Visible);
            Was = std::move(Now);
        }
        Made = Order.size() > FOrder.size();
        if (Order != FOrder) {
            INativeControl* Previous = nullptr;
            for (const TControl* C : Order) {
                INativeControl* N = FPeers.at(C)->FNative.get();
                N->PlaceAfter(Previous);
                Previous = N;
            }
            FOrder = std::move(Order);
        }
    } catch (...) {
        // A window system that fails to make or change a control leaves it as it was; the
        // next change tries again.
    }
    FLeaving = nullptr;
    if (Made) FocusMoved();
}

void TNativeControls::FocusMoved() noexcept {
    TWinControl* Active = FForm.ActiveControl();
    auto Found = Active != nullptr ? FPeers.find(Active) : FPeers.end();
    if (Found == FPeers.end() || !Active->CanFocus()) return;
    try {
        if (!Found->second->FNative->Focused()) Found->second->FNative->SetFocus();
    } catch (...) {
    }
}

}  // namespace keel
