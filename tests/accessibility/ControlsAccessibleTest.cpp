// The controls of a form as AT-SPI sees them, without a bus: a dialog made on the null back end,
// its objects read through the tables (roles, names, states, relations, text, extents) and the
// events a screen reader would hear recorded as the focus moves, text is typed and actions run.
#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <keel/accessibility/AtSpiInterfaces.h>
#include <keel/accessibility/AtSpiObjects.h>
#include <keel/backend/NullBackend.h>
#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>

namespace {

using namespace keel;
using namespace keel::atspi;

constexpr std::uint16_t VK_BACK = 8, VK_TAB = 9;

// What a screen reader would hear, one line an event: "<name> <what> <details>".
class TRecorder final : public IAccessibleObserver {
public:
    std::vector<std::string> Events;
    void Added(const TAccessible& A) noexcept override { Log(A, "added"); }
    void Removed(const TAccessible& A, const TAccessible*, std::size_t) noexcept override { Log(A, "removed"); }
    void NameChanged(const TAccessible& A) noexcept override { Log(A, "name"); }
    void RoleChanged(const TAccessible& A) noexcept override { Log(A, "role " + std::string(RoleName(RoleOf({&A})))); }
    void StateChanged(const TAccessible& A, TAccessibleState S, bool Value) noexcept override {
        static const char* const Names[] = {"shown",   "active",    "iconified", "enabled",     "resizable",
                                            "focusable", "focused", "checkable", "checked",     "editable",
                                            "single-line", "default", "modal"};
        Log(A, std::string(Names[static_cast<int>(S)]) + (Value ? " 1" : " 0"));
    }
    void ExtentsChanged(const TAccessible&) noexcept override {}
    void TextChanged(const TAccessible& A, bool Inserted, std::int32_t Offset, std::string_view Text) noexcept override {
        Log(A, std::string(Inserted ? "insert " : "delete ") + std::to_string(Offset) + " '" + std::string(Text) + "'");
    }
    void CaretMoved(const TAccessible& A, std::int32_t Offset) noexcept override {
        Log(A, "caret " + std::to_string(Offset));
    }
    void SelectionChanged(const TAccessible& A) noexcept override { Log(A, "selection"); }
    // The events that mention one of Words, in order.
    std::vector<std::string> About(std::initializer_list<const char*> Words) const {
        std::vector<std::string> Out;
        for (const std::string& E : Events)
            for (const char* W : Words)
                if (E.find(W) != std::string::npos) {
                    Out.push_back(E);
                    break;
                }
        return Out;
    }

private:
    void Log(const TAccessible& A, std::string What) {
        Events.push_back((A.Name().empty() ? RoleName(RoleOf({&A})) : A.Name()) + " " + What);
    }
};

class TCounter : public TObject {
public:
    int Clicks = 0;
    void Clicked(TObject*) { ++Clicks; }
};

// A dialog: "&Name:" labelling an edit box, a password box, a check box, a read-only box and
// OK (Default), shown and active, the name box focused.
class ControlsAccessible : public ::testing::Test {
protected:
    void SetUp() override {
        Application->DestroyForms();
        auto B = std::make_unique<TNullBackend>();
        Null = B.get();
        ReplaceBackend(std::move(B));
        Application->CreateForm(ClassOf<TForm>(), Form);
        Form->SetCaption("Sign in");
        Label = Make<TLabel>(8, 8, 60, 16);
        Label->SetCaption("&Name:");
        Edit = Make<TEdit>(80, 8, 120, 21);
        Edit->SetText("J\u00F6rg");
        Label->SetFocusControl(Edit);
        Password = Make<TEdit>(80, 36, 120, 21);
        Password->SetPasswordChar("*");
        Password->SetText("abc");
        Check = Make<TCheckBox>(8, 64, 100, 17);
        Check->SetCaption("&Remember me");
        ReadOnly = Make<TEdit>(80, 90, 120, 21);
        ReadOnly->SetReadOnly(true);
        Ok = Make<TButton>(8, 120, 75, 25);
        Ok->SetCaption("OK");
        Ok->SetDefault(true);
        Ok->OnClick = TNotifyEvent::Bind<&TCounter::Clicked>(&Counter);
        Form->Show();
        Null->ProcessMessages(false);
        Events().NativeActivated(true);
        Events().NativeClientOrigin(200, 100);
        SetAccessibleObserver(&Recorder);
    }
    void TearDown() override {
        SetAccessibleObserver(nullptr);
        Application->DestroyForms();
    }
    template <class T>
    T* Make(int Left, int Top, int Width, int Height) {
        T* C = T::Create(Form);
        C->SetParent(Form);
        C->SetBounds(Left, Top, Width, Height);
        return C;
    }
    INativeWindowEvents& Events() { return Null->LastWindow()->Events(); }
    void Key(std::uint16_t K) {
        Events().NativeKeyDown(K, {});
        Events().NativeKeyUp(K, {});
    }
    // A control's object; nil when it has none.
    static const TAccessible* Object(const TControl* C) {
        std::vector<const TAccessible*> Pending(TAccessible::Windows().begin(), TAccessible::Windows().end());
        while (!Pending.empty()) {
            const TAccessible* A = Pending.back();
            Pending.pop_back();
            if (A->Parent() && A->Extents() == Extents(C)) return A;
            for (const TAccessible* Child : A->Children()) Pending.push_back(Child);
        }
        return nullptr;
    }
    static TAccessibleRect Extents(const TControl* C) { return {C->Left(), C->Top(), C->Width(), C->Height()}; }
    static std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t> V) {
        std::sort(V.begin(), V.end());
        return V;
    }
    // A call answered by the tables: its reply's first value, rendered simply.
    std::string Ask(const TAccessible* A, const char* Interface, const char* Member, std::int32_t Arg = -2) {
        DBusMessage* M = dbus_message_new_method_call(nullptr, PathOf({A}).c_str(), Interface, Member);
        dbus_message_set_serial(M, 1);
        if (Arg != -2) dbus_message_append_args(M, DBUS_TYPE_INT32, &Arg, DBUS_TYPE_INVALID);
        TAnswer Answer = atspi::Answer(Context, M);
        dbus_message_unref(M);
        if (!Answer.Reply) return "(none)";
        DBusMessage* R = Answer.Reply.get();
        if (dbus_message_get_type(R) == DBUS_MESSAGE_TYPE_ERROR) return dbus_message_get_error_name(R);
        DBusMessageIter It;
        if (!dbus_message_iter_init(R, &It)) return "";
        int Type = dbus_message_iter_get_arg_type(&It);
        if (Type == DBUS_TYPE_STRING) {
            const char* S = nullptr;
            dbus_message_iter_get_basic(&It, &S);
            return S;
        }
        DBusBasicValue V{};
        if (Type == DBUS_TYPE_INT32 || Type == DBUS_TYPE_BOOLEAN) {
            dbus_message_iter_get_basic(&It, &V);
            return Type == DBUS_TYPE_INT32 ? std::to_string(V.i32) : V.bool_val ? "true" : "false";
        }
        return "(other)";
    }

