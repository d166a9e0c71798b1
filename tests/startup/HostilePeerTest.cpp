// form1 against window systems that do not behave: a socket of the test's own accepts every
// connection and then says nothing, sends what cannot be read or reports an error. Start-up
// must give up within its deadline, say which window system did what, and try the next one:
// with a working X server the window comes up there. A session bus that does not behave
// (support/BusPeer.h) neither freezes the window nor makes it grow.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/BusPeer.h"
#include "support/FakeXServer.h"
#include "support/SkipPolicy.h"
#include "support/TestDisplay.h"

namespace keel::test {
namespace {

// The deadline is a few seconds (StartupDeadline); a start-up still going well past it hangs.
constexpr auto HangLimit = 20s;

// A listening Unix socket (a path, or an abstract name when it starts with '@') that, on a
// thread, accepts every connection, sends Bytes (once the client has said something, when
// Answers is set, as a server answers a request) and then keeps the connection open without
// another word, or closes it when Close is set.
class THostilePeer {
public:
    THostilePeer(const std::string& Name, std::string Bytes, bool Close, bool Answers = false)
        : FBytes(std::move(Bytes)), FClose(Close), FAnswers(Answers) {
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::memcpy(Address.sun_path, Name.data(), Name.size());
        if (Name.front() == '@') Address.sun_path[0] = '\0';
        auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Name.size());
        FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(FListener, reinterpret_cast<sockaddr*>(&Address), Length) != 0 || ::listen(FListener, 8) != 0) {
            ::close(FListener);
            FListener = -1;
            return;
        }
        FThread = std::thread([this] { Serve(); });
    }
    ~THostilePeer() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        for (int Fd : FConnections) ::close(Fd);
        if (FListener >= 0) ::close(FListener);
    }
    bool Listening() const { return FListener >= 0; }

private:
    void Serve() {
        while (!FStop) {
            pollfd P{FListener, POLLIN, 0};
            if (::poll(&P, 1, 50) <= 0) continue;
            int Fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (Fd < 0) continue;
            if (FAnswers) {
                pollfd Request{Fd, POLLIN, 0};
                char Buffer[256];
                if (::poll(&Request, 1, 10000) > 0) (void)!::recv(Fd, Buffer, sizeof Buffer, 0);
            }
            if (!FBytes.empty()) (void)!::send(Fd, FBytes.data(), FBytes.size(), MSG_NOSIGNAL);
            if (FClose)
                ::close(Fd);
            else
                FConnections.push_back(Fd);
        }
    }

    std::string FBytes;
    bool FClose;
    bool FAnswers;
    int FListener = -1;
    // Set by the destructor's thread and read by Serve, hence atomic.
    std::atomic<bool> FStop{false};
    std::vector<int> FConnections;
    std::thread FThread;
};

// A Wayland message: object, opcode, then its arguments (32-bit words as they are).
std::string Message(std::uint32_t Object, std::uint16_t Opcode, const std::string& Arguments = {}) {
    // The second word has the size in its upper half, counting the 8 header bytes, and the opcode
    // in its lower half. Message(1, 99) has size 8 and gives 0x00080063; two argument words make
    // the size 16. Words are in the machine's own byte order, as the protocol wants.
    std::uint32_t Header[2] = {Object, static_cast<std::uint32_t>((8 + Arguments.size()) << 16) | Opcode};
    return std::string(reinterpret_cast<const char*>(Header), sizeof Header) + Arguments;
}
std::string Words(std::initializer_list<std::uint32_t> Values) {
    std::string Bytes;
    for (std::uint32_t V : Values) Bytes.append(reinterpret_cast<const char*>(&V), sizeof V);
    return Bytes;
}
// wl_display.error(object, code, text), the way a compositor reports a protocol error.
std::string DisplayError(std::uint32_t Object, std::uint32_t Code, std::string Text) {
    // The length counts the terminating zero but not the padding, so it is taken before Text
    // grows. "hostile says no" has 15 characters: length 16, padded size 16. A text of 16 would
    // have length 17 and be padded to 20, so there is room for the terminator at every length.
    std::uint32_t Length = static_cast<std::uint32_t>(Text.size() + 1);
    Text.resize((Text.size() + 4) / 4 * 4, '\0');
    return Message(1, 0, Words({Object, Code, Length}) + Text);
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char Template[] = "/tmp/keel-startup-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Dir = Template;
    }
    // This also removes the socket files, which closing a listener leaves behind. The peers are
    // locals of the test body and are gone by now.
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::string Dir;
};

