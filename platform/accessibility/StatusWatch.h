// Whether assistive technology is on, as the session bus's org.a11y.Bus says (org.a11y.Status:
// IsEnabled, ScreenReaderEnabled), followed while the program runs, and the accessibility
// bus's address once it is. A connection of its own speaking the few D-Bus messages this takes
// (DBusWire.h: the unix socket, EXTERNAL authentication, Hello, AddMatch, Get calls, and
// reading their answers and two signals), so that a program without assistive technology
// loads no D-Bus library at all.
// Nothing here waits: connecting, authenticating, reading and writing are driven by the event
// loop, the connection has one deadline to be made by, and what is buffered either way has a
// limit. A bus that misses the deadline, does not read what it is sent, or sends what is not
// D-Bus is dropped with one line on standard error; the program goes on without accessibility.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keel/accessibility/DBusWire.h>
#include <keel/linux/EventLoop.h>

namespace keel::dbus {

// The socket a D-Bus address names: the first "unix:path=" or "unix:abstract=" entry (values
// %-unescaped); empty when it names none.
struct TSocketName {
    std::string Name;
    bool Abstract = false;
};
TSocketName SocketOfAddress(std::string_view Address);
// That socket alone as an address ("unix:path=..." or "unix:abstract=...", escaped as
// addresses are); empty when Address names none. Only a unix socket is connected to: any other
// transport (tcp: resolves a host name, autolaunch: starts a program) could keep the thread
// waiting.
std::string UnixAddress(std::string_view Address);

// The settings portal's org.freedesktop.appearance color-scheme in its answer to Read (a 'v'
// holding the 'u', or, from older portals, a 'v' holding a 'v' holding it), or in its
// SettingChanged signal; nothing when the message is not that (another setting, another type).
std::optional<std::uint32_t> ColorSchemeOfReply(const TMessage& M);
std::optional<std::uint32_t> ColorSchemeOfSignal(const TMessage& M);

// The desktop interface's settings the portal is asked for (namespace
// org.gnome.desktop.interface): text rendering, the interface font and the pointer's theme.
inline constexpr std::string_view InterfaceNamespace = "org.gnome.desktop.interface";
inline constexpr std::string_view InterfaceKeys[] = {"font-antialiasing", "font-hinting", "font-rgba-order",
                                                     "font-name",         "cursor-theme", "cursor-size"};
// One of those keys and its value in a SettingChanged signal; nothing for any other signal.
struct TInterfaceSetting {
    std::string Key;
    TBodyReader::TScalar Value;
};
std::optional<TInterfaceSetting> InterfaceSettingOfSignal(const TMessage& M);

class TStatusWatch {
public:
    // What is kept in either direction at most. A message longer than InputLimit cannot be an
    // answer to anything asked here: it is read past without being kept.
    static constexpr std::size_t InputLimit = 64 * 1024;
    static constexpr std::size_t OutputLimit = 64 * 1024;
    // The connection is made, authenticated and greeted (Hello answered) within this.
    static constexpr std::chrono::milliseconds ConnectDeadline{5000};

    // OnChange is called whenever Enabled(), Address() or Opened() may have changed; it may
    // close or destroy the watch.
    TStatusWatch(TEventLoop& Loop, std::function<void()> OnChange) : FLoop(Loop), FOnChange(std::move(OnChange)) {}
    ~TStatusWatch();
    TStatusWatch(const TStatusWatch&) = delete;
    TStatusWatch& operator=(const TStatusWatch&) = delete;

    // Starts connecting to the session bus at Address, without waiting; then authenticates,
    // asks for org.a11y.Status and to hear of its changes as the loop runs. False when there is
    // no bus to talk to (nothing said: no session bus is no fault).
    bool Open(std::string_view Address);
    // Also follows the settings portal's colour scheme on the same connection: read once the
    // bus is greeted, again when the portal comes, and on its SettingChanged signal. OnScheme
    // gets each value the portal gives (ColorSchemeOfPortal turns it into a scheme); a missing
    // portal gives nothing. Given before Open; it may not close or destroy the watch.
    void FollowColorScheme(std::function<void(std::uint32_t)> OnScheme) { FOnScheme = std::move(OnScheme); }
    // The same for the desktop interface's settings (InterfaceKeys): each key read when the
    // scheme is, and followed on SettingChanged. Given before Open; it may not close or destroy
    // the watch.
    void FollowInterface(std::function<void(const TInterfaceSetting&)> OnSetting) { FOnInterface = std::move(OnSetting); }
    bool Opened() const { return FFd >= 0; }

    bool Enabled() const { return FEnabled; }
    // The accessibility bus's address, asked for when assistive technology turns on; empty
    // until it comes (and again after it turns off).
    const std::string& Address() const { return FAddress; }
    // The most this has held of input and output together, in bytes.
    std::size_t MostBuffered() const { return FMostBuffered; }

    void Close() noexcept;

private:
    enum class TState { Connecting, Authenticating, Greeting, Running };

    void OnReady(unsigned Found);
    void Drop(std::string_view Why);
    void Changed();
    void Queue(std::string Bytes);
    bool Flush();
    bool ReadSome();
    bool ReadAuthentication();
    bool ReadMessages();
    void Send(std::string_view Destination, std::string_view Path, std::string_view Interface,
              std::string_view Member, const std::vector<std::string>& Args, std::uint32_t* Serial = nullptr);
    void AskStatus();
    void AskScheme();
    bool FollowsPortal() const { return FOnScheme || FOnInterface; }
    void Handle(const TMessage& M);
    void Buffered();

    TEventLoop& FLoop;
    std::function<void()> FOnChange;
    std::function<void(std::uint32_t)> FOnScheme;
    std::function<void(const TInterfaceSetting&)> FOnInterface;
    std::vector<std::pair<std::uint32_t, std::string_view>> FInterfaceSerials;  // Read calls unanswered
    std::string FBusAddress;
    int FFd = -1;
    TState FState = TState::Connecting;
    TEventLoop::TWatchId FWatch = 0;
    TEventLoop::TTimerId FDeadline = 0;
    std::uint32_t FSerial = 0;
    std::uint32_t FHelloSerial = 0, FStatusSerial = 0, FAddressSerial = 0, FSchemeSerial = 0;
    std::string FPortal;  // the portal's unique name, once it has answered or come
    bool FEnabled = false;
    std::string FAddress;
    std::string FIn, FOut;        // what came and is not read yet, what is to go
    std::size_t FInAt = 0, FOutAt = 0;  // how much of each is done with
    std::size_t FSkip = 0;        // bytes of a message too long to keep still to come
    std::size_t FMostBuffered = 0;
};

}  // namespace keel::dbus
