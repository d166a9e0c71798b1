// Keys a screen reader hears first. While assistive technology is on, every key press and
// release of the program's windows is offered to the accessibility registry, which passes it
// to the screen reader's listeners and says whether one of them consumed it (a command key
// such as "where am I"); only a key not consumed goes on to the window. TKeyRouter is that
// queue, apart from the bus: one call outstanding at a time, keys delivered in the order they
// came, and a deadline after which a registry that does not answer is passed by.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include <keel/linux/EventLoop.h>

namespace keel {

// A key event as the registry takes it (X11's numbering on both Linux window systems).
struct TAccessibleKey {
    bool Pressed = true;         // press or release
    std::uint32_t Keysym = 0;    // the symbol the key gives now
    std::uint32_t Keycode = 0;   // the hardware code (X11's: evdev + 8)
    std::uint32_t Modifiers = 0; // the modifier mask (Shift 1, Lock 2, Control 4, Mod1 8 ...)
    std::uint32_t Time = 0;      // the window system's time stamp, in ms
    std::string Text;            // what it types, or the symbol's name when it types nothing
    bool IsText = false;         // whether Text is typed text
};

class TKeyRouter {
public:
    using TClock = TEventLoop::TClock;
    // Sends the registry one key; the serial of the call, 0 when it could not be sent.
    using TSend = std::function<std::uint32_t(const TAccessibleKey& Key)>;
    static constexpr std::chrono::milliseconds DefaultDeadline{200};

    TKeyRouter(TEventLoop& Loop, TSend Send, TClock::duration Deadline = DefaultDeadline);
    // Keys still queued are dropped, never delivered: their window system is going away.
    ~TKeyRouter();
    TKeyRouter(const TKeyRouter&) = delete;
    TKeyRouter& operator=(const TKeyRouter&) = delete;

    // Queues Key; Deliver runs (from the loop, in order) once the registry has not consumed it,
    // did not answer in time, or could not be asked, and never when it consumed it.
    void Route(const TAccessibleKey& Key, std::function<void()> Deliver);
    // The registry's answer to call Serial (an error is not consumed); false when Serial is not
    // the call outstanding (one answered late, after its deadline). The key is delivered from
    // the loop, never from inside this call (which may be inside the bus library's dispatch).
    bool Answered(std::uint32_t Serial, bool Consumed);
    // The registry is gone: every key queued is delivered, from the loop.
    void Release();

    std::size_t Queued() const noexcept { return FKeys.size(); }
    std::uint32_t Outstanding() const noexcept { return FSerial; }

private:
    struct TQueued {
        TAccessibleKey Key;
        std::function<void()> Deliver;
    };
    void SendNext();
    // Takes the first key off the queue and delivers it unless consumed; then the next is sent.
    void Finish(bool Consumed);
    void DeliverAll();

    TEventLoop& FLoop;
    TSend FSend;
    TClock::duration FDeadline;
    std::deque<TQueued> FKeys;        // the first is the one asked about while FSerial is set
    std::uint32_t FSerial = 0;
    TEventLoop::TTimerId FTimer = 0;  // the deadline, or the delivery after Release
};

}  // namespace keel