// What form1 says and how it ends. Environment: the window-system variables it gets (every
// other one of them is removed).
struct TRun {
    TChildProcess Child;
    void Start(std::vector<std::string> Environment) {
        // A bare name without '=' asks for the variable's removal. These go in front of the
        // caller's settings so that a removal does not undo a setting of the same name, and the
        // desktop the tests run on does not leak into the result.
        for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "KEEL_BACKEND"})
            Environment.insert(Environment.begin(), Name);
        // A leak report at exit would add to the output, which is compared in full, and could
        // change the exit code.
        Environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        ASSERT_TRUE(Child.Start({KEEL_FORM1}, Environment));
    }
};

// This is the wording in form1's messages, not a time the tests wait for; it has to change along
// with the program's deadline.
const std::string Deadline = "5 s";
// With DISPLAY removed, the X11 attempt fails too and its reason follows the Wayland one. The 217
// here is also the exit code the tests expect.
const std::string NoX11 = "; the DISPLAY environment variable is not set.\nRuntime error 217\n";

TEST_F(StartupTest, AHostileCompositorFailsTheStartUpWithinTheDeadlineSayingWhat) {
    // Bytes that leave the client without a usable answer end in the deadline: an unknown object,
    // or a header whose 65,535 bytes never arrive. Object 1 is wl_display, so an impossible event
    // or an error sent to it is reported at once. When an error is followed by a close, the error
    // must win over "closed the connection".
    struct TRow {
        const char* Case;
        std::string Bytes;
        bool Close;
        std::string Said;  // after `The Wayland compositor "<socket>" `
    } Rows[] = {
        {"silent", "", false, "did not answer within " + Deadline + " (it was asked for the list of its globals)"},
        {"bytes that are no message", std::string(64, '\0'), false,
         "did not answer within " + Deadline + " (it was asked for the list of its globals)"},
        {"a message to object 7, which does not exist", Message(7, 0, Words({0, 0})), false,
         "did not answer within " + Deadline + " (it was asked for the list of its globals)"},
        {"a header promising 65,535 bytes", Words({2, 0xFFFFu << 16}), false,
         "did not answer within " + Deadline + " (it was asked for the list of its globals)"},
        {"an event wl_display does not have", Message(1, 99), false,
         "sent what is not the Wayland protocol (interface 'wl_display' has no event 99)"},
        {"an error on wl_display@1", DisplayError(1, 3, "hostile says no"), false,
         "reported a protocol error on wl_display@1 (code 3): hostile says no"},
        {"an error, then the socket closed", DisplayError(1, 3, "hostile says no"), true,
         "reported a protocol error on wl_display@1 (code 3): hostile says no"},
        {"closed at once", "", true, "closed the connection"},
    };
    // Held by pointer because each peer's thread uses its address, which must not change as the
    // vector grows. Declared before Runs, so the peers are destroyed after the programs' records.
    std::vector<std::unique_ptr<THostilePeer>> Peers;
    std::vector<TRun> Runs(std::size(Rows));
    for (std::size_t I = 0; I < std::size(Rows); ++I) {
        std::string Socket = Dir + "/peer-" + std::to_string(I);
        Peers.push_back(std::make_unique<THostilePeer>(Socket, Rows[I].Bytes, Rows[I].Close));
        ASSERT_TRUE(Peers.back()->Listening()) << Rows[I].Case;
        // All programs are started before any is waited for, so the four that run into the 5 s
        // deadline do so side by side and not one after another.
        Runs[I].Start({"WAYLAND_DISPLAY=" + Socket});
    }
    for (std::size_t I = 0; I < std::size(Rows); ++I) {
        TChildProcess& Child = Runs[I].Child;
        std::string Socket = Dir + "/peer-" + std::to_string(I);
        // An empty result means the program was still running when the limit passed.
        EXPECT_TRUE(Child.Wait(HangLimit).has_value()) << Rows[I].Case << ": still starting";
        EXPECT_EQ(Child.Outcome(), "exit 217") << Rows[I].Case;
        EXPECT_EQ(Child.Output(), "Exception EWindowSystemError in module form1: No display: The Wayland compositor \"" +
                                      Socket + "\" " + Rows[I].Said + NoX11)
            << Rows[I].Case;
    }
}

