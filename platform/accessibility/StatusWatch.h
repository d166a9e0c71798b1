// Whether assistive technology is on, as the session bus's org.a11y.Bus says (org.a11y.Status:
// IsEnabled, ScreenReaderEnabled), followed while the program runs, and the accessibility
// bus's address once it is. A connection of its own speaking the few D-Bus messages this takes
// (written here: the unix socket, EXTERNAL authentication, Hello, AddMatch, Get calls, and
// reading their answers and two signals), so that a program without assistive technology
// loads no D-Bus library at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keel::dbus {

// The socket a D-Bus address names: the first "unix:path=" or "unix:abstract=" entry (values
// %-unescaped); empty when it names none.
struct TSocketName {
    std::string Name;
    bool Abstract = false;
};
TSocketName SocketOfAddress(std::string_view Address);

// One message of the wire protocol, as far as this needs: a method call with string arguments.
std::string MethodCall(std::uint32_t Serial, std::string_view Destination, std::string_view Path,
                       std::string_view Interface, std::string_view Member, const std::vector<std::string>& Args,
                       bool NoAutoStart);

// What a message that came says, as far as this needs.
struct TIncoming {
    std::uint8_t Type = 0;  // 1 call, 2 return, 3 error, 4 signal
    std::uint32_t ReplySerial = 0;
    std::string Member, Signature;
    std::vector<std::string> Strings;                        // body "s...": the strings
    std::vector<std::pair<std::string, bool>> Booleans;      // body "a{sv}": its boolean entries
};
// Takes one whole message from the front of Buffer; nothing when Buffer does not hold one yet.
// Malformed input sets Bad (the connection is then given up).
std::optional<TIncoming> TakeMessage(std::string& Buffer, bool& Bad);

class TStatusWatch {
public:
    TStatusWatch() = default;
    ~TStatusWatch();
    TStatusWatch(const TStatusWatch&) = delete;
    TStatusWatch& operator=(const TStatusWatch&) = delete;

    // Connects to the session bus at Address and authenticates (blocking, bounded by a
    // timeout), then asks for org.a11y.Status and to hear of its changes without waiting for
    // the answers. False when there is no bus to talk to.
    bool Open(std::string_view Address);
    int Fd() const { return FFd; }
    bool Opened() const { return FFd >= 0; }

    // Reads what the bus sent (the descriptor is readable). Afterwards Enabled() may have
    // changed, and Address() may have come; a lost connection closes the watch (Opened false).
    void OnReadable();
    bool Enabled() const { return FEnabled; }
    // The accessibility bus's address, asked for when assistive technology turns on; empty
    // until it comes (and again after it turns off).
    const std::string& Address() const { return FAddress; }

    void Close() noexcept;

private:
    void Send(std::string_view Destination, std::string_view Path, std::string_view Interface,
              std::string_view Member, const std::vector<std::string>& Args, std::uint32_t* Serial = nullptr);
    void AskStatus();
    void Handle(const TIncoming& M);

    int FFd = -1;
    std::uint32_t FSerial = 0;
    std::uint32_t FStatusSerial = 0, FAddressSerial = 0;
    bool FEnabled = false;
    std::string FAddress;
    std::string FBuffer;
};

}  // namespace keel::dbus
