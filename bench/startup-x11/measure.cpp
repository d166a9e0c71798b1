// Times window programs from exec to a painted window and from the close request to exit,
// on the display in DISPLAY (run.sh starts a private Xvfb). Programs run one at a time,
// interleaved round by round so that they share the machine's noise.
// Usage: startup_x11_measure RUNS LABEL=PROGRAM [LABEL=PROGRAM ...]; the first is the floor.
// PROGRAM may carry arguments after blanks ("form1=wine64 form1.exe"). The painted colour
// is #F0F0F0, or KEEL_MEASURE_FACE (RRGGBB) where the system's button face differs, looked for
// at the window's centre; a label "NAME@X,Y,RRGGBB" looks for that colour at X,Y in the window
// instead (a control's own colour, which its program sends in the frame that has its text).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/Startup.h"

namespace {

using bench::Cell, bench::Column, bench::EndLaunch, bench::Ms, bench::PeakRssKiB, bench::ParseArguments, bench::RunInterleaved,
    bench::Spawn, bench::TClock;

struct TSample {
    double MapMs = 0, PaintMs = 0, IconMs = 0, CloseMs = 0;  // IconMs 0: no icon came
    long PeakRssKiB = 0;
};

using TProgram = bench::TProgram<TSample>;

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::uint32_t PixelOnRoot(Display* D, int X, int Y) {
    XImage* Image = XGetImage(D, DefaultRootWindow(D), X, Y, 1, 1, AllPlanes, ZPixmap);
    if (!Image) return 0xFFFFFFFF;
    auto Pixel = static_cast<std::uint32_t>(XGetPixel(Image, 0, 0) & 0xFFFFFF);
    XDestroyImage(Image);
    return Pixel;  // a 24-bit TrueColor screen: the pixel is 0xRRGGBB
}

// Whether W has a _NET_WM_ICON with at least one item.
bool HasIcon(Display* D, Window W, Atom Icon) {
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    if (XGetWindowProperty(D, W, Icon, 0, 0, False, AnyPropertyType, &Type, &Format, &Count, &After, &Data) != Success)
        return false;
    if (Data) XFree(Data);
    return Type != None && After > 0;
}

bool WaitEvent(Display* D, XEvent& E, TClock::time_point Deadline) {
    while (!XPending(D)) {
        auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
        if (Left <= 0) return false;
        pollfd Poll{ConnectionNumber(D), POLLIN, 0};
        ::poll(&Poll, 1, static_cast<int>(Left));
    }
    XNextEvent(D, &E);
    return true;
}

// A program may set its icon after it has painted; start-up ends when the icon is there, or
// this long after the paint for programs that set none.
constexpr auto IconWait = std::chrono::milliseconds(250);

// One launch: exec, the "Form1" window mapped, its centre showing the face colour, its icon, peak
// RSS, then WM_DELETE_WINDOW and the exit. The close goes once start-up is over, so that
// close->exit measures the close and not the rest of the start-up.
// Where and what "painted" looks for; Colour -1: the face colour at the centre.
struct TPaintedPixel {
    int X = -1, Y = -1;
    long Colour = -1;
};

// "NAME@X,Y,RRGGBB": NAME, and the pixel; a label without '@' as it is.
TPaintedPixel PixelOfLabel(std::string& Label) {
    TPaintedPixel P;
    std::size_t At = Label.find('@');
    if (At == std::string::npos) return P;
    unsigned Colour = 0;
    if (std::sscanf(Label.c_str() + At + 1, "%d,%d,%x", &P.X, &P.Y, &Colour) == 3) P.Colour = Colour;
    Label.resize(At);
    return P;
}

bool Measure(Display* D, const std::string& Path, const TPaintedPixel& Pixel, TSample& Sample) {
    Window Root = DefaultRootWindow(D);
    XSelectInput(D, Root, SubstructureNotifyMask);
    XSync(D, True);  // drop what earlier runs left
    const char* FaceText = std::getenv("KEEL_MEASURE_FACE");
    const std::uint32_t Face = FaceText ? static_cast<std::uint32_t>(std::strtoul(FaceText, nullptr, 16)) : 0xF0F0F0;
    auto Start = TClock::now();
    pid_t Pid = Spawn(Path);
    if (!Pid) return false;
    auto Deadline = Start + std::chrono::seconds(20);
    Window Form = 0;
    bool Ok = false;
    XEvent E;
    auto IsForm = [D](Window W) {
        char* Name = nullptr;
        bool Match = false;
        if (XFetchName(D, W, &Name) && Name) {
            Match = std::strcmp(Name, "Form1") == 0;
            XFree(Name);
        }
        return Match;
    };
    // Without a window manager the root reports the map; with one, the client window is
    // mapped inside its frame, so every new top-level window is watched itself.
    while (!Form && WaitEvent(D, E, Deadline)) {
        if (E.type == CreateNotify && E.xcreatewindow.parent == Root) {
            Window W = E.xcreatewindow.window;
            XSelectInput(D, W, StructureNotifyMask);
            XWindowAttributes A{};
            if (XGetWindowAttributes(D, W, &A) && A.map_state != IsUnmapped && IsForm(W)) Form = W;
        } else if (E.type == MapNotify && IsForm(E.xmap.window)) {
            Form = E.xmap.window;
        }
    }
    if (Form) {
        Sample.MapMs = Ms(Start, TClock::now());
        XWindowAttributes A{};
        XGetWindowAttributes(D, Form, &A);
        int X = 0, Y = 0;
        Window Child = 0;
        bool At = Pixel.Colour >= 0;
        XTranslateCoordinates(D, Form, Root, At ? Pixel.X : A.width / 2, At ? Pixel.Y : A.height / 2, &X, &Y, &Child);
        const std::uint32_t Wanted = At ? static_cast<std::uint32_t>(Pixel.Colour) : Face;
        while (PixelOnRoot(D, X, Y) != Wanted && TClock::now() < Deadline) {
        }
        if (TClock::now() < Deadline) {
            Sample.PaintMs = Ms(Start, TClock::now());
            Atom Icon = XInternAtom(D, "_NET_WM_ICON", False);
            XSelectInput(D, Form, StructureNotifyMask | PropertyChangeMask);
            auto IconDeadline = TClock::now() + IconWait;
            bool Iconed = HasIcon(D, Form, Icon);
            while (!Iconed && WaitEvent(D, E, IconDeadline))
                if (E.type == PropertyNotify && E.xproperty.window == Form && E.xproperty.atom == Icon)
                    Iconed = HasIcon(D, Form, Icon);
            if (Iconed) Sample.IconMs = Ms(Start, TClock::now());
            Sample.PeakRssKiB = PeakRssKiB(Pid);
            XEvent Close{};
            Close.xclient.type = ClientMessage;
            Close.xclient.window = Form;
            Close.xclient.message_type = XInternAtom(D, "WM_PROTOCOLS", False);
            Close.xclient.format = 32;
            Close.xclient.data.l[0] = static_cast<long>(XInternAtom(D, "WM_DELETE_WINDOW", False));
            Close.xclient.data.l[1] = CurrentTime;
            auto CloseStart = TClock::now();
            XSendEvent(D, Form, False, NoEventMask, &Close);
            XFlush(D);
            int ExitStatus = 0;
            while (waitpid(Pid, &ExitStatus, WNOHANG) == 0 && TClock::now() < Deadline) ::usleep(100);
            Sample.CloseMs = Ms(CloseStart, TClock::now());
            Ok = WIFEXITED(ExitStatus) && WEXITSTATUS(ExitStatus) == 0;
        }
    }
    EndLaunch(Pid);
    XSelectInput(D, Root, NoEventMask);
    return Ok;
}

}  // namespace

