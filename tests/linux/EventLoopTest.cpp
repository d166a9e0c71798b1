/*
 * Checks the event loop with pipes for descriptors and short timers. RunOnce waits and then runs
 * the handlers that are due, while Poll and Dispatch do the two halves apart. Several tests change
 * the loop from inside a handler, by removing a watch, cancelling a timer or running the loop
 * again, since a dispatch under way has to cope with that.
 */
#include <keel/linux/EventLoop.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace keel {
namespace {

using namespace std::chrono_literals;
using TClock = TEventLoop::TClock;

// A non-blocking pipe closed when the test ends.
struct TPipe {
    // A value of -1 marks an end that the destructor must leave alone.
    int Read = -1, Write = -1;
    TPipe() {
        int Fds[2];
        // An EXPECT because gtest's ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(::pipe2(Fds, O_NONBLOCK | O_CLOEXEC), 0);
        Read = Fds[0];
        Write = Fds[1];
    }
    ~TPipe() {
        if (Read >= 0) ::close(Read);
        if (Write >= 0) ::close(Write);
    }
    void Put() const { ASSERT_EQ(::write(Write, "x", 1), 1); }
    // Ends when read fails on the empty pipe, which needs the non-blocking flag: a blocking read
    // would hang here.
    void Drain() const {
        char Buffer[64];
        while (::read(Read, Buffer, sizeof Buffer) > 0) {
        }
    }
};

TEST(EventLoop, RunsTheHandlersOfReadyDescriptorsInTheOrderTheyWereWatched) {
    TEventLoop Loop;
    TPipe A, B, Quiet;
    std::vector<std::string> Ran;
    Loop.Watch(B.Read, TEventLoop::Readable, [&](unsigned Found) {
        EXPECT_TRUE(Found & TEventLoop::Readable);
        Ran.push_back("B");
        // Without draining, the pipe would still be ready and the second RunOnce would not reach
        // its limit.
        B.Drain();
    });
    Loop.Watch(Quiet.Read, TEventLoop::Readable, [&](unsigned) { Ran.push_back("quiet"); });
    Loop.Watch(A.Read, TEventLoop::Readable, [&](unsigned) {
        Ran.push_back("A");
        A.Drain();
    });
    // Written in the opposite order to the watches, so the result shows that the order of watching
    // counts.
    A.Put();
    B.Put();
    EXPECT_TRUE(Loop.RunOnce(std::nullopt));
    EXPECT_EQ(Ran, (std::vector<std::string>{"B", "A"}));
    // Nothing ready and no timer: a wait with a limit ends at it, running nothing.
    TClock::time_point Until = TClock::now() + 20ms;
    EXPECT_FALSE(Loop.RunOnce(Until));
    EXPECT_GE(TClock::now(), Until);
}

TEST(EventLoop, AWatchForgottenByAnEarlierHandlerDoesNotRun) {
    TEventLoop Loop;
    TPipe A, B;
    int BRan = 0;
    TEventLoop::TWatchId BWatch = 0;
    // BWatch is captured by reference, as its id is known only after the next Watch call.
    Loop.Watch(A.Read, TEventLoop::Readable, [&](unsigned) { Loop.Unwatch(BWatch); });
    BWatch = Loop.Watch(B.Read, TEventLoop::Readable, [&](unsigned) { ++BRan; });
    A.Put();
    B.Put();
    Loop.RunOnce(std::nullopt);
    EXPECT_EQ(BRan, 0);
    EXPECT_EQ(Loop.WatchCount(), 1u);
}

TEST(EventLoop, AHangUpIsReportedToAWatchThatAskedForNothing) {
    TEventLoop Loop;
    TPipe P;
    unsigned Seen = 0;
    Loop.Watch(P.Read, 0, [&](unsigned Found) { Seen = Found; });
    ::close(P.Write);
    // Keeps the destructor from closing the number again, which might by then belong to another
    // descriptor.
    P.Write = -1;
    Loop.RunOnce(std::nullopt);
    EXPECT_TRUE(Seen & TEventLoop::HangUp);
}

TEST(EventLoop, PollSaysWhatItFoundBeforeAnythingRuns) {
    TEventLoop Loop;
    TPipe P;
    bool Ran = false;
    TEventLoop::TWatchId Id = Loop.Watch(P.Read, TEventLoop::Readable | TEventLoop::Writable, [&](unsigned) { Ran = true; });
    P.Put();
    Loop.Poll(std::nullopt);
    // The watch asks for both, but the read end of a pipe does not become writable, so exactly
    // Readable is found.
    EXPECT_EQ(Loop.Ready(Id), TEventLoop::Readable);
    EXPECT_FALSE(Ran);
    EXPECT_TRUE(Loop.Dispatch());
    EXPECT_TRUE(Ran);
    EXPECT_EQ(Loop.Ready(Id), 0u);
}

TEST(EventLoop, TimersRunWhenDueInTheOrderOfTheirDeadlines) {
    TEventLoop Loop;
    std::vector<std::string> Ran;
    // Added first but due last, so running in the order of adding would show.
    Loop.AddTimer(30ms, [&] { Ran.push_back("late"); });
    Loop.AddTimer(0ms, [&] { Ran.push_back("now"); });
    TEventLoop::TTimerId Repeating = Loop.AddRepeatingTimer(10ms, [&] { Ran.push_back("tick"); });
    TClock::time_point Start = TClock::now();
    // The wait has no limit of its own: the timers end it.
    while (std::count(Ran.begin(), Ran.end(), "late") == 0) Loop.RunOnce(std::nullopt);
    EXPECT_GE(TClock::now() - Start, 30ms);
    EXPECT_EQ(Ran.front(), "now");
    // How many ticks fit in depends on scheduling, so just one is required.
    EXPECT_GE(std::count(Ran.begin(), Ran.end(), "tick"), 1);
    EXPECT_TRUE(Loop.HasTimer(Repeating));
    Loop.CancelTimer(Repeating);
    EXPECT_FALSE(Loop.NextTimer().has_value());  // the one-shots are gone once run
}

TEST(EventLoop, ATimerCancelledByAnotherDueHandlerDoesNotRun) {
    TEventLoop Loop;
    bool SecondRan = false;
    TEventLoop::TTimerId Second = 0;
    // Both timers are due in the same pass, so the loop has to notice the cancelling before it
    // runs the second.
    Loop.AddTimer(0ms, [&] { Loop.CancelTimer(Second); });
    Second = Loop.AddTimer(0ms, [&] { SecondRan = true; });
    Loop.RunOnce(std::nullopt);
    EXPECT_FALSE(SecondRan);
    EXPECT_FALSE(Loop.HasTimer(Second));
}

TEST(EventLoop, AHandlerMayRunANestedLoop) {
    // A modal box shown from a handler runs the loop again until it closes; the outer dispatch
    // then goes on with what it still has.
    TEventLoop Loop;
    TPipe Outer, Inner;
    int InnerRan = 0, AfterRan = 0;
    Loop.Watch(Outer.Read, TEventLoop::Readable, [&](unsigned) {
        // Drained before the nested loop starts, or that loop would find Outer ready again and
        // could enter this handler once more.
        Outer.Drain();
        Inner.Put();
        while (InnerRan == 0) Loop.RunOnce(std::nullopt);
    });
    Loop.Watch(Inner.Read, TEventLoop::Readable, [&](unsigned) {
        Inner.Drain();
        ++InnerRan;
    });
    Loop.AddTimer(0ms, [&] { ++AfterRan; });
    Outer.Put();
    Loop.RunOnce(std::nullopt);
    EXPECT_EQ(InnerRan, 1);
    EXPECT_EQ(AfterRan, 1);  // run once, by the nested loop or the outer one
}

}  // namespace
}  // namespace keel
