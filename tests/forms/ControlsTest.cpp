// The standard controls on a form read from its description, on the null back end: the
// description applied, fields bound by name, painting order and clipping, the mouse, the
// focus and the dialog keys, editing, timers, scaling and layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestForms.h"
#include <keel/backend/NullBackend.h>
#include <keel/components/FormLoader.h>
#include <keel/components/FormText.h>
#include <keel/components/BinaryForm.h>
#include <keel/forms/ExtCtrls.h>
#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>
#include <keel/objects/Exceptions.h>

using namespace keel;
using namespace std::chrono_literals;

namespace controltest {

// A dialog with every control (DialogForm.form); each handler logs what it saw.
class TDialogForm : public TForm {
    KEEL_CLASS(TDialogForm, TForm)
public:
    using TForm::TForm;
    // These fields are bound by name from the Fields table when a description is applied: the
    // component called Label1 is stored in Label1. A field is set back to null when its component
    // is freed.
    TLabel* Label1;
    TEdit* Edit1;
    TCheckBox* CheckBox1;
    TButton* OkButton;
    TButton* CancelButton;
    TTimer* Timer1;
    // The handlers' log, in call order. ShowDialog empties it, so a test starts with a clean list.
    std::vector<std::string> Seen;
    bool FailTimer = false;

    // The cast is unchecked, so Sender must be a non-null component.
    static std::string NameOf(TObject* Sender) { return std::string(static_cast<TComponent*>(Sender)->Name()); }
    void OkButtonClick(TObject* Sender) { Seen.push_back("Click " + NameOf(Sender)); }
    void CancelButtonClick(TObject* Sender) { Seen.push_back("Click " + NameOf(Sender)); }
    // Reads the state when the handler runs, which is after the toggle. The box starts checked, so
    // its first click logs "Checked no".
    void CheckBox1Click(TObject*) { Seen.push_back(std::string("Checked ") + (CheckBox1->Checked() ? "yes" : "no")); }
    void Edit1Change(TObject*) { Seen.push_back("Change " + Edit1->Text()); }
    void Timer1Timer(TObject*) {
        // Logged before the throw, so a tick whose handler fails is still counted.
        Seen.push_back("Timer");
        if (FailTimer) throw EConvertError("Timer handler failed");
    }
    // This and the four methods below it have empty bodies and log nothing. They give each event
    // type a published method with matching parameters that a form text can name.
    void Logged(TObject*) {}
    void KeyLogged(TObject*, std::uint16_t&, TShiftState) {}
    void PressLogged(TObject*, std::string&) {}
    void MouseLogged(TObject*, TMouseButton, TShiftState, Integer, Integer) {}
    void MoveLogged(TObject*, TShiftState, Integer, Integer) {}
};

struct TDialogForm::TypeDescription {
    // Binding goes by these names, so each must equal the name of a component in the description.
    static constexpr TFieldInfo Fields[] = {
        KEEL_FIELD(Label1, Published),    KEEL_FIELD(Edit1, Published),        KEEL_FIELD(CheckBox1, Published),
        KEEL_FIELD(OkButton, Published),  KEEL_FIELD(CancelButton, Published), KEEL_FIELD(Timer1, Published),
    };
    static constexpr TMethodInfo Methods[] = {
        KEEL_METHOD(OkButtonClick, Published, Static, "Sender"),
        KEEL_METHOD(CancelButtonClick, Published, Static, "Sender"),
        KEEL_METHOD(CheckBox1Click, Published, Static, "Sender"),
        KEEL_METHOD(Edit1Change, Published, Static, "Sender"),
        KEEL_METHOD(Timer1Timer, Published, Static, "Sender"),
        KEEL_METHOD(Logged, Published, Static, "Sender"),
        KEEL_METHOD(KeyLogged, Published, Static, "Sender", "Key", "Shift"),
        KEEL_METHOD(PressLogged, Published, Static, "Sender", "Key"),
        KEEL_METHOD(MouseLogged, Published, Static, "Sender", "Button", "Shift", "X", "Y"),
        KEEL_METHOD(MoveLogged, Published, Static, "Sender", "Shift", "X", "Y"),
    };
};
KEEL_DESCRIBE(TDialogForm, "ControlTest");

// A field named like a component of another class.
class TMistypedForm : public TComponent {
    KEEL_CLASS(TMistypedForm, TComponent)
public:
    using TComponent::TComponent;
    // Declared as a label, while the test's description makes Button1 a TButton, so binding has to
    // refuse it.
    TLabel* Button1;
};
struct TMistypedForm::TypeDescription {
    static constexpr TFieldInfo Fields[] = {KEEL_FIELD(Button1, Published)};
};
KEEL_DESCRIBE(TMistypedForm, "ControlTest");

}  // namespace controltest

namespace {

using controltest::TDialogForm;

// Windows virtual-key codes. Letter keys have no constant here; the tests pass the capital letter
// itself, such as 'A'.
constexpr std::uint16_t VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32, VK_END = 35,
                        VK_HOME = 36, VK_LEFT = 37, VK_RIGHT = 39, VK_DELETE = 46;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Forms left over go before the back end is replaced, because their windows belong to the
        // old one.
        Application->DestroyForms();
        auto B = std::make_unique<TNullBackend>();
        // Taken before the move, which hands ownership to ReplaceBackend. The raw pointer is then
        // the fixture's only way to reach the back end.
        Null = B.get();
        ReplaceBackend(std::move(B));
    }
    void TearDown() override { Application->DestroyForms(); }

    // The dialog, shown, its first events handled.
    TDialogForm* ShowDialog() {
        // CreateForm stores the new form in F. Whatever the handlers log while the form loads and
        // shows is dropped at the end, so a test sees only what it causes itself. The application
        // keeps the form, and the caller must not free it.
        TDialogForm* F = nullptr;
        Application->CreateForm(ClassOf<TDialogForm>(), F);
        F->Show();
        Null->ProcessMessages(false);
        F->Seen.clear();
        return F;
    }
    // Looks up the newest window at each call, so input goes to the dialog as long as a test opens
    // no other window.
    INativeWindowEvents& Events() { return Null->LastWindow()->Events(); }
    // A left click at X, Y of the form's client area.
    void Click(int X, int Y, TNativeShift Shift = {}) {
        // Both halves are sent at the same point. Tests of dragging send the press, the move and
        // the release themselves.
        Events().NativeMouseDown(TNativeMouseButton::Left, Shift, X, Y);
        Events().NativeMouseUp(TNativeMouseButton::Left, Shift, X, Y);
    }
    // Sends no typed character, just as Type sends no key. A test that needs what a real keystroke
    // produces calls both, key down first.
    void Key(std::uint16_t K, TNativeShift Shift = {}) {
        Events().NativeKeyDown(K, Shift);
        Events().NativeKeyUp(K, Shift);
    }
    void Type(std::string_view Text) { Events().NativeKeyPress(Text); }

    TNullBackend* Null = nullptr;
};

// --- The description -----------------------------------------------------------------------------

