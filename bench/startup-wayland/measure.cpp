// Times Wayland window programs under sway (run.sh starts a private headless one): exec -> the
// first frame committed, the close request -> exit, and peak RSS. Programs run one at a time,
// interleaved round by round so that they share the machine's noise.
// Usage: startup_wayland_measure RUNS LABEL=PROGRAM [LABEL=PROGRAM ...]; the first is the floor.
// The compositor is the one in WAYLAND_DISPLAY, its IPC socket the one in SWAYSOCK.
//
// sway reports a window through its IPC "window" events: "new" comes when the toplevel maps,
// that is when its first buffer has been committed. The close request is the IPC command
// `[pid=N] kill`, which sends the toplevel xdg_toplevel.close as a user's close button does; it
// goes once start-up is over (Settle after the first frame). Exit comes from wait4. Peak RSS is
// the program's VmHWM (/proc/PID/status) read just before the close request: wait4's ru_maxrss
// would also count the measurer's own pages, which the child has until it execs (programs
// smaller than the measurer all read the same then).
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "common/Startup.h"

namespace {

using bench::Cell, bench::EndLaunch, bench::Ms, bench::PeakRssKiB, bench::ParseArguments, bench::Ratio, bench::RunInterleaved,
    bench::Spawn, bench::TClock;
constexpr auto Settle = std::chrono::milliseconds(100);
constexpr auto Limit = std::chrono::seconds(20);

// One connection to sway's IPC socket: "i3-ipc", a 32-bit payload length and a 32-bit type (host
// order), then the payload. Events have the high bit of the type set.
class TIpc {
public:
    bool Open(const char* Path) {
        Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        if (Fd < 0 || std::strlen(Path) >= sizeof Address.sun_path) return false;
        std::strcpy(Address.sun_path, Path);
        return ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    }
    ~TIpc() {
        if (Fd >= 0) ::close(Fd);
    }
    bool Send(std::uint32_t Type, const std::string& Payload) {
        std::string Message = "i3-ipc";
        auto Length = static_cast<std::uint32_t>(Payload.size());
        Message.append(reinterpret_cast<const char*>(&Length), 4);
        Message.append(reinterpret_cast<const char*>(&Type), 4);
        Message += Payload;
        return ::write(Fd, Message.data(), Message.size()) == static_cast<ssize_t>(Message.size());
    }
    bool Readable(int Milliseconds) {
        pollfd Poll{Fd, POLLIN, 0};
        return ::poll(&Poll, 1, Milliseconds) > 0;
    }
    // The next message (reply or event) before Deadline; false on timeout or a broken socket.
    bool Receive(std::uint32_t& Type, std::string& Payload, TClock::time_point Deadline) {
        char Header[14];
        if (!ReadAll(Header, sizeof Header, Deadline) || std::memcmp(Header, "i3-ipc", 6) != 0) return false;
        std::uint32_t Length = 0;
        std::memcpy(&Length, Header + 6, 4);
        std::memcpy(&Type, Header + 10, 4);
        Payload.resize(Length);
        return ReadAll(Payload.data(), Length, Deadline);
    }

private:
    bool ReadAll(char* To, std::size_t Size, TClock::time_point Deadline) {
        while (Size > 0) {
            auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
            pollfd Poll{Fd, POLLIN, 0};
            if (Left <= 0 || ::poll(&Poll, 1, static_cast<int>(Left)) <= 0) return false;
            ssize_t Got = ::read(Fd, To, Size);
            if (Got <= 0) return false;
            To += Got;
            Size -= static_cast<std::size_t>(Got);
        }
        return true;
    }
    int Fd = -1;
};

constexpr std::uint32_t RunCommand = 0, Subscribe = 2, WindowEvent = 0x80000003;

// The string value of the first "Key" in a JSON text (sway writes its own keys, no escapes in
// the values looked at here); empty when absent.
std::string JsonString(const std::string& Json, const char* Key) {
    std::size_t At = Json.find(std::string("\"") + Key + "\"");
    if (At == std::string::npos) return {};
    At = Json.find('"', Json.find(':', At) + 1);
    std::size_t End = Json.find('"', At + 1);
    return At == std::string::npos || End == std::string::npos ? std::string() : Json.substr(At + 1, End - At - 1);
}
long JsonNumber(const std::string& Json, const char* Key) {
    std::size_t At = Json.find(std::string("\"") + Key + "\"");
    if (At == std::string::npos) return -1;
    return std::strtol(Json.c_str() + Json.find(':', At) + 1, nullptr, 10);
}

struct TSample {
    double FrameMs = 0, CloseMs = 0;
    long PeakRssKiB = 0;
};

using TProgram = bench::TProgram<TSample>;

// One launch: exec, the "new" window event of this process, the settle, `[pid=N] kill`, the exit.
bool Measure(TIpc& Events, TIpc& Commands, const TProgram& P, TSample& Sample) {
    auto Start = TClock::now();
    pid_t Pid = Spawn(P.Path);
    if (!Pid) {
        std::fprintf(stderr, "%s: cannot start %s\n", P.Label.c_str(), P.Path.c_str());
        return false;
    }
    auto Deadline = Start + Limit;
    bool Mapped = false;
    std::uint32_t Type = 0;
    std::string Payload;
    bool Ended = false;
    int Status = 0;
    rusage Usage{};
    // Waits for the event, watching the program: one that ends first has failed.
    while (!Mapped && !Ended && TClock::now() < Deadline) {
        if (!Events.Readable(20)) {
            Ended = ::wait4(Pid, &Status, WNOHANG, &Usage) == Pid;
            continue;
        }
        if (!Events.Receive(Type, Payload, Deadline)) break;
        Mapped = Type == WindowEvent && JsonString(Payload, "change") == "new" && JsonNumber(Payload, "pid") == Pid;
    }
    bool Ok = false;
    if (Mapped) {
        Sample.FrameMs = Ms(Start, TClock::now());
        std::this_thread::sleep_for(Settle);
        long Peak = PeakRssKiB(Pid);
        auto CloseStart = TClock::now();
        Commands.Send(RunCommand, "[pid=" + std::to_string(Pid) + "] kill");
        pid_t Reaped = 0;
        while ((Reaped = ::wait4(Pid, &Status, WNOHANG, &Usage)) == 0 && TClock::now() < CloseStart + Limit)
            ::usleep(100);
        if (Reaped == Pid) {
            Sample.CloseMs = Ms(CloseStart, TClock::now());
            Sample.PeakRssKiB = Peak;
            Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
            if (!Ok) std::fprintf(stderr, "%s: ended with status %#x after the close request\n", P.Label.c_str(), Status);
        } else {
            std::fprintf(stderr, "%s: did not end within %llds of the close request\n", P.Label.c_str(),
                         static_cast<long long>(Limit.count()));
        }
        Commands.Receive(Type, Payload, TClock::now() + Limit);  // the command's reply
    } else if (Ended) {
        std::fprintf(stderr, "%s: ended with status %#x before its window mapped\n", P.Label.c_str(), Status);
        return false;
    } else {
        std::fprintf(stderr, "%s: no window within %llds\n", P.Label.c_str(), static_cast<long long>(Limit.count()));
    }
    EndLaunch(Pid);
    return Ok;
}

}  // namespace

