// Initialisation hooks: functions a platform unit wants run by Application.Initialize
// (the X11 back end installs itself this way). A hook is a pointer placed in the
// `keel_init` section by KEEL_INITIALIZATION; the linker gathers them, so no code runs
// before main to register anything. Hooks run in link order, once.
#pragma once

#include <span>

namespace keel {

using TInitializationHook = void (*)();

std::span<const TInitializationHook> InitializationHooks() noexcept;
// Runs every hook once; later calls do nothing.
void RunInitializationHooks();

}  // namespace keel

#define KEEL_INITIALIZATION(Name_, Function_)                                                 \
    [[gnu::used, gnu::section("keel_init")]] constinit const ::keel::TInitializationHook     \
        KeelInitHook_##Name_ = Function_