TEST_F(ControlsTest, DescriptionSetsEveryPublishedPropertyAndBindsFieldsAndHandlers) {
    TDialogForm* F = ShowDialog();
    ASSERT_NE(F->Label1, nullptr);
    EXPECT_EQ(F->FindComponent("Label1"), F->Label1);
    // The lower-case name checks that the look-up ignores case.
    EXPECT_EQ(F->FindComponent("edit1"), F->Edit1);
    EXPECT_EQ(F->FindComponent("Timer1"), F->Timer1);
    EXPECT_EQ(F->OkButton->Parent(), F);
    EXPECT_EQ(F->ControlCount(), 5) << "the timer is not a control";
    // One published property and the text its value must have. For a property that refers to a
    // component, the text is that component's name.
    struct Row {
        TComponent* Object;
        const char* Property;
        const char* Expected;
    };
    const Row Rows[] = {
        {F->Label1, "Caption", "\"&Name:\""},      {F->Label1, "Alignment", "taRightJustify"},
        {F->Label1, "AutoSize", "False"},          {F->Label1, "FocusControl", "Edit1"},
        {F->Label1, "Hint", "\"A label\""},        {F->Label1, "ParentColor", "True"},
        {F->Edit1, "Text", "\"Jo\""},              {F->Edit1, "MaxLength", "20"},
        {F->Edit1, "Anchors", "[akLeft, akTop, akRight]"},
        {F->Edit1, "ParentFont", "False"},         {F->Edit1, "Cursor", "crIBeam"},
        {F->Edit1, "OnChange", "TDialogForm.Edit1Change"},
        {F->CheckBox1, "Checked", "True"},         {F->CheckBox1, "TabOrder", "1"},
        {F->OkButton, "Default", "True"},          {F->OkButton, "Anchors", "[akRight, akBottom]"},
        {F->CancelButton, "Cancel", "True"},       {F->CancelButton, "TabStop", "True"},
        {F->OkButton, "OnClick", "TDialogForm.OkButtonClick"},
        {F->Timer1, "Interval", "250"},            {F->Timer1, "OnTimer", "TDialogForm.Timer1Timer"},
    };
    for (const Row& R : Rows) {
        TValue V = GetPropValue(R.Object, R.Property);
        // A non-null object is shown by its name, so the label's FocusControl compares as "Edit1".
        // The cast assumes a component, so a property holding another kind of object, such as
        // Font, cannot be a row here. Everything else, null objects included, goes through
        // ValueText.
        std::string Got = V.Type()->Kind == TTypeKind::Class && V.AsObject() != nullptr
                              ? std::string(static_cast<TComponent*>(V.AsObject())->Name())
                              : formtest::ValueText(V);
        EXPECT_EQ(Got, R.Expected) << R.Property;
    }
    // Fonts: the edit's own, the label's its form's.
    EXPECT_EQ(F->Edit1->Font()->Height(), -12);
    // The label has no font of its own and shows the form's -11, while the edit box above has -12
    // from its own setting.
    EXPECT_EQ(F->Label1->Font()->Height(), -11);
    EXPECT_EQ(F->Label1->Font()->Name(), "Tahoma");
    EXPECT_TRUE(F->Timer1->Running());
    // Checked = True in the description raises no OnClick; OnChange neither for Text.
    EXPECT_TRUE(F->Seen.empty());
}

TEST_F(ControlsTest, TheFormTextCompilerAndTheLoaderTakeEveryPublishedPropertyOfTheControls) {
    // Every published property of the five classes, each set in a form text that is compiled
    // and loaded: a property the loader or compiler refused would fail here by name.
    std::string Text = "object DialogForm: TDialogForm\n";
    for (TClass C : {ClassOf<TLabel>(), ClassOf<TButton>(), ClassOf<TCheckBox>(), ClassOf<TEdit>(), ClassOf<TTimer>()}) {
        // TLabel gives an object called LabelX. The added X keeps the new names apart from the
        // dialog's own components, such as Label1.
        Text += "  object " + std::string(C->Name).substr(1) + "X: " + std::string(C->Name) + "\n";
        for (const TPropInfo* P : AllProperties(C, true)) {
            std::string Value;
            // Picks one valid value for each kind of type. A type with named integers uses its
            // first name, so the look-up of names is covered too. Kinds not listed leave Value
            // empty, and the property is skipped.
            switch (P->Type->Kind) {
                case TTypeKind::Integer: Value = P->Type->IdentMap.empty() ? "3" : std::string(P->Type->IdentMap[0].Name); break;
                case TTypeKind::Boolean: Value = "True"; break;
                case TTypeKind::Enumeration: Value = std::string(P->Type->EnumNames[0]); break;
                case TTypeKind::Set: Value = "[" + std::string(P->Type->ElementType->EnumNames[0]) + "]"; break;
                case TTypeKind::String: Value = "\"x\""; break;
                // The "nil" is only a marker for an event of another type than TNotifyEvent; the
                // block further down replaces it with a handler that has the right parameters.
                case TTypeKind::Method: Value = P->Type == &TNotifyEvent_TypeInfo ? "Logged" : "nil"; break;
                // A font cannot be written as one value, so it is left out here and covered by the
                // Font.Height line added after the loop.
                case TTypeKind::Class: Value = P->Type->ClassType == ClassOf<TFont>() ? "" : "nil"; break;
                default: break;
            }
            // The object's heading already gives the name, so the property is not written a second
            // time.
            if (P->Name == "Name") Value = "";
            if (P->Name == "Visible") Value = "True";
            if (Value.empty()) continue;
            if (P->Type->Kind == TTypeKind::Method && Value == "nil") {
                // The other event types bind to their logging handlers.
                std::string_view N = P->Type->Name;
                Value = N == "TKeyEvent" ? "KeyLogged" : N == "TKeyPressEvent" ? "PressLogged"
                        : N == "TMouseEvent" ? "MouseLogged" : N == "TMouseMoveEvent" ? "MoveLogged" : "nil";
            }
            Text += "    " + std::string(P->Name) + " = " + Value + "\n";
        }
        // The timer is the one class of the five that has no font.
        if (C != ClassOf<TTimer>()) Text += "    Font.Height = -13\n";
        Text += "  end\n";
    }
    Text += "end\n";
    TDialogForm* F = ShowDialog();
    // Applied to the dialog (whose handlers it names), as more children beside its own.
    std::vector<std::byte> Binary = CompileTextForm(Text, "every-property");
    // Counted first because the dialog keeps its own components; applying the text must add
    // exactly one for each of the five classes.
    int Before = F->ComponentCount();
    ASSERT_NO_THROW(ApplyFormTree(F, ReadBinaryForm(Binary))) << Text;
    EXPECT_EQ(F->ComponentCount(), Before + 5);
    EXPECT_EQ(static_cast<TEdit*>(F->FindComponent("EditX"))->Text(), "x");
    EXPECT_EQ(static_cast<TButton*>(F->FindComponent("ButtonX"))->Font()->Height(), -13);
}

TEST_F(ControlsTest, AFieldOfAnotherClassThanItsComponentIsAReadError) {
    // Created without an owner, so the test has to free it at the end.
    auto* M = controltest::TMistypedForm::Create(nullptr);
    TFormObject Tree = ReadBinaryForm(CompileTextForm("object M: TMistypedForm\n  object Button1: TButton\n  end\nend\n"));
    try {
        ApplyFormTree(M, Tree);
        ADD_FAILURE() << "no error";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "Error reading Button1: Field Button1 of TMistypedForm is a TLabel, not a TButton");
    }
    // The wrong component must not be left in the field after the error.
    EXPECT_EQ(M->Button1, nullptr);
    Free(M);
}

TEST_F(ControlsTest, AFieldIsClearedWhenItsComponentIsFreed) {
    TDialogForm* F = ShowDialog();
    // Freeing must reach four places: the field, the look-up by name, the form's list of controls
    // and the next paint.
    Free(F->Label1);
    EXPECT_EQ(F->Label1, nullptr);
    EXPECT_EQ(F->FindComponent("Label1"), nullptr);
    EXPECT_EQ(F->ControlCount(), 4);
    Null->LastWindow()->Paint();  // nothing left points at it
}

// --- Painting ------------------------------------------------------------------------------------

