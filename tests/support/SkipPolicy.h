// Test support: what a test does when something it needs is missing here (a display, a
// program it checks with). On a developer's machine it is skipped with the reason; under
// CI=true, where everything is installed, a skip would hide a test that never ran, so it
// fails with the same reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace keel::test {

inline bool SkipIsFailure() {
    const char* Ci = std::getenv("CI");
    return Ci != nullptr && std::string_view(Ci) == "true";
}

}  // namespace keel::test

// Ends the current test (or SetUp) as skipped, or as failed under CI=true; the reason
// may be streamed: KEEL_SKIP(Display.SkipReason()) or KEEL_SKIP("x is missing: " << Path).
#define KEEL_SKIP(Reason_)                                                  \
    do {                                                                    \
        if (::keel::test::SkipIsFailure())                                  \
            GTEST_FAIL() << "cannot run under CI=true: " << Reason_;        \
        else                                                                \
            GTEST_SKIP() << Reason_;                                        \
    } while (false)
