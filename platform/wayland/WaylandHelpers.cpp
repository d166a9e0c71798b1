// What the Wayland back end decides without a connection: where the compositor's socket is,
// whether it answers, and the arithmetic of scales.
#include <keel/wayland/WaylandInternal.h>
#include <keel/linux/Rounding.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <keel/objects/Exceptions.h>

namespace keel::wayland {

// An absolute name is taken as it is; any other is looked for in RuntimeDir: "wayland-1" and
// "/run/user/1000" give "/run/user/1000/wayland-1". An empty result means that there is no path to
// try.
std::string WaylandSocketPath(std::string_view DisplayName, std::string_view RuntimeDir) {
    if (DisplayName.empty()) return {};
    if (DisplayName.front() == '/') return std::string(DisplayName);
    if (RuntimeDir.empty()) return {};
    std::string Path(RuntimeDir);
    if (Path.back() != '/') Path += '/';
    return Path + std::string(DisplayName);
}

bool SocketAccepts(const std::string& Path) {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, which the zeroed Address supplies: where sun_path
    // has 108 bytes, 107 is the longest.
    if (Path.empty() || Path.size() >= sizeof Address.sun_path) return false;
    std::memcpy(Address.sun_path, Path.data(), Path.size());
    int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Fd < 0) return false;
    int Result = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
    // A listener with a full backlog answers EAGAIN on a non-blocking Unix socket: it is there.
    bool Accepts = Result == 0 || errno == EINPROGRESS || errno == EAGAIN;
    ::close(Fd);
    return Accepts;
}

// A descriptor handed over counts as reachable untested; ConnectToCompositor checks it later. An
// unset display name is a no here, though ConnectToCompositor would go on to try wayland-0.
bool WaylandReachable(const char* WaylandSocket, const char* WaylandDisplay, const char* RuntimeDir) {
    if (WaylandSocket != nullptr && *WaylandSocket != '\0') return true;
    if (WaylandDisplay == nullptr || *WaylandDisplay == '\0') return false;
    return SocketAccepts(WaylandSocketPath(WaylandDisplay, RuntimeDir != nullptr ? RuntimeDir : ""));
}

// Explains a no from WaylandReachable and tries nothing itself. The path comes out empty here only
// for a relative name without a runtime directory, hence the added remark.
std::string WaylandUnreachableReason(const char* WaylandDisplay, const char* RuntimeDir) {
    if (WaylandDisplay == nullptr || *WaylandDisplay == '\0') return "the WAYLAND_DISPLAY environment variable is not set";
    std::string Why = Format("the Wayland compositor \"%s\" cannot be reached", {WaylandDisplay});
    if (WaylandSocketPath(WaylandDisplay, RuntimeDir != nullptr ? RuntimeDir : "").empty())
        Why += " (XDG_RUNTIME_DIR is not set)";
    return Why;
}

// Used in messages, and by ConnectToCompositor as the name to look for when the display is not
// set.
std::string CompositorName(const char* WaylandSocket, const char* WaylandDisplay) {
    if (WaylandSocket != nullptr && *WaylandSocket != '\0') return std::string("socket ") + WaylandSocket;
    return WaylandDisplay != nullptr && *WaylandDisplay != '\0' ? WaylandDisplay : "wayland-0";
}

namespace {

int TakeHandedOverSocket(const char* WaylandSocket) {
    char* End = nullptr;
    // strtol reports a number out of range only through errno, so it is cleared first. "7" gives
    // 7, while "7x" stops before the end and is refused.
    errno = 0;
    long Fd = std::strtol(WaylandSocket, &End, 10);
    if (errno != 0 || End == WaylandSocket || *End != '\0' || Fd < 0 || Fd > INT_MAX)
        throw EWindowSystemError(Format("WAYLAND_SOCKET is \"%s\", which is not a file descriptor number", {WaylandSocket}));
    // F_GETFD fails on a closed descriptor, which makes it the test for an open one. The flag and
    // the variable's removal below keep programs started later from inheriting the connection or
    // looking for it.
    int Flags = ::fcntl(static_cast<int>(Fd), F_GETFD);
    if (Flags < 0)
        throw EWindowSystemError(Format("WAYLAND_SOCKET names file descriptor %s, which is not open", {WaylandSocket}));
    ::fcntl(static_cast<int>(Fd), F_SETFD, Flags | FD_CLOEXEC);
    ::unsetenv("WAYLAND_SOCKET");
    return static_cast<int>(Fd);
}

}  // namespace

