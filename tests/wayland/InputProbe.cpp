// The program's five steps with a form that prints the input it receives, one line each on
// standard output, for the end-to-end input tests (e2e-input.sh):
//   KeyDown <virtual key> <shift state>
//   KeyPress <the text, UTF-8; control characters as \xNN>
//   MouseDown <button> <x>,<y>       (client coordinates)
#include <cstdio>
#include <string>

#include <keel/forms/Forms.h>

class TInputProbeForm : public keel::TForm {
    KEEL_CLASS(TInputProbeForm, keel::TForm)
public:
    using TForm::TForm;
    void FormKeyDown(keel::TObject*, std::uint16_t& Key, keel::TShiftState Shift) {
        Say("KeyDown " + std::to_string(Key) + " " + keel::TValue::From(Shift).ToString());
    }
    void FormKeyPress(keel::TObject*, std::string& Key) {
        std::string Line = "KeyPress ";
        for (char C : Key) {  // control characters as \xNN, the rest as it is (UTF-8)
            if (static_cast<unsigned char>(C) >= 0x20) {
                Line += C;
            } else {
                char Escaped[8];
                std::snprintf(Escaped, sizeof Escaped, "\\x%02X", static_cast<unsigned>(C));
                Line += Escaped;
            }
        }
        Say(Line);
    }
    void FormMouseDown(keel::TObject*, keel::TMouseButton Button, keel::TShiftState, keel::Integer X,
                       keel::Integer Y) {
        Say("MouseDown " + keel::TValue::From(Button).ToString() + " " + std::to_string(X) + "," + std::to_string(Y));
    }

private:
    static void Say(const std::string& Line) {
        std::fputs((Line + "\n").c_str(), stdout);
        std::fflush(stdout);  // read while the program runs
    }
};

struct TInputProbeForm::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(FormKeyDown, Published, Static, "Sender", "Key", "Shift"),
        KEEL_METHOD(FormKeyPress, Published, Static, "Sender", "Key"),
        KEEL_METHOD(FormMouseDown, Published, Static, "Sender", "Button", "Shift", "X", "Y"),
    };
};
KEEL_DESCRIBE(TInputProbeForm, "E2E");

TInputProbeForm* InputProbeForm = nullptr;

int main() {
    keel::Application->Initialize();
    keel::Application->SetMainFormOnTaskBar(true);
    keel::Application->CreateForm(keel::ClassOf<TInputProbeForm>(), InputProbeForm);
    keel::Application->Run();
    return 0;
}
