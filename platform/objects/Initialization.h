// Initialisation hooks: functions a platform unit wants run by Application.Initialize
// (the forms unit installs its run-time error report this way). A hook is a pointer placed in the linker-
// gathered list `init` by KEEL_INITIALIZATION (objects/Sections.h), so no code runs
// before main to register anything. Hooks run in link order, once.
#pragma once

#include <span>

#include <keel/objects/Sections.h>

namespace keel {

using TInitializationHook = void (*)();

std::span<const TInitializationHook> InitializationHooks() noexcept;
// Runs every hook once; later calls do nothing.
void RunInitializationHooks();

}  // namespace keel

#define KEEL_INITIALIZATION(Name_, Function_)                                                 \
    KEEL_LIST_ENTRY(init) constinit const ::keel::TInitializationHook                        \
        KeelInitHook_##Name_ = Function_