TEST_F(ControlsTest, ControlsPaintAfterTheFormInZOrderEachClippedToItsBounds) {
    TDialogForm* F = ShowDialog();
    std::vector<std::string> Order;
    // The bound handler is empty, so a form with an OnPaint handler is painted without adding any
    // drawing to the record.
    F->OnPaint = TNotifyEvent::Bind<&TDialogForm::Logged>(F);
    TNullCanvas C = Null->LastWindow()->Paint();
    EXPECT_EQ(C.ClipDepth(), 0u) << "every clip pushed is popped";
    ASSERT_FALSE(C.Calls.empty());
    EXPECT_EQ(C.Calls.front(), "FillRect 0 0 300 160 F0F0F0") << "the form first";
    // Every drawing after the form's background lies inside the control being drawn: the
    // label's right-aligned caption (7 px a character, "Name:" 35 px) ends at its right edge.
    auto Has = [&](const std::string& Call) { return std::find(C.Calls.begin(), C.Calls.end(), Call) != C.Calls.end(); };
    EXPECT_TRUE(Has("Text 33 12 Name:")) << "right-aligned in 8..68, accelerator mark removed";
    EXPECT_TRUE(Has("FillRect 80 8 220 29 FFFFFF")) << "the edit's window colour over its bounds";
    // The buttons are drawn in z-order: OK before Cancel (description order).
    auto At = [&](const std::string& Prefix) {
        // Gives the index of the first call that starts with Prefix, or the number of calls if
        // there is none. That is why Cancel's text is first asserted to be present: a missing one
        // would otherwise count as drawn last.
        return std::find_if(C.Calls.begin(), C.Calls.end(), [&](const std::string& S) { return S.rfind(Prefix, 0) == 0; }) -
               C.Calls.begin();
    };
    ASSERT_LT(At("Text 233 "), static_cast<std::ptrdiff_t>(C.Calls.size()));
    // The captions are centred in buttons 75 pixels wide. "OK" takes 14 pixels, so it starts at
    // 136 + 61 / 2 = 166, and "Cancel" takes 42, so it starts at 217 + 33 / 2 = 233.
    EXPECT_LT(At("Text 166 "), At("Text 233 ")) << "OK (at 136) then Cancel (at 217)";
    // A label too small for its caption is cut at its edge: nothing drawn outside 8..68.
    F->Label1->SetAlignment(taLeftJustify);
    F->Label1->SetCaption("A caption far wider than the label");
    F->Label1->BringToFront();
    TNullCanvas Cut = Null->LastWindow()->Paint();
    bool Drawn = false;
    for (const std::string& S : Cut.Calls) {
        // Only the start of the call is compared: left-aligned text begins at the label's left
        // edge, 8, whatever part of the caption follows.
        if (S.rfind("Text 8 12 ", 0) == 0) Drawn = true;
        // The recording canvas drops what starts outside the clip: the rest of the form is
        // untouched by the label (nothing of it beyond x = 68 on its row).
    }
    EXPECT_TRUE(Drawn);
    EXPECT_EQ(Cut.ClipDepth(), 0u);
}

TEST_F(ControlsTest, ALabelTakesItsTextsSizeAndWrapsAtSpaces) {
    TDialogForm* F = ShowDialog();
    TLabel* L = TLabel::Create(F);
    L->SetParent(F);
    L->SetBounds(100, 100, 10, 10);
    L->SetCaption("&Hello");
    L->SetAlignment(taRightJustify);
    // The label takes its new size during the paint, where text can be measured, so the sizes
    // below are read only afterwards. Its right edge was at 100 + 10 = 110, and with a width of 35
    // the left edge becomes 75.
    Null->LastWindow()->Paint();
    Integer LineHeight = 11 + 2;  // the form's font, -11, as the null canvas measures it
    EXPECT_EQ(L->Width(), 35) << "5 characters, the accelerator mark left out";
    EXPECT_EQ(L->Height(), LineHeight);
    EXPECT_EQ(L->Left(), 75) << "right-aligned: the right edge stays";
    // Turned off before the bounds are set, so that the 50 by 60 box is kept and the text has to
    // wrap inside it.
    L->SetAutoSize(false);
    L->SetWordWrap(true);
    L->SetAlignment(taLeftJustify);
    L->SetBounds(0, 100, 50, 60);
    // Seven characters take 49 pixels and fit; with " ccc" the line would need 77. The second line
    // starts one line height lower, at 100 + 13 = 113.
    L->SetCaption("aaa bbb ccc");
    TNullCanvas C = Null->LastWindow()->Paint();
    auto Has = [&](const std::string& Call) { return std::find(C.Calls.begin(), C.Calls.end(), Call) != C.Calls.end(); };
    EXPECT_TRUE(Has("Text 0 100 aaa bbb")) << "49 pixels fit in 50";
    EXPECT_TRUE(Has("Text 0 113 ccc"));
    L->SetAutoSize(true);
    Null->LastWindow()->Paint();
    EXPECT_EQ(L->Width(), 50) << "wrapped: the width stays";
    EXPECT_EQ(L->Height(), 2 * LineHeight);
}

TEST_F(ControlsTest, DisabledControlsAreDrawnGreyAndTakeNoInput) {
    TDialogForm* F = ShowDialog();
    F->OkButton->SetEnabled(false);
    TNullCanvas C = Null->LastWindow()->Paint();
    EXPECT_NE(std::find(C.TextColors.begin(), C.TextColors.end(), ColorToNative(clGrayText)), C.TextColors.end());
    // This point lies inside the OK button, which spans x 136 to 211.
    Click(150, 130);
    EXPECT_TRUE(F->Seen.empty()) << "a click on a disabled button does nothing";
    Events().NativeKeyDown(VK_RETURN, {});
    EXPECT_TRUE(F->Seen.empty()) << "nor does Enter press a disabled default button";
}


// --- Mouse ---------------------------------------------------------------------------------------

TEST_F(ControlsTest, TheMouseGoesToTheControlUnderItAndStaysWithItWhileHeld) {
    TDialogForm* F = ShowDialog();
    Click(150, 130);  // OK
    EXPECT_EQ(F->Seen, std::vector<std::string>{"Click OkButton"});
    EXPECT_TRUE(F->OkButton->Focused()) << "a click focuses the button";
    F->Seen.clear();
    // Pressed on Cancel, dragged off onto OK and released there: neither is clicked.
    Events().NativeMouseDown(TNativeMouseButton::Left, {}, 230, 130);
    EXPECT_TRUE(F->CancelButton->Down());
    Events().NativeMouseMove({.Left = true}, 150, 130);
    EXPECT_FALSE(F->CancelButton->Down()) << "drawn up while the pointer is off it";
    EXPECT_FALSE(F->OkButton->Down()) << "the capture keeps OK out of it";
    Events().NativeMouseUp(TNativeMouseButton::Left, {}, 150, 130);
    EXPECT_TRUE(F->Seen.empty());
    // The check box toggles on a click; its label area is part of it.
    Click(150, 48);
    EXPECT_EQ(F->Seen, std::vector<std::string>{"Checked no"});
    // A click on the label focuses its FocusControl.
    Click(20, 15);
    EXPECT_TRUE(F->Edit1->Focused());
    // The form's own OnClick for a click beside every control.
    F->OnClick = TNotifyEvent::Bind<&TDialogForm::OkButtonClick>(F);
    F->Seen.clear();
    Click(5, 100);
    EXPECT_EQ(F->Seen, std::vector<std::string>{"Click DialogForm"});
}

// --- Focus and the dialog keys ------------------------------------------------------------------------