    TNullBackend* Null = nullptr;
    TForm* Form = nullptr;
    TLabel* Label = nullptr;
    TEdit *Edit = nullptr, *Password = nullptr, *ReadOnly = nullptr;
    TCheckBox* Check = nullptr;
    TButton* Ok = nullptr;
    TCounter Counter;
    TRecorder Recorder;
    TContext Context;
};

TEST_F(ControlsAccessible, RolesNamesAndStates) {
    ASSERT_NE(dbus::Bus(), nullptr) << "libdbus-1.so.3 could not be loaded";
    const std::vector<std::uint32_t> Shown = {StateVisible, StateShowing, StateEnabled, StateSensitive};
    auto With = [&](std::vector<std::uint32_t> More) {
        More.insert(More.end(), Shown.begin(), Shown.end());
        return Sorted(More);
    };
    struct Row {
        const char* What;
        const TControl* Control;
        std::uint32_t Role;
        std::string Name;
        std::vector<std::uint32_t> States;
    };
    const Row Rows[] = {
        {"label: its caption without the accelerator mark", Label, RoleLabel, "Name:", With({})},
        {"edit: named by its label, focused", Edit, RoleEntry, "Name:",
         With({StateFocusable, StateFocused, StateEditable, StateSingleLine})},
        {"password box", Password, RolePasswordText, "", With({StateFocusable, StateEditable, StateSingleLine})},
        {"check box, not checked", Check, RoleCheckBox, "Remember me", With({StateFocusable, StateCheckable})},
        {"read-only box", ReadOnly, RoleEntry, "", With({StateFocusable, StateReadOnly, StateSingleLine})},
        {"default button", Ok, RolePushButton, "OK", With({StateFocusable, StateIsDefault})},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.What);
        const TAccessible* A = Object(R.Control);
        ASSERT_NE(A, nullptr);
        EXPECT_EQ(RoleOf({A}), R.Role);
        EXPECT_EQ(NameOf({A}), R.Name);
        EXPECT_EQ(Sorted(StatesOf({A})), R.States);
        EXPECT_EQ(A->Parent(), TAccessible::Windows().back());
    }
    // The frame: active, not focused itself while a control has the focus.
    const TAccessible& Frame = *TAccessible::Windows().back();
    EXPECT_EQ(NameOf({&Frame}), "Sign in");
    EXPECT_EQ(Sorted(StatesOf({&Frame})), With({StateActive, StateFocusable, StateResizable}));
    // Children in the order the controls were put on the form.
    std::vector<const TControl*> Order = {Label, Edit, Password, Check, ReadOnly, Ok};
    ASSERT_EQ(Frame.Children().size(), Order.size());
    for (std::size_t I = 0; I < Order.size(); ++I) EXPECT_EQ(Frame.Children()[I], Object(Order[I])) << I;
    // Disabled, hidden and checked as the controls are.
    Check->SetChecked(true);
    Ok->SetEnabled(false);
    Password->SetVisible(false);
    EXPECT_NE(std::find(StatesOf({Object(Check)}).begin(), StatesOf({Object(Check)}).end(), StateChecked),
              StatesOf({Object(Check)}).end());
    EXPECT_EQ(Sorted(StatesOf({Object(Ok)})), Sorted({StateVisible, StateShowing, StateFocusable, StateIsDefault}));
    EXPECT_EQ(Sorted(StatesOf({Object(Password)})), Sorted({StateEnabled, StateSensitive, StateFocusable,
                                                             StateEditable, StateSingleLine}));
    // A control put on the shown form joins its children; its first text is no change.
    Recorder.Events.clear();
    TLabel* Late = TLabel::Create(Form);
    Late->SetCaption("Late");
    Late->SetParent(Form);
    Late->SetCaption("Later");
    EXPECT_EQ(Recorder.About({"added", "insert", "delete"}),
              (std::vector<std::string>{"Late added", "Later insert 4 'r'"}));
    EXPECT_EQ(Frame.Children().back()->Text(), "Later");
}

