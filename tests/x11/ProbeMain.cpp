// A minimal program on the X11 back end, for tests and the start-up benchmark: one window
// like the program's main form (--icons: with the program's icon sizes; --quit-when-painted:
// ending by itself once it has painted; --keep-painting: painting its whole window again every
// 10 ms, as a program that animates; --copy FILE: holding FILE's text on the clipboard, saying
// "copied"; --copy-and-end FILE: the same, then ending at once, as a program does that exits
// with the clipboard), or (with --message-box TITLE TEXT) one message box.
// Exits 0 when the window is closed; a failure to reach the display exits 1 with its message.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <keel/objects/Exceptions.h>
#include <keel/x11/X11Backend.h>

namespace {

struct TProbeEvents final : keel::INativeWindowEvents {
    bool Closed = false;
    bool QuitWhenPainted = false;
    void NativeShown() noexcept override {}
    void NativeHidden() noexcept override {}
    void NativeActivated(bool) noexcept override {}
    void NativeMoved(int, int) noexcept override {}
    void NativeResized(int, int) noexcept override {}
    void NativeStateChanged(keel::TNativeState) noexcept override {}
    void NativePaint(keel::INativeCanvas&, int, int, int, int) noexcept override { Closed = Closed || QuitWhenPainted; }
    void NativeCloseRequested() noexcept override { Closed = true; }
    void NativeMouseDown(keel::TNativeMouseButton, keel::TNativeShift, int, int) noexcept override {}
    void NativeMouseUp(keel::TNativeMouseButton, keel::TNativeShift, int, int) noexcept override {}
    void NativeMouseMove(keel::TNativeShift, int, int) noexcept override {}
    void NativeMouseWheel(keel::TNativeShift, int, int, int) noexcept override {}
    void NativeDoubleClick(keel::TNativeShift, int, int) noexcept override {}
    void NativeKeyDown(std::uint16_t, keel::TNativeShift) noexcept override {}
    void NativeKeyUp(std::uint16_t, keel::TNativeShift) noexcept override {}
    void NativeKeyPress(std::string_view) noexcept override {}
};

}  // namespace

int main(int argc, char** argv) {
    try {
        auto Backend = keel::CreateX11Backend();
        if (argc == 4 && std::strcmp(argv[1], "--message-box") == 0) {
            Backend->ShowMessageBox(argv[2], argv[3]);
            std::puts("message box closed");
            return 0;
        }
        bool CopyAndEnd = argc == 3 && std::strcmp(argv[1], "--copy-and-end") == 0;
        if (argc == 3 && (CopyAndEnd || std::strcmp(argv[1], "--copy") == 0)) {
            std::ifstream In(argv[2], std::ios::binary);
            std::stringstream Text;
            Text << In.rdbuf();
            Backend->SetClipboardText(Text.str());
            std::puts("copied");
            std::fflush(stdout);
        }
        if (CopyAndEnd) {
            Backend->ProcessEnding();
            return 0;
        }
        keel::TNativeWindowDesc Desc;
        Desc.Caption = "Form1";
        Desc.ClientWidth = 243;
        Desc.ClientHeight = 109;
        // --icons: the program's icon sizes (16, 24, 32, 48, 256), to see what they cost.
        std::vector<keel::TArgbImage> Icons;
        if (argc == 2 && std::strcmp(argv[1], "--icons") == 0)
            for (int Size : {16, 24, 32, 48, 256})
                Icons.push_back({Size, Size, std::vector<std::uint32_t>(std::size_t(Size) * Size, 0xFF3366CCu)});
        Desc.Icons = Icons;
        TProbeEvents Events;
        Events.QuitWhenPainted = argc == 2 && std::strcmp(argv[1], "--quit-when-painted") == 0;
        auto Window = Backend->OpenWindow(Desc, Events);
        Window->Show();
        if (argc == 2 && std::strcmp(argv[1], "--keep-painting") == 0)
            Backend->StartTimer(std::chrono::milliseconds(10), [&Window] { Window->Invalidate(); });
        while (!Events.Closed) Backend->ProcessMessages(true);
        return 0;
    } catch (const keel::Exception& E) {
        std::fprintf(stderr, "x11_probe: %s\n", E.Message().c_str());
        return 1;
    }
}
