// hello: a small dialog. Its settings and controls come from HelloForm.form, embedded in the
// program and found by the class name; the description binds each event by name to one of
// the published methods below, and each control to the field of its name.
#include <string>

#include <keel/keel.h>

class THelloForm : public keel::TForm {
    KEEL_CLASS(THelloForm, keel::TForm)
public:
    using TForm::TForm;  // Create(AOwner)

    // Set from the description before OnCreate.
    keel::TLabel* NameLabel;
    keel::TEdit* NameEdit;
    keel::TCheckBox* PoliteBox;
    keel::TButton* OkButton;

    // published
    void FormCreate(keel::TObject* Sender);
    void NameEditChange(keel::TObject* Sender);
    void OkButtonClick(keel::TObject* Sender);
    void CancelButtonClick(keel::TObject* Sender);
};

void THelloForm::FormCreate(keel::TObject* /*Sender*/) { SetCaption("Hello from keel"); }

// OK is for a name: it is enabled once there is one.
void THelloForm::NameEditChange(keel::TObject* /*Sender*/) { OkButton->SetEnabled(!NameEdit->Text().empty()); }

void THelloForm::OkButtonClick(keel::TObject* /*Sender*/) {
    keel::ShowMessage((PoliteBox->Checked() ? "Pleased to meet you, " : "Hi, ") + NameEdit->Text() + ".");
    Close();
}

void THelloForm::CancelButtonClick(keel::TObject* /*Sender*/) { Close(); }

// What the type information knows of the class: the fields and handlers a description may
// name, and what describe-types and the form loader see.
struct THelloForm::TypeDescription {
    static constexpr keel::TFieldInfo Fields[] = {
        KEEL_FIELD(NameLabel, Published),
        KEEL_FIELD(NameEdit, Published),
        KEEL_FIELD(PoliteBox, Published),
        KEEL_FIELD(OkButton, Published),
    };
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(FormCreate, Published, Static, "Sender"),
        KEEL_METHOD(NameEditChange, Published, Static, "Sender"),
        KEEL_METHOD(OkButtonClick, Published, Static, "Sender"),
        KEEL_METHOD(CancelButtonClick, Published, Static, "Sender"),
    };
};
KEEL_DESCRIBE(THelloForm, "HelloForm");

THelloForm* HelloForm = nullptr;

int main() {
    keel::Application->Initialize();
    keel::Application->CreateForm(keel::ClassOf<THelloForm>(), HelloForm);
    keel::Application->Run();
    return 0;
}
