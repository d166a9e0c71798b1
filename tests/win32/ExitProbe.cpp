// Linked into a copy of form1 for the end-to-end checks: when the process ends through its
// orderly exit (as when main returns), the last thing it does is say so on standard output,
// with the number of forms the application still owns (none: its exit sequence freed them).
// A process ended from outside says nothing.
#include <cstdio>
#include <cstdlib>

#include <keel/forms/Forms.h>

namespace {

// Registered before the application exists, so run after its own exit sequence.
[[maybe_unused]] const int Registered = std::atexit([] {
    std::printf("orderly exit, %d form(s) left\n", static_cast<int>(keel::Application->ComponentCount()));
    std::fflush(stdout);
});

}  // namespace
