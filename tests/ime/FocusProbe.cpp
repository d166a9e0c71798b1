// A form with an edit box, run with the application's defaults (or, given
// --main-form-on-taskbar, with the form carrying its own taskbar button), that prints one line
// on standard output for each thing the keyboard-focus test waits for:
//   Activate / Deactivate       the form gains or loses the focus
//   Change <text>               the edit box's text after a key
//   Box shown / Box closed      Return in the edit box shows a message box, and it has gone
#include <cstdio>
#include <string>
#include <string_view>

#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>

using namespace keel;

class TFocusProbeForm : public TForm {
    KEEL_CLASS(TFocusProbeForm, TForm)
public:
    using TForm::TForm;
    TEdit* Edit;

    void FormActivate(TObject*) { Say("Activate"); }
    void FormDeactivate(TObject*) { Say("Deactivate"); }
    void EditChange(TObject*) { Say("Change " + Edit->Text()); }
    void EditKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
        if (Key != 13) return;
        Key = 0;
        Say("Box shown");
        ShowMessage("Focus probe");
        Say("Box closed");
    }

private:
    static void Say(const std::string& Line) {
        std::fputs((Line + "\n").c_str(), stdout);
        std::fflush(stdout);  // read while the program runs
    }
};

struct TFocusProbeForm::TypeDescription {
    static constexpr TFieldInfo Fields[] = {KEEL_FIELD(Edit, Published)};
    static constexpr TMethodInfo Methods[] = {
        KEEL_METHOD(FormActivate, Published, Static, "Sender"),
        KEEL_METHOD(FormDeactivate, Published, Static, "Sender"),
        KEEL_METHOD(EditChange, Published, Static, "Sender"),
        KEEL_METHOD(EditKeyDown, Published, Static, "Sender", "Key", "Shift"),
    };
};
KEEL_DESCRIBE(TFocusProbeForm, "E2E");

TFocusProbeForm* FocusProbeForm = nullptr;

int main(int argc, char** argv) {
    Application->Initialize();
    if (argc > 1 && std::string_view(argv[1]) == "--main-form-on-taskbar") Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(ClassOf<TFocusProbeForm>(), FocusProbeForm);
    Application->Run();
    return 0;
}
