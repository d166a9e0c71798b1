// The CLIPBOARD selection against other clients on a private X server: clipboard_peer (plain
// libxcb) owns, reads and stalls it; x11_probe --copy is another program on the back end.
#include <gtest/gtest.h>

#include <keel/x11/X11Clipboard.h>
#include <keel/x11/X11Backend.h>
#include "support/SkipPolicy.h"
#include "support/TestDisplay.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace keel::x11 {
namespace {

using test::TChildProcess;
using test::TTestDisplay;
using namespace std::chrono_literals;

class X11Clipboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Server = new TTestDisplay(); }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override {
        if (!Server->Started()) KEEL_SKIP(Server->SkipReason());
        char Template[] = "/tmp/keel-clipboard-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Dir = Template;
        Backend = CreateX11Backend(Server->Name());
    }
    void TearDown() override {
        Backend.reset();
        if (!Dir.empty()) std::filesystem::remove_all(Dir);
    }

    std::string Write(const std::string& Name, std::string_view Data) {
        std::string Path = Dir + "/" + Name;
        std::ofstream(Path, std::ios::binary) << Data;
        return Path;
    }
    static std::string Read(const std::string& Path) {
        std::ifstream In(Path, std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }
    // Starts the peer (or another program) on the test's server.
    static void Start(TChildProcess& Child, std::vector<std::string> Argv, std::string Selection = "CLIPBOARD") {
        ASSERT_TRUE(Child.Start(Argv, {Server->EnvironmentSetting(), "CLIPBOARD_PEER_SELECTION=" + Selection}))
            << Argv[0];
    }
    // Runs our loop until Condition holds (10 s at most).
    bool Pump(const std::function<bool()>& Condition) {
        return test::WaitUntil([&] {
            Backend->ProcessMessages(false);
            return Condition();
        });
    }
    // Until the child says Word (or ends).
    static bool Says(TChildProcess& Child, std::string_view Word) {
        return test::WaitUntil([&] { return Child.Output().find(Word) != std::string::npos || !Child.Running(); }) &&
               Child.Output().find(Word) != std::string::npos;
    }
    // Pastes through our back end: what arrived, and whether anything did within 10 s.
    std::optional<std::string> Paste(bool& Answered) {
        std::optional<std::string> Text;
        Answered = false;
        Backend->RequestClipboardText([&](std::optional<std::string> Got) {
            Text = std::move(Got);
            Answered = true;
        });
        Pump([&] { return Answered; });
        return Text;
    }
    // The peer reads Target while our loop runs: its output file and what it printed.
    std::pair<std::string, std::string> PeerReads(const std::string& Target, const std::string& Selection = "CLIPBOARD") {
        TChildProcess Peer;
        std::string Out = Dir + "/read.out";
        std::filesystem::remove(Out);
        Start(Peer, {KEEL_CLIPBOARD_PEER, "read", Target, Out}, Selection);
        Pump([&] { return !Peer.Running(); });
        EXPECT_EQ(Peer.Outcome(), "exit 0") << Target << ": " << Peer.Output();
        return {Read(Out), Peer.Output()};
    }

    // The server's time now: that of a property change on a window of the test's own.
    static Time ServerTime() {
        Display* D = Server->Connection();
        XSetWindowAttributes Attributes{};
        Attributes.event_mask = PropertyChangeMask;
        ::Window Clock = XCreateWindow(D, Server->Root(), 0, 0, 1, 1, 0, 0, InputOnly, nullptr, CWEventMask, &Attributes);
        XChangeProperty(D, Clock, XA_WM_NAME, XA_STRING, 8, PropModeReplace, nullptr, 0);
        XEvent Changed{};
        EXPECT_TRUE(test::WaitUntil([&] { return XCheckWindowEvent(D, Clock, PropertyChangeMask, &Changed); }));
        XDestroyWindow(D, Clock);
        return Changed.xproperty.time;
    }
    // Ctrl+C on window W, with server time Time.
    static void PressCtrlC(std::uint64_t W, Time Time) {
        Display* D = Server->Connection();
        XEvent E{};
        E.xkey.type = KeyPress;
        E.xkey.display = D;
        E.xkey.window = static_cast<::Window>(W);
        E.xkey.root = Server->Root();
        E.xkey.same_screen = True;
        E.xkey.time = Time;
        E.xkey.state = ControlMask;
        E.xkey.keycode = XKeysymToKeycode(D, XK_c);
        XSendEvent(D, E.xkey.window, True, KeyPressMask, &E);
        XFlush(D);
    }

    static TTestDisplay* Server;
    std::string Dir;
    std::unique_ptr<INativeBackend> Backend;
};
TTestDisplay* X11Clipboard::Server = nullptr;