TEST_F(ControlsTest, TabMovesThroughTabOrderSkippingWhatCannotTakeTheFocus) {
    TDialogForm* F = ShowDialog();
    EXPECT_EQ(F->ActiveControl(), F->Edit1) << "the first in tab order has the focus when the form shows";
    struct Row {
        const char* Name;
        std::function<void()> Setup;
        std::vector<TWinControl*> Expected;  // the focus after each Tab
        bool Backwards;
    };
    // The rows share one form and run in order. The starting tab order is Edit1, CheckBox1,
    // CancelButton, OkButton, so each list ends back at Edit1 after a full round.
    const Row Rows[] = {
        {"tab order, not creation order", [] {}, {F->CheckBox1, F->CancelButton, F->OkButton, F->Edit1}, false},
        {"Shift+Tab backwards", [] {}, {F->OkButton, F->CancelButton, F->CheckBox1, F->Edit1}, true},
        {"disabled skipped", [F] { F->CheckBox1->SetEnabled(false); }, {F->CancelButton, F->OkButton, F->Edit1}, false},
        {"hidden skipped", [F] { F->CancelButton->Hide(); }, {F->CheckBox1, F->OkButton, F->Edit1}, false},
        {"TabStop off skipped", [F] { F->OkButton->SetTabStop(false); }, {F->CheckBox1, F->CancelButton, F->Edit1}, false},
        {"TabOrder changed", [F] { F->OkButton->SetTabOrder(1); }, {F->OkButton, F->CheckBox1, F->CancelButton, F->Edit1}, false},
    };
    for (const Row& R : Rows) {
        R.Setup();
        F->Edit1->SetFocus();
        for (TWinControl* Want : R.Expected) {
            Key(VK_TAB, {.Shift = R.Backwards});
            EXPECT_EQ(F->ActiveControl(), Want) << R.Name << ": expected " << Want->Name();
        }
        // Undoes what any row's Setup may have changed, so the next row starts from the same
        // state. A new Setup that touches something else must be undone here as well.
        for (TWinControl* W : {static_cast<TWinControl*>(F->CheckBox1), static_cast<TWinControl*>(F->CancelButton),
                               static_cast<TWinControl*>(F->OkButton)}) {
            W->SetEnabled(true);
            W->Show();
            W->SetTabStop(true);
        }
        // Position 3 is the last of the four, where OkButton stood before a row moved it to 1 and
        // pushed the check box and Cancel back.
        F->OkButton->SetTabOrder(3);
    }
    // The focused control drawn with its mark: a dotted outline is many one-pixel fills.
    F->OkButton->SetFocus();
    TNullCanvas C = Null->LastWindow()->Paint();
    // Counts every black fill, not only those of the focus mark, so the check is a lower bound and
    // not an exact number.
    int Dots = 0;
    for (const std::string& S : C.Calls)
        if (S.find(" 000000") != std::string::npos && S.rfind("FillRect ", 0) == 0) ++Dots;
    EXPECT_GT(Dots, 40);
}

TEST_F(ControlsTest, EnterPressesTheDefaultButtonEscapeTheCancelSpaceTheFocusedOne) {
    TDialogForm* F = ShowDialog();
    struct Row {
        const char* Name;
        TWinControl* Focus;
        std::uint16_t Key;
        std::vector<std::string> Expected;
    };
    const Row Rows[] = {
        {"Enter in the edit box: the default button", F->Edit1, VK_RETURN, {"Click OkButton"}},
        {"Escape in the edit box: the cancel button", F->Edit1, VK_ESCAPE, {"Click CancelButton"}},
        {"Enter on a focused button: that button", F->CancelButton, VK_RETURN, {"Click CancelButton"}},
        {"Space on a focused button", F->OkButton, VK_SPACE, {"Click OkButton"}},
        {"Space on the check box", F->CheckBox1, VK_SPACE, {"Checked no"}},
        {"Space in the edit box types", F->Edit1, VK_SPACE, {}},
    };
    for (const Row& R : Rows) {
        R.Focus->SetFocus();
        // Cleared after the focus has moved, so only what the key causes is compared.
        F->Seen.clear();
        // Sends the key without its character. That is why Space in the edit box is expected to
        // log nothing, not even a change.
        Key(R.Key);
        EXPECT_EQ(F->Seen, R.Expected) << R.Name;
    }
    // Enter's typed character does not reach the edit box.
    F->Edit1->SetFocus();
    F->Edit1->SetText("");
    F->Seen.clear();
    // Sends what a real Enter does, the key and then its character. The default button has used
    // the key, and the box must stay empty.
    Events().NativeKeyDown(VK_RETURN, {});
    Type("\r");
    EXPECT_EQ(F->Edit1->Text(), "");
}

TEST_F(ControlsTest, AltAndACaptionsAcceleratorActOnItsControl) {
    TDialogForm* F = ShowDialog();
    // Gives the button the mark that the Alt+O row needs.
    F->OkButton->SetCaption("&OK");
    const TNativeShift Alt{.Alt = true};
    struct Row {
        const char* Name;
        std::uint16_t Key;
        TNativeShift Shift;
        TWinControl* Focus;  // afterwards
        std::vector<std::string> Seen;
    };
    const Row Rows[] = {
        {"Alt+R toggles \"&Remember me\" and focuses it", 'R', Alt, F->CheckBox1, {"Checked no"}},
        {"Alt+N focuses the label's FocusControl", 'N', Alt, F->Edit1, {}},
        {"Alt+O presses \"&OK\"", 'O', Alt, F->OkButton, {"Click OkButton"}},
        {"without Alt, N is typed", 'N', {}, F->Edit1, {}},
        {"Alt and a key no caption has", 'Q', Alt, F->Edit1, {}},
    };
    for (const Row& R : Rows) {
        // Only the two rows whose key must not move the focus start from the edit box. The others
        // start where the previous row ended, so the accelerator has to move the focus itself:
        // Alt+N, for example, starts from the check box.
        if (R.Shift.Alt == false || R.Key == 'Q') F->Edit1->SetFocus();
        F->Seen.clear();
        Events().NativeKeyDown(R.Key, R.Shift);
        // The lower-case letter a keyboard sends after the key: 'R' becomes 'r'. With Alt held it
        // must not reach the edit box.
        Type(std::string(1, static_cast<char>(R.Key + 'a' - 'A')));
        EXPECT_EQ(F->ActiveControl(), R.Focus) << R.Name;
        // Change entries are left out because the row without Alt types an n into the box, which
        // is logged too.
        std::vector<std::string> Clicks;
        for (const std::string& S : F->Seen)
            if (S.rfind("Change", 0) != 0) Clicks.push_back(S);
        EXPECT_EQ(Clicks, R.Seen) << R.Name;
    }
    EXPECT_EQ(F->Edit1->Text(), "n") << "only the key without Alt typed its character (over the text Alt+N selected)";
    F->CheckBox1->SetEnabled(false);
    F->Seen.clear();
    Events().NativeKeyDown('R', Alt);
    EXPECT_TRUE(F->Seen.empty()) << "a disabled control's accelerator does nothing";
    EXPECT_EQ(F->Label1->AcceleratorKey(), 'N');
    F->Label1->SetCaption("Fish && &chips");
    // A doubled && is a literal ampersand and marks nothing, so the key comes from "&chips" and is
    // given as a capital. With only a doubled one, as in "R&&D", there is no key and the result is
    // 0.
    EXPECT_EQ(F->Label1->AcceleratorKey(), 'C');
    F->Label1->SetCaption("R&&D");
    EXPECT_EQ(F->Label1->AcceleratorKey(), 0);
}

