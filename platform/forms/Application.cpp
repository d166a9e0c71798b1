#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <keel/forms/Forms.h>
#include <keel/objects/Exceptions.h>
#include <keel/objects/Initialization.h>
#include <keel/objects/System.h>
#include <keel/resources/Resources.h>

namespace keel {

namespace {

std::string ClassNameOf(const std::exception& E) {
    if (const auto* K = dynamic_cast<const Exception*>(&E)) return std::string(K->ClassName());
    return "Exception";
}

// Messages end with one full stop in reports, whether or not the raiser wrote one.
std::string Sentence(std::string Text) {
    if (Text.empty() || Text.back() != '.') Text += '.';
    return Text;
}

void InstallRunTimeErrorReport() {
    std::set_terminate([] { ReportUnhandledException(); });
#if defined(_WIN32)
    // With Windows' structured exceptions, the C++ run-time aborts where an exception that
    // was caught and thrown again (`throw;`) finds no handler, instead of terminating. The
    // exception is still the current one then, so the report is the same.
    std::signal(SIGABRT, [](int) { ReportUnhandledException(); });
#endif
}

}  // namespace

// The forms unit's initialisation: unhandled exceptions end the program with the run-time
// error report rather than the C++ library's abort.
KEEL_INITIALIZATION(Forms, &InstallRunTimeErrorReport);

void ReportUnhandledException() noexcept {
    std::string Module(ProgramName());
    std::string Line;
    if (std::exception_ptr P = std::current_exception()) {
        try {
            std::rethrow_exception(P);
        } catch (const std::exception& E) {
            Line = "Exception " + ClassNameOf(E) + " in module " + Module + ": " + Sentence(E.what());
        } catch (...) {
            Line = "Exception in module " + Module + ": an exception of unknown kind.";
        }
    } else {
        Line = "Program " + Module + " terminated abnormally.";
    }
    // Standard error, or a message box for a Windows program started without one.
    ReportFatal(Module, Line + "\nRuntime error 217\n");
    std::_Exit(217);
}

// --- The application object ----------------------------------------------------------------------------

TApplication* TApplicationHandle::Get() const {
    // Made on first use, never destroyed: the forms it owns are freed at exit (Shutdown), while
    // the back end they talk to is still there.
    static TApplication* const Instance = [] {
        TApplication* A = TApplication::Create(nullptr);
        std::atexit([] { Application->Shutdown(); });
        return A;
    }();
    return Instance;
}

TScreen* TScreenHandle::Get() const {
    static TScreen* const Instance = TScreen::Create(nullptr);
    return Instance;
}

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner), FMainFormOnTaskBar(false) {}

TApplication::~TApplication() { Free(FIcon); }

void TApplication::Initialize() { RunInitializationHooks(); }

void TApplication::CheckFormClass(TClass InstanceClass, TClass Wanted) {
    if (InstanceClass == nullptr) throw EInvalidCast("Cannot create a form of class nil");
    if (!InstanceClass->InheritsFrom(Wanted))
        ThrowInvalidCast(InstanceClass->Name, Wanted->Name);
    if (!InstanceClass->CanCreate())
        throw EInvalidOperation(Format("Cannot create an instance of %s", {InstanceClass->Name}));
}

void TApplication::FormCreated(TObject* Form) {
    if (FMainForm == nullptr && Form != nullptr && Form->InheritsFrom(ClassOf<TCustomForm>()))
        FMainForm = static_cast<TCustomForm*>(Form);
}

void TApplication::FormDestroying(TCustomForm* Form) noexcept {
    if (FMainForm == Form) FMainForm = nullptr;
    FReleased.erase(std::remove(FReleased.begin(), FReleased.end(), Form), FReleased.end());
    FCloseRequests.erase(std::remove(FCloseRequests.begin(), FCloseRequests.end(), Form), FCloseRequests.end());
    // A later form at the same address is another form: its failures are news.
    if (FLastBoxed.Target == Form) FLastBoxed = {};
}

void TApplication::SetMainFormOnTaskBar(bool Value) {
    FMainFormOnTaskBar = Value;
    if (!BackendCreated()) return;  // told when the main form is shown
    Backend().SetApplicationTaskbarButton(!Value);
    if (FMainForm != nullptr && FMainForm->NativeWindow() != nullptr)
        FMainForm->NativeWindow()->SetTaskbarButton(Value);
}

const std::string& TApplication::Title() const {
    if (!FHasTitle) {
        auto* Self = const_cast<TApplication*>(this);
        Self->FTitle = std::string(ProgramName());
        Self->FHasTitle = true;
    }
    return FTitle;
}

void TApplication::SetTitle(const std::string& Value) {
    FTitle = Value;
    FHasTitle = true;
    if (BackendCreated()) Backend().SetApplicationTitle(Value);
}

TIcon* TApplication::Icon() {
    if (FIcon == nullptr) {
        FIcon = TIcon::Create();
        // A program without an icon resource shows the window system's default.
        if (LookupResource(KResourceIcon, "MAINICON")) FIcon->LoadFromResourceName("MAINICON");
    }
    return FIcon;
}

void TApplication::Run() {
    FTerminated = false;
    if (FMainForm == nullptr) return;
    INativeBackend& B = Backend();
    B.SetApplicationTitle(Title());
    B.SetApplicationTaskbarButton(!FMainFormOnTaskBar);
    FMainForm->Show();
    while (!FTerminated) {
        // Handlers report their own failures, and a lost connection ends the process inside
        // the back end (ProcessMessages does not return then).
        B.ProcessMessages(true);
        SendDueIcons();
        FreeReleasedForms();
    }
}