const std::string Sample = "Grüße, € and Ж 日本";

// 1 MiB of text beyond ASCII, to go in pieces both ways.
std::string Large() {
    std::string Text;
    while (Text.size() < (1u << 20)) Text += "line " + std::to_string(Text.size()) + ": Grüße € Ж 日本\n";
    return Text;
}

TEST_F(X11Clipboard, WhatTheProgramCopiedIsGivenInEachTextTarget) {
    Backend->SetClipboardText(Sample);
    struct TRow {
        std::string Target, Data, Type;
    } Rows[] = {
        {"UTF8_STRING", Sample, "UTF8_STRING"},
        {"text/plain;charset=utf-8", Sample, "text/plain;charset=utf-8"},
        {"TEXT", Sample, "UTF8_STRING"},
        {"STRING", "Gr\xfc\xdf" "e, ? and ? ??", "STRING"},  // Latin-1; beyond it '?'
    };
    for (const TRow& Row : Rows) {
        auto [Data, Said] = PeerReads(Row.Target);
        EXPECT_EQ(Data, Row.Data) << Row.Target;
        EXPECT_NE(Said.find("type " + Row.Type), std::string::npos) << Row.Target << ": " << Said;
    }
    auto [Targets, Said] = PeerReads("TARGETS");
    for (const char* Target : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING"})
        EXPECT_NE(Targets.find(std::string(Target) + "\n"), std::string::npos) << Target << " in\n" << Targets;
}

// Copies on Ctrl+C, as an edit box does.
struct TCopyOnCtrlC final : INativeWindowEvents {
    INativeBackend* Backend = nullptr;
    bool Copied = false;
    void NativeShown() noexcept override {}
    void NativeHidden() noexcept override {}
    void NativeActivated(bool) noexcept override {}
    void NativeMoved(int, int) noexcept override {}
    void NativeResized(int, int) noexcept override {}
    void NativeStateChanged(TNativeState) noexcept override {}
    void NativePaint(INativeCanvas&, int, int, int, int) noexcept override {}
    void NativeCloseRequested() noexcept override {}
    void NativeMouseDown(TNativeMouseButton, TNativeShift, int, int) noexcept override {}
    void NativeMouseUp(TNativeMouseButton, TNativeShift, int, int) noexcept override {}
    void NativeMouseMove(TNativeShift, int, int) noexcept override {}
    void NativeMouseWheel(TNativeShift, int, int, int) noexcept override {}
    void NativeDoubleClick(TNativeShift, int, int) noexcept override {}
    void NativeKeyDown(std::uint16_t Key, TNativeShift Shift) noexcept override {
        if (Key != 'C' || !Shift.Ctrl) return;
        Backend->SetClipboardText(Sample);
        Copied = true;
    }
    void NativeKeyUp(std::uint16_t, TNativeShift) noexcept override {}
    void NativeKeyPress(std::string_view) noexcept override {}
};

// The selection is taken as of the key that copied (its server time), not "now": a request from
// before the copy is not answered with it.
TEST_F(X11Clipboard, TheSelectionIsTakenAtTheTimeOfTheKeyThatCopied) {
    TCopyOnCtrlC Events;
    Events.Backend = Backend.get();
    TNativeWindowDesc Desc;
    Desc.Caption = "Copier";
    Desc.ClientWidth = 100;
    Desc.ClientHeight = 50;
    auto Window = Backend->OpenWindow(Desc, Events);
    Window->Show();
    Time KeyTime = ServerTime();
    PressCtrlC(Window->Handle(), KeyTime);
    ASSERT_TRUE(Pump([&] { return Events.Copied; }));
    auto [Stamp, Said] = PeerReads("TIMESTAMP");
    ASSERT_EQ(Stamp.size(), 4u) << Said;
    std::uint32_t Owned = 0;
    std::memcpy(&Owned, Stamp.data(), 4);
    EXPECT_EQ(Owned, KeyTime);
    // The clipboard's own window owns it, not the form's: it outlives any form.
    ::Window Owner = XGetSelectionOwner(Server->Connection(), Server->Intern("CLIPBOARD"));
    EXPECT_NE(Owner, static_cast<::Window>(None));
    EXPECT_NE(Owner, static_cast<::Window>(Window->Handle()));
}

// The server ignores a copy older than the current owner's: our text is then not pasted as the
// clipboard's.
TEST_F(X11Clipboard, ACopyTheServerRefusesIsNotTakenForTheClipboard) {
    TCopyOnCtrlC Events;
    Events.Backend = Backend.get();
    TNativeWindowDesc Desc;
    Desc.Caption = "Copier";
    Desc.ClientWidth = 100;
    Desc.ClientHeight = 50;
    auto Window = Backend->OpenWindow(Desc, Events);
    Window->Show();
    Time KeyTime = ServerTime();
    PressCtrlC(Window->Handle(), KeyTime);
    ASSERT_TRUE(Pump([&] { return Events.Copied; }));
    // Another client copies later than that key...
    while (ServerTime() == KeyTime) {
    }
    TChildProcess Peer;
    Start(Peer, {KEEL_CLIPBOARD_PEER, "own", Write("later.txt", "theirs")});
    ASSERT_TRUE(Says(Peer, "owned"));
    // ...and the program copies again as of that key, which the server refuses.
    Backend->SetClipboardText("refused");
    bool Answered = false;
    EXPECT_EQ(Paste(Answered), "theirs");
    EXPECT_TRUE(Peer.Running()) << "the peer still owns the selection: " << Peer.Output();
}

// A program that ends holding the clipboard hands it to the clipboard manager, which has it then;
// a manager that never answers holds the end up only briefly.
TEST_F(X11Clipboard, TheClipboardOutlivesTheProgramWhereAManagerRuns) {
    TChildProcess Manager;
    Start(Manager, {KEEL_CLIPBOARD_PEER, "manager"});
    ASSERT_TRUE(Says(Manager, "owned"));
    TChildProcess Program;
    Start(Program, {KEEL_X11_PROBE, "--copy-and-end", Write("copy.txt", Sample)});
    ASSERT_TRUE(test::WaitUntil([&] { return !Program.Running(); }));
    EXPECT_EQ(Program.Outcome(), "exit 0") << Program.Output();
    ASSERT_TRUE(Says(Manager, "saved")) << Manager.Output();
    EXPECT_NE(Manager.Output().find("targets UTF8_STRING"), std::string::npos) << Manager.Output();
    bool Answered = false;
    EXPECT_EQ(Paste(Answered), Sample) << "pasted from the manager after the program ended";
}

TEST_F(X11Clipboard, AProgramEndsWithinItsDeadlineWhateverTheManagerDoes) {
    struct TRow {
        const char* Manager;  // the peer's mode; null: no manager
        const char* Said;     // what the manager says it was asked
    } Rows[] = {{nullptr, nullptr}, {"silent-manager", "asked"}};
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Manager ? Row.Manager : "no manager");
        TChildProcess Manager;
        if (Row.Manager) {
            Start(Manager, {KEEL_CLIPBOARD_PEER, Row.Manager});
            ASSERT_TRUE(Says(Manager, "owned"));
        }
        TChildProcess Program;
        auto Started = std::chrono::steady_clock::now();
        Start(Program, {KEEL_X11_PROBE, "--copy-and-end", Write("copy.txt", Sample)});
        ASSERT_TRUE(test::WaitUntil([&] { return !Program.Running(); })) << "the program ended";
        auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Started);
        std::printf("[ figure ] program with the clipboard ended after %lld ms\n", static_cast<long long>(Took.count()));
        EXPECT_EQ(Program.Outcome(), "exit 0") << Program.Output();
        if (Row.Said) {
            EXPECT_NE(Manager.Output().find(Row.Said), std::string::npos) << Manager.Output();
        }
    }
}

