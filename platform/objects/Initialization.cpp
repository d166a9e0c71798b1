/*
 * Walks the linker-gathered hook list once.
 */
#include <keel/objects/Initialization.h>

namespace keel {

KEEL_LIST_DEFINE(TInitializationHook, init, InitializationHooks)

void RunInitializationHooks() {
    static bool Done = false;
    if (Done) return;
    // Set before the loop, so a hook that calls back in returns at once.
    Done = true;
    for (TInitializationHook Hook : InitializationHooks()) Hook();
}

}  // namespace keel
