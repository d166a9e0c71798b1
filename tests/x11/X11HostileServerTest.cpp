// Servers that do not behave. One that stops reading: libxcb would wait without end for it to
// take what the program writes. The probe (a child process: a lost connection ends it) must
// end within the write limit, saying so, whether the server is one of the test's own that never
// reads again once the window is mapped, or a real Xvfb that is stopped while the program
// paints; and a program that keeps writing to a server that reads goes on past the limit. One
// that refuses the window: the refusal, found by the loop, ends the program with its message.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <keel/x11/X11Internal.h>

#include "support/FakeXServer.h"
#include "support/SkipPolicy.h"
#include "support/TestDisplay.h"

namespace keel::x11 {
namespace {

using namespace std::chrono_literals;
using test::TChildProcess;
using test::TTestDisplay;
using test::WaitUntil;
using TClock = std::chrono::steady_clock;

// Far past the limit: a probe still running by then hangs.
constexpr auto HangLimit = WriteLimit + 15s;

std::string Lost(const std::string& Display) {
    return "x11_probe: lost the connection to the X display \"" + Display +
           "\": it did not read what it was sent within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(WriteLimit).count()) + " s\n";
}

double Seconds(TClock::duration D) { return std::chrono::duration<double>(D).count(); }

TEST(X11HostileServer, AServerThatStopsReadingEndsTheProgramWithinTheLimit) {
    // A display number no real server uses here.
    std::string Number = std::to_string(9000 + ::getpid() % 1000);
    test::TFakeXServer Fake(Number);
    ASSERT_TRUE(Fake.Listening());
    TTestDisplay Server;
    if (!Server.Started()) KEEL_SKIP(Server.SkipReason());

    // Both at once: the test's own server driving paints with exposes, and a stopped Xvfb
    // under a probe that paints every 10 ms.
    TChildProcess OnFake, OnStopped;
    ASSERT_TRUE(OnFake.Start({KEEL_X11_PROBE}, {"DISPLAY=:" + Number}));
    ASSERT_TRUE(OnStopped.Start({KEEL_X11_PROBE, "--keep-painting"}, {Server.EnvironmentSetting()}));
    Window W = Server.WaitForWindow("Form1");
    ASSERT_NE(W, 0u) << OnStopped.Output();
    ASSERT_TRUE(Server.WaitViewable(W));
    struct TResume {
        TTestDisplay& Server;
        ~TResume() { Server.SignalServer(SIGCONT); }  // before the server's own connection closes
    } Resume{Server};
    Server.SignalServer(SIGSTOP);
    auto Stopped = TClock::now();

    EXPECT_TRUE(OnStopped.Wait(HangLimit).has_value()) << "still running with the server stopped";
    auto StoppedEnd = TClock::now();
    EXPECT_EQ(OnStopped.Outcome(), "exit 1");
    EXPECT_EQ(OnStopped.Output(), Lost(Server.Name()));

    ASSERT_TRUE(WaitUntil([&] { return Fake.StoppedReading().has_value(); }, HangLimit)) << OnFake.Output();
    EXPECT_TRUE(OnFake.Wait(HangLimit).has_value()) << "still running with the server not reading";
    auto FakeEnd = TClock::now();
    EXPECT_EQ(OnFake.Outcome(), "exit 1");
    EXPECT_EQ(OnFake.Output(), Lost(":" + Number));

    std::printf("server stopped -> program ended: %.2f s (Xvfb stopped), %.2f s (server not reading); limit %.0f s\n",
                Seconds(StoppedEnd - Stopped), Seconds(FakeEnd - *Fake.StoppedReading()), Seconds(WriteLimit));
}

// The window's creation is not waited for (it would be a round trip before the first frame):
// a refusal comes back from the loop, with the same message as ever, and ends the program.
TEST(X11HostileServer, AWindowTheServerRefusesIsReportedFromTheLoop) {
    std::string Number = std::to_string(9000 + (::getpid() + 500) % 1000);
    test::TFakeXServer Fake(Number, true);
    ASSERT_TRUE(Fake.Listening());
    TChildProcess Probe;
    ASSERT_TRUE(Probe.Start({KEEL_X11_PROBE}, {"DISPLAY=:" + Number}));
    EXPECT_TRUE(Probe.Wait(HangLimit).has_value());
    EXPECT_EQ(Probe.Outcome(), "exit 1");
    EXPECT_EQ(Probe.Output(), "x11_probe: Cannot create the window \"Form1\": BadAlloc (insufficient resources for "
                              "operation)\n");
}

TEST(X11HostileServer, WritingToAServerThatReadsGoesOnPastTheLimit) {
    TTestDisplay Server;
    if (!Server.Started()) KEEL_SKIP(Server.SkipReason());
    TChildProcess Probe;
    ASSERT_TRUE(Probe.Start({KEEL_X11_PROBE, "--keep-painting"}, {Server.EnvironmentSetting()}));
    Window W = Server.WaitForWindow("Form1");
    ASSERT_NE(W, 0u) << Probe.Output();
    // Painting all along, for longer than one call may last: the limit is per call.
    auto Until = TClock::now() + WriteLimit + 1s;
    EXPECT_FALSE(WaitUntil([&] { return !Probe.Running(); }, std::chrono::ceil<std::chrono::milliseconds>(
                                                                  Until - TClock::now())))
        << Probe.Output();
    Server.SendDeleteWindow(W);
    EXPECT_TRUE(Probe.Wait(10s).has_value());
    EXPECT_EQ(Probe.Outcome(), "exit 0");
    EXPECT_EQ(Probe.Output(), "");
}

}  // namespace
}  // namespace keel::x11
