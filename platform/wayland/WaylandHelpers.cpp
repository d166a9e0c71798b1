// What the Wayland back end decides without a connection: where the compositor's socket is,
// whether it answers, and the arithmetic of scales.
#include "wayland/WaylandInternal.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace keel::wayland {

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

bool WaylandReachable(const char* WaylandSocket, const char* WaylandDisplay, const char* RuntimeDir) {
    if (WaylandSocket != nullptr && *WaylandSocket != '\0') return true;
    if (WaylandDisplay == nullptr || *WaylandDisplay == '\0') return false;
    return SocketAccepts(WaylandSocketPath(WaylandDisplay, RuntimeDir != nullptr ? RuntimeDir : ""));
}

int ToBufferPixels(int Logical, double Scale) noexcept {
    return static_cast<int>(std::lround(Logical * Scale));
}

int ToLogicalPixels(int Buffer, double Scale) noexcept {
    if (Scale <= 0) return Buffer;
    return std::max(1, static_cast<int>(std::lround(Buffer / Scale)));
}

}  // namespace keel::wayland
