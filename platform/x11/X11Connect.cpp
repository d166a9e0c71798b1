// Connecting to an X server with a deadline. libxcb reads the server's answer to the
// connection set-up without any limit once it has a socket, so the back end makes the socket
// itself (non-blocking connect, authorisation read from the authority file as every X client
// reads it) and hands it to xcb_connect_to_fd under the connection's watch (TWriteWatch): when
// the server has not answered by the deadline, the watch's thread shuts the socket down under
// it, which ends libxcb's wait at once.
// One connection per server: nothing is opened to look before connecting.
#include <keel/x11/X11Internal.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <keel/objects/Exceptions.h>

namespace keel::x11 {

namespace {

constexpr int X11TcpPort = 6000;
constexpr std::size_t MaxAuthorityFile = 1 << 20;  // far beyond any real one

// A non-blocking socket connected, or connecting, to Address; -1 when refused at once.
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

int ConnectTcp(const std::string& Name, const std::string& Host, int Port, const TStartupDeadline& Deadline) {
    auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Deadline.RemainingMilliseconds());
    int Fd = -1;
    for (const TSocketAddress& A : ResolveX11Host(Name, Host, Port, Until))
        if (Fd < 0) Fd = StartConnect(A.Family, reinterpret_cast<const sockaddr*>(&A.Address), A.Length);
    return Fd;
}

// One lookup on a thread of its own, shared with its caller: a caller that stops waiting
// leaves the thread to finish and free it.
struct THostLookup {
    std::string Host, Service;
    addrinfo Hints{};
    TResolveFunction Resolve = nullptr;
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false, Abandoned = false;
    int Error = 0;
    addrinfo* Result = nullptr;
};

std::vector<TSocketAddress> Addresses(const addrinfo* Found) {
    std::vector<TSocketAddress> List;
    for (const addrinfo* A = Found; A; A = A->ai_next) {
        if (A->ai_addrlen > sizeof(sockaddr_storage)) continue;
        TSocketAddress Address;
        Address.Family = A->ai_family;
        Address.Length = A->ai_addrlen;
        std::memcpy(&Address.Address, A->ai_addr, A->ai_addrlen);
        List.push_back(Address);
    }
    return List;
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

std::string LocalHostName() {
    char Host[256] = {};
    ::gethostname(Host, sizeof Host - 1);
    return Host;
}

std::string ReadFile(const std::string& Path) {
    int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return {};
    std::string Content;
    char Buffer[4096];
    for (;;) {
        ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0 || Content.size() + static_cast<std::size_t>(Got) > MaxAuthorityFile) break;
        Content.append(Buffer, static_cast<std::size_t>(Got));
    }
    ::close(Fd);
    return Content;
}

// How the server knows this connection in the authority file: local (a Unix socket, or TCP
// on the loopback) by the host's name, else by the address bytes.
std::pair<std::uint16_t, std::string> AuthorityAddress(int Fd) {
    sockaddr_storage Peer{};
    socklen_t Length = sizeof Peer;
    if (::getpeername(Fd, reinterpret_cast<sockaddr*>(&Peer), &Length) == 0) {
        if (Peer.ss_family == AF_INET) {
            const auto& In = reinterpret_cast<const sockaddr_in&>(Peer);
            if ((ntohl(In.sin_addr.s_addr) >> 24) != 127)
                return {XauthFamilyInternet, std::string(reinterpret_cast<const char*>(&In.sin_addr), 4)};
        } else if (Peer.ss_family == AF_INET6) {
            const auto& In6 = reinterpret_cast<const sockaddr_in6&>(Peer);
            if (!IN6_IS_ADDR_LOOPBACK(&In6.sin6_addr))
                return {XauthFamilyInternet6, std::string(reinterpret_cast<const char*>(&In6.sin6_addr), 16)};
        }
    }
    return {XauthFamilyLocal, LocalHostName()};
}

std::optional<TXauthEntry> CookieFor(int Fd, const std::string& Number) {
    std::string Path;
    if (const char* File = std::getenv("XAUTHORITY"); File && *File) {
        Path = File;
    } else if (const char* Home = std::getenv("HOME"); Home && *Home) {
        Path = std::string(Home) + "/.Xauthority";
    } else {
        return std::nullopt;
    }
    std::string Content = ReadFile(Path);
    if (Content.empty()) return std::nullopt;
    auto [Family, Address] = AuthorityAddress(Fd);
    std::vector<TXauthEntry> Entries = ParseXauthority(Content);
    return FindCookie(Entries, Family, Address, Number);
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
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

}  // namespace

std::vector<TSocketAddress> ResolveX11Host(const std::string& Display, const std::string& Host, int Port,
                                           std::chrono::steady_clock::time_point Until, TResolveFunction Resolve) {
    addrinfo Hints{};
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    std::string Service = std::to_string(Port);
    addrinfo* Found = nullptr;
    // An address written out is read as it is, without asking the resolver.
    if (::getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &Found) == 0) {
        std::vector<TSocketAddress> List = Addresses(Found);
        ::freeaddrinfo(Found);
        return List;
    }
    Hints.ai_flags = AI_NUMERICSERV;
    // A name: the resolver may wait on servers far away, for as long as they take; it runs on
    // a thread of its own, waited for until the deadline and then left to finish by itself.
    auto Lookup = std::make_shared<THostLookup>();
    Lookup->Host = Host;
    Lookup->Service = Service;
    Lookup->Hints = Hints;
    Lookup->Resolve = Resolve;
    auto Run = [Lookup] {
        addrinfo* Result = nullptr;
        int Error = Lookup->Resolve(Lookup->Host.c_str(), Lookup->Service.c_str(), &Lookup->Hints, &Result);
        std::lock_guard Lock(Lookup->Mutex);
        if (Lookup->Abandoned) {
            if (Error == 0 && Result) ::freeaddrinfo(Result);
            return;
        }
        Lookup->Error = Error;
        Lookup->Result = Result;
        Lookup->Finished = true;
        Lookup->Done.notify_all();
    };
    try {
        std::thread(Run).detach();
    } catch (const std::system_error&) {
        Run();  // no thread to be had: the wait is the resolver's own
    }
    std::unique_lock Lock(Lookup->Mutex);
    if (!Lookup->Done.wait_until(Lock, Until, [&] { return Lookup->Finished; })) {
        Lookup->Abandoned = true;
        throw EWindowSystemError(Format("Cannot open display \"%s\": the host name \"%s\" was not resolved within %s",
                                        {Display, Host, TStartupDeadline::Text()}));
    }
    if (Lookup->Error != 0)
        throw EWindowSystemError(Format("Cannot open display \"%s\": the host name \"%s\" cannot be resolved (%s)",
                                        {Display, Host, std::string(::gai_strerror(Lookup->Error))}));
    std::vector<TSocketAddress> List = Addresses(Lookup->Result);
    if (Lookup->Result) ::freeaddrinfo(Lookup->Result);
    return List;
}

