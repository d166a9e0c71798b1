/*
 * Keeps a tree of TAccessible objects in step with a form and its controls. Sync makes one pass:
 * it updates the form's own object, walks the controls recursively, making, placing and updating
 * theirs, and then settles focus and label links, which need the whole tree. Requests from
 * assistive technology come back through handlers set when a control's object is made, and their
 * failures go to the application's exception handling. Each control holds the pointer to its
 * object until Drop deletes it.
 */
#include <keel/forms/Accessibility.h>

#include <utility>
#include <vector>

#include <keel/accessible/Accessible.h>
#include <keel/forms/Forms.h>

namespace keel {

namespace {

// Pane, and any value without a case of its own, comes out as Panel.
TAccessibleRole RoleFor(TControlRole Role) {
    switch (Role) {
        case TControlRole::Frame: return TAccessibleRole::Frame;
        case TControlRole::Label: return TAccessibleRole::Label;
        case TControlRole::PushButton: return TAccessibleRole::PushButton;
        case TControlRole::CheckBox: return TAccessibleRole::CheckBox;
        case TControlRole::Text: return TAccessibleRole::Entry;
        case TControlRole::PasswordText: return TAccessibleRole::PasswordEntry;
        case TControlRole::Pane: break;
    }
    return TAccessibleRole::Panel;
}

// What a control's handler does when assistive technology acts is the user's action: a
// failure in it is reported as one there would be.
template <class F>
auto Guarded(TControl& C, F&& Work) noexcept {
    try {
        return Work();
    } catch (...) {
        // Has to be called inside the catch block: HandleException takes the failure from the
        // exception being handled, not from its argument.
        Application->HandleException(&C);
    }
    // After a failure the caller gets an empty result: false from the focus handler, nothing from
    // the action.
    return decltype(Work())();
}

}  // namespace

// One pass over a form: objects made for new controls and put in their parents' order, every
// object's states brought up to date, and the focus moved last (the object that loses it is
// heard before the one that takes it).
class TAccessibleSync {
public:
    explicit TAccessibleSync(bool Active) : FActive(Active) {}

    // Runs once, when a control's object is made, so whether there is an action or an editor is
    // settled then and not looked at again by later passes. The handlers refer to the control
    // directly, so the object must be dropped before the control is gone.
    static void SetUp(TControl& C, TAccessible& A) {
        if (const char* Name = C.AccessibleAction())
            A.SetActions({{Name, "", "", [&C] { Guarded(C, [&C] { C.DoAccessibleAction(); }); }}});
        if (C.AccessibleEditable())
            A.SetEditor([&C](std::int32_t Start, std::int32_t End, std::string_view Text) {
                return Guarded(C, [&] { return C.AccessibleEdit(Start, End, std::string(Text)); });
            });
        if (auto* W = TryAs<TWinControl>(&C))
            A.SetFocuser([W] {
                return Guarded(*W, [W] {
                    // A control that cannot take the focus now answers false, and SetFocus is not
                    // tried.
                    if (!W->CanFocus()) return false;
                    W->SetFocus();
                    return true;
                });
            });
    }

    // Made: true for an object made in this pass (its first text is no change anyone heard of).
    void Update(TControl& C, TAccessible& A, bool IsForm, bool Made = false) {
        A.SetRole(RoleFor(C.AccessibleRole()));
        TControlStates S = C.AccessibleStates();
        A.SetName(IsForm ? C.Caption() : C.AccessibleName());
        A.SetState(TAccessibleState::Shown, C.Visible());
        A.SetState(TAccessibleState::Enabled, C.Enabled());
        A.SetState(TAccessibleState::Focusable, IsForm || S.Focusable);
        A.SetState(TAccessibleState::Checkable, S.Checkable);
        A.SetState(TAccessibleState::Checked, S.Checked);
        A.SetState(TAccessibleState::Editable, S.Editable);
        A.SetState(TAccessibleState::SingleLine, S.SingleLine);
        A.SetState(TAccessibleState::Default, S.Default);
        if (IsForm) {
            // Extents are relative to the form's client area: the form starts at 0, 0 and a
            // control at its origin in the root. The place on the screen is given separately,
            // through ClientOrigin.
            A.SetExtents({0, 0, C.ClientWidth(), C.ClientHeight()});
        } else {
            Integer X = 0, Y = 0;
            C.OriginInRoot(X, Y);
            A.SetExtents({X, Y, C.Width(), C.Height()});
        }
        std::string Text;
        Integer Caret = 0, SelStart = 0, SelEnd = 0;
        if (C.AccessibleText(Text, Caret, SelStart, SelEnd)) {
            A.SetText(Text, !Made);
            A.SetCaret(Caret, SelStart, SelEnd);
        }
        // Only noted here, since the states have to change in a set order once all are known. The
        // form is entered as unfocused, and Finish decides about it.
        FFocus.emplace_back(&A, FActive && (IsForm ? false : S.Focused));
    }