TEST_F(X11Clipboard, AnotherClientsTextIsPastedAsValidUtf8) {
    struct TRow {
        const char* Name;
        std::string Bytes, Type, Pasted;
    } Rows[] = {
        {"UTF-8", Sample, "UTF8_STRING", Sample},
        {"Latin-1 only", "Gr\xfc\xdf" "e", "STRING", "Grüße"},
        {"malformed UTF-8", "a\xff" "b\xe2\x82", "UTF8_STRING", "a\uFFFDb\uFFFD"},
    };
    for (const TRow& Row : Rows) {
        TChildProcess Peer;
        Start(Peer, {KEEL_CLIPBOARD_PEER, "own", Write("own.txt", Row.Bytes), Row.Type});
        ASSERT_TRUE(Says(Peer, "owned")) << Peer.Output();
        bool Answered = false;
        EXPECT_EQ(Paste(Answered), Row.Pasted) << Row.Name;
        EXPECT_TRUE(Answered) << Row.Name;
    }
}

TEST_F(X11Clipboard, CopyingTakesTheSelectionAndAnotherCopyEndsOurs) {
    TChildProcess First;
    Start(First, {KEEL_CLIPBOARD_PEER, "own", Write("first.txt", "theirs")});
    ASSERT_TRUE(Says(First, "owned"));
    Backend->SetClipboardText("ours");
    EXPECT_TRUE(Pump([&] { return !First.Running(); })) << "the peer was told it lost the selection";
    EXPECT_EQ(First.Outcome(), "exit 0") << First.Output();
    TChildProcess Second;
    Start(Second, {KEEL_CLIPBOARD_PEER, "own", Write("second.txt", "theirs again")});
    ASSERT_TRUE(Says(Second, "owned"));
    // Our text is not answered from memory once the selection is another client's.
    bool Answered = false;
    std::optional<std::string> Text;
    Pump([&] {
        Text = Paste(Answered);
        return Text == "theirs again";
    });
    EXPECT_EQ(Text, "theirs again");
}

