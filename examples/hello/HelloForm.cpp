// hello: one window. Its settings come from HelloForm.form, embedded in the program and
// found by the class name; the description binds OnCreate and OnClick by name to the
// published methods FormCreate and FormClick below.
#include <string>

#include <keel/keel.h>

class THelloForm : public keel::TForm {
    KEEL_CLASS(THelloForm, keel::TForm)
private:
    keel::Integer FClicks;  // objects start zero-filled: 0 until the first click

public:
    using TForm::TForm;  // Create(AOwner)

    keel::Integer Clicks() const { return FClicks; }

    // published
    void FormCreate(keel::TObject* Sender);
    void FormClick(keel::TObject* Sender);
};

void THelloForm::FormCreate(keel::TObject* /*Sender*/) { SetCaption("Hello from keel"); }

void THelloForm::FormClick(keel::TObject* /*Sender*/) {
    ++FClicks;
    SetCaption("Hello from keel: " + std::to_string(FClicks) + (FClicks == 1 ? " click" : " clicks"));
}

// What the type information knows of the class: the handlers a description may name, and
// what describe-types and the form loader see.
struct THelloForm::TypeDescription {
    static constexpr keel::TFieldInfo Fields[] = {
        KEEL_FIELD(FClicks, Private),
    };
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(FormCreate, Published, Static, "Sender"),
        KEEL_METHOD(FormClick, Published, Static, "Sender"),
    };
    static constexpr keel::TPropInfo Properties[] = {
        KEEL_PROPERTY(Clicks, Public, KEEL_READ_FIELD(FClicks)),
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