    void Children(TWinControl& Parent, TAccessible& ParentObject) {
        std::size_t Index = 0;
        for (int I = 0; I < Parent.ControlCount(); ++I) {
            TControl& C = *Parent.Controls(I);
            // Read before the object is made, as Update needs to know afterwards whether it is
            // new.
            bool Made = !C.FAccessible;
            if (Made) {
                C.FAccessible = new TAccessible(ParentObject, Index, RoleFor(C.AccessibleRole()), C.AccessibleName());
                SetUp(C, *C.FAccessible);
            } else if (C.FAccessible->Index() != Index) {
                C.FAccessible->MoveTo(Index);
            }
            Update(C, *C.FAccessible, false, Made);
            // Comes after the control's own object exists, because the objects of its children are
            // made under it.
            if (TWinControl* W = TryAs<TWinControl>(&C)) Children(*W, *C.FAccessible);
            // The target may come later in the walk and have no object yet, so the link waits for
            // Finish; clearing one needs no target and is done at once.
            if (TWinControl* Target = C.LabelFor())
                FLabels.emplace_back(C.FAccessible, Target);
            else
                C.FAccessible->SetLabelFor(nullptr);
            ++Index;
        }
    }

    // The focus: the form's own while no control holds it.
    void Finish() {
        bool ControlFocused = false;
        for (const auto& [A, Focused] : FFocus) ControlFocused = ControlFocused || Focused;
        // Relies on the form having been updated before any control, which makes it the first
        // entry.
        FFocus.front().second = FActive && !ControlFocused;
        // Two rounds are needed: if the focus moves to a control earlier in the list, a single
        // round would announce it before the loser.
        for (const auto& [A, Focused] : FFocus)
            if (!Focused) A->SetState(TAccessibleState::Focused, false);
        for (const auto& [A, Focused] : FFocus)
            if (Focused) A->SetState(TAccessibleState::Focused, true);
        for (const auto& [Label, Target] : FLabels) Label->SetLabelFor(Target->FAccessible);
    }

private:
    bool FActive;
    std::vector<std::pair<TAccessible*, bool>> FFocus;  // the form first
    std::vector<std::pair<TAccessible*, TWinControl*>> FLabels;
};

void TAccessibleControls::Sync(TCustomForm& Form) noexcept {
    static bool Syncing = false;
    // The flag is shared by all forms: a call that arrives while a pass is running, for whichever
    // form, returns at once.
    if (Syncing || !Form.NativeWindow()) return;
    Syncing = true;
    try {
        if (!Form.FAccessible) Form.FAccessible = new TAccessible(TAccessibleRole::Frame, Form.Caption());
        TAccessible& A = *Form.FAccessible;
        TAccessibleSync Pass(Form.Active());
        // Must precede Children, both for the order of the focus list and because the form's
        // object is the parent of the top controls.
        Pass.Update(Form, A, true);
        A.SetState(TAccessibleState::Active, Form.Active());
        A.SetState(TAccessibleState::Iconified, Form.WindowState() == wsMinimized);
        A.SetState(TAccessibleState::Resizable,
                   Form.BorderStyle() == bsSizeable || Form.BorderStyle() == bsSizeToolWin);
        Pass.Children(Form, A);
        Pass.Finish();
    } catch (...) {
        // Out of memory: assistive technology reads what was there.
    }
    // Reached after a failure too; left set, the flag would stop every later pass.
    Syncing = false;
}

void TAccessibleControls::Drop(TControl& Control) noexcept {
    if (!Control.FAccessible) return;
    // The children's objects go before the one they were made under. A control without an object
    // ends the descent, as a pass makes a parent's object before those of its children.
    if (auto* W = TryAs<TWinControl>(&Control))
        for (int I = 0; I < W->ControlCount(); ++I) Drop(*W->Controls(I));
    // The field is cleared before the object is deleted, so it does not point at a dying object,
    // and a second Drop does nothing.
    delete std::exchange(Control.FAccessible, nullptr);
}

void TAccessibleControls::ClientOrigin(TCustomForm& Form, int Left, int Top) noexcept {
    if (Form.FAccessible) Form.FAccessible->SetScreenOrigin(Left, Top);
}

const TAccessible* TAccessibleControls::Of(const TControl& Control) noexcept { return Control.FAccessible; }

}  // namespace keel