TEST_F(StartupTest, TheSocketVariablesSayWhatIsWrongWithThem) {
    // These fail without waiting for a peer, so they run one after another. In the last row
    // Start's removals alone decide what form1 sees.
    struct TRow {
        const char* Case;
        std::vector<std::string> Environment;
        std::string Said;
    } Rows[] = {
        {"WAYLAND_SOCKET not a number", {"WAYLAND_SOCKET=not-a-number"},
         "WAYLAND_SOCKET is \"not-a-number\", which is not a file descriptor number"},
        {"WAYLAND_SOCKET not open", {"WAYLAND_SOCKET=987"}, "WAYLAND_SOCKET names file descriptor 987, which is not open"},
        {"WAYLAND_DISPLAY nowhere", {"WAYLAND_DISPLAY=" + Dir + "/nobody"},
         "the Wayland compositor \"" + Dir + "/nobody\" cannot be reached"},
        {"nothing set", {}, "the WAYLAND_DISPLAY environment variable is not set"},
    };
    for (const TRow& Row : Rows) {
        TRun Run;
        Run.Start(Row.Environment);
        EXPECT_TRUE(Run.Child.Wait(HangLimit).has_value()) << Row.Case;
        EXPECT_EQ(Run.Child.Outcome(), "exit 217") << Row.Case;
        EXPECT_EQ(Run.Child.Output(), "Exception EWindowSystemError in module form1: No display: " + Row.Said + NoX11)
            << Row.Case;
    }
}

TEST_F(StartupTest, ASilentXServerFailsTheStartUpWithinTheDeadline) {
    // Displays of numbers no real server uses here, at the abstract name clients try first: one
    // that answers nothing, one that accepts the set-up and then answers nothing more.
    std::string Number = std::to_string(7000 + ::getpid() % 1000);
    std::string Accepting = std::to_string(8000 + ::getpid() % 1000);
    THostilePeer Silent("@/tmp/.X11-unix/X" + Number, "", false);
    THostilePeer AcceptsThenSilent("@/tmp/.X11-unix/X" + Accepting, X11SetupAccepted(), false, true);
    ASSERT_TRUE(Silent.Listening() && AcceptsThenSilent.Listening());
    std::string Said = "The X display \":" + Number + "\" accepted the connection but did not answer its set-up within " +
                       Deadline;
    struct TRow {
        const char* Case;
        std::vector<std::string> Environment;
        std::string Output;
    } Rows[] = {
        {"after no compositor", {"DISPLAY=:" + Number},
         "Exception EWindowSystemError in module form1: No display: the WAYLAND_DISPLAY environment variable is not "
         "set; " + Said + ".\nRuntime error 217\n"},
        {"forced", {"DISPLAY=:" + Number, "KEEL_BACKEND=x11"},
         "Exception EWindowSystemError in module form1: " + Said + ".\nRuntime error 217\n"},
        {"set-up answered, then silence", {"DISPLAY=:" + Accepting, "KEEL_BACKEND=x11"},
         "Exception EWindowSystemError in module form1: The X display \":" + Accepting +
             "\" answered the connection set-up but did not answer the atoms it was asked for within " + Deadline +
             ".\nRuntime error 217\n"},
    };
    std::vector<TRun> Runs(std::size(Rows));
    for (std::size_t I = 0; I < std::size(Rows); ++I) Runs[I].Start(Rows[I].Environment);
    for (std::size_t I = 0; I < std::size(Rows); ++I) {
        EXPECT_TRUE(Runs[I].Child.Wait(HangLimit).has_value()) << Rows[I].Case << ": still starting";
        EXPECT_EQ(Runs[I].Child.Outcome(), "exit 217") << Rows[I].Case;
        EXPECT_EQ(Runs[I].Child.Output(), Rows[I].Output) << Rows[I].Case;
    }
}

