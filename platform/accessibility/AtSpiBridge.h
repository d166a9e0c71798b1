// The bridge between the program's accessible windows (Accessible.h) and AT-SPI 2, the Linux
// accessibility service, over D-Bus. Both Linux back ends start it; it connects only while
// assistive technology is on (org.a11y.Status on the session bus says so), follows a screen
// reader that starts or stops while the program runs, and waits on the bus's descriptors in
// the back end's own message loop. Without assistive technology the bridge holds one small
// session-bus connection of its own making (StatusWatch.h); libdbus is loaded only once
// assistive technology is on.
#pragma once

#include <functional>

namespace keel {

// What the bridge needs of the back end that runs it.
class IAccessibilityHost {
public:
    virtual ~IAccessibilityHost() = default;
    // From now on the message loop also waits for Fd to be readable and then calls OnReady
    // (which must not throw); a second call for the same Fd replaces the handler.
    virtual void WatchDescriptor(int Fd, std::function<void()> OnReady) = 0;
    virtual void UnwatchDescriptor(int Fd) noexcept = 0;
};

// Called by a back end the first time its message loop is about to wait, so that nothing of
// this is on the way to the first frame. Looks once per process whether a session bus is
// there; without one nothing is loaded or connected. Never throws: without the service the
// program runs as before.
void StartAccessibility(IAccessibilityHost& Host) noexcept;
// The back end goes away: the bridge closes its connections (the registry forgets the
// program) and stops using Host. A later StartAccessibility may start it again.
void StopAccessibility(IAccessibilityHost& Host) noexcept;

}  // namespace keel
