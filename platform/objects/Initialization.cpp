#include "objects/Initialization.h"

extern "C" {
extern const keel::TInitializationHook __start_keel_init[] __attribute__((weak));
extern const keel::TInitializationHook __stop_keel_init[] __attribute__((weak));
}

namespace keel {

std::span<const TInitializationHook> InitializationHooks() noexcept {
    if (__start_keel_init == nullptr) return {};
    return {__start_keel_init, __stop_keel_init};
}

void RunInitializationHooks() {
    static bool Done = false;
    if (Done) return;
    Done = true;
    for (TInitializationHook Hook : InitializationHooks()) Hook();
}

}  // namespace keel
