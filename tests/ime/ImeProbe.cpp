// A form with two edit boxes (the second a password box) that prints what happens to them, one
// line each on standard output, for the input-method tests:
//   Focus <box>     Change <box> <its text>     Preedit <box> <what an input method composes>
// (the pre-edit as a timer finds it, a line each time it is another)
#include <cstdio>
#include <string>

#include <keel/forms/ExtCtrls.h>
#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>

using namespace keel;

class TImeProbeForm : public TForm {
    KEEL_CLASS(TImeProbeForm, TForm)
public:
    using TForm::TForm;
    TEdit* TextEdit;
    TEdit* SecretEdit;

    void EditChange(TObject* Sender) {
        auto* Edit = static_cast<TEdit*>(Sender);
        Say("Change " + Edit->Name() + " " + Edit->Text());
    }
    void EditEnter(TObject* Sender) { Say("Focus " + static_cast<TComponent*>(Sender)->Name()); }
    void PreeditTimerTimer(TObject*) {
        for (TEdit* Edit : {TextEdit, SecretEdit})
            if (Edit->Focused() && Edit->Preedit() != FPreedit) {
                FPreedit = Edit->Preedit();
                Say("Preedit " + Edit->Name() + " " + FPreedit);
            }
    }

private:
    std::string FPreedit;
    static void Say(const std::string& Line) {
        std::fputs((Line + "\n").c_str(), stdout);
        std::fflush(stdout);  // read while the program runs
    }
};

struct TImeProbeForm::TypeDescription {
    static constexpr TFieldInfo Fields[] = {KEEL_FIELD(TextEdit, Published), KEEL_FIELD(SecretEdit, Published)};
    static constexpr TMethodInfo Methods[] = {
        KEEL_METHOD(EditChange, Published, Static, "Sender"),
        KEEL_METHOD(EditEnter, Published, Static, "Sender"),
        KEEL_METHOD(PreeditTimerTimer, Published, Static, "Sender"),
    };
};
KEEL_DESCRIBE(TImeProbeForm, "E2E");

TImeProbeForm* ImeProbeForm = nullptr;

int main() {
    Application->Initialize();  // the defaults: the keys reach the form whichever window has the taskbar button
    Application->CreateForm(ClassOf<TImeProbeForm>(), ImeProbeForm);
    Application->Run();
    return 0;
}
