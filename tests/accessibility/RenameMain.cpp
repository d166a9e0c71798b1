// The program's five steps with a form that answers its first close request by changing its
// caption instead of closing, and closes on the second: what a screen reader hears of a
// caption change and of a window that goes.
#include <keel/forms/Forms.h>

class TRenameForm : public keel::TForm {
    KEEL_CLASS(TRenameForm, keel::TForm)
public:
    using TForm::TForm;
    void FormCloseQuery(keel::TObject*, bool& CanClose) {
        if (Caption() == "Form1") {
            SetCaption("Form1 renamed");
            CanClose = false;
        }
    }
};

struct TRenameForm::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {KEEL_METHOD(FormCloseQuery, Published, Static, "Sender", "CanClose")};
};
KEEL_DESCRIBE(TRenameForm, "A11y");

TRenameForm* RenameForm = nullptr;

int main() {
    keel::Application->Initialize();
    keel::Application->SetMainFormOnTaskBar(true);
    keel::Application->CreateForm(keel::ClassOf<TRenameForm>(), RenameForm);
    keel::Application->Run();
    return 0;
}
