// The skip policy of the suites: a test that cannot run here is skipped, except under
// CI=true, where it fails with its reason.
#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "SkipPolicy.h"

namespace {

// Sets CI for the lifetime of the object (nothing: unset), then puts it back.
class TCiSetting {
public:
    explicit TCiSetting(const char* Value) {
        if (const char* Old = std::getenv("CI")) FSaved = Old;
        Set(Value);
    }
    ~TCiSetting() { Set(FSaved ? FSaved->c_str() : nullptr); }

private:
    static void Set(const char* Value) {
        if (Value != nullptr) ::setenv("CI", Value, 1);
        else ::unsetenv("CI");
    }
    std::optional<std::string> FSaved;
};

void SkipForWantOfADisplay() { KEEL_SKIP("Xvfb is not installed (Debian package " << "xvfb)"); }

TEST(SkipPolicy, OnlyCiTrueTurnsASkipIntoAFailure) {
    const struct {
        const char* Ci;
        bool Fails;
    } Rows[] = {{nullptr, false}, {"", false}, {"false", false}, {"0", false}, {"true", true}};
    for (const auto& Row : Rows) {
        TCiSetting Ci(Row.Ci);
        EXPECT_EQ(keel::test::SkipIsFailure(), Row.Fails) << "CI=" << (Row.Ci ? Row.Ci : "(unset)");
    }
}

TEST(SkipPolicy, UnderCiASkipFailsWithItsReason) {
    TCiSetting Ci("true");
    EXPECT_FATAL_FAILURE(SkipForWantOfADisplay(),
                         "cannot run under CI=true: Xvfb is not installed (Debian package xvfb)");
}

}  // namespace
