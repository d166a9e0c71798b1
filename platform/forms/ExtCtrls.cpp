/*
 * Runs a component's periodic event on the back end's timers. A setter that changes something, and
 * Loaded, end in UpdateTimer, which stops the running timer and starts a new one if the conditions
 * hold, so a changed interval begins a fresh period. Each tick arrives in Fire, which keeps a
 * handler's exception from reaching the event loop.
 */
#include <keel/forms/ExtCtrls.h>

#include <chrono>

#include <keel/backend/Backend.h>
#include <keel/forms/Forms.h>

namespace keel {

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FInterval(1000), FEnabled(true) {}

TTimer::~TTimer() { StopTimer(); }

void TTimer::SetInterval(Integer Value) {
    if (Value == FInterval) return;
    FInterval = Value;
    UpdateTimer();
}

void TTimer::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    UpdateTimer();
}

void TTimer::SetOnTimer(const TNotifyEvent& Value) {
    FOnTimer = Value;
    UpdateTimer();
}

void TTimer::Loaded() {
    TComponent::Loaded();
    UpdateTimer();
}

void TTimer::StopTimer() noexcept {
    // Without a back end there is no timer to stop; the id is cleared either way.
    if (FTimerId != 0 && BackendCreated()) Backend().StopTimer(FTimerId);
    FTimerId = 0;
}

void TTimer::UpdateTimer() {
    StopTimer();
    if (ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying)) return;
    if (!FEnabled || FInterval <= 0 || !FOnTimer) return;
    // The callback holds a bare this, which is why the destructor has to stop the timer.
    FTimerId = Backend().StartTimer(std::chrono::milliseconds(FInterval), [this] { Fire(); });
}

void TTimer::Fire() {
    try {
        if (FOnTimer) FOnTimer(this);
    } catch (...) {
        try {
            Application->HandleException(this);
        } catch (...) {
            // Reporting itself failed (out of memory): nothing sensible is left to do.
        }
    }
}

struct TTimer::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(Enabled, Published, KEEL_READ_FIELD(FEnabled), KEEL_WRITE_METHOD(SetEnabled), rtti::Default(true)),
        KEEL_PROPERTY(Interval, Published, KEEL_READ_FIELD(FInterval), KEEL_WRITE_METHOD(SetInterval),
                      rtti::Default(1000)),
        KEEL_PROPERTY(OnTimer, Published, KEEL_READ_FIELD(FOnTimer), KEEL_WRITE_METHOD(SetOnTimer)),
    };
};
KEEL_DESCRIBE(TTimer, "Keel.ExtCtrls");

}  // namespace keel
