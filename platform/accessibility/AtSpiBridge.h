// The bridge between the program's accessible windows (Accessible.h) and AT-SPI 2, the Linux
// accessibility service, over D-Bus. Both Linux back ends start it; it connects only while
// assistive technology is on (org.a11y.Status on the session bus says so), follows a screen
// reader that starts or stops while the program runs, and waits on the bus's descriptors in
// the event loop beneath the back end (linux/EventLoop.h). Without assistive technology the
// bridge holds one small session-bus connection of its own making (StatusWatch.h); libdbus is
// loaded only once assistive technology is on.
#pragma once

#include <cstdint>
#include <functional>

#include <keel/accessibility/KeyRouter.h>
#include <keel/accessibility/StatusWatch.h>
#include <keel/linux/EventLoop.h>

namespace keel {

// Called by a back end the first time its message loop is about to wait, so that nothing of
// this is on the way to the first frame. Looks once per process whether a session bus is
// there; without one nothing is loaded or connected. Never throws: without the service the
// program runs as before. The bridge's descriptors and timers are Loop's from then on.
// OnColorScheme, if given, gets the settings portal's color-scheme values as they come (read
// and followed on the same session-bus connection, StatusWatch.h), from the loop; OnInterface
// the desktop interface's settings (fonts, the pointer's theme) the same way.
void StartAccessibility(TEventLoop& Loop, std::function<void(std::uint32_t)> OnColorScheme = {},
                        std::function<void(const dbus::TInterfaceSetting&)> OnInterface = {}) noexcept;
// The back end goes away: the bridge closes its connections (the registry forgets the
// program) and stops using Loop. A later StartAccessibility may start it again.
void StopAccessibility(TEventLoop& Loop) noexcept;

// A back end calls this with every key press and release of its windows instead of handling it,
// and Deliver handles it. Without assistive technology Deliver runs at once; with it, the key is
// offered to the accessibility registry first and Deliver runs from the loop when the registry
// says no screen reader consumed it, or after a short deadline, and never when one did (the
// key was a screen reader's command). Keys are delivered in the order they came. Deliver must
// not throw; it may be dropped undelivered when the back end stops accessibility.
void RouteKey(const TAccessibleKey& Key, std::function<void()> Deliver);

}  // namespace keel