TEST_F(ControlsAccessible, LabelNamesItsEditBoxBothWays) {
    const TAccessible *L = Object(Label), *E = Object(Edit);
    auto Relations = RelationsOf({L});
    ASSERT_EQ(Relations.size(), 1U);
    EXPECT_EQ(Relations[0].first, RelationLabelFor);
    EXPECT_EQ(Relations[0].second, std::vector<TNode>{TNode{E}});
    Relations = RelationsOf({E});
    ASSERT_EQ(Relations.size(), 1U);
    EXPECT_EQ(Relations[0].first, RelationLabelledBy);
    EXPECT_EQ(Relations[0].second, std::vector<TNode>{TNode{L}});
    EXPECT_TRUE(RelationsOf({Object(Password)}).empty());
    // The label gone, the box is named by nobody.
    delete Label;
    EXPECT_TRUE(RelationsOf({E}).empty());
    EXPECT_EQ(NameOf({E}), "");
}

TEST_F(ControlsAccessible, TextCaretAndSelectionInCharacters) {
    ASSERT_NE(dbus::Bus(), nullptr);
    const char* Text = "org.a11y.atspi.Text";
    const TAccessible* E = Object(Edit);
    Edit->SetSelStart(1);
    Edit->SetSelLength(2);
    EXPECT_EQ(Ask(E, Text, "GetCaretOffset"), "3");
    EXPECT_EQ(Ask(E, Text, "GetNSelections"), "1");
    EXPECT_EQ(E->SelectionStart(), 1);
    EXPECT_EQ(E->SelectionEnd(), 3);
    EXPECT_EQ(E->Text(), "J\u00F6rg");
    // A password box reads as what it shows; a label reads its caption.
    EXPECT_EQ(Object(Password)->Text(), "***");
    EXPECT_EQ(Object(Label)->Text(), "Name:");
    // The interfaces each has: a label's text is not edited, a button's is no text at all.
    auto Interfaces = [](const TAccessible* A) {
        std::string Out;
        for (const TInterface* I : InterfacesOf({A}))
            if (I->Name.starts_with("org.a11y.atspi.")) Out += std::string(I->Name.substr(15)) + " ";
        return Out;
    };
    EXPECT_EQ(Interfaces(E), "Accessible Component Text EditableText ");
    EXPECT_EQ(Interfaces(Object(Label)), "Accessible Component Text ");
    EXPECT_EQ(Interfaces(Object(Ok)), "Accessible Component Action ");
    EXPECT_EQ(Interfaces(Object(Check)), "Accessible Component Action ");
}

