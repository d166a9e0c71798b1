// The accessible objects the forms layer keeps (forms/Accessibility.h) follow every repaint of a
// control: what that costs on a dialog of seven controls, with no assistive technology (nobody
// observes the tree) as a program usually runs, on the null back end.
#include <benchmark/benchmark.h>

#include <memory>

#include <keel/accessible/Accessible.h>
#include <keel/backend/NullBackend.h>
#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>

namespace {

using namespace keel;

struct TDialog {
    TForm* Form = nullptr;
    TEdit* Edit = nullptr;
    TNullBackend* Null = nullptr;

    TDialog() {
        auto B = std::make_unique<TNullBackend>();
        Null = B.get();
        ReplaceBackend(std::move(B));
        Application->CreateForm(ClassOf<TForm>(), Form);
        auto* Label = Put<TLabel>(8);
        Label->SetCaption("&Name:");
        Edit = Put<TEdit>(30);
        Label->SetFocusControl(Edit);
        Put<TEdit>(60)->SetPasswordChar("*");
        Put<TEdit>(90)->SetReadOnly(true);
        Put<TCheckBox>(120)->SetCaption("&Remember me");
        Put<TButton>(150)->SetCaption("OK");
        Put<TButton>(180)->SetCaption("Cancel");
        Form->Show();
        Null->ProcessMessages(false);
        Null->LastWindow()->Events().NativeActivated(true);
        Edit->SetFocus();
    }
    ~TDialog() { Application->DestroyForms(); }
    template <class T>
    T* Put(int Top) {
        T* C = T::Create(Form);
        C->SetParent(Form);
        C->SetBounds(8, Top, 120, 21);
        return C;
    }
};

// A repaint asked for (the caret's blink) that changes nothing assistive technology reads.
void RepaintUnchanged(benchmark::State& State) {
    TDialog D;
    for (auto _ : State) D.Edit->Invalidate();
    State.counters["objects"] = static_cast<double>(TAccessible::Windows().back()->Children().size() + 1);
}
BENCHMARK(RepaintUnchanged);

// A character typed into the edit box: the box's own work and its object's new text and caret.
void TypeCharacter(benchmark::State& State) {
    TDialog D;
    INativeWindowEvents& Events = D.Null->LastWindow()->Events();
    int Typed = 0;
    for (auto _ : State) {
        Events.NativeKeyPress("x");
        if (++Typed == 64) {
            State.PauseTiming();
            D.Edit->SetText("");
            Typed = 0;
            State.ResumeTiming();
        }
    }
}
BENCHMARK(TypeCharacter);

}  // namespace

BENCHMARK_MAIN();