// PRIMARY is a selection of its own: what is selected, beside what was copied.
TEST_F(X11Clipboard, ThePrimarySelectionIsApartFromTheClipboard) {
    Backend->SetClipboardText("copied");
    Backend->SetPrimarySelectionText(Sample);
    EXPECT_EQ(PeerReads("UTF8_STRING", "PRIMARY").first, Sample);
    EXPECT_EQ(PeerReads("UTF8_STRING").first, "copied");
    TChildProcess Peer;
    Start(Peer, {KEEL_CLIPBOARD_PEER, "own", Write("primary.txt", "selected elsewhere")}, "PRIMARY");
    ASSERT_TRUE(Says(Peer, "owned"));
    std::optional<std::string> Text;
    bool Answered = false;
    Pump([&] {
        Answered = false;
        Backend->RequestPrimarySelectionText([&](std::optional<std::string> Got) {
            Text = std::move(Got);
            Answered = true;
        });
        Pump([&] { return Answered; });
        return Text == "selected elsewhere";
    });
    EXPECT_EQ(Text, "selected elsewhere");
    bool ClipboardAnswered = false;
    EXPECT_EQ(Paste(ClipboardAnswered), "copied") << "the clipboard is still ours";
}

TEST_F(X11Clipboard, OneMebibyteGoesBothWaysInPieces) {
    const std::string Text = Large();
    Backend->SetClipboardText(Text);
    auto [Data, Said] = PeerReads("UTF8_STRING");
    EXPECT_EQ(Data.size(), Text.size());
    EXPECT_TRUE(Data == Text) << "the peer read the text whole, in order";

    // Theirs differs from ours, which we hold until the server has told us it is theirs.
    const std::string Theirs = "theirs " + Text;
    TChildProcess Peer;
    Start(Peer, {KEEL_CLIPBOARD_PEER, "own", Write("large.txt", Theirs)});
    ASSERT_TRUE(Says(Peer, "owned"));
    bool Answered = false;
    std::optional<std::string> Pasted;
    Pump([&] {
        Pasted = Paste(Answered);
        return Pasted != Text;
    });
    ASSERT_TRUE(Pasted.has_value());
    EXPECT_EQ(Pasted->size(), Theirs.size());
    EXPECT_TRUE(*Pasted == Theirs) << "we read the peer's pieces whole, in order";
}

