// Which back end a program runs on: the rule over entries of the back-end list, with fake
// entries that say whether they are reachable and whether they start; the override variable,
// the factory made once, and the report that needs no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <keel/backend/Backend.h>
#include <keel/backend/NullBackend.h>
#include <keel/forms/Forms.h>
#include <keel/objects/Exceptions.h>

namespace keel {
namespace {

// What the fakes did, in order: "made x11", "refused wayland".
std::vector<std::string> Log;

// A back end that knows its name (the null one, renamed).
class TNamedBackend : public TNullBackend {
public:
    explicit TNamedBackend(std::string Name) : FName(std::move(Name)) {}
    // The view points into FName, so it is valid only while this back end lives; a caller that
    // drops the back end must copy the name first.
    std::string_view Name() const override { return FName; }

private:
    std::string FName;
};

// Leaves the reason untouched, since an entry that is reachable has none to give.
bool Up(std::string&) { return true; }
// The text put in Why is what the "No display: ..." rows below expect to find joined into the
// message. Nothing is logged here, so a probe alone leaves no trace in Log.
bool DownWayland(std::string& Why) {
    Why = "the WAYLAND_DISPLAY environment variable is not set";
    return false;
}
bool DownX11(std::string& Why) {
    Why = "the DISPLAY environment variable is not set";
    return false;
}
// The name is a template argument, not a captured value, so each instantiation is a plain function
// whose address can be stored in an entry's Create.
template <const char* Name>
std::unique_ptr<INativeBackend> Starts() {
    Log.push_back(std::string("made ") + Name);
    return std::make_unique<TNamedBackend>(Name);
}
template <const char* Name>
std::unique_ptr<INativeBackend> Fails() {
    // Logged before the throw, so that a failed attempt still shows in the order of attempts.
    Log.push_back(std::string("refused ") + Name);
    throw EWindowSystemError(std::string("The ") + Name + " server did not answer within 5 s");
}
// Throws something other than EWindowSystemError, to tell a window system that fails from a
// program that fails.
std::unique_ptr<INativeBackend> Breaks() { throw EOutOfMemory("Out of memory"); }

// Named arrays with static storage, because a string literal cannot be a template argument for a
// const char* parameter.
constexpr char Wayland[] = "wayland", X11[] = "x11", Win32[] = "win32";

const TBackendEntry WaylandStarts{.Name = Wayland, .Order = 10, .Reachable = &Up, .Create = &Starts<Wayland>};
const TBackendEntry WaylandFails{.Name = Wayland, .Order = 10, .Reachable = &Up, .Create = &Fails<Wayland>};
// Create would succeed here, so a "made wayland" in Log would show that the entry was tried
// although it said it was unreachable.
const TBackendEntry WaylandAway{.Name = Wayland, .Order = 10, .Reachable = &DownWayland, .Create = &Starts<Wayland>};
const TBackendEntry X11Starts{.Name = X11, .Order = 20, .Reachable = &Up, .Create = &Starts<X11>};
const TBackendEntry X11Fails{.Name = X11, .Order = 20, .Reachable = &Up, .Create = &Fails<X11>};
const TBackendEntry X11Away{.Name = X11, .Order = 20, .Reachable = &DownX11, .Create = &Starts<X11>};
// Reachable is left at its default: the "Windows" row expects such an entry to be tried without a
// probe.
const TBackendEntry Win32Starts{.Name = Win32, .Order = 30, .Create = &Starts<Win32>};
const TBackendEntry X11Breaks{.Name = X11, .Order = 20, .Reachable = &Up, .Create = &Breaks};

TEST(BackendChoiceTest, TheFirstReachableThatStartsInOrderWins) {
    struct TRow {
        const char* Case;
        std::vector<const TBackendEntry*> Linked;
        const char* Override;
        std::string Made;                 // the back end's name, or the error's message
        std::vector<std::string> Tried;   // what the entries were asked to do
    } Rows[] = {
        {"Wayland before X11 whatever the link order", {&X11Starts, &WaylandStarts}, "", "wayland", {"made wayland"}},
        {"no compositor: X11", {&WaylandAway, &X11Starts}, "", "x11", {"made x11"}},
        {"a compositor that fails: X11 next", {&WaylandFails, &X11Starts}, "", "x11",
         {"refused wayland", "made x11"}},
        {"Windows", {&Win32Starts}, "", "win32", {"made win32"}},
        {"all fail: each one's reason in order", {&X11Fails, &WaylandFails}, "",
         "No display: The wayland server did not answer within 5 s; The x11 server did not answer within 5 s",
         {"refused wayland", "refused x11"}},
        {"none reachable: each one's reason", {&WaylandAway, &X11Away}, "",
         "No display: the WAYLAND_DISPLAY environment variable is not set; "
         "the DISPLAY environment variable is not set",
         {}},
        {"one fails, one unreachable", {&WaylandFails, &X11Away}, "",
         "No display: The wayland server did not answer within 5 s; the DISPLAY environment variable is not set",
         {"refused wayland"}},
        {"no back end at all", {}, "", "No display: this program has no window-system back end", {}},
        {"the override has no fallback", {&WaylandStarts, &X11Fails}, "x11",
         "The x11 server did not answer within 5 s", {"refused x11"}},
        {"the override makes an unreachable one say why", {&WaylandStarts, &X11Away}, "x11", "x11", {"made x11"}},
        {"the override passes over a reachable one", {&WaylandStarts, &X11Starts}, "x11", "x11", {"made x11"}},
        {"null by override", {&X11Starts}, "null", "null", {}},
        {"an unknown override names what there is", {&X11Starts, &WaylandAway}, "gtk",
         "Unknown window-system back end \"gtk\" in KEEL_BACKEND (this program has: wayland, x11, null)", {}},
    };
    // For example, in the row "a compositor that fails", WaylandFails (order 10) logs "refused
    // wayland" and throws, then X11Starts (order 20) logs "made x11", and Made becomes "x11".
    for (const TRow& Row : Rows) {
        // Log is shared by all the fakes, so without this a row would also see the attempts of the
        // rows before it.
        Log.clear();
        std::string Made;
        try {
            // The back end is a temporary that dies at the end of this statement, so its name is
            // copied into a string within it.
            Made = std::string(MakeBackend(Row.Linked, Row.Override)->Name());
        } catch (const EWindowSystemError& E) {
            // Name and message share one variable, so a row that expects a back end but gets an
            // error prints the reason in the failed comparison.
            Made = E.Message();
        }
        EXPECT_EQ(Made, Row.Made) << Row.Case;
        EXPECT_EQ(Log, Row.Tried) << Row.Case;
    }
}

// Wayland's window-system error lets the choice go on to X11, whose EOutOfMemory must then reach
// the caller as it is, not as one more reason in a "No display" message.
TEST(BackendChoiceTest, AFailureOtherThanTheWindowSystemsIsNotPassedOver) {
    std::vector<const TBackendEntry*> Linked{&WaylandFails, &X11Breaks};
    EXPECT_THROW(MakeBackend(Linked, ""), EOutOfMemory);
}

// Sets or (with nil) removes an environment variable.
void SetEnvironment(const char* Name, const char* Value) {
#if defined(_WIN32)
    // On Windows an empty value removes the variable, so nil needs no call of its own.
    _putenv_s(Name, Value != nullptr ? Value : "");
#else
    if (Value != nullptr) ::setenv(Name, Value, 1);
    else ::unsetenv(Name);
#endif
}

TEST(BackendSelectionTest, TheOverrideVariableReachesBackend) {
    // Forms go before the back end is taken away, so that none outlives the one it was shown on.
    Application->DestroyForms();
    ReplaceBackend(nullptr);
    SetEnvironment("KEEL_BACKEND", "gtk");
    EXPECT_THROW(Backend(), EWindowSystemError);
    // The failed choice must leave nothing behind, or the next call would not read the variable's
    // new value.
    EXPECT_FALSE(BackendCreated());
    SetEnvironment("KEEL_BACKEND", "null");
    EXPECT_EQ(Backend().Name(), "null");
    // The environment belongs to the whole process: an override left here would also steer later
    // tests that expect none.
    SetEnvironment("KEEL_BACKEND", nullptr);
    ReplaceBackend(nullptr);
}

TEST(BackendSelectionTest, FactoryMakesTheBackEndOnceAndAFailureKeepsNothing) {
    Application->DestroyForms();
    ReplaceBackend(nullptr);
    EXPECT_FALSE(BackendCreated());
    int Calls = 0;
    SetBackendFactory([&Calls]() -> std::unique_ptr<INativeBackend> {
        // Only the first call fails, so the second Backend() shows that a failure is not
        // remembered.
        if (++Calls == 1) throw EWindowSystemError("Cannot open display \":42\"");
        return std::make_unique<TNullBackend>();
    });
    try {
        Backend();
        ADD_FAILURE() << "no exception";
    } catch (const EWindowSystemError& E) {
        EXPECT_EQ(E.Message(), "Cannot open display \":42\"");
    }
    EXPECT_FALSE(BackendCreated());
    INativeBackend& Made = Backend();
    // The same address means that the second call reused the object. Calls is then 2: one failure
    // and one success.
    EXPECT_EQ(&Backend(), &Made);
    EXPECT_EQ(Calls, 2);
    EXPECT_TRUE(BackendCreated());
    // The factory refers to the local Calls, so it must be gone before this test returns.
    SetBackendFactory(nullptr);
    ReplaceBackend(nullptr);
    // This suite links no back end: the program says so instead of running without a window.
    try {
        Backend();
        ADD_FAILURE() << "without a factory, in a program without a back end";
    } catch (const EWindowSystemError& E) {
        EXPECT_EQ(E.Message(), "No display: this program has no window-system back end");
    }
}

TEST(BackendSelectionTest, WithoutADisplayAReportGoesToStderrOnly) {
    Application->DestroyForms();
    ReplaceBackend(nullptr);
    SetBackendFactory([]() -> std::unique_ptr<INativeBackend> {
        throw EWindowSystemError("No display: the DISPLAY environment variable is not set");
    });
    testing::internal::CaptureStderr();
    Application->ShowException(EConvertError("Something failed"));
    // The report is the program's name, the exception's class and its message with a full stop
    // added; the factory's own "No display" error must not appear in it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "test_backend: EConvertError: Something failed.\n");
    EXPECT_FALSE(BackendCreated());
    SetBackendFactory(nullptr);
}

}  // namespace
}  // namespace keel
