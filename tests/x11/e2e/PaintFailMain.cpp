// The program's five steps with a form whose OnPaint always fails: the first failure gets a
// message box, repeats go to stderr only, and the form can always be closed.
#include <keel/forms/Forms.h>

class TPaintFailForm : public keel::TForm {
    KEEL_CLASS(TPaintFailForm, keel::TForm)
public:
    using TForm::TForm;
    void FormPaint(keel::TObject*) { throw keel::EInvalidOperation("FormPaint failed on purpose"); }
};

struct TPaintFailForm::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {KEEL_METHOD(FormPaint, Published, Static, "Sender")};
};
KEEL_DESCRIBE(TPaintFailForm, "E2E");

TPaintFailForm* PaintFailForm = nullptr;

int main() {
    keel::Application->Initialize();
    keel::Application->SetMainFormOnTaskBar(true);
    keel::Application->CreateForm(keel::ClassOf<TPaintFailForm>(), PaintFailForm);
    keel::Application->Run();
    return 0;
}
