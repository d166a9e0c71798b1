// Whether an X server answers, asked with a deadline before Xlib connects: Xlib's own
// connection waits for the server's set-up reply without any limit, so a socket that accepts
// and then says nothing would hold the program for good. The probe connects where Xlib will
// (the display name read the same way), sends a connection set-up without authorisation and
// waits for the first byte of the reply (success, failure or a request to authenticate: any
// answer will do) or for the server to close. What it cannot reach it leaves to Xlib, which
// says so at once.
#include <keel/x11/X11Internal.h>  // first: see there

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace keel::x11 {

namespace {

constexpr int X11TcpPort = 6000;

// A non-blocking socket connected, or connecting, to Address; -1 when the connection is
// refused at once (nobody there: Xlib reports that itself).
int StartConnect(int Family, const sockaddr* Address, socklen_t Length) {
    int Fd = ::socket(Family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Fd < 0) return -1;
    if (::connect(Fd, Address, Length) == 0 || errno == EINPROGRESS || errno == EAGAIN) return Fd;
    ::close(Fd);
    return -1;
}

int ConnectUnix(const std::string& Path, bool Abstract) {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::size_t Offset = Abstract ? 1 : 0;  // an abstract name starts with a NUL
    if (Path.size() + Offset >= sizeof Address.sun_path) return -1;
    std::memcpy(Address.sun_path + Offset, Path.data(), Path.size());
    auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Offset + Path.size() + (Abstract ? 0 : 1));
    return StartConnect(AF_UNIX, reinterpret_cast<const sockaddr*>(&Address), Length);
}

int ConnectTcp(const std::string& Host, int Port) {
    addrinfo Hints{};
    Hints.ai_socktype = SOCK_STREAM;
    // Only addresses that need no name service: a lookup could itself take longer than the
    // deadline. Other host names are left to Xlib.
    Hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    std::string Service = std::to_string(Port);
    addrinfo* Found = nullptr;
    std::string Numeric = Host == "localhost" ? "127.0.0.1" : Host;
    if (::getaddrinfo(Numeric.c_str(), Service.c_str(), &Hints, &Found) != 0) return -1;
    int Fd = -1;
    for (addrinfo* A = Found; A != nullptr && Fd < 0; A = A->ai_next)
        Fd = StartConnect(A->ai_family, A->ai_addr, A->ai_addrlen);
    ::freeaddrinfo(Found);
    return Fd;
}

// Waits for Events on Fd until the deadline; the events that came, 0 on timeout.
short WaitFor(int Fd, short Events, const TStartupDeadline& Deadline) {
    pollfd P{Fd, Events, 0};
    for (;;) {
        int Ready = ::poll(&P, 1, Deadline.RemainingMilliseconds());
        if (Ready > 0) return P.revents;
        if (Ready == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

class TFd {
public:
    explicit TFd(int Fd) : FFd(Fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

}  // namespace

std::optional<TX11Address> ParseX11DisplayName(std::string_view Name) {
    TX11Address Result;
    if (!Name.empty() && Name.front() == '/') {
        // A path to the server's socket, possibly followed by ".screen".
        std::string Path(Name);
        struct stat Info {};
        if (::stat(Path.c_str(), &Info) != 0) {
            std::size_t Dot = Path.rfind('.');
            if (Dot == std::string::npos) return std::nullopt;
            Path.resize(Dot);
            if (::stat(Path.c_str(), &Info) != 0) return std::nullopt;
        }
        if (!S_ISSOCK(Info.st_mode)) return std::nullopt;
        Result.Path = Path;
        return Result;
    }
    std::string_view Protocol;
    if (std::size_t Slash = Name.rfind('/'); Slash != std::string_view::npos) {
        Protocol = Name.substr(0, Slash);
        Name.remove_prefix(Slash + 1);
    }
    std::size_t Colon = Name.rfind(':');
    if (Colon == std::string_view::npos) return std::nullopt;
    std::string_view Host = Name.substr(0, Colon);
    std::string_view Rest = Name.substr(Colon + 1);
    int Number = -1;
    auto [End, Error] = std::from_chars(Rest.data(), Rest.data() + Rest.size(), Number);
    if (Error != std::errc() || End == Rest.data() || Number < 0 || Number > 65535 - X11TcpPort) return std::nullopt;
    std::string_view Screen(End, static_cast<std::size_t>(Rest.data() + Rest.size() - End));
    if (!Screen.empty() && (Screen.front() != '.' || Screen.size() == 1 ||
                            Screen.substr(1).find_first_not_of("0123456789") != std::string_view::npos))
        return std::nullopt;
    if (Host.ends_with(':')) return std::nullopt;  // DECnet ("host::0"): left to Xlib
    bool Local = Host.empty() || Host == "unix" || Protocol == "unix";
    if (Local) {
        Result.Path = "/tmp/.X11-unix/X" + std::to_string(Number);
        Result.Abstract = true;
    } else {
        if (Host.size() > 2 && Host.front() == '[' && Host.back() == ']') Host = Host.substr(1, Host.size() - 2);
        Result.Host = Host;
        Result.Port = X11TcpPort + Number;
    }
    return Result;
}

std::string ProbeX11Server(std::string_view Name, const TStartupDeadline& Deadline) {
    std::optional<TX11Address> Address = ParseX11DisplayName(Name);
    if (!Address) return {};
    int Fd = -1;
    if (!Address->Host.empty()) {
        Fd = ConnectTcp(Address->Host, Address->Port);
    } else {
        // Where Xlib looks first: the abstract name of a local display, then its file.
        if (Address->Abstract) Fd = ConnectUnix(Address->Path, true);
        if (Fd < 0) Fd = ConnectUnix(Address->Path, false);
    }
    if (Fd < 0) return {};
    TFd Socket(Fd);
    std::string Display(Name);
    short Came = WaitFor(Fd, POLLOUT, Deadline);
    if (Came == 0)
        return Format("The X display \"%s\" did not accept the connection within %s", {Display, TStartupDeadline::Text()});
    int Error = 0;
    socklen_t Size = sizeof Error;
    if ((Came & (POLLERR | POLLHUP)) || ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0 || Error != 0)
        return {};
    // The set-up request: byte order, protocol 11.0, no authorisation.
    const std::uint16_t Probe = 1;
    unsigned char Request[12] = {};
    Request[0] = *reinterpret_cast<const unsigned char*>(&Probe) == 1 ? 'l' : 'B';
    const std::uint16_t Major = 11;
    std::memcpy(Request + 2, &Major, sizeof Major);
    if (::send(Fd, Request, sizeof Request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof Request)) return {};
    if (WaitFor(Fd, POLLIN, Deadline) == 0)
        return Format("The X display \"%s\" accepted the connection but did not answer its set-up within %s",
                      {Display, TStartupDeadline::Text()});
    return {};
}

}  // namespace keel::x11
