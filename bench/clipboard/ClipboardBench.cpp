// The X11 clipboard's transfers against another client (tests/x11's clipboard_peer) on a private
// Xvfb: how long text of a few sizes takes each way, whole or in pieces (INCR past 256 KiB),
// and what a paste from an owner that never answers costs. Prints one line a row (median of
// five runs, milliseconds); takes no decisions.
//   bench_clipboard
#include <keel/x11/X11Backend.h>
#include <keel/backend/Backend.h>
#include "support/TestDisplay.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
using keel::test::TChildProcess;

double Ms(TClock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

std::string Text(std::size_t Bytes) {
    std::string T;
    while (T.size() < Bytes) T += "Grüße € Ж 日本 " + std::to_string(T.size()) + "\n";
    // Cut at a line's end (not inside a character), made up to the size with ASCII.
    T.resize(T.rfind('\n', Bytes - 1) + 1);
    T.resize(Bytes, 'x');
    return T;
}

}  // namespace

int main() {
    keel::test::TTestDisplay Server;
    if (!Server.Started()) {
        std::fprintf(stderr, "bench_clipboard: %s\n", Server.SkipReason().c_str());
        return 77;
    }
    char Template[] = "/tmp/keel-clipboard-bench-XXXXXX";
    if (!::mkdtemp(Template)) return 1;
    std::string Dir = Template;
    auto Backend = keel::CreateX11Backend(Server.Name());
    auto Pump = [&](const std::function<bool()>& Done) {
        auto End = TClock::now() + std::chrono::seconds(60);
        while (!Done() && TClock::now() < End) Backend->ProcessMessages(false);
    };
    std::printf("%-44s %10s\n", "row", "ms");
    for (std::size_t Bytes : {std::size_t{1} << 10, std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{16} << 20}) {
        std::string Data = Text(Bytes);
        std::string File = Dir + "/text";
        std::ofstream(File, std::ios::binary) << Data;
        std::vector<double> Paste, Give;
        for (int Run = 0; Run < 5; ++Run) {
            // Another client owns it; we paste (from the request to the text).
            TChildProcess Peer;
            Peer.Start({KEEL_CLIPBOARD_PEER, "own", File}, {Server.EnvironmentSetting()});
            keel::test::WaitUntil([&] { return Peer.Output().find("owned") != std::string::npos; });
            // The server told us we lost the selection before it told the peer it has it.
            Backend->ProcessMessages(false);
            bool Done = false;
            std::size_t Got = 0;
            auto Start = TClock::now();
            Backend->RequestClipboardText([&](std::optional<std::string> T) {
                Got = T ? T->size() : 0;
                Done = true;
            });
            Pump([&] { return Done; });
            Paste.push_back(Ms(TClock::now() - Start));
            if (Got != Bytes) std::fprintf(stderr, "bench_clipboard: pasted %zu of %zu bytes\n", Got, Bytes);
            Peer.Kill();
            // We own it; the peer reads it (its start-up included).
            Backend->SetClipboardText(Data);
            TChildProcess Reader;
            Start = TClock::now();
            Reader.Start({KEEL_CLIPBOARD_PEER, "read", "UTF8_STRING", Dir + "/read"}, {Server.EnvironmentSetting()});
            Pump([&] { return !Reader.Running(); });
            Give.push_back(Ms(TClock::now() - Start));
        }
        std::printf("%-44s %10.2f\n", ("paste from another client, " + std::to_string(Bytes) + " B").c_str(), Median(Paste));
        std::printf("%-44s %10.2f\n", ("another client reads our copy, " + std::to_string(Bytes) + " B").c_str(),
                    Median(Give));
    }
    {
        TChildProcess Peer;
        Peer.Start({KEEL_CLIPBOARD_PEER, "hostile"}, {Server.EnvironmentSetting()});
        keel::test::WaitUntil([&] { return Peer.Output().find("owned") != std::string::npos; });
        Backend->ProcessMessages(false);
        int Ticks = 0;
        std::uint32_t Timer = Backend->StartTimer(std::chrono::milliseconds(10), [&] { ++Ticks; });
        bool Done = false;
        auto Start = TClock::now();
        Backend->RequestClipboardText([&](std::optional<std::string>) { Done = true; });
        Pump([&] { return Done; });
        std::printf("%-44s %10.2f\n", "owner that never answers: paste gives up", Ms(TClock::now() - Start));
        std::printf("%-44s %10d\n", "  10 ms timer runs meanwhile", Ticks);
        Backend->StopTimer(Timer);
    }
    Backend.reset();
    std::filesystem::remove_all(Dir);
    return 0;
}
