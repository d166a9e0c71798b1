// The session-bus watch and the accessibility bridge against buses that do not behave, real
// peers on sockets (support/BusPeer.h), driven by an event loop as a back end drives them. In
// every row the loop keeps running (a frame timer is never held up by a second, a close
// request timer fires on time), what is buffered stays within its limits, and a peer that
// breaks a limit is dropped with the one line that says so.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <keel/accessibility/AtSpiBridge.h>
#include <keel/accessibility/StatusWatch.h>
#include <keel/objects/System.h>

#include "support/BusPeer.h"

namespace keel::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr auto HangLimit = 30s;
constexpr auto CloseAt = 1500ms;
const std::string Dropped = ": dropped, the program goes on without accessibility\n";

// The loop as a back end runs it: a frame every 50 ms and a close request at CloseAt, both
// timed; Step runs after every round (a row's own doing) and the loop ends once Done says so.
struct TTimedLoop {
    TEventLoop Loop;
    TClock::duration LongestGap{}, CloseLate{};
    bool Closed = false;

    bool Run(const std::function<bool()>& Done, const std::function<void()>& Step = {}) {
        TClock::time_point Start = TClock::now(), Last = Start;
        Loop.AddRepeatingTimer(50ms, [&] {
            LongestGap = std::max(LongestGap, TClock::now() - Last);
            Last = TClock::now();
        });
        Loop.AddTimer(CloseAt, [&] {
            CloseLate = TClock::now() - (Start + CloseAt);
            Closed = true;
        });
        while (TClock::now() - Start < HangLimit) {
            Loop.RunOnce(TClock::now() + 100ms);
            if (Step) Step();
            if (Closed && Done()) return true;
        }
        return false;
    }
};

class HostileBus : public ::testing::Test {
protected:
    void SetUp() override {
        char Template[] = "/tmp/keel-bus-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Dir = Template;
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::string Line(const std::string& Text) const { return std::string(ProgramName()) + ": " + Text; }
    std::string Dir;
};

// --- The session bus ----------------------------------------------------------------------------

struct TSessionRow {
    const char* Case;
    TBusScript Script;
    const char* Said;    // after `the session bus "<address>" `; empty: nothing said
    bool Enabled;        // the watch ends the row knowing that assistive technology is on
};

TEST_F(HostileBus, TheSessionBusWatchKeepsTheLoopRunningAndItsBuffersBounded) {
    const TSessionRow Rows[] = {
        {"authentication answered one byte every 1.5 s", {.AuthenticationByteDelay = 1500ms},
         "did not complete the authentication within 5 s", false},
        {"authentication never answered", {.AnswerAuthentication = false},
         "did not complete the authentication within 5 s", false},
        {"Hello never answered", {.AnswerHello = false}, "did not answer Hello within 5 s", false},
        {"status changes flooded, nothing read",
         {.After = TBusScript::FloodStatusChanges, .Count = 1000000, .ReadAfter = false},
         "does not read what is sent to it (more than 64 KiB waiting)", false},
        {"64 MiB of signals nobody asked for, then the status turns on",
         {.After = TBusScript::IgnoredSignals, .Count = 64u << 20}, "", true},
        {"bytes that are not D-Bus after Hello", {.After = TBusScript::NotDBus},
         "sent what is not D-Bus (an unknown byte order)", false},
        {"replies with a header field of a later protocol", {.Enabled = true, .UnknownHeaderField = true}, "", true},
    };
    for (const TSessionRow& Row : Rows) {
        SCOPED_TRACE(Row.Case);
        TBusPeer Peer(Dir + "/bus", Row.Script);
        ASSERT_TRUE(Peer.Listening());
        TTimedLoop Run;
        dbus::TStatusWatch Watch(Run.Loop, [] {});
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(Watch.Open(Peer.Address()));
        bool Announced = false;
        bool Ended = Run.Run([&] { return !Watch.Opened() || (Row.Enabled && Watch.Enabled()); },
                             [&] {
                                 if (Row.Script.After == TBusScript::IgnoredSignals && Peer.AfterDone() && !Announced) {
                                     Announced = true;
                                     Peer.AnnounceStatus(true);
                                 }
                             });
        std::string Said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Ended) << "neither dropped nor done";
        EXPECT_LT(Run.LongestGap, 1s);
        EXPECT_LT(Run.CloseLate, 1s);
        EXPECT_LE(Watch.MostBuffered(), dbus::TStatusWatch::InputLimit + 64 * 1024 + dbus::TStatusWatch::OutputLimit);
        EXPECT_EQ(Watch.Enabled(), Row.Enabled);
        EXPECT_EQ(Said, *Row.Said ? Line("the session bus \"" + Peer.Address() + "\" " + Row.Said + Dropped) : "");
        if (Row.Script.After == TBusScript::IgnoredSignals) {
            EXPECT_GE(Peer.Sent(), std::size_t{64} << 20);
        }
    }
}