std::optional<TX11Address> ParseX11DisplayName(std::string_view Name) {
    TX11Address Result;
    if (!Name.empty() && Name.front() == '/') {
        // A path to the server's socket, possibly followed by ".screen".
        std::string Path(Name);
        struct stat Info {};
        if (::stat(Path.c_str(), &Info) != 0) {
            std::size_t Dot = Path.rfind('.');
            if (Dot == std::string::npos) return std::nullopt;
            std::string_view Screen = std::string_view(Path).substr(Dot + 1);
            int Number = 0;
            auto [End, Error] = std::from_chars(Screen.data(), Screen.data() + Screen.size(), Number);
            if (Error != std::errc() || End != Screen.data() + Screen.size()) return std::nullopt;
            Result.Screen = Number;
            Path.resize(Dot);
            if (::stat(Path.c_str(), &Info) != 0) return std::nullopt;
        }
        if (!S_ISSOCK(Info.st_mode)) return std::nullopt;
        Result.Path = Path;
        // "/tmp/.X11-unix/X0": the number after the last X, for the authority file.
        std::size_t X = Path.rfind('X');
        if (X != std::string::npos && X + 1 < Path.size() &&
            Path.find_first_not_of("0123456789", X + 1) == std::string::npos)
            Result.Number = Path.substr(X + 1);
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
    Result.Number = std::string(Rest.data(), End);
    std::string_view Screen(End, static_cast<std::size_t>(Rest.data() + Rest.size() - End));
    if (!Screen.empty()) {
        if (Screen.front() != '.' || Screen.size() == 1 ||
            Screen.substr(1).find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::from_chars(Screen.data() + 1, Screen.data() + Screen.size(), Result.Screen);
    }
    if (Host.ends_with(':')) return std::nullopt;  // DECnet ("host::0"): not spoken here
    bool Local = Host.empty() || Host == "unix" || Protocol == "unix";
    if (Local) {
        Result.Path = "/tmp/.X11-unix/X" + Result.Number;
        Result.Abstract = true;
    } else {
        if (Host.size() > 2 && Host.front() == '[' && Host.back() == ']') Host = Host.substr(1, Host.size() - 2);
        Result.Host = Host;
        Result.Port = X11TcpPort + Number;
    }
    return Result;
}

std::vector<TXauthEntry> ParseXauthority(std::string_view File) {
    std::vector<TXauthEntry> Entries;
    std::size_t Pos = 0;
    auto Short = [&](std::uint16_t& Value) {
        if (File.size() - Pos < 2) return false;
        Value = static_cast<std::uint16_t>((static_cast<unsigned char>(File[Pos]) << 8) |
                                           static_cast<unsigned char>(File[Pos + 1]));
        Pos += 2;
        return true;
    };
    auto Counted = [&](std::string& Value) {
        std::uint16_t Length = 0;
        if (!Short(Length) || File.size() - Pos < Length) return false;
        Value.assign(File.substr(Pos, Length));
        Pos += Length;
        return true;
    };
    while (Pos < File.size()) {
        TXauthEntry E;
        if (!Short(E.Family) || !Counted(E.Address) || !Counted(E.Number) || !Counted(E.Name) || !Counted(E.Data))
            break;
        Entries.push_back(std::move(E));
    }
    return Entries;
}

std::optional<TXauthEntry> FindCookie(std::span<const TXauthEntry> Entries, std::uint16_t Family,
                                      std::string_view Address, std::string_view Number) {
    for (const TXauthEntry& E : Entries) {
        bool Where = E.Family == XauthFamilyWild || (E.Family == Family && E.Address == Address);
        bool Which = E.Number.empty() || E.Number == Number;
        if (Where && Which && E.Name == "MIT-MAGIC-COOKIE-1") return E;
    }
    return std::nullopt;
}

namespace {

// One connection and its set-up; nothing when the server refused the connection or closed it
// during the set-up without a word (a server resetting as its last client leaves can do either
// to a client that comes in that moment).
xcb_connection_t* ConnectOnce(const std::string& Name, const TX11Address* Address, const TStartupDeadline& Deadline,
                              std::unique_ptr<TWriteWatch>& Watch) {
    int Fd = -1;
    if (!Address->Host.empty()) {
        Fd = ConnectTcp(Name, Address->Host, Address->Port, Deadline);
    } else {
        // The abstract name of a local display first, then its file.
        if (Address->Abstract) Fd = ConnectUnix(Address->Path, true);
        if (Fd < 0) Fd = ConnectUnix(Address->Path, false);
    }
    if (Fd < 0) return nullptr;
    TFd Socket(Fd);
    short Came = WaitFor(Fd, POLLOUT, Deadline);
    if (Came == 0)
        throw EWindowSystemError(Format("The X display \"%s\" did not accept the connection within %s",
                                        {Name, TStartupDeadline::Text()}));
    int Error = 0;
    socklen_t Size = sizeof Error;
    if ((Came & (POLLERR | POLLHUP)) || ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0 || Error != 0)
        return nullptr;

    std::optional<TXauthEntry> Cookie = CookieFor(Fd, Address->Number);
    xcb_auth_info_t Auth{};
    if (Cookie) {
        Auth.namelen = static_cast<int>(Cookie->Name.size());
        Auth.name = Cookie->Name.data();
        Auth.datalen = static_cast<int>(Cookie->Data.size());
        Auth.data = Cookie->Data.data();
    }
    int Handed = Socket.Release();  // libxcb closes it from now on, connected or not
    Watch = std::make_unique<TWriteWatch>(WriteLimit);
    xcb_connection_t* Connection = Watch->Connect(Handed, Cookie ? &Auth : nullptr, Deadline);
    if (!Connection)
        throw EWindowSystemError(
            Format("The X display \"%s\" accepted the connection but did not answer its set-up within %s",
                   {Name, TStartupDeadline::Text()}));
    if (xcb_connection_has_error(Connection)) {
        Watch.reset();
        xcb_disconnect(Connection);
        return nullptr;
    }
    return Connection;
}

}  // namespace

xcb_connection_t* ConnectX11(const std::string& Name, const TStartupDeadline& Deadline, int& Screen,
                             std::unique_ptr<TWriteWatch>& Watch) {
    std::string CannotOpen = Format("Cannot open display \"%s\"", {Name});
    std::optional<TX11Address> Address = ParseX11DisplayName(Name);
    if (!Address) throw EWindowSystemError(CannotOpen);
    Screen = Address->Screen;
    // A connection refused or closed during its set-up is tried again, a few times within the
    // deadline: where no server listens, or one refuses every client, start-up still ends at
    // once with the same message.
    constexpr int Attempts = 3;
    for (int Attempt = 1;; ++Attempt) {
        if (xcb_connection_t* Connection = ConnectOnce(Name, &*Address, Deadline, Watch)) return Connection;
        if (Attempt == Attempts || Deadline.RemainingMilliseconds() == 0) throw EWindowSystemError(CannotOpen);
    }
}

}  // namespace keel::x11