TEST_F(StartupTest, WithAHostileCompositorTheWindowComesUpOnX11) {
    TTestDisplay Server;
    if (!Server.Started()) KEEL_SKIP(Server.SkipReason());
    // Both peers live to the end of the test, since the forced run after the loop uses the
    // refusing one again.
    THostilePeer Silent(Dir + "/silent", "", false);
    THostilePeer Refusing(Dir + "/refusing", DisplayError(1, 3, "hostile says no"), false);
    ASSERT_TRUE(Silent.Listening() && Refusing.Listening());
    for (const char* Peer : {"silent", "refusing"}) {
        TRun Run;
        Run.Start({Server.EnvironmentSetting(), "WAYLAND_DISPLAY=" + Dir + "/" + Peer});
        // The silent compositor uses up its deadline before X11 is tried, so the wait for the
        // window needs the long limit too.
        Window W = Server.WaitForWindow("Form1", HangLimit);
        ASSERT_NE(W, 0u) << Peer << ": no window; " << Run.Child.Output();
        // Asks the window to close as a window manager would. Without it the program would keep
        // running and the wait below would time out.
        Server.SendDeleteWindow(W);
        EXPECT_TRUE(Run.Child.Wait(HangLimit).has_value()) << Peer;
        EXPECT_EQ(Run.Child.Outcome(), "exit 0") << Peer;
        EXPECT_EQ(Run.Child.Output(), "") << Peer << ": the fallback is silent";
    }
    // Forced onto Wayland there is no fallback: the compositor's failure ends the program.
    TRun Forced;
    // The X server is still reachable here, so exit 217 and a message without "No display:" show
    // that it was not tried.
    Forced.Start({Server.EnvironmentSetting(), "WAYLAND_DISPLAY=" + Dir + "/refusing", "KEEL_BACKEND=wayland"});
    EXPECT_TRUE(Forced.Child.Wait(HangLimit).has_value());
    EXPECT_EQ(Forced.Child.Outcome(), "exit 217");
    EXPECT_EQ(Forced.Child.Output(), "Exception EWindowSystemError in module form1: The Wayland compositor \"" + Dir +
                                         "/refusing\" reported a protocol error on wl_display@1 (code 3): hostile says "
                                         "no.\nRuntime error 217\n");
}

