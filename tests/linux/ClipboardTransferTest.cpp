// Clipboard data between programs: pipes on the loop against readers and writers that behave
// and that do not, and the text encodings other programs use.
#include <keel/linux/ClipboardText.h>
#include <keel/linux/PipeTransfer.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace keel {
namespace {

using namespace std::chrono_literals;
using TClock = TEventLoop::TClock;

// Both ends of a pipe; a transfer takes one over (set to -1 here), the other is closed with it.
struct TPipe {
    int Read = -1, Write = -1;
    TPipe() {
        int Fds[2];
        EXPECT_EQ(::pipe2(Fds, O_CLOEXEC), 0);
        Read = Fds[0];
        Write = Fds[1];
    }
    ~TPipe() {
        if (Read >= 0) ::close(Read);
        if (Write >= 0) ::close(Write);
    }
    static int Take(int& Fd) { return std::exchange(Fd, -1); }
};

// Runs the loop until Done (or 10 s).
bool RunUntil(TEventLoop& Loop, const bool& Done) {
    auto End = TClock::now() + 10s;
    while (!Done && TClock::now() < End) Loop.RunOnce(End);
    return Done;
}

std::string Large() {
    std::string Text;
    while (Text.size() < (1u << 20)) Text += "Grüße € Ж 日本 " + std::to_string(Text.size()) + "\n";
    return Text;
}

TEST(PipeTransfer, AMebibyteGoesThroughWholeWithBothEndsOnOneLoop) {
    TEventLoop Loop;
    TPipe P;
    auto Text = std::make_shared<const std::string>(Large());
    bool Written = false, Read = false, Complete = false;
    std::optional<std::string> Got;
    TPipeWriter Writer(Loop, TPipe::Take(P.Write), Text, 2s, [&](bool C) {
        Complete = C;
        Written = true;
    });
    TPipeReader Reader(Loop, TPipe::Take(P.Read), 2s, 10s, 16u << 20, [&](std::optional<std::string> D) {
        Got = std::move(D);
        Read = true;
    });
    ASSERT_TRUE(RunUntil(Loop, Read));
    EXPECT_TRUE(Written && Complete);
    ASSERT_TRUE(Got.has_value());
    EXPECT_TRUE(*Got == *Text) << Got->size() << " bytes";
}

// A reader that stops reading, or goes away, costs the writer nothing but the deadline: the loop
// runs on meanwhile, and no SIGPIPE ends the process.
TEST(PipeTransfer, AWriterGivesUpOnAReaderThatStopsOrGoes) {
    struct sigaction Default {}, Old{};
    Default.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &Default, &Old);
    for (bool ReaderCloses : {false, true}) {
        TEventLoop Loop;
        TPipe P;
        if (ReaderCloses) ::close(TPipe::Take(P.Read));
        int Ticks = 0, TicksAtEnd = -1;
        Loop.AddRepeatingTimer(5ms, [&] { ++Ticks; });
        bool Done = false, Complete = true;
        auto Start = TClock::now();
        TPipeWriter Writer(Loop, TPipe::Take(P.Write), std::make_shared<const std::string>(Large()), 200ms,
                           [&](bool C) {
                               Complete = C;
                               Done = true;
                               TicksAtEnd = Ticks;
                           });
        ASSERT_TRUE(RunUntil(Loop, Done)) << "reader closes: " << ReaderCloses;
        EXPECT_FALSE(Complete);
        if (!ReaderCloses) {
            EXPECT_GE(TClock::now() - Start, 200ms);
            EXPECT_GT(TicksAtEnd, 0) << "timers ran while the writer waited";
        }
    }
    ::sigaction(SIGPIPE, &Old, nullptr);
}

TEST(PipeTransfer, AReaderGivesNothingForASilentSlowOrOversizedWriter) {
    struct TRow {
        const char* Name;
        std::string Burst;   // written at once
        bool Trickle;        // then a byte every 10 ms, never ending
        bool Close;          // then the end of the data
        std::optional<std::string> Expected;
    } Rows[] = {
        {"silent, the end never comes", "", false, false, std::nullopt},
        {"a trickle past the total deadline", "ab", true, false, std::nullopt},
        {"more than the limit", std::string(5000, 'x'), false, true, std::nullopt},
        {"within the limit, then the end", "Grüße", false, true, "Grüße"},
        {"nothing, then the end", "", false, true, ""},
    };
    for (const TRow& Row : Rows) {
        TEventLoop Loop;
        TPipe P;
        ASSERT_EQ(::write(P.Write, Row.Burst.data(), Row.Burst.size()), static_cast<ssize_t>(Row.Burst.size()));
        if (Row.Close) ::close(TPipe::Take(P.Write));
        if (Row.Trickle) Loop.AddRepeatingTimer(10ms, [&] { (void)!::write(P.Write, "t", 1); });
        bool Done = false;
        std::optional<std::string> Got{"not done"};
        TPipeReader Reader(Loop, TPipe::Take(P.Read), 100ms, 400ms, 4096, [&](std::optional<std::string> D) {
            Got = std::move(D);
            Done = true;
        });
        ASSERT_TRUE(RunUntil(Loop, Done)) << Row.Name;
        EXPECT_EQ(Got, Row.Expected) << Row.Name;
    }
}

TEST(ClipboardText, LatinOneAndUtf8Conversions) {
    struct TRow {
        const char* Name;
        std::string (*Convert)(std::string_view);
        std::string In, Out;
    } Rows[] = {
        {"to Latin-1", &Utf8ToLatin1, "é€Ж ÿ", "\xe9?? \xff"},
        {"from Latin-1", &Latin1ToUtf8, "\xe9\xff a", "éÿ a"},
        {"valid UTF-8 kept", &ValidUtf8, "日本 é", "日本 é"},
        {"stray and cut-short bytes", &ValidUtf8, "\x80" "a\xe6\x97", "\uFFFDa\uFFFD"},
    };
    for (const TRow& Row : Rows) EXPECT_EQ(Row.Convert(Row.In), Row.Out) << Row.Name;
}

}  // namespace
}  // namespace keel
