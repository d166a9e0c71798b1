// Test support: a private X server (Xvfb), optionally with a window manager (openbox), and
// small Xlib helpers to look at what a program put on it. Header-only, for test executables.
// It must not be used by product code; it never touches the tester's own display.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace keel::test {

using namespace std::chrono_literals;

// Finds a program on PATH; empty when it is not installed.
inline std::string FindProgram(std::string_view Name) {
    const char* Path = std::getenv("PATH");
    std::string Dirs = Path ? Path : "/usr/local/bin:/usr/bin:/bin";
    std::stringstream Stream(Dirs);
    std::string Dir;
    while (std::getline(Stream, Dir, ':')) {
        if (Dir.empty()) continue;
        std::string Candidate = Dir + "/" + std::string(Name);
        if (::access(Candidate.c_str(), X_OK) == 0) return Candidate;
    }
    return {};
}

// Polls Condition every 10 ms until it holds or Timeout passes; returns its last answer.
inline bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout = 10s) {
    auto Deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        if (Condition()) return true;
        if (std::chrono::steady_clock::now() >= Deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// A child process with its standard error (and output) captured in a temporary file.
class TChildProcess {
public:
    TChildProcess() = default;
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;
    TChildProcess(TChildProcess&& Other) noexcept { *this = std::move(Other); }
    TChildProcess& operator=(TChildProcess&& Other) noexcept {
        std::swap(FPid, Other.FPid);
        std::swap(FStatus, Other.FStatus);
        std::swap(FOutputPath, Other.FOutputPath);
        return *this;
    }
    ~TChildProcess() {
        Kill();
        if (!FOutputPath.empty()) ::unlink(FOutputPath.c_str());
    }

    // Starts Argv[0] (a path) with extra "NAME=value" settings added to the environment
    // ("NAME" alone removes it). Returns false when fork or exec fails.
    bool Start(const std::vector<std::string>& Argv, const std::vector<std::string>& Environment = {}) {
        char Template[] = "/tmp/keel-child-XXXXXX";
        int OutputFd = ::mkstemp(Template);
        if (OutputFd < 0) return false;
        FOutputPath = Template;
        int ExecPipe[2];
        if (::pipe2(ExecPipe, O_CLOEXEC) != 0) return false;
        pid_t Pid = ::fork();
        if (Pid < 0) return false;
        if (Pid == 0) {
            for (const std::string& Setting : Environment) {
                auto Eq = Setting.find('=');
                if (Eq == std::string::npos)
                    ::unsetenv(Setting.c_str());
                else
                    ::setenv(Setting.substr(0, Eq).c_str(), Setting.substr(Eq + 1).c_str(), 1);
            }
            int Null = ::open("/dev/null", O_RDONLY);
            ::dup2(Null, 0);
            ::dup2(OutputFd, 1);
            ::dup2(OutputFd, 2);
            std::vector<char*> Args;
            for (const std::string& Arg : Argv) Args.push_back(const_cast<char*>(Arg.c_str()));
            Args.push_back(nullptr);
            ::execv(Args[0], Args.data());
            int Error = errno;
            (void)!::write(ExecPipe[1], &Error, sizeof Error);
            ::_exit(127);
        }
        ::close(OutputFd);
        ::close(ExecPipe[1]);
        int Error = 0;
        ssize_t Got = ::read(ExecPipe[0], &Error, sizeof Error);
        ::close(ExecPipe[0]);
        if (Got > 0) {
            ::waitpid(Pid, nullptr, 0);
            return false;
        }
        FPid = Pid;
        FStatus.reset();
        return true;
    }

    pid_t Pid() const { return FPid; }
    bool Running() {
        Reap(false);
        return FPid > 0 && !FStatus;
    }
    // Waits for the exit; the raw wait status, or nothing on timeout.
    std::optional<int> Wait(std::chrono::milliseconds Timeout = 10s) {
        WaitUntil([this] { return Reap(false); }, Timeout);
        return FStatus;
    }
    // "exit 0", "exit 217", "signal 9", "running".
    std::string Outcome() {
        Reap(false);
        if (!FStatus) return "running";
        if (WIFEXITED(*FStatus)) return "exit " + std::to_string(WEXITSTATUS(*FStatus));
        if (WIFSIGNALED(*FStatus)) return "signal " + std::to_string(WTERMSIG(*FStatus));
        return "status " + std::to_string(*FStatus);
    }
    // Everything the child wrote on standard output and standard error so far.
    std::string Output() const {
        std::ifstream In(FOutputPath);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }
    void Signal(int Sig) {
        if (FPid > 0 && !FStatus) ::kill(FPid, Sig);
    }
    // Ends the child: asked first (SIGTERM), so that a server removes its socket and lock file,
    // then forced after 5 s.
    void Kill() {
        if (FPid <= 0 || Reap(false)) return;
        ::kill(FPid, SIGTERM);
        for (int I = 0; I < 500 && !Reap(false); ++I) ::usleep(10000);
        if (!FStatus) {
            ::kill(FPid, SIGKILL);
            Reap(true);
        }
    }

private:
    bool Reap(bool Block) {
        if (FPid <= 0) return false;
        if (FStatus) return true;
        int WaitStatus = 0;
        pid_t Got = ::waitpid(FPid, &WaitStatus, Block ? 0 : WNOHANG);
        if (Got == FPid) FStatus = WaitStatus;
        return FStatus.has_value();
    }

    pid_t FPid = 0;
    std::optional<int> FStatus;
    std::string FOutputPath;
};

struct TTestDisplayOptions {
    bool WindowManager = false;  // start openbox too
    int Dpi = 0;                 // Xvfb -dpi; 0: Xvfb's own default
};

// A property read back from the server.
struct TProperty {
    std::string Type;                 // atom name of the type ("UTF8_STRING", "CARDINAL"); empty: absent
    int Format = 0;                   // 8, 16 or 32
    std::vector<unsigned char> Bytes; // format 8
    std::vector<long> Items;          // format 16/32, one long per item as Xlib delivers them

    bool Exists() const { return !Type.empty(); }
    std::string Text() const { return std::string(Bytes.begin(), Bytes.end()); }
};

struct TGeometry {
    int Left = 0, Top = 0;  // client origin on the root window
    int Width = 0, Height = 0;
};

// Tests look at windows that may vanish under them; a stale id is not a test failure.
inline int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// A private Xvfb (+ openbox) for the lifetime of the object, and a connection to it.
class TTestDisplay {
public:
    explicit TTestDisplay(TTestDisplayOptions Options = {}) { Start(Options); }
    TTestDisplay(const TTestDisplay&) = delete;
    TTestDisplay& operator=(const TTestDisplay&) = delete;
    ~TTestDisplay() {
        FWindowManager.Kill();
        if (FDisplay) XCloseDisplay(FDisplay);
        FServer.Kill();
        if (!FConfigDir.empty()) {
            ::unlink((FConfigDir + "/rc.xml").c_str());
            ::unlink((FConfigDir + "/openbox/openbox.log").c_str());
            ::rmdir((FConfigDir + "/openbox").c_str());
            ::rmdir(FConfigDir.c_str());
        }
    }

    // False with a reason (for KEEL_SKIP) when Xvfb or openbox is missing or fails to start.
    bool Started() const { return FDisplay != nullptr; }
    const std::string& SkipReason() const { return FReason; }
    // ":N", for DISPLAY.
    const std::string& Name() const { return FName; }
    std::string EnvironmentSetting() const { return "DISPLAY=" + FName; }
    Display* Connection() const { return FDisplay; }
    Window Root() const { return DefaultRootWindow(FDisplay); }
    // Kills the X server (connection-loss tests); the helper's own connection is dropped first.
    void KillServer() {
        FWindowManager.Kill();
        if (FDisplay) {
            XCloseDisplay(FDisplay);
            FDisplay = nullptr;
        }
        FServer.Kill();
    }

    // Sends Sig to the X server (SIGSTOP, SIGCONT: a server that stops reading, then resumes).
    void SignalServer(int Sig) { FServer.Signal(Sig); }

    Atom Intern(const char* Name) const { return XInternAtom(FDisplay, Name, False); }
    std::string AtomName(Atom A) const {
        if (A == None) return {};
        char* Name = XGetAtomName(FDisplay, A);
        std::string Result = Name ? Name : "";
        if (Name) XFree(Name);
        return Result;
    }

    TProperty GetProperty(Window W, const char* Name) const {
        TProperty Result;
        Atom Type = None;
        int Format = 0;
        unsigned long Count = 0, After = 0;
        unsigned char* Data = nullptr;
        if (XGetWindowProperty(FDisplay, W, Intern(Name), 0, 1 << 24, False, AnyPropertyType, &Type, &Format,
                               &Count, &After, &Data) != Success)
            return Result;
        if (Type != None) {
            Result.Type = AtomName(Type);
            Result.Format = Format;
            if (Format == 8) {
                Result.Bytes.assign(Data, Data + Count);
            } else if (Format == 16) {
                auto* Shorts = reinterpret_cast<short*>(Data);
                Result.Items.assign(Shorts, Shorts + Count);
            } else if (Format == 32) {
                auto* Longs = reinterpret_cast<long*>(Data);
                Result.Items.assign(Longs, Longs + Count);
            }
        }
        if (Data) XFree(Data);
        return Result;
    }
    // The names of the atoms in an ATOM-typed property (WM_PROTOCOLS, _NET_WM_STATE ...).
    std::vector<std::string> GetAtomNames(Window W, const char* Name) const {
        std::vector<std::string> Names;
        for (long A : GetProperty(W, Name).Items) Names.push_back(AtomName(static_cast<Atom>(A)));
        return Names;
    }

    // The first window (any depth) whose WM_NAME is Name, waiting up to Timeout; 0 if none.
    Window WaitForWindow(std::string_view Name, std::chrono::milliseconds Timeout = 10s) const {
        Window Found = 0;
        WaitUntil([&] { return (Found = FindWindow(Root(), Name, 0)) != 0; }, Timeout);
        return Found;
    }
    // Waits until the window is viewable (mapped and all its ancestors mapped).
    bool WaitViewable(Window W, std::chrono::milliseconds Timeout = 10s) const {
        return WaitUntil(
            [&] {
                XWindowAttributes A;
                return XGetWindowAttributes(FDisplay, W, &A) && A.map_state == IsViewable;
            },
            Timeout);
    }

    TGeometry ClientGeometry(Window W) const {
        TGeometry G;
        Window RootW = 0, Child = 0;
        int X = 0, Y = 0;
        unsigned Width = 0, Height = 0, Border = 0, Depth = 0;
        if (!XGetGeometry(FDisplay, W, &RootW, &X, &Y, &Width, &Height, &Border, &Depth)) return G;
        XTranslateCoordinates(FDisplay, W, RootW, 0, 0, &G.Left, &G.Top, &Child);
        G.Width = static_cast<int>(Width);
        G.Height = static_cast<int>(Height);
        return G;
    }

    // The colour (0xRRGGBB) shown at a point of a window's client area, read from the root
    // window so it is what is actually on the screen; nothing when the point is off it.
    std::optional<std::uint32_t> PixelAt(Window W, int X, int Y) const {
        TGeometry G = ClientGeometry(W);
        XImage* Image = XGetImage(FDisplay, Root(), G.Left + X, G.Top + Y, 1, 1, AllPlanes, ZPixmap);
        if (!Image) return std::nullopt;
        unsigned long Pixel = XGetPixel(Image, 0, 0);
        XDestroyImage(Image);
        XColor Color{};
        Color.pixel = Pixel;
        XQueryColor(FDisplay, DefaultColormap(FDisplay, DefaultScreen(FDisplay)), &Color);
        return (std::uint32_t(Color.red >> 8) << 16) | (std::uint32_t(Color.green >> 8) << 8) | (Color.blue >> 8);
    }

    // What the window manager would send when the user closes the window.
    void SendDeleteWindow(Window W) const {
        XEvent E{};
        E.xclient.type = ClientMessage;
        E.xclient.window = W;
        E.xclient.message_type = Intern("WM_PROTOCOLS");
        E.xclient.format = 32;
        E.xclient.data.l[0] = static_cast<long>(Intern("WM_DELETE_WINDOW"));
        E.xclient.data.l[1] = CurrentTime;
        XSendEvent(FDisplay, W, False, NoEventMask, &E);
        XFlush(FDisplay);
    }

    // A synthetic key press and release (as a test tool or an input method would send).
    void SendKey(Window W, KeySym Sym) const {
        XEvent E{};
        E.xkey.type = KeyPress;
        E.xkey.display = FDisplay;
        E.xkey.window = W;
        E.xkey.root = Root();
        E.xkey.same_screen = True;
        E.xkey.time = CurrentTime;
        E.xkey.keycode = XKeysymToKeycode(FDisplay, Sym);
        XSendEvent(FDisplay, W, True, KeyPressMask, &E);
        E.xkey.type = KeyRelease;
        XSendEvent(FDisplay, W, True, KeyReleaseMask, &E);
        XFlush(FDisplay);
    }

    // Sets the RESOURCE_MANAGER property of the root window (e.g. "Xft.dpi:\t144\n"), which
    // programs read when they connect.
    void SetResources(std::string_view Resources) const {
        XChangeProperty(FDisplay, Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(Resources.data()), static_cast<int>(Resources.size()));
        XSync(FDisplay, False);
    }

private:
    void Start(const TTestDisplayOptions& Options) {
        std::string Xvfb = FindProgram("Xvfb");
        if (Xvfb.empty()) {
            FReason = "Xvfb is not installed (Debian package xvfb)";
            return;
        }
        int Pipe[2];
        if (::pipe(Pipe) != 0) {
            FReason = "pipe failed";
            return;
        }
        // The write end must survive exec in the server; the read end must not.
        ::fcntl(Pipe[0], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> Argv = {Xvfb,     "-displayfd", std::to_string(Pipe[1]), "-screen", "0",
                                         "1280x1024x24", "-nolisten",  "tcp",                  "-noreset"};
        if (Options.Dpi > 0) {
            Argv.push_back("-dpi");
            Argv.push_back(std::to_string(Options.Dpi));
        }
        bool Launched = FServer.Start(Argv);
        ::close(Pipe[1]);
        if (!Launched) {
            ::close(Pipe[0]);
            FReason = "Xvfb could not be started";
            return;
        }
        std::string Number;
        pollfd Poll{Pipe[0], POLLIN, 0};
        auto Deadline = std::chrono::steady_clock::now() + 15s;
        while (Number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < Deadline) {
            if (::poll(&Poll, 1, 100) <= 0) continue;
            char Buffer[32];
            ssize_t Got = ::read(Pipe[0], Buffer, sizeof Buffer);
            if (Got <= 0) break;
            Number.append(Buffer, static_cast<std::size_t>(Got));
        }
        ::close(Pipe[0]);
        if (Number.find('\n') == std::string::npos) {
            FReason = "Xvfb did not report a display number: " + FServer.Output();
            FServer.Kill();
            return;
        }
        FName = ":" + Number.substr(0, Number.find('\n'));
        FDisplay = XOpenDisplay(FName.c_str());
        if (!FDisplay) {
            FReason = "cannot connect to the private Xvfb " + FName;
            FServer.Kill();
            return;
        }
        XSetErrorHandler(IgnoreXErrors);
        if (Options.WindowManager && !StartWindowManager()) {
            XCloseDisplay(FDisplay);
            FDisplay = nullptr;
            FServer.Kill();
        }
    }

    bool StartWindowManager() {
        std::string Openbox = FindProgram("openbox");
        if (Openbox.empty()) {
            FReason = "openbox is not installed (Debian package openbox)";
            return false;
        }
        char Template[] = "/tmp/keel-wm-XXXXXX";
        if (!::mkdtemp(Template)) {
            FReason = "mkdtemp failed";
            return false;
        }
        FConfigDir = Template;
        // A self-contained configuration: new windows get focus, no desktop session needed.
        std::ofstream(FConfigDir + "/rc.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
)";
        if (!FWindowManager.Start({Openbox, "--sm-disable", "--config-file", FConfigDir + "/rc.xml"},
                                  {EnvironmentSetting(), "XDG_CONFIG_HOME=" + FConfigDir,
                                   "XDG_CACHE_HOME=" + FConfigDir, "DESKTOP_STARTUP_ID"})) {
            FReason = "openbox could not be started";
            return false;
        }
        // The window manager is ready once it advertises itself on the root window.
        bool Ready = WaitUntil([&] { return GetProperty(Root(), "_NET_SUPPORTING_WM_CHECK").Exists(); }, 15s);
        // It advertises itself before it manages windows: a map request made in between is
        // lost. It is ready once a probe window gets managed (WM_STATE set on it).
        if (Ready) {
            Window Probe = XCreateSimpleWindow(FDisplay, Root(), 0, 0, 10, 10, 0, 0, 0);
            Ready = WaitUntil(
                [&] {
                    XMapWindow(FDisplay, Probe);
                    XFlush(FDisplay);
                    if (WaitUntil([&] { return GetProperty(Probe, "WM_STATE").Exists(); }, 200ms)) return true;
                    XUnmapWindow(FDisplay, Probe);
                    return false;
                },
                15s);
            XDestroyWindow(FDisplay, Probe);
            XSync(FDisplay, False);
        }
        if (!Ready) FReason = "openbox did not start: " + FWindowManager.Output();
        return Ready;
    }

    Window FindWindow(Window Parent, std::string_view Name, int Depth) const {
        Window RootW = 0, ParentW = 0;
        Window* Children = nullptr;
        unsigned Count = 0;
        if (!XQueryTree(FDisplay, Parent, &RootW, &ParentW, &Children, &Count)) return 0;
        Window Found = 0;
        for (unsigned I = 0; I < Count && !Found; ++I) {
            char* WindowName = nullptr;
            if (XFetchName(FDisplay, Children[I], &WindowName) && WindowName) {
                if (Name == WindowName) Found = Children[I];
                XFree(WindowName);
            }
            if (!Found && Depth < 3) Found = FindWindow(Children[I], Name, Depth + 1);
        }
        if (Children) XFree(Children);
        return Found;
    }

    TChildProcess FServer;
    TChildProcess FWindowManager;
    Display* FDisplay = nullptr;
    std::string FName;
    std::string FReason;
    std::string FConfigDir;
};

}  // namespace keel::test