void TApplication::ProcessMessages() {
    Backend().ProcessMessages(false);
    SendDueIcons();
    FreeReleasedForms();
}

// The back end has handled a batch of events and sent out what their handlers drew: the
// forms painted for the first time now get their icons, which the first frame did not need.
void TApplication::SendDueIcons() noexcept {
    try {
        for (int I = 0; I < Screen->FormCount(); ++I) {
            TCustomForm* Form = Screen->Forms(I);
            if (!Form->FIconsDue) continue;
            TEventScope Scope(Form, "Paint");
            try {
                Form->SendPendingIcons();
            } catch (...) {
                HandleException(Form);
            }
        }
    } catch (...) {
        // Reporting itself failed (out of memory); nothing sensible is left to do.
    }
}

void TApplication::HandleException(TObject*) {
    std::exception_ptr P = std::current_exception();
    if (!P) return;
    try {
        std::rethrow_exception(P);
    } catch (const std::exception& E) {
        ShowException(E);
    } catch (...) {
        ShowException(Exception("An exception of unknown kind"));
    }
}

// Every failure goes to stderr. A box is shown for it unless
//  - a box is up already: boxes do not stack (a box's own effects, such as the form being
//    exposed or losing the focus, cannot open another one), or
//  - it is a repeat: the same form failed handling the same window event as in the failure
//    the latest box reported. A paint that fails every time would otherwise open a box over
//    the form, be exposed again when it closes, fail again, and so on without end.
// A failure outside any event (no target) is never a repeat.
void TApplication::ShowException(const std::exception& E) {
    std::string Message = Sentence(E.what());
    ReportLine(ClassNameOf(E) + ": " + Message);
    if (FBoxesUp > 0) return;
    if (FHandling.Target != nullptr && FHandling == FLastBoxed) return;
    FLastBoxed = FHandling;
    ShowMessageBox(Message);
}

void TApplication::ShowMessageBox(const std::string& Text) noexcept {
    // A window whose first paint failed carries its icon while the box is up.
    SendDueIcons();
    ++FBoxesUp;
    try {
        Backend().ShowMessageBox(Title(), Text);
    } catch (...) {
        // No display to show it on: stderr has it.
    }
    --FBoxesUp;
    ActOnQueuedCloseRequests();
}

TApplication::TEventScope::TEventScope(const TObject* Target, std::string_view Event)
    : FSaved(Application->FHandling) {
    Application->FHandling = {Target, Event};
}

TApplication::TEventScope::~TEventScope() { Application->FHandling = FSaved; }

void TApplication::QueueCloseRequest(TCustomForm* Form) {
    if (std::find(FCloseRequests.begin(), FCloseRequests.end(), Form) == FCloseRequests.end())
        FCloseRequests.push_back(Form);
}

// The requests that came while a box was up, now that none is: each is handled as it would
// have been on arrival (a failure in it is reported like any other).
void TApplication::ActOnQueuedCloseRequests() noexcept {
    while (FBoxesUp == 0 && !FCloseRequests.empty()) {
        TCustomForm* Form = FCloseRequests.front();
        FCloseRequests.erase(FCloseRequests.begin());
        try {
            TEventScope Scope(Form, "CloseRequested");
            try {
                Form->Close();
            } catch (...) {
                HandleException(Form);
            }
        } catch (...) {
            // Reporting itself failed (out of memory); nothing sensible is left to do.
        }
    }
}

void TApplication::ReleaseForm(TCustomForm* Form) {
    if (Form != nullptr && std::find(FReleased.begin(), FReleased.end(), Form) == FReleased.end())
        FReleased.push_back(Form);
}

void TApplication::FreeReleasedForms() noexcept {
    while (!FReleased.empty()) {
        TCustomForm* Form = FReleased.back();
        FReleased.pop_back();
        Free(Form);
    }
}

void TApplication::DestroyForms() noexcept {
    FReleased.clear();
    while (ComponentCount() > 0) Free(Components(ComponentCount() - 1));
}

void TApplication::Shutdown() noexcept {
    if (BackendCreated()) Backend().ProcessEnding();
    DestroyForms();
}

// --- The screen -------------------------------------------------------------------------------------------

Integer TScreen::PixelsPerInch() const { return Backend().PixelsPerInch(); }
Integer TScreen::Width() const { return Backend().ScreenWidth(); }
Integer TScreen::Height() const { return Backend().ScreenHeight(); }

TCustomForm* TScreen::ActiveForm() const noexcept {
    for (TCustomForm* F : FForms)
        if (F->Active()) return F;
    return nullptr;
}

struct TApplication::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(MainFormOnTaskBar, Public, KEEL_READ_FIELD(FMainFormOnTaskBar),
                      KEEL_WRITE_METHOD(SetMainFormOnTaskBar)),
        KEEL_PROPERTY(Title, Public, KEEL_READ_METHOD(Title), KEEL_WRITE_METHOD(SetTitle)),
    };
};
KEEL_DESCRIBE(TApplication, "Keel.Forms");

struct TScreen::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(PixelsPerInch, Public, KEEL_READ_METHOD(PixelsPerInch)),
        KEEL_PROPERTY(Width, Public, KEEL_READ_METHOD(Width)),
        KEEL_PROPERTY(Height, Public, KEEL_READ_METHOD(Height)),
    };
};
KEEL_DESCRIBE(TScreen, "Keel.Forms");

void ShowMessage(const std::string& Text) {
    TApplication* App = Application;
    if (!BackendCreated()) {
        try {
            Backend();
        } catch (const EWindowSystemError&) {
            std::fprintf(stderr, "%s\n", Text.c_str());
            return;
        }
    }
    App->ShowMessageBox(Text);
}

}  // namespace keel
