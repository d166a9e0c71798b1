// A window on the back end that copies on Ctrl+C and pastes on Ctrl+V, for the clipboard's
// end-to-end tests (e2e-clipboard.sh). Its text is made here, the same in every copy of the
// program, so that a paste can say whether what arrived is that text:
//   clipboard_probe BYTES [--copy-first]   text of about BYTES bytes, lines of words beyond
//                                          ASCII; --copy-first: copied once at the start, before
//                                          any input
// It prints "active" when its window gets the keyboard, "copied N", and "pasted N same",
// "pasted N different" or "pasted nothing", then "took MS" (from the request to the answer);
// it ends when the window is closed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <keel/backend/Backend.h>
#include <keel/objects/Exceptions.h>

namespace {

void Say(const std::string& Line) {
    std::fputs((Line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct TProbe final : keel::INativeWindowEvents {
    std::string Text;
    bool Closed = false;
    void NativeShown() noexcept override {}
    void NativeHidden() noexcept override {}
    void NativeActivated(bool Active) noexcept override {
        if (Active) Say("active");
    }
    void NativeMoved(int, int) noexcept override {}
    void NativeResized(int, int) noexcept override {}
    void NativeStateChanged(keel::TNativeState) noexcept override {}
    void NativePaint(keel::INativeCanvas&, int, int, int, int) noexcept override {}
    void NativeCloseRequested() noexcept override { Closed = true; }
    void NativeMouseDown(keel::TNativeMouseButton, keel::TNativeShift, int, int) noexcept override {}
    void NativeMouseUp(keel::TNativeMouseButton, keel::TNativeShift, int, int) noexcept override {}
    void NativeMouseMove(keel::TNativeShift, int, int) noexcept override {}
    void NativeMouseWheel(keel::TNativeShift, int, int, int) noexcept override {}
    void NativeDoubleClick(keel::TNativeShift, int, int) noexcept override {}
    void NativeKeyDown(std::uint16_t Key, keel::TNativeShift Shift) noexcept override {
        if (!Shift.Ctrl) return;
        if (Key == 'C') {
            keel::Backend().SetClipboardText(Text);
            Say("copied " + std::to_string(Text.size()));
        } else if (Key == 'V') {
            auto Asked = std::chrono::steady_clock::now();
            keel::Backend().RequestClipboardText([this, Asked](std::optional<std::string> Got) {
                auto Took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Asked);
                if (!Got) Say("pasted nothing");
                else Say("pasted " + std::to_string(Got->size()) + (*Got == Text ? " same" : " different"));
                Say("took " + std::to_string(Took.count()));
            });
        }
    }
    void NativeKeyUp(std::uint16_t, keel::TNativeShift) noexcept override {}
    void NativeKeyPress(std::string_view) noexcept override {}
};

}  // namespace

int main(int argc, char** argv) {
    bool CopyFirst = argc == 3 && std::string(argv[2]) == "--copy-first";
    if (argc != 2 && !CopyFirst) {
        std::fputs("usage: clipboard_probe BYTES [--copy-first]\n", stderr);
        return 2;
    }
    try {
        TProbe Probe;
        std::size_t Bytes = std::strtoul(argv[1], nullptr, 10);
        while (Probe.Text.size() < Bytes) Probe.Text += "Grüße € Ж 日本 " + std::to_string(Probe.Text.size()) + "\n";
        keel::TNativeWindowDesc Desc;
        Desc.Caption = "Clipboard probe";
        Desc.ClientWidth = 200;
        Desc.ClientHeight = 100;
        auto Window = keel::Backend().OpenWindow(Desc, Probe);
        Window->Show();
        if (CopyFirst) {
            keel::Backend().SetClipboardText(Probe.Text);
            Say("copied " + std::to_string(Probe.Text.size()));
        }
        while (!Probe.Closed) keel::Backend().ProcessMessages(true);
        return 0;
    } catch (const keel::Exception& E) {
        std::fprintf(stderr, "clipboard_probe: %s\n", E.Message().c_str());
        return 1;
    }
}