// Tab, the mouse and typing are heard as a screen reader follows them: the focus leaves one
// control before it enters the next, typed text is inserted where the caret was.
TEST_F(ControlsAccessible, FocusAndTypingAreHeard) {
    Key(VK_TAB);
    Events().NativeKeyPress("\t");  // the text a Tab key types, which the focus move took
    EXPECT_EQ(Recorder.About({"focused"}), (std::vector<std::string>{"Name: focused 0", "password text focused 1"}));
    Recorder.Events.clear();
    Events().NativeMouseDown(TNativeMouseButton::Left, {}, 20, 70);
    Events().NativeMouseUp(TNativeMouseButton::Left, {}, 20, 70);
    EXPECT_EQ(Recorder.About({"focused", "checked"}),
              (std::vector<std::string>{"password text focused 0", "Remember me focused 1", "Remember me checked 1"}));
    Edit->SetFocus();
    Edit->SetSelStart(4);
    Recorder.Events.clear();
    Events().NativeKeyPress("\u00E9");
    Key(VK_BACK);
    EXPECT_EQ(Recorder.About({"insert", "delete", "caret"}),
              (std::vector<std::string>{"Name: insert 4 '\u00E9'", "Name: caret 5", "Name: delete 4 '\u00E9'",
                                        "Name: caret 4"}));
    // Deactivated, nothing has the keyboard focus.
    Recorder.Events.clear();
    Events().NativeActivated(false);
    EXPECT_EQ(Recorder.About({"focused", "active"}),
              (std::vector<std::string>{"Sign in active 0", "Name: focused 0"}));
}

TEST_F(ControlsAccessible, ActionsAndEditsAreTheUsers) {
    ASSERT_NE(dbus::Bus(), nullptr);
    const char* Action = "org.a11y.atspi.Action";
    EXPECT_EQ(Ask(Object(Ok), Action, "GetName", 0), "click");
    EXPECT_EQ(Ask(Object(Check), Action, "GetName", 0), "toggle");
    EXPECT_EQ(Ask(Object(Ok), Action, "DoAction", 0), "true");
    EXPECT_EQ(Counter.Clicks, 1);
    EXPECT_EQ(Ask(Object(Check), Action, "DoAction", 0), "true");
    EXPECT_TRUE(Check->Checked());
    // A disabled button is not clicked.
    Ok->SetEnabled(false);
    Ask(Object(Ok), Action, "DoAction", 0);
    EXPECT_EQ(Counter.Clicks, 1);
    // Edits go through the box as typing would; a read-only box takes none.
    ASSERT_TRUE(Object(Edit)->Editor());
    EXPECT_TRUE(Object(Edit)->Editor()(1, 2, "oe"));
    EXPECT_EQ(Edit->Text(), "Joerg");
    EXPECT_FALSE(Object(ReadOnly)->Editor()(0, 0, "x"));
    EXPECT_EQ(ReadOnly->Text(), "");
    // GrabFocus moves the focus.
    ASSERT_TRUE(Object(Ok)->Focuser());
    EXPECT_TRUE(Object(Check)->Focuser()());
    EXPECT_EQ(Form->ActiveControl(), Check);
}

TEST_F(ControlsAccessible, ExtentsOnTheScreenAndInTheWindow) {
    const TAccessible* B = Object(Ok);
    EXPECT_EQ(ExtentsOf({B}, CoordWindow), (TAccessibleRect{8, 120, 75, 25}));
    EXPECT_EQ(ExtentsOf({B}, CoordScreen), (TAccessibleRect{208, 220, 75, 25}));
    EXPECT_EQ(AccessibleAtPoint({TAccessible::Windows().back()}, 210, 225, CoordScreen), TNode{B});
    Ok->SetLeft(20);
    EXPECT_EQ(ExtentsOf({B}, CoordWindow).Left, 20);
    // The form gone, so are its objects.
    std::uint32_t Id = B->Id();
    Application->DestroyForms();
    EXPECT_EQ(TAccessible::Find(Id), nullptr);
    EXPECT_TRUE(TAccessible::Windows().empty());
}

}  // namespace