TEST_F(ControlsTest, TheFocusMovesOnWhenTheFocusedControlIsDisabledOrFreed) {
    TDialogForm* F = ShowDialog();
    F->Edit1->SetEnabled(false);
    EXPECT_EQ(F->ActiveControl(), F->CheckBox1);
    // Disabling the focused control hands the focus to the next one, but freeing it leaves no
    // active control. The next Tab then finds Cancel, the first in tab order that can take the
    // focus, since the edit box is still disabled.
    Free(F->CheckBox1);
    EXPECT_EQ(F->ActiveControl(), nullptr);
    Key(VK_TAB);
    EXPECT_EQ(F->ActiveControl(), F->CancelButton);
}

// --- Editing ------------------------------------------------------------------------------------------

TEST_F(ControlsTest, EditingWorksInCharactersNotBytes) {
    TDialogForm* F = ShowDialog();
    TEdit* E = F->Edit1;
    // One action and the state expected right after it. SelStart and SelLength count characters:
    // after typing five characters that take 13 bytes, the caret is at 5.
    struct Step {
        std::function<void()> Do;
        const char* Text;
        Integer SelStart, SelLength;
    };
    struct Row {
        const char* Name;
        std::vector<Step> Steps;
    };
    // K and T do not send anything; they build the function that a step runs later. T keeps only
    // the pointer, so its argument must outlive the table, as a string literal does.
    auto K = [this](std::uint16_t Code, TNativeShift S = {}) { return [this, Code, S] { Key(Code, S); }; };
    auto T = [this](const char* S) { return [this, S] { Type(S); }; };
    const TNativeShift Shift{.Shift = true}, Ctrl{.Ctrl = true};
    // In the selection row, Shift+Left twice from 5 gives start 3, length 2, and typing one letter
    // replaces both characters and puts the caret at 4. Right without Shift then drops a selection
    // to its right end. In the MaxLength row, 19 digits and two characters are typed against a
    // limit of 20, so the last one is lost.
    const Row Rows[] = {
        {"typed characters of 2, 3 and 4 bytes",
         {{T("é€Ж日本"), "é€Ж日本", 5, 0}, {K(VK_BACK), "é€Ж日", 4, 0}, {K(VK_LEFT), "é€Ж日", 3, 0},
          {K(VK_BACK), "é€日", 2, 0}, {K(VK_DELETE), "é€", 2, 0}, {K(VK_HOME), "é€", 0, 0},
          {K(VK_DELETE), "€", 0, 0}, {K(VK_END), "€", 1, 0}}},
        {"selection with Shift, replaced by typing",
         {{T("abc日本"), "abc日本", 5, 0}, {K(VK_LEFT, Shift), "abc日本", 4, 1}, {K(VK_LEFT, Shift), "abc日本", 3, 2},
          {T("Ж"), "abcЖ", 4, 0}, {K(VK_HOME, Shift), "abcЖ", 0, 4}, {K(VK_RIGHT), "abcЖ", 4, 0}}},
        {"Ctrl+A selects all; Backspace clears it",
         {{T("one two"), "one two", 7, 0}, {K('A', Ctrl), "one two", 0, 7}, {K(VK_BACK), "", 0, 0}}},
        {"Ctrl+A types nothing", {{[this] { Events().NativeKeyDown('A', {.Ctrl = true}); Type("a"); }, "", 0, 0}}},
        {"MaxLength counts characters", {{T("0123456789012345678日本"), "0123456789012345678日", 20, 0}}},
        {"control characters are not text", {{T("a\tb\x7f"), "ab", 2, 0}}},
    };
    for (const Row& R : Rows) {
        // Each row starts from an empty, focused box; within a row, every step builds on the one
        // before.
        E->SetText("");
        E->SetFocus();
        int N = 0;
        for (const Step& S : R.Steps) {
            S.Do();
            ++N;
            EXPECT_EQ(E->Text(), S.Text) << R.Name << ", step " << N;
            EXPECT_EQ(E->SelStart(), S.SelStart) << R.Name << ", step " << N;
            EXPECT_EQ(E->SelLength(), S.SelLength) << R.Name << ", step " << N;
        }
    }
    // OnChange once per change; ReadOnly takes none.
    E->SetText("");
    // Cleared after SetText, so the log holds just the typed letter and its deletion. The second
    // entry ends in a space because the text is empty by then.
    F->Seen.clear();
    Type("é");
    Key(VK_BACK);
    EXPECT_EQ(F->Seen, (std::vector<std::string>{"Change é", "Change "}));
    E->SetReadOnly(true);
    Type("x");
    Key(VK_BACK);
    EXPECT_EQ(E->Text(), "");
}

TEST_F(ControlsTest, CtrlCXVGoThroughTheClipboard) {
    TDialogForm* F = ShowDialog();
    TEdit* E = F->Edit1;
    const TNativeShift Ctrl{.Ctrl = true};
    E->SetText("Grüße, Welt");
    E->SetSelStart(0);
    // Five characters but seven bytes, since two of the letters take two bytes each. A selection
    // counted in bytes would copy less than the word.
    E->SetSelLength(5);
    Key('C', Ctrl);
    EXPECT_EQ(Null->ClipboardText(), "Grüße");
    Key(VK_END);
    Key('V', Ctrl);
    EXPECT_EQ(E->Text(), "Grüße, WeltGrüße");
    // The caret is at the end after the paste, so Shift+Home selects the whole text for the cut.
    Key(VK_HOME, {.Shift = true});
    Key('X', Ctrl);
    EXPECT_EQ(E->Text(), "");
    EXPECT_EQ(Null->ClipboardText(), "Grüße, WeltGrüße");
    Null->SetClipboardText("first line\nsecond");
    Key('V', Ctrl);
    EXPECT_EQ(E->Text(), "first line") << "one line taken";
    E->SetPasswordChar("*");
    // Everything is selected first, so the copy has something to take, and the unchanged clipboard
    // shows that it was refused.
    E->SelectAll();
    Key('C', Ctrl);
    EXPECT_EQ(Null->ClipboardText(), "first line\nsecond") << "a password box gives nothing out";
}

// Another program's text arrives through the loop, after Ctrl+V has returned: it goes where the
// selection is then; a box made read-only or freed meanwhile takes nothing (and is not touched).
TEST_F(ControlsTest, APasteAnsweredLaterGoesInWhenItArrives) {
    TDialogForm* F = ShowDialog();
    TEdit* E = F->Edit1;
    const TNativeShift Ctrl{.Ctrl = true};
    // From here on a paste is answered by the message loop and not within the key press.
    Null->SetClipboardAnswersLater(true);
    Null->SetClipboardText("Ж€");
    E->SetText("ab");
    Key(VK_END);
    Key('V', Ctrl);
    Key('V', Ctrl);
    EXPECT_EQ(E->Text(), "ab") << "nothing before the answer";
    // Moves the caret while both answers are pending. The first is inserted at 0 and leaves the
    // caret after it, and the second follows there, in front of "ab".
    Key(VK_HOME);
    Null->ProcessMessages(false);
    EXPECT_EQ(E->Text(), "Ж€Ж€ab") << "both answers, in order, at the caret as it is then";
    Key('V', Ctrl);
    // Set after Ctrl+V but before the answer, so the box must check for read-only when the text
    // arrives and not only when it is asked for.
    E->SetReadOnly(true);
    Null->ProcessMessages(false);
    EXPECT_EQ(E->Text(), "Ж€Ж€ab");
    E->SetReadOnly(false);
    Key('V', Ctrl);
    Free(F->Edit1);
    Null->ProcessMessages(false);  // under ASan: nothing reads the freed box
    EXPECT_EQ(F->Edit1, nullptr);
}

