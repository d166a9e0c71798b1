// Which back end the program gets: the choosing rule, the override variable, the factory made
// once, and the report that needs no display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/Backend.h"
#include "backend/NullBackend.h"
#include "forms/Forms.h"
#include "objects/Exceptions.h"

using namespace keel;

namespace {
bool Reachable() { return true; }
bool Unreachable() { return false; }
std::unique_ptr<INativeBackend> MakeNothing() { return nullptr; }

// Sets or (with nil) removes an environment variable.
void SetEnvironment(const char* Name, const char* Value) {
#if defined(_WIN32)
    _putenv_s(Name, Value != nullptr ? Value : "");
#else
    if (Value != nullptr) ::setenv(Name, Value, 1);
    else ::unsetenv(Name);
#endif
}
}  // namespace

TEST(BackendSelectionTest, OneRuleChoosesTheBackEnd) {
    const TBackendEntry WaylandUp{"wayland", &Reachable, &MakeNothing}, WaylandDown{"wayland", &Unreachable, &MakeNothing};
    const TBackendEntry X11Up{"x11", &Reachable, &MakeNothing}, X11Down{"x11", &Unreachable, &MakeNothing};
    const TBackendEntry Win32{"win32", &Reachable, &MakeNothing};
    struct Row {
        const char* Name;
        std::vector<TBackendEntry> Linked;
        const char* Override;
        const char* Chosen;  // "null" for the null back end
    };
    const std::vector<Row> Rows = {
        {"X11 with DISPLAY", {X11Up}, "", "x11"},
        {"X11 without DISPLAY reports the missing display", {X11Down}, "", "x11"},
        {"a reachable compositor comes first", {X11Up, WaylandUp}, "", "wayland"},
        {"registration order does not matter", {WaylandUp, X11Up}, "", "wayland"},
        {"no compositor: X11", {WaylandDown, X11Up}, "", "x11"},
        {"neither reachable: X11 says why", {WaylandDown, X11Down}, "", "x11"},
        {"Windows", {Win32}, "", "win32"},
        {"nothing linked", {}, "", "null"},
        {"override picks a reachable one's neighbour", {WaylandUp, X11Up}, "x11", "x11"},
        {"override to an unreachable one", {WaylandUp, X11Down}, "x11", "x11"},
        {"override to null", {X11Up}, "null", "null"},
    };
    for (const Row& R : Rows) {
        const TBackendEntry* Chosen = ChooseBackend(R.Linked, R.Override);
        EXPECT_EQ(Chosen != nullptr ? Chosen->Name : "null", std::string_view(R.Chosen)) << R.Name;
    }
    try {
        ChooseBackend(std::vector<TBackendEntry>{X11Up}, "wayland");
        ADD_FAILURE() << "an override naming a back end the program lacks";
    } catch (const EWindowSystemError& E) {
        EXPECT_EQ(E.Message(), "Unknown window-system back end \"wayland\" in KEEL_BACKEND (this program has: x11, null)");
    }
}

TEST(BackendSelectionTest, TheOverrideVariableReachesBackend) {
    Application->DestroyForms();
    ReplaceBackend(nullptr);
    SetEnvironment("KEEL_BACKEND", "gtk");
    EXPECT_THROW(Backend(), EWindowSystemError);
    EXPECT_FALSE(BackendCreated());
    SetEnvironment("KEEL_BACKEND", "null");
    EXPECT_EQ(Backend().Name(), "null");
    SetEnvironment("KEEL_BACKEND", nullptr);
    ReplaceBackend(nullptr);
}

TEST(BackendSelectionTest, FactoryMakesTheBackEndOnceAndAFailureKeepsNothing) {
    Application->DestroyForms();
    ReplaceBackend(nullptr);
    EXPECT_FALSE(BackendCreated());
    int Calls = 0;
    SetBackendFactory([&Calls]() -> std::unique_ptr<INativeBackend> {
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
    EXPECT_EQ(&Backend(), &Made);
    EXPECT_EQ(Calls, 2);
    EXPECT_TRUE(BackendCreated());
    SetBackendFactory(nullptr);
    ReplaceBackend(nullptr);
    EXPECT_EQ(Backend().Name(), "null") << "without a factory";
}

TEST(BackendSelectionTest, WithoutADisplayAReportGoesToStderrOnly) {
    Application->DestroyForms();
    ReplaceBackend(nullptr);
    SetBackendFactory([]() -> std::unique_ptr<INativeBackend> {
        throw EWindowSystemError("No display: the DISPLAY environment variable is not set");
    });
    testing::internal::CaptureStderr();
    Application->ShowException(EConvertError("Something failed"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "test_backend: EConvertError: Something failed.\n");
    EXPECT_FALSE(BackendCreated());
    SetBackendFactory(nullptr);
}
