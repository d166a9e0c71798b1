/*
 * Supplies the component classes the form tests load descriptions into, with the tables that tell
 * keel which of their members a description may name. ApplyText compiles text to the binary form
 * and applies it to a root, whose properties are written straight to fields, except Width, which
 * goes through SetWidth. Handlers and Loaded append to the single list behind Log, so a test reads
 * the order of calls from it. That list lives as long as the process, so entries stay until a test
 * clears them.
 */
#include "FormTestClasses.h"

#include <keel/components/FormReader.h>
#include <keel/components/FormText.h>
#include <keel/objects/Exceptions.h>

namespace formtest {

using keel::TVisibility;

std::vector<std::string>& Log() {
    static std::vector<std::string> Entries;
    return Entries;
}

void ApplyText(TComponent* Root, std::string_view Text) { keel::ApplyForm(Root, keel::CompileTextForm(Text, "test")); }

// The control owns FFont from here to its destructor. Font is described without a writer, so a
// description changes the font's own properties, as in Font.Height, and cannot replace the object.
TTestControl::TTestControl(TComponent* AOwner) : TComponent(AOwner) { FFont = TTestFont::Create(); }
TTestControl::~TTestControl() { keel::Free(FFont); }

void TTestControl::Loaded() {
    TComponent::Loaded();
    // Read after the inherited Loaded, so it shows whether csLoading is still set at that point.
    // The field starts as true, so false also proves that this override ran.
    FLoadingInLoaded = ComponentState().Contains(keel::csLoading);
    Log().push_back("Loaded " + Name());
}

void TTestControl::SetWidth(Integer Value) {
    // Zero is accepted. A negative value throws before FWidth is assigned, so the old width stays.
    if (Value < 0) throw keel::EInvalidOperation("Width cannot be negative");
    FWidth = Value;
}

void TTestForm::FormCreate(TObject*) { Log().push_back("TTestForm.FormCreate"); }
void TTestForm::ButtonClick(TObject*) { Log().push_back("TTestForm.ButtonClick"); }
void TTestForm::KeyPress(TObject*, Integer Key) { Log().push_back("TTestForm.KeyPress " + std::to_string(Key)); }
void TTestForm::Hidden(TObject*) {}
void TTestForm2::FormCreate(TObject*) { Log().push_back("TTestForm2.FormCreate"); }

struct TTestFont::TypeDescription {
    static constexpr keel::TPropInfo Properties[] = {
        KEEL_PROPERTY(Height, Published, KEEL_READ_FIELD(FHeight), KEEL_WRITE_FIELD(FHeight)),
        KEEL_PROPERTY(Name, Published, KEEL_READ_FIELD(FName), KEEL_WRITE_FIELD(FName)),
        KEEL_PROPERTY(Color, Published, KEEL_READ_FIELD(FColor), KEEL_WRITE_FIELD(FColor)),
        KEEL_PROPERTY(Style, Published, KEEL_READ_FIELD(FStyle), KEEL_WRITE_FIELD(FStyle)),
        KEEL_PROPERTY(Charset, Published, KEEL_READ_FIELD(FCharset), KEEL_WRITE_FIELD(FCharset)),
    };
};
KEEL_DESCRIBE(TTestFont, "FormTests");

struct TTestControl::TypeDescription {
    // Font, NoFont and Count have no writer. Secret is the one entry that is Public instead of
    // Published. Nothing here assigns FNoFont, so NoFont reads as null.
    static constexpr keel::TPropInfo Properties[] = {
        KEEL_PROPERTY(Left, Published, KEEL_READ_FIELD(FLeft), KEEL_WRITE_FIELD(FLeft)),
        KEEL_PROPERTY(Width, Published, KEEL_READ_FIELD(FWidth), KEEL_WRITE_METHOD(SetWidth)),
        KEEL_PROPERTY(Caption, Published, KEEL_READ_FIELD(FCaption), KEEL_WRITE_FIELD(FCaption)),
        KEEL_PROPERTY(Visible, Published, KEEL_READ_FIELD(FVisible), KEEL_WRITE_FIELD(FVisible)),
        KEEL_PROPERTY(Align, Published, KEEL_READ_FIELD(FAlign), KEEL_WRITE_FIELD(FAlign)),
        KEEL_PROPERTY(Color, Published, KEEL_READ_FIELD(FColor), KEEL_WRITE_FIELD(FColor)),
        KEEL_PROPERTY(Small, Published, KEEL_READ_FIELD(FSmall), KEEL_WRITE_FIELD(FSmall)),
        KEEL_PROPERTY(Big, Published, KEEL_READ_FIELD(FBig), KEEL_WRITE_FIELD(FBig)),
        KEEL_PROPERTY(Styles, Published, KEEL_READ_FIELD(FStyles), KEEL_WRITE_FIELD(FStyles)),
        KEEL_PROPERTY(Font, Published, KEEL_READ_FIELD(FFont)),
        KEEL_PROPERTY(NoFont, Published, KEEL_READ_FIELD(FNoFont)),
        KEEL_PROPERTY(Buddy, Published, KEEL_READ_FIELD(FBuddy), KEEL_WRITE_FIELD(FBuddy)),
        KEEL_PROPERTY(ItemClass, Published, KEEL_READ_FIELD(FItemClass), KEEL_WRITE_FIELD(FItemClass)),
        KEEL_PROPERTY(Count, Published, KEEL_READ_METHOD(Count)),
        KEEL_PROPERTY(Secret, Public, KEEL_READ_FIELD(FSecret), KEEL_WRITE_FIELD(FSecret)),
        KEEL_PROPERTY(OnClick, Published, KEEL_READ_FIELD(FOnClick), KEEL_WRITE_FIELD(FOnClick)),
        KEEL_PROPERTY(OnKey, Published, KEEL_READ_FIELD(FOnKey), KEEL_WRITE_FIELD(FOnKey)),
    };
};
KEEL_DESCRIBE(TTestControl, "FormTests");

struct TTestForm::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(FormCreate, Published, Static, "Sender"),
        KEEL_METHOD(ButtonClick, Published, Static, "Sender"),
        KEEL_METHOD(KeyPress, Published, Static, "Sender", "Key"),
        KEEL_METHOD(Hidden, Public, Static, "Sender"),
    };
};
KEEL_DESCRIBE(TTestForm, "FormTests");

struct TTestForm2::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(FormCreate, Published, Static, "Sender"),
    };
};
KEEL_DESCRIBE(TTestForm2, "FormTests");

struct TTestAbstract::TypeDescription {};
KEEL_DESCRIBE(TTestAbstract, "FormTests");

}  // namespace formtest