int main(int argc, char** argv) {
    int Runs = 0;
    std::vector<TProgram> Programs;
    if (!ParseArguments(argc, argv, Runs, Programs)) return 2;
    Display* D = XOpenDisplay(nullptr);
    if (!D) {
        std::fprintf(stderr, "startup_x11_measure: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    std::vector<TPaintedPixel> Pixels;
    for (TProgram& P : Programs) Pixels.push_back(PixelOfLabel(P.Label));
    RunInterleaved(Runs, Programs, [&](const TProgram& P, TSample& S) {
        return Measure(D, P.Path, Pixels[static_cast<std::size_t>(&P - Programs.data())], S);
    });
    auto Map = [](const TSample& S) { return S.MapMs; };
    auto Paint = [](const TSample& S) { return S.PaintMs; };
    auto Close = [](const TSample& S) { return S.CloseMs; };
    auto Iconed = [](const TSample& S) { return S.IconMs; };
    auto Rss = [](const TSample& S) { return S.PeakRssKiB; };
    const TProgram& Floor = Programs.front();
    std::printf("medians of %d runs (ratio to %s)\n", Runs, Floor.Label.c_str());
    std::printf("%-12s %18s %18s %18s %18s %20s %5s\n", "program", "exec->mapped ms", "exec->painted ms",
                "exec->icon ms", "close->exit ms", "peak RSS KiB", "fail");
    for (const TProgram& P : Programs) {
        // The floor sets no icon: the icon column is compared with the floor's paint.
        double IconValue = Column(P, Iconed);
        std::string IconCell = IconValue > 0 ? Cell(IconValue, Column(Floor, Paint)) : "      -";
        std::printf("%-12s %18s %18s %18s %18s %20s %5d\n", P.Label.c_str(), Cell(P, Floor, Map).c_str(),
                    Cell(P, Floor, Paint).c_str(), IconCell.c_str(), Cell(P, Floor, Close).c_str(),
                    Cell(P, Floor, Rss, "%8.0f (x%5.2f)").c_str(), P.Failures);
    }
    XCloseDisplay(D);
    return 0;
}