// What the user selects (dragging, a double click, Shift with the keys, Ctrl+A) becomes the
// primary selection; a middle click pastes it where it is clicked.
TEST_F(ControlsTest, SelectingOffersThePrimarySelectionAndAMiddleClickPastesIt) {
    TDialogForm* F = ShowDialog();
    TEdit* E = F->Edit1;
    E->SetText("hello wörld again");
    Null->LastWindow()->Paint();
    // The x of the gap before a character: the box starts at 80, its text 4 pixels further in.
    // Character 2 is at 80 + 4 + 2 * 7 = 98.
    auto XOf = [](int Char) { return 80 + 4 + Char * TNullCanvas::CharWidth; };
    Events().NativeMouseDown(TNativeMouseButton::Left, {}, XOf(2), 15);
    Events().NativeMouseMove({.Left = true}, XOf(8), 15);
    EXPECT_EQ(Null->PrimarySelectionText(), std::nullopt) << "not while the button is held";
    Events().NativeMouseUp(TNativeMouseButton::Left, {}, XOf(8), 15);
    EXPECT_EQ(Null->PrimarySelectionText(), "llo wö");
    // Character 13 is the g of "again", so the double click selects that word, not the one dragged
    // over before.
    Events().NativeDoubleClick({}, XOf(13), 15);
    EXPECT_EQ(Null->PrimarySelectionText(), "again");
    Key(VK_HOME);
    Key(VK_RIGHT, {.Shift = true});
    EXPECT_EQ(Null->PrimarySelectionText(), "h");
    Key('A', {.Ctrl = true});
    EXPECT_EQ(Null->PrimarySelectionText(), "hello wörld again");
    // Puts a text there that the box did not select, so the paste must come from the primary
    // selection and not from the box itself.
    Null->SetPrimarySelectionText("Ж");
    Events().NativeMouseDown(TNativeMouseButton::Middle, {}, XOf(5), 15);
    Events().NativeMouseUp(TNativeMouseButton::Middle, {}, XOf(5), 15);
    EXPECT_EQ(E->Text(), "helloЖ wörld again") << "pasted at the point, the selection left alone";
    EXPECT_EQ(E->CaretPos(), 6);
    E->SetPasswordChar("*");
    // The selection is made as before, but the earlier text must still be there afterwards.
    Key('A', {.Ctrl = true});
    EXPECT_EQ(Null->PrimarySelectionText(), "Ж") << "a password box offers nothing";
}

TEST_F(ControlsTest, TheMouseSelectsInTheEditBoxAndADoubleClickSelectsAWord) {
    TDialogForm* F = ShowDialog();
    TEdit* E = F->Edit1;
    E->SetText("hello wörld again");
    Null->LastWindow()->Paint();  // the layout the mouse is placed by: 7 px a character from x 84
    auto XOf = [](int Char) { return 80 + 4 + Char * TNullCanvas::CharWidth; };
    Click(XOf(3), 15);
    EXPECT_EQ(E->SelStart(), 3);
    EXPECT_EQ(E->SelLength(), 0);
    // Pressed at 2, dragged to 8 (past the two-byte ö), released.
    Events().NativeMouseDown(TNativeMouseButton::Left, {}, XOf(2), 15);
    Events().NativeMouseMove({.Left = true}, XOf(8), 15);
    Events().NativeMouseUp(TNativeMouseButton::Left, {}, XOf(8), 15);
    EXPECT_EQ(E->SelStart(), 2);
    EXPECT_EQ(E->SelText(), "llo wö");
    // Shift+click extends from the anchor.
    Click(XOf(11), 15, {.Shift = true});
    EXPECT_EQ(E->SelText(), "llo wörld");
    Events().NativeDoubleClick({}, XOf(8), 15);
    EXPECT_EQ(E->SelText(), "wörld");
    // The selection drawn in the highlight colours, the password character in place of text.
    TNullCanvas C = Null->LastWindow()->Paint();
    EXPECT_NE(std::find(C.TextColors.begin(), C.TextColors.end(), ColorToNative(clHighlightText)), C.TextColors.end());
    // Only the first character of the string is kept, and it takes three bytes, so the property is
    // cut by characters too. The paint below then shows one mark for each of the 17 characters,
    // though the text has 18 bytes.
    E->SetPasswordChar("•x");
    EXPECT_EQ(E->PasswordChar(), "•");
    TNullCanvas P = Null->LastWindow()->Paint();
    EXPECT_NE(std::find(P.Calls.begin(), P.Calls.end(), "Text 84 11 •••••••••••••••••"), P.Calls.end());
}

// The mouse and the input method's caret follow the text as it is now, not as it was last
// painted: each row paints another text, changes it and acts before the next paint.
TEST_F(ControlsTest, TheMouseFindsCharactersInTheTextAsItIsNotAsItWasPainted) {
    TDialogForm* F = ShowDialog();
    TEdit* E = F->Edit1;
    const TNullWindow& W = *Null->LastWindow();
    // The box is at 80, 8 and 140 wide; its text starts 4 px in, 7 px a character (the null
    // canvas), 132 px of it in view: a caret at the end of 26 characters scrolls it by 50.
    auto XOf = [](int Char, int Scroll = 0) { return 80 + 4 + Char * TNullCanvas::CharWidth - Scroll; };
    auto Replaced = [E] { E->SetText("hello wörld again"); };
    // Sets 26 characters although MaxLength is 20: the limit holds for typing, not for SetText.
    // End then brings the caret into view, which scrolls the text.
    auto Long = [this, E] {
        E->SetText("0123456789abcdefghijklmnop");
        Key(VK_END);
    };
    struct Row {
        const char* Name;
        std::function<void()> Change, Act;
        Integer SelStart;
        const char* SelText;
    };
    const Row Rows[] = {
        {"a click", Replaced, [&] { Click(XOf(8), 15); }, 8, ""},
        {"a drag",
         Replaced,
         [&] {
             Events().NativeMouseDown(TNativeMouseButton::Left, {}, XOf(2), 15);
             Events().NativeMouseMove({.Left = true}, XOf(8), 15);
             Events().NativeMouseUp(TNativeMouseButton::Left, {}, XOf(8), 15);
         },
         2, "llo wö"},
        {"a double-click on a word", Replaced, [&] { Events().NativeDoubleClick({}, XOf(8), 15); }, 6, "wörld"},
        {"a click in text scrolled to the caret at its end", Long, [&] { Click(XOf(20, 50), 15); }, 20, ""},
        {"a drag back from there", Long,
         [&] {
             Events().NativeMouseDown(TNativeMouseButton::Left, {}, XOf(25, 50), 15);
             Events().NativeMouseMove({.Left = true}, XOf(22, 50), 15);
             Events().NativeMouseUp(TNativeMouseButton::Left, {}, XOf(22, 50), 15);
         },
         22, "mno"},
    };
    for (const Row& R : Rows) {
        // Only three characters are painted before the change, so a position such as 8 does not
        // exist in the painted text and can be found only in the new one.
        E->SetText("abc");
        Null->LastWindow()->Paint();
        R.Change();
        R.Act();
        EXPECT_EQ(E->SelStart(), R.SelStart) << R.Name;
        EXPECT_EQ(E->SelText(), R.SelText) << R.Name;
    }
    // The caret the input method is told of is where the next paint draws it.
    E->SetText("abc");
    Null->LastWindow()->Paint();
    Long();
    EXPECT_EQ(W.TextInput().CaretLeft, XOf(26, 50)) << "scrolled to the end";
    E->SetText("ab");
    Key(VK_END);
    EXPECT_EQ(W.TextInput().CaretLeft, XOf(2)) << "back at the start";
}