// Whether the window paints again: the test scribbles over it and sends an expose; the
// program must paint its own colour back.
bool Repaints(const TTestDisplay& Server, Window W) {
    std::optional<std::uint32_t> Own = Server.PixelAt(W, 8, 8);
    if (!Own) return false;
    Display* D = Server.Connection();
    GC Gc = XCreateGC(D, W, 0, nullptr);
    XSetForeground(D, Gc, *Own == 0 ? WhitePixel(D, DefaultScreen(D)) : BlackPixel(D, DefaultScreen(D)));
    XFillRectangle(D, W, Gc, 0, 0, 32, 32);
    XFreeGC(D, Gc);
    XSync(D, False);
    bool Scribbled = Server.PixelAt(W, 8, 8) != Own;
    // An expose sent, not made by clearing: the server would fill the window's background itself.
    XEvent E{};
    E.xexpose.type = Expose;
    E.xexpose.window = W;
    E.xexpose.width = 32;
    E.xexpose.height = 32;
    XSendEvent(D, W, False, ExposureMask, &E);
    XFlush(D);
    return Scribbled && WaitUntil([&] { return Server.PixelAt(W, 8, 8) == Own; }, 5s);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr long PeakLimitKiB = 0;  // the sanitizer's own memory would say nothing of the program's
#else
constexpr long PeakLimitKiB = 32 * 1024;  // 4 MiB or so idle; 64 MiB of input kept would show
#endif

// Peak resident memory of a running process, in KiB (0 when it cannot be read).
long PeakKiB(pid_t Pid) {
    std::ifstream In("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.starts_with("VmHWM:")) return std::stol(Line.substr(6));
    return 0;
}

// Each row a session bus, and with assistive technology on an accessibility bus, that does
// not behave; while it is at it (or once it has been dropped, when the row says what is said
// about it) the window must paint again when exposed and act on a close request.
TEST_F(StartupTest, AHostileBusNeitherFreezesTheWindowNorGrowsIt) {
    TTestDisplay Server;
    if (!Server.Started()) KEEL_SKIP(Server.SkipReason());
    const std::string Session = "form1: the session bus \"unix:path=" + Dir + "/bus\" ";
    const std::string Accessibility = "form1: the accessibility bus \"unix:path=" + Dir + "/a11y\" ";
    const std::string Dropped = ": dropped, the program goes on without accessibility\n";
    const std::string A11y = "unix:path=" + Dir + "/a11y";
    using THostile = std::function<bool(const TBusPeer& Session, const TBusPeer* Accessibility)>;
    struct TRow {
        const char* Case;
        TBusScript Session;
        std::optional<TBusScript> Accessibility;
        THostile Hostile;  // the peer is at it
        std::string Said;  // before the close request
    } Rows[] = {
        {"authentication answered one byte every 1.5 s", {.AuthenticationByteDelay = 1500ms}, {},
         [](const TBusPeer& P, const TBusPeer*) { return P.AuthenticationSent() >= 1; }, ""},
        {"status changes flooded, nothing read",
         {.After = TBusScript::FloodStatusChanges, .Count = 1000000, .ReadAfter = false}, {},
         [](const TBusPeer& P, const TBusPeer*) { return P.Sent() >= (64u << 10); },
         Session + "does not read what is sent to it (more than 64 KiB waiting)" + Dropped},
        {"64 MiB of small signals nobody asked for",
         {.After = TBusScript::IgnoredSignals, .Count = 64u << 20, .SignalSize = 64}, {},
         [](const TBusPeer& P, const TBusPeer*) { return P.AfterDone(); }, ""},
        {"an accessibility bus that never answers the authentication", {.Enabled = true, .AccessibilityBus = A11y},
         TBusScript{.AnswerAuthentication = false},
         [](const TBusPeer&, const TBusPeer* A) { return A->Accepted(); }, ""},
        {"an accessibility bus that never answers Hello", {.Enabled = true, .AccessibilityBus = A11y},
         TBusScript{.AnswerHello = false}, [](const TBusPeer&, const TBusPeer* A) { return A->Accepted(); }, ""},
        {"an accessibility bus that calls and never reads the replies", {.Enabled = true, .AccessibilityBus = A11y},
         TBusScript{.After = TBusScript::Calls, .Count = 20000, .ReadAfter = false},
         [](const TBusPeer&, const TBusPeer* A) { return A->Sent() >= (64u << 10); },
         Accessibility + "does not read what is sent to it (more than 1024 KiB waiting)" + Dropped},
    };
    for (TRow& Row : Rows) {
        SCOPED_TRACE(Row.Case);
        std::unique_ptr<TBusPeer> A11yPeer;
        if (Row.Accessibility) A11yPeer = std::make_unique<TBusPeer>(Dir + "/a11y", *Row.Accessibility);
        TBusPeer Peer(Dir + "/bus", Row.Session);
        ASSERT_TRUE(Peer.Listening());
        TRun Run;
        Run.Start({Server.EnvironmentSetting(), "DBUS_SESSION_BUS_ADDRESS=" + Peer.Address(), "KEEL_BACKEND=x11"});
        Window W = Server.WaitForWindow("Form1", HangLimit);
        ASSERT_NE(W, 0u) << Run.Child.Output();
        EXPECT_TRUE(WaitUntil([&] { return Row.Hostile(Peer, A11yPeer.get()); }, HangLimit)) << "the peer never got going";
        if (!Row.Said.empty()) {
            EXPECT_TRUE(WaitUntil([&] { return Run.Child.Output() == Row.Said; }, HangLimit));
        }
        EXPECT_TRUE(Server.WaitViewable(W, HangLimit));
        EXPECT_TRUE(Repaints(Server, W)) << "the window did not paint again";
        long Peak = PeakKiB(Run.Child.Pid());
        Server.SendDeleteWindow(W);
        // Acted on at once; the limit is only there so that a frozen program fails the row.
        EXPECT_TRUE(Run.Child.Wait(5s).has_value()) << "the close request was not acted on";
        EXPECT_EQ(Run.Child.Outcome(), "exit 0");
        EXPECT_EQ(Run.Child.Output(), Row.Said);
        if (Row.Session.After == TBusScript::IgnoredSignals) {
            EXPECT_GE(Peer.Sent(), std::size_t{64} << 20) << "the program stopped reading";
        }
        if (PeakLimitKiB) {
            EXPECT_LT(Peak, PeakLimitKiB) << "KiB at peak";
        }
    }
}

}  // namespace
}  // namespace keel::test
