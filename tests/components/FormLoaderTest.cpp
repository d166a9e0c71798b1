// Applying descriptions: values through the type information, dotted paths, handlers bound
// by name, child creation, Loaded, and the "Error reading Object.Path: ..." messages.
#include <gtest/gtest.h>

#include <memory>

#include "FormTestClasses.h"
#include <keel/components/FormReader.h>
#include <keel/objects/Exceptions.h>

namespace {

using namespace formtest;

// Deleter for TOwned: the forms come from Create and are released with keel::Free, even when an
// assertion leaves the test early. Freeing the root also frees the children a load gave it.
struct TFree {
    void operator()(TObject* Obj) const noexcept { keel::Free(Obj); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFree>;

// Wraps settings or whole child objects in a root that matches TTestForm. Lines goes in as it is,
// so it may hold several lines; a test that needs another root class writes its own text.
std::string Body(const std::string& Lines) { return "object Form1: TTestForm\n" + Lines + "\nend\n"; }

// One setting to apply and what to read back afterwards. Expected is the printed form of the typed
// value, so it can differ from the text in Setting.
struct TValueRow {
    const char* Name;
    const char* Setting;
    const char* Path;      // read back from the form (dotted: through Font)
    const char* Expected;  // TValue::ToString of what was read
};

// Each value goes in as text and is read back through the property, which shows that it was
// converted to the property's type. TACLIENT comes back as taClient, a set prints in its type's
// order whatever order was written, a named integer prints as its number, and a component
// reference prints the class of its target: Buddy = Form1 gives TTestForm.
TEST(FormLoader, ValuesReachPublishedPropertiesThroughTheirTypes) {
    const TValueRow Rows[] = {
        {"integer", "Left = -12", "Left", "-12"},
        {"integer through a setter", "Width = 300", "Width", "300"},
        {"64-bit integer", "Big = -9223372036854775808", "Big", "-9223372036854775808"},
        {"byte at its top", "Small = 255", "Small", "255"},
        {"string with UTF-8", "Caption = \"Gr\xC3\xBC\xC3\x9F \\\"x\\\"\"", "Caption", "\"Gr\xC3\xBC\xC3\x9F \"x\"\""},
        {"boolean true", "Visible = True", "Visible", "True"},
        {"boolean false", "Visible = False", "Visible", "False"},
        {"enumeration", "Align = taRight", "Align", "taRight"},
        {"enumeration without case", "Align = TACLIENT", "Align", "taClient"},
        {"set", "Styles = [tsItalic, tsBold]", "Styles", "[tsBold, tsItalic]"},
        {"empty set", "Styles = []", "Styles", "[]"},
        {"identifier of an integer type", "Color = tcBtnFace", "Color", "-16777201"},
        {"number for an integer type with names", "Color = 255", "Color", "255"},
        {"dotted path to an integer", "Font.Height = -11", "Font.Height", "-11"},
        {"dotted path to a string", "Font.Name = \"Tahoma\"", "Font.Name", "\"Tahoma\""},
        {"dotted path to a named integer", "Font.Color = tcWindowText", "Font.Color", "-16777208"},
        {"dotted path to a set", "Font.Style = [tsUnderline]", "Font.Style", "[tsUnderline]"},
        {"dotted path without case", "font.HEIGHT = 9", "Font.Height", "9"},
        {"class reference", "ItemClass = TTestControl", "ItemClass", "TTestControl"},
        {"component reference to the root", "Buddy = Form1", "Buddy", "TTestForm"},
        {"nil component reference", "Buddy = nil", "Buddy", "nil"},
    };
    for (const TValueRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        // A new form for each row, so a value left by an earlier row cannot make a later one pass.
        TOwned<TTestForm> Form(TTestForm::Create(nullptr));
        ApplyText(Form.get(), Body(Row.Setting));
        std::string Path = Row.Path;
        const TObject* Target = Form.get();
        // Handles one dot only: "Font.Height" reads Height from the font object. The part before
        // the dot is not looked up, so a dotted Path in this table has to go through Font.
        if (std::size_t Dot = Path.find('.'); Dot != std::string::npos) {
            Target = Form->FFont;
            Path = Path.substr(Dot + 1);
        }
        EXPECT_EQ(keel::GetPropValue(Target, Path).ToString(), Row.Expected);
    }
}

// Text is a complete description rather than one setting, since some rows need another root class
// or several children.
struct TErrorRow {
    const char* Name;
    std::string Text;
    const char* Message;
};

// Applies Text and returns the fault as a string. As only EReadError is caught, faults raised
// elsewhere, such as a setter refusing a value or a duplicate component name, must reach the
// caller as that type with the place put in front.
std::string ErrorOf(TComponent* Root, const std::string& Text) {
    try {
        ApplyText(Root, Text);
    } catch (const keel::EReadError& E) {
        return E.Message();
    }
    // Returned when the load succeeds, so a missing fault shows up as a plain text mismatch.
    return "no error";
}

// The place is the object's own name and then the property path, without the parents: a fault in a
// child reads Button1.Colr, not Form1.Button1.Colr. A dotted path is given in full even when its
// first part is at fault, as in Form1.Left.X. Faults of the object itself, such as an unknown
// class, have no property part.
TEST(FormLoader, FaultsNameTheObjectAndPropertyPath) {
    const TErrorRow Rows[] = {
        {"class mismatch", "object Form1: TTestForm2\nend",
         "Error reading Form1: The description is of class TTestForm2, not TTestForm"},
        {"missing property", Body("Colr = 1"), "Error reading Form1.Colr: Property Colr does not exist"},
        {"missing property after a dot", Body("Font.Hieght = 1"),
         "Error reading Form1.Font.Hieght: Property Hieght does not exist"},
        {"not published", Body("Secret = 1"), "Error reading Form1.Secret: Property Secret is not published"},
        {"read-only", Body("Count = 1"), "Error reading Form1.Count: Property Count is read-only"},
        {"path through a non-object", Body("Left.X = 1"), "Error reading Form1.Left.X: Property Left is not an object"},
        {"path through nil", Body("NoFont.Height = 1"), "Error reading Form1.NoFont.Height: Property NoFont is nil"},
        {"string for an integer", Body("Left = \"1\""), "Error reading Form1.Left: Invalid property value"},
        {"integer for a string", Body("Caption = 1"), "Error reading Form1.Caption: Invalid property value"},
        {"identifier for a boolean", Body("Visible = Yes"), "Error reading Form1.Visible: Invalid property value"},
        {"set for an enumeration", Body("Align = [taLeft]"), "Error reading Form1.Align: Invalid property value"},
        {"list for an integer", Body("Left = (1)"), "Error reading Form1.Left: Invalid property value"},
        {"binary for a string", Body("Caption = {00}"), "Error reading Form1.Caption: Invalid property value"},
        {"object property without a writer", Body("Font = nil"), "Error reading Form1.Font: Property Font is read-only"},
        {"collection for an integer", Body("Left = <>"), "Error reading Form1.Left: Invalid property value"},
        {"nil for a string", Body("Caption = nil"), "Error reading Form1.Caption: Invalid property value"},
        {"integer out of range", Body("Small = 256"),
         "Error reading Form1.Small: Value 256 is out of the range of Byte (0..255)"},
        {"integer below range", Body("Left = -2147483649"),
         "Error reading Form1.Left: Value -2147483649 is out of the range of Integer (-2147483648..2147483647)"},
        {"unknown enumeration name", Body("Align = taMiddle"),
         "Error reading Form1.Align: Identifier taMiddle is not a value of TTestAlign"},
        {"unknown set element", Body("Styles = [tsBold, tsBld]"),
         "Error reading Form1.Styles: Identifier tsBld is not a value of TTestStyleItem"},
        {"unknown named integer", Body("Font.Color = tcBtnFase"),
         "Error reading Form1.Font.Color: Identifier tcBtnFase is not a value of TTestColor"},
        {"identifier for a plain integer", Body("Left = tcBlack"),
         "Error reading Form1.Left: Identifier tcBlack is not a value of Integer"},
        {"setter rejects the value", Body("Width = -1"), "Error reading Form1.Width: Width cannot be negative"},
        {"handler not found", Body("OnClick = FormCreat"), "Error reading Form1.OnClick: Method FormCreat not found"},
        {"handler not published", Body("OnClick = Hidden"), "Error reading Form1.OnClick: Method Hidden not found"},
        {"handler signature differs", Body("OnKey = FormCreate"),
         "Error reading Form1.OnKey: Method TTestForm.FormCreate does not match the event type TTestKeyEvent"},
        {"string for a handler", Body("OnClick = \"FormCreate\""), "Error reading Form1.OnClick: Invalid property value"},
        {"unknown component reference", Body("Buddy = Button9"),
         "Error reading Form1.Buddy: Component Button9 not found"},
        {"unknown class reference", Body("ItemClass = TNope"), "Error reading Form1.ItemClass: Class TNope not found"},
        {"child class not found", Body("object Button1: TButtn\nend"), "Error reading Button1: Class TButtn not found"},
        {"child class not a component", Body("object Button1: TTestFont\nend"),
         "Error reading Button1: Class TTestFont is not a component"},
        {"child class abstract", Body("object Button1: TTestAbstract\nend"),
         "Error reading Button1: Class TTestAbstract cannot be created"},
        {"child setting fault", Body("object Button1: TTestControl\n Colr = 1\nend"),
         "Error reading Button1.Colr: Property Colr does not exist"},
        {"duplicate child name", Body("object B: TTestControl\nend\nobject b: TTestControl\nend"),
         "Error reading b: A component named b already exists"},
        {"component reference of the wrong class",
         Body("object Plain: TComponent\nend\nobject B: TTestControl\n Buddy = Plain\nend"),
         "Error reading B.Buddy: Component Plain is not a TTestControl"},
    };
    for (const TErrorRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        // The form is new for each row because a failed load can leave settings and children
        // behind.
        TOwned<TTestForm> Form(TTestForm::Create(nullptr));
        EXPECT_EQ(ErrorOf(Form.get(), Row.Text), Row.Message);
        // A failed load must still take the form out of its loading state, whichever fault stopped
        // it.
        EXPECT_FALSE(Form->ComponentState().Contains(keel::csLoading)) << "loading mark left behind";
    }
}

// A load is not undone on failure: what came before the fault stays applied, so a caller that
// catches the error holds a partly filled form.
TEST(FormLoader, FirstFaultStopsWithEarlierSettingsApplied) {
    TOwned<TTestForm> Form(TTestForm::Create(nullptr));
    EXPECT_EQ(ErrorOf(Form.get(), Body("Left = 5\nColr = 1\nTop = 6")),
              "Error reading Form1.Colr: Property Colr does not exist");
    // Left comes before the faulty line, so its value has already been set.
    EXPECT_EQ(Form->FLeft, 5);
    // The root has taken its name from the description as well, although the load failed.
    EXPECT_EQ(Form->Name(), "Form1");
}

// A handler name is looked up among the published methods of the root's class first, then of its
// ancestors, ignoring case. With TTestForm2 as root, FormCreate finds its own method, while
// ButtonClick is found in TTestForm.
TEST(FormLoader, HandlersBindByNameThroughTheRootsListing) {
    struct TBindRow {
        const char* Name;
        bool Derived;  // root is TTestForm2 (shadows FormCreate) rather than TTestForm
        const char* Setting;
        // The log entry names the class whose method ran, which is what tells a shadowing method
        // from the one it shadows.
        const char* Called;
    };
    const TBindRow Rows[] = {
        {"exact name", false, "OnClick = ButtonClick", "TTestForm.ButtonClick"},
        {"name without case", false, "OnClick = bUTTONcLICK", "TTestForm.ButtonClick"},
        {"found in the ancestor's listing", true, "OnClick = ButtonClick", "TTestForm.ButtonClick"},
        {"own class shadows the ancestor", true, "OnClick = FormCreate", "TTestForm2.FormCreate"},
        {"ancestor's own when not shadowed", false, "OnClick = FormCreate", "TTestForm.FormCreate"},
    };
    for (const TBindRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        TOwned<TTestForm> Form(Row.Derived ? TTestForm2::Create(nullptr) : TTestForm::Create(nullptr));
        // The class in the description must match the root's class, or the load would stop with a
        // class mismatch before any handler is bound.
        std::string Text = std::string("object Form1: ") + (Row.Derived ? "TTestForm2" : "TTestForm") + "\n" +
                           Row.Setting + "\nend\n";
        ApplyText(Form.get(), Text);
        // Stops the test here if nothing was bound, because the event is called below.
        ASSERT_TRUE(Form->FOnClick.Assigned());
        // The bound event carries the form as the object its method will run on.
        EXPECT_EQ(Form->FOnClick.Data(), Form.get());
        // Loading writes its own entries to the shared log, such as "Loaded Form1". Clearing it
        // here leaves only what the handler call adds.
        Log().clear();
        // Calls through the event as a control would, so the check covers the method actually
        // reached and not just the name that was found.
        Form->FOnClick(Form.get());
        EXPECT_EQ(Log(), std::vector<std::string>{Row.Called});
    }
}

// Handlers named in a child's settings are methods of the root, not of the child that fires the
// event.
TEST(FormLoader, ChildEventsBindToTheRoot) {
    TOwned<TTestForm> Form(TTestForm::Create(nullptr));
    ApplyText(Form.get(), Body("object Edit1: TTestControl\n OnKey = KeyPress\n OnClick = nil\nend"));
    // The cast relies on the description giving Edit1 the class TTestControl. A failed search
    // stays null through the cast and is caught by the next check.
    auto* Edit = static_cast<TTestControl*>(Form->FindComponent("Edit1"));
    ASSERT_NE(Edit, nullptr);
    // The event sits on Edit1 but its method runs on the form.
    EXPECT_EQ(Edit->FOnKey.Data(), Form.get());
    Log().clear();
    // The sender is the control and 13 is the key argument; the log shows that the argument
    // reaches the method.
    Edit->FOnKey(Edit, 13);
    EXPECT_EQ(Log(), std::vector<std::string>{"TTestForm.KeyPress 13"});
    // OnClick = nil is accepted for an event and leaves it unassigned.
    EXPECT_FALSE(Edit->FOnClick.Assigned());
}

TEST(FormLoader, ChildrenAreCreatedOwnedNamedAndLoadedAfterTheirContents) {
    TOwned<TTestForm> Form(TTestForm::Create(nullptr));
    Log().clear();
    ApplyText(Form.get(), Body(R"(Caption = "Main"
object Panel1: TTestControl
  Left = 4
  object Button1: TTestControl
    Caption = "OK"
    Buddy = Panel1
  end
end
object Label1: TTestControl
  Font.Height = 20
  Buddy = Later1
end
object Later1: TTestControl
end)"));
    ASSERT_EQ(Form->ComponentCount(), 4);
    auto* Panel = static_cast<TTestControl*>(Form->Components(0));
    auto* Button = static_cast<TTestControl*>(Form->Components(1));
    auto* Label = static_cast<TTestControl*>(Form->Components(2));
    EXPECT_EQ(Panel->Name(), "Panel1");
    EXPECT_EQ(Panel->FLeft, 4);
    EXPECT_EQ(Button->Name(), "Button1");
    EXPECT_EQ(Button->FCaption, "OK");
    EXPECT_EQ(Button->FBuddy, Panel);
    EXPECT_EQ(Label->FFont->FHeight, 20);
    EXPECT_EQ(Label->FBuddy, Form->Components(3)) << "a reference to a component described further down";
    // Every child is owned by the root; the nesting goes to SetParentComponent.
    for (TTestControl* C : {Panel, Button, Label}) EXPECT_EQ(C->Owner(), Form.get());
    EXPECT_EQ(Panel->FParent, Form.get());
    EXPECT_EQ(Button->FParent, Panel);
    EXPECT_EQ(Label->FParent, Form.get());
    EXPECT_EQ(Log(), (std::vector<std::string>{"Loaded Button1", "Loaded Panel1", "Loaded Label1", "Loaded Later1",
                                               "Loaded Form1"}));
    for (TTestControl* C : {Panel, Button, Label, static_cast<TTestControl*>(Form.get())}) {
        EXPECT_FALSE(C->FLoadingInLoaded) << C->Name() << " still loading in Loaded";
        EXPECT_FALSE(C->ComponentState().Contains(keel::csLoading));
    }
}

// Fails inside a child, so two objects are in the loading state when the fault comes.
TEST(FormLoader, FailedLoadClearsLoadingAndCallsNoLoaded) {
    TOwned<TTestForm> Form(TTestForm::Create(nullptr));
    Log().clear();
    EXPECT_EQ(ErrorOf(Form.get(), Body("object Button1: TTestControl\n  Left = \"x\"\nend")),
              "Error reading Button1.Left: Invalid property value");
    // The count is asserted first because the next line takes the component at index 0.
    ASSERT_EQ(Form->ComponentCount(), 1);  // kept, owned by the root, freed with it
    // The cleanup must reach the half-read child too, not just the root the load started from.
    EXPECT_FALSE(Form->Components(0)->ComponentState().Contains(keel::csLoading));
    // Neither the child nor the root is told that it is loaded, since neither received all its
    // settings.
    EXPECT_TRUE(Log().empty());
}

// Passes raw bytes to ApplyForm. ErrorOf does not fit here, as it starts from text.
TEST(FormLoader, MalformedBinaryIsAReadErrorWithTheOffset) {
    TOwned<TTestForm> Form(TTestForm::Create(nullptr));
    // A correct signature followed by version 9, so the fault is at offset 4, just after the four
    // signature bytes.
    const std::byte Junk[] = {std::byte{'K'}, std::byte{'F'}, std::byte{'R'}, std::byte{'M'}, std::byte{9}};
    try {
        keel::ApplyForm(Form.get(), Junk);
        ADD_FAILURE() << "no error";
    } catch (const keel::EReadError& E) {
        // The reader's message arrives unchanged, without the "Error reading" start: the fault
        // belongs to the data and not to an object or property.
        EXPECT_EQ(E.Message(), "Invalid form description at offset 4: format version 9 is not supported (expected 1)");
    }
}

// A form without a stored description gives EResNotFound instead of a read error, so a caller can
// tell a missing form from a faulty one.
TEST(FormLoader, MissingResourceNamesTheClass) {
    TOwned<TTestForm> Form(TTestForm::Create(nullptr));
    try {
        // The resource is looked up by the name of the form's class; the form has not been given a
        // name of its own here.
        keel::ReadComponentResource(Form.get());
        ADD_FAILURE() << "no error";
    } catch (const keel::EResNotFound& E) {
        EXPECT_EQ(E.Message(), "Resource TTestForm not found");
    }
}

}  // namespace
