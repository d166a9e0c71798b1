// Choosing and reaching a compositor, without one: where the socket is, whether anything
// listens there, and the error when nothing does.
#include <keel/wayland/WaylandInternal.h>
#include <keel/wayland/WaylandBackend.h>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <keel/objects/Exceptions.h>

namespace keel::wayland {
namespace {

namespace fs = std::filesystem;

// A private runtime directory with a socket that listens ("live") and one whose listener has
// gone (the file stays behind, as after a crashed compositor).
class TSockets : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it picks over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char Template[] = "/tmp/keel-wl-test-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Dir = Template;
        Live = Listen("live", true);
        ASSERT_GE(Live, 0);
        // Listen answers -1 for a socket it closed as asked and -2 when bind or listen failed, so
        // -1 is the lowest good answer here.
        ASSERT_GE(Listen("stale", false), -1);
    }
    void TearDown() override {
        if (Live >= 0) ::close(Live);
        fs::remove_all(Dir);
    }
    // A bound socket; listening, or closed at once when not.
    int Listen(const char* Name, bool Keep) {
        int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::string Path = (Dir / Name).string();
        // Path and its terminating zero must fit into sun_path, 108 bytes on Linux; the longest
        // one here, ending in "/stale", takes 30 and the zero.
        std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
        // bind creates the file in the directory, and closing the descriptor does not remove it.
        // That is how "stale" comes to be a socket file that refuses connections.
        if (::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || ::listen(Fd, 4) != 0) {
            ::close(Fd);
            return -2;
        }
        if (Keep) return Fd;
        ::close(Fd);
        return -1;
    }
    fs::path Dir;
    int Live = -1;
};

TEST_F(TSockets, ReachableOnlyWhenACompositorListens) {
    const std::string Runtime = Dir.string();
    const std::string Slashed = Runtime + "/";
    const std::string Absolute = (Dir / "live").string();
    // A null stands for a variable that is not set, which the table keeps apart from one set to
    // the empty string.
    struct TRow {
        const char* Case;
        const char* Socket;
        const char* Display;
        const char* RuntimeDir;
        bool Reachable;
    } Rows[] = {
        {"nothing set", nullptr, nullptr, Runtime.c_str(), false},
        {"empty WAYLAND_DISPLAY", nullptr, "", Runtime.c_str(), false},
        {"listening socket", nullptr, "live", Runtime.c_str(), true},
        {"listening socket, runtime dir with a slash", nullptr, "live", Slashed.c_str(), true},
        {"absolute name", nullptr, Absolute.c_str(), nullptr, true},
        {"no such socket", nullptr, "wayland-missing", Runtime.c_str(), false},
        {"stale socket file", nullptr, "stale", Runtime.c_str(), false},
        {"relative name without a runtime dir", nullptr, "live", nullptr, false},
        {"a plain file, not a socket", nullptr, "/etc/hostname", nullptr, false},
        {"handed-over socket", "3", nullptr, nullptr, true},
    };
    for (const TRow& Row : Rows)
        EXPECT_EQ(WaylandReachable(Row.Socket, Row.Display, Row.RuntimeDir), Row.Reachable) << Row.Case;
}

// Sets an environment variable for the test's duration.
class TEnv {
public:
    // Name is kept as a pointer, so it has to outlive the object; the literals used here do. The
    // old value is copied, because setenv may invalidate what getenv returned.
    TEnv(const char* Name, const char* Value) : FName(Name) {
        if (const char* Old = std::getenv(Name)) FOld = Old;
        if (Value)
            ::setenv(Name, Value, 1);
        else
            ::unsetenv(Name);
    }
    // An optional tells a variable that was empty from one that was not set, so each goes back to
    // the state it had.
    ~TEnv() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

TEST_F(TSockets, NoCompositorIsAWindowSystemErrorNamingIt) {
    TEnv Runtime("XDG_RUNTIME_DIR", Dir.c_str());
    TEnv Display("WAYLAND_DISPLAY", "stale");
    // Cleared so that a socket inherited from the caller's environment cannot take the place of
    // the display name.
    TEnv Socket("WAYLAND_SOCKET", nullptr);
    try {
        CreateWaylandBackend();
        FAIL() << "connected to a socket nobody listens on";
    } catch (const EWindowSystemError& E) {
        // "Connection refused" rather than a missing file shows that the name was looked up in the
        // runtime directory and the socket file found there.
        EXPECT_EQ(std::string(E.Message()), "cannot connect to the Wayland compositor \"stale\": Connection refused");
    }
}

}  // namespace
}  // namespace keel::wayland