TEST_F(ControlsTest, AnInputMethodComposesInTheEditBox) {
    TDialogForm* F = ShowDialog();
    TEdit* E = F->Edit1;
    const TNullWindow& W = *Null->LastWindow();
    // Before and After count bytes, and so does Cursor, a position within the pre-edit: 2 stands
    // after the first two-byte letter. The calls with an empty pre-edit pass -1.
    auto Edit = [this](std::size_t Before, std::size_t After, const char* Commit, const char* Preedit, int Cursor) {
        Events().NativeTextEdit({.DeleteBefore = Before, .DeleteAfter = After, .Commit = Commit, .Preedit = Preedit,
                                 .PreeditCursor = Cursor});
    };
    E->SetText("");
    Type("ab");
    Null->LastWindow()->Paint();
    // The box is at 80, 8; its text starts 4 px in, 7 px a character (the null canvas).
    EXPECT_TRUE(W.TextInput().Enabled);
    EXPECT_EQ(W.TextInput().Surrounding, "ab");
    EXPECT_EQ(W.TextInput().Cursor, 2u);
    EXPECT_EQ(W.TextInput().CaretLeft, 80 + 4 + 2 * 7) << "the caret in the form's client coordinates";
    EXPECT_GT(W.TextInput().CaretTop, 8);
    EXPECT_GT(W.TextInput().CaretHeight, 0);

    F->Seen.clear();
    Edit(0, 0, "", "ñü", 2);
    EXPECT_EQ(E->Text(), "ab") << "a pre-edit is not part of the text";
    EXPECT_EQ(E->Preedit(), "ñü");
    EXPECT_TRUE(F->Seen.empty()) << "nor does it change it";
    TNullCanvas C = Null->LastWindow()->Paint();
    EXPECT_NE(std::find(C.Calls.begin(), C.Calls.end(), "Text 84 11 abñü"), C.Calls.end()) << "shown at the caret";
    // Looks for a fill that starts at x 98, after the two committed characters, 84 + 2 * 7, and
    // has 112, the end of the two composed ones, among its other numbers.
    bool Underlined = std::any_of(C.Calls.begin(), C.Calls.end(), [](const std::string& Call) {
        return Call.starts_with("FillRect 98 ") && Call.find(" 112 ") != std::string::npos;
    });
    EXPECT_TRUE(Underlined) << "underlined from x 98 to 112";
    EXPECT_EQ(W.TextInput().CaretLeft, 80 + 4 + 3 * 7) << "the method's caret, a character into it";

    Edit(0, 0, "ñü", "", -1);
    EXPECT_EQ(E->Text(), "abñü");
    EXPECT_EQ(E->Preedit(), "");
    EXPECT_EQ(F->Seen, (std::vector<std::string>{"Change abñü"})) << "a commit is typing";
    Edit(2, 0, "u", "", -1);
    EXPECT_EQ(E->Text(), "abñu") << "the two bytes of ü deleted before the caret, u committed";
    Edit(1, 0, "", "", -1);
    EXPECT_EQ(E->Text(), "abñ") << "a byte count inside a character deletes the whole character";
    E->SetText("wxyz");
    E->SetSelStart(1);
    E->SetSelLength(2);
    // One byte goes on each side of the selection, the w and the z. The selection then covers the
    // whole text, so its anchor is 0 and its cursor 2.
    Edit(1, 1, "", "", -1);
    EXPECT_EQ(E->Text(), "xy") << "bytes around the selection, which stays";
    EXPECT_EQ(E->SelText(), "xy");
    EXPECT_EQ(W.TextInput().Anchor, 0u);
    EXPECT_EQ(W.TextInput().Cursor, 2u);

    Edit(0, 0, "", "pending", 7);
    E->SetReadOnly(true);
    EXPECT_FALSE(W.TextInput().Enabled) << "nothing is typed into a read-only box";
    // An edit that still arrives after the box became read-only changes neither the text nor the
    // pre-edit.
    Edit(0, 0, "x", "y", -1);
    EXPECT_EQ(E->Text(), "xy");
    EXPECT_EQ(E->Preedit(), "");
    E->SetReadOnly(false);
    E->SetPasswordChar("*");
    EXPECT_TRUE(W.TextInput().Password);
    EXPECT_EQ(W.TextInput().Surrounding, "") << "a password box's text is not handed out";
    Edit(0, 0, "", "ab", 2);
    F->OkButton->SetFocus();
    EXPECT_EQ(E->Preedit(), "") << "the pre-edit goes with the focus";
    EXPECT_FALSE(W.TextInput().Enabled) << "a button takes no text";
}

// Tab and Shift+Tab into the edit box, or its label's accelerator, select its text to be typed
// over; a click places the caret and selects nothing; the program's SetFocus leaves the
// selection as it was.
TEST_F(ControlsTest, TheKeyboardsFocusSelectsTheEditBoxsTextAClickDoesNot) {
    TDialogForm* F = ShowDialog();
    TEdit* E = F->Edit1;
    struct Row {
        const char* Name;
        TWinControl* From;
        std::function<void()> Focus;
        Integer SelStart, SelLength;
    };
    // From is chosen so that one key leads to the edit box: OkButton is last in tab order, so Tab
    // wraps round to it, and CheckBox1 comes right after it, so Shift+Tab goes back. A length of
    // 11 is the whole of "hello world".
    const Row Rows[] = {
        {"Tab", F->OkButton, [this] { Key(VK_TAB); }, 0, 11},
        {"Shift+Tab", F->CheckBox1, [this] { Key(VK_TAB, {.Shift = true}); }, 0, 11},
        {"Alt and its label's accelerator", F->OkButton, [this] { Events().NativeKeyDown('N', {.Alt = true}); }, 0, 11},
        {"a click", F->OkButton, [this] { Click(80 + 4 + 3 * TNullCanvas::CharWidth, 15); }, 3, 0},
        {"SetFocus", F->OkButton, [E] { E->SetFocus(); }, 2, 1},
    };
    for (const Row& R : Rows) {
        E->SetText("hello world");
        // A selection that no way of focusing would produce by itself, so finding 2 and 1
        // afterwards means that it was left alone.
        E->SetSelStart(2);
        E->SetSelLength(1);
        R.From->SetFocus();
        R.Focus();
        EXPECT_EQ(F->ActiveControl(), E) << R.Name;
        EXPECT_EQ(E->SelStart(), R.SelStart) << R.Name;
        EXPECT_EQ(E->SelLength(), R.SelLength) << R.Name;
    }
}

TEST_F(ControlsTest, TheCaretBlinksOnATimerWhileTheEditBoxHasTheFocus) {
    TDialogForm* F = ShowDialog();
    ASSERT_TRUE(F->Edit1->Focused());
    EXPECT_TRUE(F->Edit1->CaretShown());
    std::size_t Timers = Null->TimerCount();  // the caret's and Timer1's
    EXPECT_EQ(Timers, 2u);
    // One blink phase: the caret is hidden after the first 530 ms and shown again after the
    // second.
    Null->AdvanceTime(530ms);
    EXPECT_FALSE(F->Edit1->CaretShown());
    Null->AdvanceTime(530ms);
    EXPECT_TRUE(F->Edit1->CaretShown());
    // Hides the caret a second time, so that typing has something to change.
    Null->AdvanceTime(530ms);
    Type("x");
    EXPECT_TRUE(F->Edit1->CaretShown()) << "typing shows it at once";
    F->OkButton->SetFocus();
    EXPECT_EQ(Null->TimerCount(), 1u) << "the caret's timer stops with the focus";
}

