// Components beyond the standard controls: the timer.
// Including this header links the classes into the program (see StdCtrls.h).
#pragma once

#include <cstdint>

#include <keel/components/Component.h>
#include <keel/graphics/Graphics.h>

namespace keel {

// Raises OnTimer every Interval milliseconds while Enabled, on the window system's loop (no
// thread: the handler runs between other events). It runs once Interval > 0, Enabled and
// OnTimer are set and the form holding it has been read. A handler's failure is reported as
// any event's is, and the timer goes on.
class TTimer : public TComponent {
    KEEL_CLASS(TTimer, TComponent)
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    Integer Interval() const noexcept { return FInterval; }
    void SetInterval(Integer Value);
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool Value);
    const TNotifyEvent& OnTimer() const noexcept { return FOnTimer; }
    void SetOnTimer(const TNotifyEvent& Value);
    // Whether the window system's timer is running now.
    bool Running() const noexcept { return FTimerId != 0; }

protected:
    void Loaded() override;

private:
    void UpdateTimer();
    void StopTimer() noexcept;
    void Fire();
    Integer FInterval;
    bool FEnabled;
    TNotifyEvent FOnTimer;
    std::uint32_t FTimerId;
};

[[gnu::used]] inline constinit const TClass KeelExtCtrlsClasses[] = {&TTimer::ClassInfo};

}  // namespace keel