// A requestor that stops taking pieces holds up no one: another reads the whole text meanwhile.
TEST_F(X11Clipboard, ARequestorThatStopsTakingPiecesHoldsUpNoOne) {
    const std::string Text = Large();
    Backend->SetClipboardText(Text);
    TChildProcess Staller;
    Start(Staller, {KEEL_CLIPBOARD_PEER, "stall"});
    ASSERT_TRUE(Pump([&] { return Staller.Output().find("stalled") != std::string::npos || !Staller.Running(); }));
    ASSERT_NE(Staller.Output().find("stalled"), std::string::npos) << Staller.Output();
    auto [Data, Said] = PeerReads("UTF8_STRING");
    EXPECT_TRUE(Data == Text) << Data.size() << " bytes";
}

TEST_F(X11Clipboard, AnOwnerThatNeverAnswersGivesNothingWhileTheLoopRunsOn) {
    TChildProcess Peer;
    Start(Peer, {KEEL_CLIPBOARD_PEER, "hostile"});
    ASSERT_TRUE(Says(Peer, "owned"));
    int Ticks = 0, TicksBeforeAnswer = -1;
    std::uint32_t Timer = Backend->StartTimer(10ms, [&] { ++Ticks; });
    bool Answered = false;
    std::optional<std::string> Text{"not answered"};
    auto Asked = std::chrono::steady_clock::now();
    Backend->RequestClipboardText([&](std::optional<std::string> Got) {
        Text = std::move(Got);
        Answered = true;
        TicksBeforeAnswer = Ticks;
    });
    EXPECT_TRUE(Pump([&] { return Answered; })) << "the paste gave up on the owner";
    Backend->StopTimer(Timer);
    EXPECT_EQ(Text, std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - Asked, ClipboardDeadline - 100ms);
    EXPECT_GT(TicksBeforeAnswer, 0) << "timers ran while the paste waited";
    EXPECT_NE(Peer.Output().find("asked"), std::string::npos);
    // The next paste, from a client that answers, is not confused by the one given up on.
    Peer.Kill();
    TChildProcess Good;
    Start(Good, {KEEL_CLIPBOARD_PEER, "own", Write("good.txt", Sample)});
    ASSERT_TRUE(Says(Good, "owned"));
    EXPECT_EQ(Paste(Answered), Sample);
}

TEST_F(X11Clipboard, AnotherProgramOnTheBackEndCopiesAndWePaste) {
    TChildProcess Program;
    Start(Program, {KEEL_X11_PROBE, "--copy", Write("copy.txt", Sample)});
    ASSERT_TRUE(Says(Program, "copied")) << Program.Output();
    bool Answered = false;
    std::optional<std::string> Text;
    // It owns the selection once the server has its request: until then the paste finds none.
    Pump([&] {
        Text = Paste(Answered);
        return Text == Sample;
    });
    EXPECT_EQ(Text, Sample);
}

}  // namespace
}  // namespace keel::x11