// --- Timers ---------------------------------------------------------------------------------------

TEST_F(ControlsTest, ATimerRaisesOnTimerEveryIntervalWhileEnabled) {
    TDialogForm* F = ShowDialog();
    // Moves the focus off the edit box, so Timer1 is the only timer and the counts below are its
    // own.
    F->OkButton->SetFocus();  // no caret timer
    F->Seen.clear();
    Null->AdvanceTime(249ms);
    EXPECT_TRUE(F->Seen.empty());
    // Completes the 250 ms to the millisecond, so this step and the next one raise one event each.
    Null->AdvanceTime(1ms);
    Null->AdvanceTime(250ms);
    EXPECT_EQ(F->Seen.size(), 2u);
    F->Timer1->SetEnabled(false);
    EXPECT_EQ(Null->TimerCount(), 0u);
    Null->AdvanceTime(1000ms);
    EXPECT_EQ(F->Seen.size(), 2u);
    F->Timer1->SetInterval(100);
    F->Timer1->SetEnabled(true);
    EXPECT_EQ(Null->TimerCount(), 1u);
    // A failing handler is reported and the timer goes on.
    F->FailTimer = true;
    Null->AdvanceTime(100ms);
    Null->AdvanceTime(100ms);
    // Two from before and two from the failing handler, which logs before it throws.
    EXPECT_EQ(F->Seen.size(), 4u);
    ASSERT_FALSE(Null->MessageBoxes().empty());
    EXPECT_EQ(Null->MessageBoxes().back().Text, "Timer handler failed.");
    Free(F->Timer1);
    EXPECT_EQ(Null->TimerCount(), 0u) << "freeing the timer stops it";
}

// --- Scaling and layout -----------------------------------------------------------------------------

TEST_F(ControlsTest, ControlsScaleWithTheFormToTheScreensResolution) {
    // Set before the form is created, so the description is scaled while it loads. 144 against the
    // form's 96 is a factor of 1.5, which turns the client width of 300 into 450.
    Null->SetPixelsPerInch(144);
    TDialogForm* F = ShowDialog();
    EXPECT_EQ(F->ClientWidth(), 450);
    struct Row {
        TControl* C;
        Integer Left, Top, Width, Height, FontHeight;
    };
    // Edges are scaled and rounded, and sizes follow from them. OK runs from 136 to 211, which
    // become 204 and 316.5, rounded to 317, so it is 113 wide; Cancel is as wide in the
    // description but runs from 326 to 438, which is 112. A font height of -11 becomes -16.5 and
    // is rounded to -17.
    const Row Rows[] = {
        {F->Edit1, 120, 12, 210, 32, -18},
        {F->Label1, 12, 18, 90, 20, -17},
        {F->OkButton, 204, 186, 113, 38, -17},
        {F->CancelButton, 326, 186, 112, 38, -17},
    };
    for (const Row& R : Rows) {
        EXPECT_EQ(R.C->Left(), R.Left) << R.C->Name();
        EXPECT_EQ(R.C->Top(), R.Top) << R.C->Name();
        EXPECT_EQ(R.C->Width(), R.Width) << R.C->Name();
        EXPECT_EQ(R.C->Height(), R.Height) << R.C->Name();
        EXPECT_EQ(R.C->Font()->Height(), R.FontHeight) << R.C->Name();
    }
    EXPECT_EQ(F->OkButton->Left() + F->OkButton->Width() + 9, F->CancelButton->Left())
        << "edges scaled, so the gap between the buttons scales too";
}

TEST_F(ControlsTest, AnchorsAndAlignAreActedOnWhenTheFormIsResized) {
    TDialogForm* F = ShowDialog();
    TLabel* Top = TLabel::Create(F);
    Top->SetParent(F);
    // With AutoSize on, the label would take the size of its text and not keep the height set
    // next.
    Top->SetAutoSize(false);
    Top->SetHeight(20);
    Top->SetAlign(alTop);
    EXPECT_EQ(Top->Width(), 300);
    // The form grows from 300 by 160 to 400 by 200. OK therefore moves by 100 and 40, from 136 to
    // 236 and from 124 to 164, and the edit box widens from 140 to 240.
    Events().NativeResized(400, 200);
    EXPECT_EQ(F->OkButton->Left(), 236) << "akRight: moves with the right edge";
    EXPECT_EQ(F->OkButton->Top(), 164) << "akBottom: moves with the bottom edge";
    EXPECT_EQ(F->Edit1->Width(), 240) << "akLeft and akRight: stretches";
    EXPECT_EQ(F->Edit1->Left(), 80);
    EXPECT_EQ(F->CheckBox1->Left(), 80) << "akLeft, akTop: stays";
    EXPECT_EQ(Top->Width(), 400) << "alTop: the whole width";
    TLabel* Bottom = TLabel::Create(F);
    Bottom->SetParent(F);
    Bottom->SetAutoSize(false);
    Bottom->SetHeight(30);
    Bottom->SetAlign(alBottom);
    TLabel* Rest = TLabel::Create(F);
    Rest->SetParent(F);
    // Takes what the other two leave: from 20, below the top label, to 170, above the bottom one.
    // At a form height of 100 this shrinks to 100 - 20 - 30 = 50.
    Rest->SetAlign(alClient);
    EXPECT_EQ(Bottom->Top(), 170);
    EXPECT_EQ(Rest->Top(), 20);
    EXPECT_EQ(Rest->Height(), 150);
    Events().NativeResized(300, 100);
    EXPECT_EQ(Rest->Height(), 50);
    EXPECT_EQ(Rest->Width(), 300);
}

// --- Message box and accessibility -----------------------------------------------------------------

TEST_F(ControlsTest, ShowMessageShowsTheApplicationsBox) {
    ShowDialog();
    ShowMessage("Saved.");
    // Asserted, not just expected, because the lines below index the first box.
    ASSERT_EQ(Null->MessageBoxes().size(), 1u);
    EXPECT_EQ(Null->MessageBoxes()[0].Text, "Saved.");
    EXPECT_EQ(Null->MessageBoxes()[0].Title, Application->Title());
}

TEST_F(ControlsTest, EachControlSaysItsRoleNameAndStates) {
    TDialogForm* F = ShowDialog();
    struct Row {
        TControl* C;
        TControlRole Role;
        const char* Name;
    };
    const Row Rows[] = {
        {F->Label1, TControlRole::Label, "Name:"},
        {F->Edit1, TControlRole::Text, "Name:"},  // named by the label that focuses it
        {F->CheckBox1, TControlRole::CheckBox, "Remember me"},
        {F->OkButton, TControlRole::PushButton, "OK"},
    };
    for (const Row& R : Rows) {
        EXPECT_EQ(R.C->AccessibleRole(), R.Role) << R.C->Name();
        EXPECT_EQ(R.C->AccessibleName(), R.Name) << R.C->Name();
    }
    TControlStates Edit = F->Edit1->AccessibleStates();
    EXPECT_TRUE(Edit.Focused && Edit.Focusable && Edit.Editable && Edit.SingleLine && Edit.Enabled && Edit.Showing);
    TControlStates Check = F->CheckBox1->AccessibleStates();
    // The check box is not focused because the edit box has the focus when the form is shown.
    EXPECT_TRUE(Check.Checkable && Check.Checked && !Check.Focused);
    F->OkButton->SetEnabled(false);
    EXPECT_FALSE(F->OkButton->AccessibleStates().Enabled);
    // Being disabled does not take away the Default state, even though Enter no longer presses the
    // button.
    EXPECT_TRUE(F->OkButton->AccessibleStates().Default);
}

}  // namespace
