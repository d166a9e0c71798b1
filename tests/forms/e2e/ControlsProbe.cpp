// A dialog that prints what its controls do, one line each on standard output, for the
// end-to-end tests of the controls (e2e-controls.sh):
//   Change <the edit box's text>     Checked yes|no     Click <button>     Focus <control>
//   DoubleClick <control>
#include <cstdio>
#include <string>

#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>

using namespace keel;

class TControlsProbeForm : public TForm {
    KEEL_CLASS(TControlsProbeForm, TForm)
public:
    using TForm::TForm;
    TEdit* NameEdit;
    TCheckBox* PoliteBox;

    void NameEditChange(TObject*) { Say("Change " + NameEdit->Text()); }
    void PoliteBoxClick(TObject*) { Say(std::string("Checked ") + (PoliteBox->Checked() ? "yes" : "no")); }
    void ButtonClick(TObject* Sender) { Say("Click " + static_cast<TComponent*>(Sender)->Name()); }
    void ControlEnter(TObject* Sender) { Say("Focus " + static_cast<TComponent*>(Sender)->Name()); }
    void ControlDblClick(TObject* Sender) { Say("DoubleClick " + static_cast<TComponent*>(Sender)->Name()); }

private:
    static void Say(const std::string& Line) {
        std::fputs((Line + "\n").c_str(), stdout);
        std::fflush(stdout);  // read while the program runs
    }
};

struct TControlsProbeForm::TypeDescription {
    static constexpr TFieldInfo Fields[] = {KEEL_FIELD(NameEdit, Published), KEEL_FIELD(PoliteBox, Published)};
    static constexpr TMethodInfo Methods[] = {
        KEEL_METHOD(NameEditChange, Published, Static, "Sender"),
        KEEL_METHOD(PoliteBoxClick, Published, Static, "Sender"),
        KEEL_METHOD(ButtonClick, Published, Static, "Sender"),
        KEEL_METHOD(ControlEnter, Published, Static, "Sender"),
        KEEL_METHOD(ControlDblClick, Published, Static, "Sender"),
    };
};
KEEL_DESCRIBE(TControlsProbeForm, "E2E");

TControlsProbeForm* ControlsProbeForm = nullptr;

int main() {
    Application->Initialize();
    Application->CreateForm(ClassOf<TControlsProbeForm>(), ControlsProbeForm);
    Application->Run();
    return 0;
}
