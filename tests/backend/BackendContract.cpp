// The back-end contract's rows and what each runs (see BackendContract.h): forms on the back end
// under test, the window system's own view of their windows, and its close requests.
#include "BackendContract.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <keel/forms/Forms.h>
#include <keel/objects/Exceptions.h>
#include "support/SkipPolicy.h"

namespace keel::test {

const std::vector<TContractRow>& ContractRows() {
    using enum TCloseRequest;
    // After the name come the client width and height, whether the window is hidden and shown
    // again, how the close request is made, whether the window is enabled, and whether the request
    // should arrive.
    static const std::vector<TContractRow> Rows = {
        {"AnOpenedWindowHasItsClientSize", 243, 109, false, Never, true, false},
        {"AWindowHiddenAndShownAgainKeepsItsClientSize", 243, 109, true, Never, true, false},
        {"AnEnabledWindowGetsItsCloseRequest", 243, 109, false, Direct, true, true},
        {"ADisabledWindowGetsNoCloseRequest", 243, 109, false, Direct, false, false},
        {"ACloseRequestToAnotherWindowArrivesWhileAMessageBoxIsUp", 243, 109, false, WhileMessageBoxUp, true, true},
    };
    return Rows;
}

namespace {

using namespace std::chrono_literals;

constexpr std::string_view MainCaption = "Contract main";
constexpr std::string_view SecondCaption = "Contract second";
constexpr std::string_view BoxTitle = "Contract box";

// What each form reported, counted.
struct TCounts : TObject {
    int Shown = 0, Hidden = 0, CloseQueries = 0;
    bool AllowClose = true;
    void Show(TObject*) { ++Shown; }
    void Hide(TObject*) { ++Hidden; }
    // The answer comes from AllowClose, so a form can count a request and still refuse to close.
    void CloseQuery(TObject*, bool& CanClose) {
        ++CloseQueries;
        CanClose = AllowClose;
    }
    void Watch(TForm* F) {
        F->OnShow = TNotifyEvent::Bind<&TCounts::Show>(this);
        F->OnHide = TNotifyEvent::Bind<&TCounts::Hide>(this);
        F->OnCloseQuery = TCloseQueryEvent::Bind<&TCounts::CloseQuery>(this);
    }
};

// Runs the application's loop without blocking until Condition holds (or 10 s pass).
bool Pump(const std::function<bool()>& Condition) {
    auto Deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        Application->ProcessMessages();
        if (Condition()) return true;
        if (std::chrono::steady_clock::now() >= Deadline) return false;
        // ProcessMessages does not wait, so the pause keeps the loop from using a whole processor.
        std::this_thread::sleep_for(5ms);
    }
}

TEST_P(BackendContract, Row) {
    // The parameter pairs a function that makes the driver with the row to run, so every row can
    // be run on different window systems.
    const TContractRow& Row = std::get<1>(GetParam());
    std::unique_ptr<TContractDriver> Driver = std::get<0>(GetParam())();
    std::string Reason;
    std::unique_ptr<INativeBackend> Connected = Driver->Connect(Reason);
    // Without a connection there is nothing to test; the driver's Reason says why the row is
    // skipped.
    if (!Connected) KEEL_SKIP(Reason);
    Application->DestroyForms();
    ReplaceBackend(std::move(Connected));
    // The same title is passed to WithMessageBox below, so the two have to stay equal.
    Application->SetTitle(std::string(BoxTitle));
    // A destructor does this work because a failed ASSERT_TRUE and the early return for Never both
    // leave the test midway.
    struct TCleanUp {
        ~TCleanUp() {
            Application->DestroyForms();
            ReplaceBackend(nullptr);
        }
    } CleanUp;

    TForm* Main = nullptr;
    TForm* Second = nullptr;
    Application->CreateForm(ClassOf<TForm>(), Main);
    Application->CreateForm(ClassOf<TForm>(), Second);
    TCounts MainCounts, SecondCounts;
    MainCounts.Watch(Main);
    SecondCounts.Watch(Second);
    MainCounts.AllowClose = false;  // the main form stays: its requests only mark the order
    Main->SetCaption(std::string(MainCaption));
    Second->SetCaption(std::string(SecondCaption));
    Second->SetClientWidth(Row.ClientWidth);
    Second->SetClientHeight(Row.ClientHeight);
    Main->Show();
    Second->Show();
    ASSERT_TRUE(Pump([&] { return MainCounts.Shown == 1 && SecondCounts.Shown == 1; }))
        << "the window system reports both windows shown";

    if (Row.HideAndShow) {
        Second->Hide();
        // Waiting for the hide to be reported keeps it from running together with the Show that
        // follows.
        ASSERT_TRUE(Pump([&] { return SecondCounts.Hidden == 1; })) << "the window system reports it hidden";
        Second->Show();
        ASSERT_TRUE(Pump([&] { return SecondCounts.Shown == 2; })) << "the window system reports it shown again";
    }
    const std::pair<int, int> Wanted{Row.ClientWidth, Row.ClientHeight};
    INativeWindow& Window = *Second->NativeWindow();
    std::optional<std::pair<int, int>> Seen;
    // The result is ignored on purpose: Seen keeps the last size the driver gave, so after a
    // timeout the check below prints the actual size and not just a failure.
    Pump([&] { return (Seen = Driver->ClientSize(Window, SecondCaption)) == Wanted; });
    EXPECT_EQ(Seen, Wanted) << "the window system's client size";
    // The form's own idea of its size is compared as well, since it could differ from what the
    // window system shows.
    EXPECT_EQ(std::make_pair(Second->ClientWidth(), Second->ClientHeight()), Wanted) << "the form's, as reported";

    if (Row.Close == TCloseRequest::Never) return;
    Second->SetEnabled(Row.Enabled);
    // The request to the main form follows the second's: once it has arrived, the second's has
    // too, if it was going to.
    auto Requests = [&] {
        Driver->RequestClose(Window, SecondCaption);
        Driver->RequestClose(*Main->NativeWindow(), MainCaption);
    };
    if (Row.Close == TCloseRequest::Direct) {
        Requests();
    } else {
        // Reporting an exception is what brings up the message box; the driver is handed the
        // requests to make while it is up.
        auto Show = [] { Application->ShowException(EConvertError("A box for the contract")); };
        ASSERT_TRUE(Driver->WithMessageBox(Show, BoxTitle, Requests, Reason)) << Reason;
    }
    EXPECT_TRUE(Pump([&] { return MainCounts.CloseQueries == 1; })) << "the main form's close request arrived";
    // Checked only after the main form's request is in. For the disabled window the main form has
    // counted 1 by now and the second must still have 0.
    EXPECT_EQ(SecondCounts.CloseQueries, Row.CloseArrives ? 1 : 0);
    // An accepted close hides the form. A row that has already hidden it once starts with a count
    // of 1, so there the wait is for a second hide.
    if (Row.CloseArrives) Pump([&] { return SecondCounts.Hidden > (Row.HideAndShow ? 1 : 0); });
    // Holds in both directions: a window whose request did not arrive must still be visible.
    EXPECT_EQ(Second->Visible(), !Row.CloseArrives);
}

// A line's character offsets, measured in one pass, are where each prefix of it measures (the
// back ends place glyphs by their advances alone); bytes inside a character give its start.
TEST_P(BackendServices, CharacterOffsetsAreThePrefixesWidths) {
    std::unique_ptr<TContractDriver> Driver = GetParam()();
    std::string Reason;
    std::unique_ptr<INativeBackend> Connected = Driver->Connect(Reason);
    if (!Connected) KEEL_SKIP(Reason);
    TNativeFont Font;
    Font.Name = "Sans";
    Font.PixelHeight = 15;
    for (std::string_view Text : {"", "W", "AVAWaTo.", "Grüße, Welt", "€ Ж 日本語", "x\xF0\x9F\x98\x80y i\xCC\x81"}) {
        std::vector<int> Offsets = Connected->TextOffsets(Text, Font);
        std::vector<int> Prefixes =
            PrefixTextOffsets(Text, [&](std::string_view Prefix) { return Connected->TextWidth(Prefix, Font); });
        EXPECT_EQ(Offsets, Prefixes) << Text;
        if (!Text.empty()) {
            EXPECT_GT(Offsets.back(), 0) << Text;
        }
    }
}

// A repeating timer runs from the loop until stopped; the clipboard gives back the text put on
// it, characters beyond ASCII included.
TEST_P(BackendServices, TimersRunUntilStoppedAndTheClipboardKeepsText) {
    std::unique_ptr<TContractDriver> Driver = GetParam()();
    std::string Reason;
    std::unique_ptr<INativeBackend> Connected = Driver->Connect(Reason);
    if (!Connected) KEEL_SKIP(Reason);
    Application->DestroyForms();
    ReplaceBackend(std::move(Connected));
    struct TCleanUp {
        ~TCleanUp() {
            Application->DestroyForms();
            ReplaceBackend(nullptr);
        }
    } CleanUp;
    TForm* Main = nullptr;
    Application->CreateForm(ClassOf<TForm>(), Main);
    Main->SetCaption(std::string(MainCaption));
    Main->Show();

    // Text the program holds itself is answered without a trip through the window system;
    // where a copy needs input first, one made before any is not the clipboard's.
    Backend().SetClipboardText("Grüße, € and Ж");
    std::optional<std::string> Pasted;
    bool Answered = false;
    Backend().RequestClipboardText([&](std::optional<std::string> Text) {
        Pasted = std::move(Text);
        Answered = true;
    });
    if (Driver->CopiesWithoutInput()) {
        EXPECT_TRUE(Answered) << "answered at once";
        EXPECT_EQ(Pasted, "Grüße, € and Ж");
    } else {
        EXPECT_TRUE(Pump([&] { return Answered; }));
        EXPECT_NE(Pasted, "Grüße, € and Ж");
    }

    if (!Driver->TimersRunOnTheLoop()) return;
    int Fired = 0, Other = 0;
    std::uint32_t Id = Backend().StartTimer(20ms, [&] { ++Fired; });
    std::uint32_t OtherId = Backend().StartTimer(10ms, [&] { ++Other; });
    ASSERT_NE(Id, 0u);
    ASSERT_NE(Id, OtherId);
    ASSERT_TRUE(Pump([&] { return Fired >= 3; })) << "the timer ran " << Fired << " times";
    Backend().StopTimer(Id);
    int AtStop = Fired;
    // The other timer goes on: once it has run a few more times, the stopped one would have too.
    int OtherAtStop = Other;
    ASSERT_TRUE(Pump([&] { return Other >= OtherAtStop + 5; }));
    EXPECT_EQ(Fired, AtStop) << "a stopped timer does not run";
    Backend().StopTimer(OtherId);
    Backend().StopTimer(OtherId);  // twice, and unknown ids: ignored
    Backend().StopTimer(0);
}

}  // namespace
}  // namespace keel::test
