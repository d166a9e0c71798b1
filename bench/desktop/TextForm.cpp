// A form that draws two lines on its canvas when painted: one in the form's own font (Tahoma,
// 11 pixels at 96 pixels per inch) and one at 8 points, both as the form's resolution makes them.
#include <keel/forms/Forms.h>

using namespace keel;

class TTextForm : public TForm {
    KEEL_CLASS(TTextForm, TForm)
public:
    using TForm::TForm;
    void FormPaint(TObject*) {
        TCanvas* C = Canvas();
        C->TextOut(8, 8, "Form's font: Tahoma -11");
        C->Font()->SetSize(8);
        C->TextOut(8, 32, "Tahoma 8 pt: Jürgen Ж");
    }
};

struct TTextForm::TypeDescription {
    static constexpr TMethodInfo Methods[] = {
        KEEL_METHOD(FormPaint, Published, Static, "Sender"),
    };
};
KEEL_DESCRIBE(TTextForm, "TextForm");

int main() {
    Application->Initialize();
    TTextForm* Form = nullptr;
    Application->CreateForm(ClassOf<TTextForm>(), Form);
    Application->Run();
    return 0;
}