// Returns a connected descriptor that the caller owns. The socket is non-blocking while connecting
// so that Deadline can be kept; a handed-over one is returned without any wait.
int ConnectToCompositor(const char* WaylandSocket, const char* WaylandDisplay, const char* RuntimeDir,
                        const TStartupDeadline& Deadline) {
    if (WaylandSocket != nullptr && *WaylandSocket != '\0') return TakeHandedOverSocket(WaylandSocket);
    std::string Name = CompositorName(nullptr, WaylandDisplay);
    auto Fail = [&Name](const std::string& Why) {
        return EWindowSystemError(Format("cannot connect to the Wayland compositor \"%s\": %s", {Name, Why}));
    };
    std::string Path = WaylandSocketPath(Name, RuntimeDir != nullptr ? RuntimeDir : "");
    if (Path.empty()) throw Fail("XDG_RUNTIME_DIR is not set");
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    if (Path.size() >= sizeof Address.sun_path) throw Fail("the socket's path is too long");
    std::memcpy(Address.sun_path, Path.data(), Path.size());
    int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Fd < 0) throw Fail(std::strerror(errno));
    // A listener whose backlog is full refuses with EAGAIN: it may accept later, until the
    // deadline. A connection in progress completes or fails by itself.
    int Result;
    // Tried at least once even when no time is left, then about every 10 ms.
    while ((Result = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address)) != 0 &&
           (errno == EAGAIN || errno == EINTR) && Deadline.RemainingMilliseconds() > 0)
        ::poll(nullptr, 0, 10);
    int Error = Result == 0 ? 0 : errno;
    if (Error == EINPROGRESS) {
        pollfd P{Fd, POLLOUT, 0};
        int Ready;
        while ((Ready = ::poll(&P, 1, Deadline.RemainingMilliseconds())) < 0 && errno == EINTR) {
        }
        socklen_t Size = sizeof Error;
        // Being writable says only that the attempt is over; SO_ERROR tells how, and 0 there means
        // connected.
        if (Ready == 0) Error = ETIMEDOUT;
        else if (::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0) Error = errno;
    }
    if (Error == EAGAIN || Error == ETIMEDOUT) {
        ::close(Fd);
        throw Fail("it did not accept the connection within " + TStartupDeadline::Text());
    }
    if (Error != 0) {
        ::close(Fd);
        throw Fail(std::strerror(Error));
    }
    // The library works on a blocking socket, as the one it makes itself.
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
    return Fd;
}

std::string ConnectionFailure(int Error, const wl_interface* Interface, std::uint32_t Id, std::uint32_t Code,
                              std::string_view Log) {
    if (Error == EPROTO && (Interface != nullptr || Id != 0 || Code != 0)) {
        // The library logs the compositor's text as "<interface>@<id>: error <code>: <text>".
        std::string_view Text = Log;
        if (std::size_t At = Text.find(": error "); At != std::string_view::npos) {
            // The 8 skips ": error " itself. From "wl_surface@7: error 3: bad size" this leaves
            // "bad size"; a colon inside the text does no harm, as the first one after the code is
            // used. A log line of another form is quoted whole.
            std::size_t Colon = Text.find(": ", At + 8);
            Text = Colon == std::string_view::npos ? std::string_view() : Text.substr(Colon + 2);
        }
        std::string Object = Interface != nullptr ? Format("%s@%s", {Interface->name, std::to_string(Id)})
                                                  : Format("object %s", {std::to_string(Id)});
        std::string Why = Format("reported a protocol error on %s (code %s)", {Object, std::to_string(Code)});
        if (!Text.empty()) Why += Format(": %s", {Text});
        return Why;
    }
    if (Error == EPIPE || Error == ECONNRESET || Error == 0) return "closed the connection";
    // Anything else the library gives up on is something it could not read; it says what.
    if (Error == EPROTO || !Log.empty()) {
        std::string Why = "sent what is not the Wayland protocol";
        if (!Log.empty()) Why += Format(" (%s)", {Log});
        return Why;
    }
    return Format("broke the connection: %s", {std::string(std::strerror(Error))});
}

// 800 at a scale of 1.25 gives 1000.
int ToBufferPixels(int Logical, double Scale) noexcept {
    return RoundToInt(Logical * Scale);
}

// The way back from ToBufferPixels: 1000 at 1.25 gives 800. A scale of zero or less leaves the
// value as it is; otherwise the result is at least 1, so a buffer of 0 becomes 1.
int ToLogicalPixels(int Buffer, double Scale) noexcept {
    if (Scale <= 0) return Buffer;
    return std::max(1, RoundToInt(Buffer / Scale));
}

}  // namespace keel::wayland