int main(int argc, char** argv) {
    int Runs = 0;
    std::vector<TProgram> Programs;
    if (!ParseArguments(argc, argv, Runs, Programs)) return 2;
    const char* Socket = std::getenv("SWAYSOCK");
    TIpc Events, Commands;
    if (!Socket || !Events.Open(Socket) || !Commands.Open(Socket)) {
        std::fprintf(stderr, "startup_wayland_measure: cannot connect to sway's IPC socket (SWAYSOCK=%s)\n",
                     Socket ? Socket : "");
        return 1;
    }
    std::uint32_t Type = 0;
    std::string Reply;
    if (!Events.Send(Subscribe, "[\"window\"]") || !Events.Receive(Type, Reply, TClock::now() + Limit) ||
        Reply.find("true") == std::string::npos) {
        std::fprintf(stderr, "startup_wayland_measure: sway refused the subscription to window events: %s\n",
                     Reply.c_str());
        return 1;
    }
    RunInterleaved(Runs, Programs,
                   [&](const TProgram& P, TSample& S) { return Measure(Events, Commands, P, S); });

    auto Frame = [](const TSample& S) { return S.FrameMs; };
    auto Close = [](const TSample& S) { return S.CloseMs; };
    auto Rss = [](const TSample& S) { return S.PeakRssKiB; };
    const TProgram& Floor = Programs.front();
    std::printf("medians of %d runs (ratio to %s)\n", Runs, Floor.Label.c_str());
    std::printf("%-12s %24s %20s %20s %5s\n", "program", "exec->first frame ms", "close->exit ms", "peak RSS KiB",
                "fail");
    for (const TProgram& P : Programs)
        std::printf("%-12s %24s %20s %20s %5d\n", P.Label.c_str(), Cell(P, Floor, Frame).c_str(),
                    Cell(P, Floor, Close).c_str(), Cell(P, Floor, Rss, "%8.0f (x%5.2f)").c_str(), P.Failures);
    // The targets, for every program but the floor.
    for (std::size_t I = 1; I < Programs.size(); ++I) {
        const TProgram& P = Programs[I];
        auto Verdict = [](double Value, double Target) { return Value > 0 && Value <= Target ? "met" : "MISSED"; };
        std::printf("%s targets: first frame x%.2f <= 1.2 %s; peak RSS x%.2f <= 1.4 %s; close x%.2f <= 2 %s\n",
                    P.Label.c_str(), Ratio(P, Floor, Frame), Verdict(Ratio(P, Floor, Frame), 1.2),
                    Ratio(P, Floor, Rss), Verdict(Ratio(P, Floor, Rss), 1.4), Ratio(P, Floor, Close),
                    Verdict(Ratio(P, Floor, Close), 2.0));
    }
    return 0;
}