// --- The accessibility bus ------------------------------------------------------------------------

struct TAccessibilityRow {
    const char* Case;
    TBusScript Script;
    const char* Said;               // after `the accessibility bus "<address>" `
    const char* Address = nullptr;  // what GetAddress says, when not the peer's
    bool Dropped = true;            // the line ends as for a peer dropped for breaking a limit
};

TEST_F(HostileBus, TheAccessibilityBusIsDroppedWhenItStallsAndTheLoopGoesOn) {
    const TAccessibilityRow Rows[] = {
        {"authentication never answered", {.AnswerAuthentication = false},
         "did not complete the authentication and answer Hello within 5 s"},
        {"Hello never answered", {.AnswerHello = false},
         "did not complete the authentication and answer Hello within 5 s"},
        {"20,000 calls, and the replies never read", {.After = TBusScript::Calls, .Count = 20000, .ReadAfter = false},
         "does not read what is sent to it (more than 1024 KiB waiting)"},
        {"a message longer than libdbus takes", {.After = TBusScript::IgnoredSignals, .Count = 1},
         "closed the connection or sent what libdbus refuses (not D-Bus, or a message over 1024 KiB): the program "
         "goes on without accessibility\n",
         nullptr, false},
        // Not a socket of ours to connect to: libdbus would resolve a host or start a program.
        {"an address on tcp", {}, "is not on a unix socket: the program goes on without accessibility\n",
         "tcp:host=bus.example.invalid,port=1", false},
        {"an address that autolaunches", {}, "is not on a unix socket: the program goes on without accessibility\n",
         "autolaunch:", false},
    };
    for (const TAccessibilityRow& Row : Rows) {
        SCOPED_TRACE(Row.Case);
        TBusPeer Accessibility(Dir + "/a11y", Row.Script);
        std::string Address = Row.Address ? Row.Address : Accessibility.Address();
        TBusPeer Session(Dir + "/bus", {.Enabled = true, .AccessibilityBus = Address});
        ASSERT_TRUE(Accessibility.Listening() && Session.Listening());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", Session.Address().c_str(), 1);
        TTimedLoop Run;
        ::testing::internal::CaptureStderr();
        StartAccessibility(Run.Loop);
        int Rounds = 0;  // after the address came: it is read in the round after it was written
        bool Ended = Run.Run([&] {
            if (Row.Address) return Session.AddressGiven() && ++Rounds > 1;
            return Accessibility.Accepted() && Accessibility.Closed();
        });
        StopAccessibility(Run.Loop);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::string Said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Ended) << "the accessibility bus was not dropped";
        EXPECT_LT(Run.LongestGap, 1s);
        EXPECT_LT(Run.CloseLate, 1s);
        EXPECT_EQ(Said, Line("the accessibility bus \"" + Address + "\" " + Row.Said + (Row.Dropped ? Dropped : "")));
        EXPECT_EQ(Run.Loop.WatchCount(), 0u) << "the bridge left a descriptor in the loop";
        EXPECT_FALSE(Accessibility.Accepted() && Row.Address) << "connected to another address than the one given";
    }
}

}  // namespace
}  // namespace keel::test
