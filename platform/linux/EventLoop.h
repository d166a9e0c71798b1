// The one loop beneath the Linux back ends: watched descriptors and timers with deadlines, on
// the main thread. The window system's connection, the session-bus watch, the accessibility
// bridge, key repeat and the platform's timers all register here, so that the program waits in
// one poll() and nothing it waits for can keep the rest from running.
// Handlers run on the thread that runs the loop; they may watch, unwatch, add and cancel timers,
// and run a nested loop (a modal box) themselves. Nothing here knows a window system.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace keel {

class TEventLoop {
public:
    using TClock = std::chrono::steady_clock;
    using TWatchId = std::uint32_t;  // 0 is no watch
    using TTimerId = std::uint32_t;  // 0 is no timer

    // What a watch waits for and what it found (poll's bits: a hang-up or an error is always
    // reported, whatever was asked).
    static constexpr unsigned Readable = 0x001;  // POLLIN
    static constexpr unsigned Writable = 0x004;  // POLLOUT
    static constexpr unsigned Error = 0x008;     // POLLERR
    static constexpr unsigned HangUp = 0x010;    // POLLHUP
    static constexpr unsigned Invalid = 0x020;   // POLLNVAL

    TEventLoop() = default;
    TEventLoop(const TEventLoop&) = delete;
    TEventLoop& operator=(const TEventLoop&) = delete;

    // From now on Fd is polled for Events (Readable, Writable or both; none: only hang-up and
    // error), and OnReady is called with what was found. One descriptor may have several
    // watches. OnReady must not throw.
    TWatchId Watch(int Fd, unsigned Events, std::function<void(unsigned Found)> OnReady);
    void SetEvents(TWatchId Id, unsigned Events) noexcept;
    // Forgets the watch; a handler that was about to run for it does not. Unknown ids are ignored.
    void Unwatch(TWatchId Id) noexcept;

    // OnDue runs once Delay has passed (one-shot), or every Interval until cancelled (a late
    // loop does not run it twice to catch up). OnDue must not throw.
    TTimerId AddTimer(TClock::duration Delay, std::function<void()> OnDue);
    TTimerId AddRepeatingTimer(TClock::duration Interval, std::function<void()> OnDue);
    void CancelTimer(TTimerId Id) noexcept;
    bool HasTimer(TTimerId Id) const noexcept;
    // The time until the timer is next due (zero when it is due now); nothing for an unknown id.
    std::optional<TClock::duration> TimeLeft(TTimerId Id) const noexcept;

    // Waits until a watched descriptor is ready, a timer is due, or Until has passed (nothing:
    // no limit but the timers), without running anything: Ready() then says what each watch
    // found. A signal that interrupts the wait does not end it early.
    void Poll(std::optional<TClock::time_point> Until);
    // What the last Poll found for a watch (0: nothing, or not polled).
    unsigned Ready(TWatchId Id) const noexcept;
    // Runs the handlers of the watches the last Poll found ready (in the order they were
    // watched) and of the timers now due; returns whether any ran. Clears what Poll found, so a
    // nested loop started by a handler polls afresh.
    bool Dispatch();
    // Poll and Dispatch.
    bool RunOnce(std::optional<TClock::time_point> Until);

    // The time until the first timer is due (zero when one is due now); nothing without timers.
    std::optional<TClock::duration> NextTimer() const noexcept;
    std::size_t WatchCount() const noexcept { return FWatches.size(); }

private:
    struct TWatch {
        TWatchId Id;
        int Fd;
        unsigned Events;
        std::function<void(unsigned)> OnReady;
    };
    struct TTimer {
        TTimerId Id;
        TClock::time_point Due;
        TClock::duration Interval;  // zero: one-shot
        std::function<void()> OnDue;
    };
    struct TFound {
        TWatchId Id;
        unsigned Events;
    };

    TTimerId AddTimerAt(TClock::time_point Due, TClock::duration Interval, std::function<void()> OnDue);
    const TWatch* FindWatch(TWatchId Id) const noexcept;

    std::vector<TWatch> FWatches;  // in the order they were made
    std::vector<TTimer> FTimers;   // few (a caret, key repeat, a timer component): scanned
    std::vector<TFound> FFound;
    std::uint32_t FNextId = 0;
};

}  // namespace keel
