// The benchmark dialog: every standard control on one form, handlers bound by name. With
// --empty (or run as bench_dialog_empty) it shows an empty form of the same size instead, for comparison. OK shows what was
// typed in a message box; OK and Cancel close the dialog.
#include <cstring>
#include <string>

#include <keel/forms/ExtCtrls.h>
#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>

using namespace keel;

class TDialogForm : public TForm {
    KEEL_CLASS(TDialogForm, TForm)
public:
    using TForm::TForm;
    TLabel* NameLabel;
    TEdit* NameEdit;
    TEdit* PasswordEdit;
    TCheckBox* RememberBox;
    TButton* OkButton;
    TTimer* StatusTimer;

    void NameEditChange(TObject*) { OkButton->SetEnabled(!NameEdit->Text().empty()); }
    void OkButtonClick(TObject*) {
        ShowMessage("Hello, " + NameEdit->Text() + (RememberBox->Checked() ? " (remembered)." : "."));
        Close();
    }
    void CancelButtonClick(TObject*) { Close(); }
    void StatusTimerTimer(TObject*) { StatusTimer->SetEnabled(false); }
};

struct TDialogForm::TypeDescription {
    static constexpr TFieldInfo Fields[] = {
        KEEL_FIELD(NameLabel, Published),   KEEL_FIELD(NameEdit, Published), KEEL_FIELD(PasswordEdit, Published),
        KEEL_FIELD(RememberBox, Published), KEEL_FIELD(OkButton, Published), KEEL_FIELD(StatusTimer, Published),
    };
    static constexpr TMethodInfo Methods[] = {
        KEEL_METHOD(NameEditChange, Published, Static, "Sender"),
        KEEL_METHOD(OkButtonClick, Published, Static, "Sender"),
        KEEL_METHOD(CancelButtonClick, Published, Static, "Sender"),
        KEEL_METHOD(StatusTimerTimer, Published, Static, "Sender"),
    };
};
KEEL_DESCRIBE(TDialogForm, "Dialog");

class TEmptyForm : public TForm {
    KEEL_CLASS(TEmptyForm, TForm)
public:
    using TForm::TForm;
};
struct TEmptyForm::TypeDescription {};
KEEL_DESCRIBE(TEmptyForm, "Dialog");

int main(int argc, char** argv) {
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    // bench_dialog_empty (a link to this program) is the empty one too, for harnesses that
    // take programs without arguments.
    std::string Self = argc > 0 ? argv[0] : "";
    bool Empty = (argc > 1 && std::strcmp(argv[1], "--empty") == 0) ||
                 Self.find("bench_dialog_empty") != std::string::npos;
    if (Empty) {
        TEmptyForm* Form = nullptr;
        Application->CreateForm(ClassOf<TEmptyForm>(), Form);
    } else {
        TDialogForm* Form = nullptr;
        Application->CreateForm(ClassOf<TDialogForm>(), Form);
    }
    Application->Run();
    return 0;
}
