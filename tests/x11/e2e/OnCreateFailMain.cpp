// The program's five steps with a form whose OnCreate fails: the failure is reported (stderr
// and a message box) and the form is still shown.
#include <keel/forms/Forms.h>
#include <keel/objects/Exceptions.h>

class TFailForm1 : public keel::TForm {
    KEEL_CLASS(TFailForm1, keel::TForm)
public:
    using TForm::TForm;
    void FormCreate(keel::TObject*) { throw keel::EInvalidOperation("FormCreate failed on purpose"); }
};

struct TFailForm1::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {KEEL_METHOD(FormCreate, Published, Static, "Sender")};
};
KEEL_DESCRIBE(TFailForm1, "E2E");

TFailForm1* FailForm1 = nullptr;

int main() {
    keel::Application->Initialize();
    keel::Application->SetMainFormOnTaskBar(true);
    keel::Application->CreateForm(keel::ClassOf<TFailForm1>(), FailForm1);
    keel::Application->Run();
    return 0;
}
