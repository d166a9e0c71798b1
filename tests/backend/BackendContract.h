// What every back end promises the forms layer, as one table of rows (BackendContract.cpp) that
// each back end's test executable runs on its own window system through a driver: how to reach
// the back end, how the window system sends a close request, what it says a client area is, and
// how a message box is closed as a user would while the test acts.
//
//   KEEL_BACKEND_CONTRACT(X11, &MakeX11Driver);   // the rows as X11/BackendContract.<row>
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <keel/backend/Backend.h>

namespace keel::test {

class TContractDriver {
public:
    virtual ~TContractDriver() = default;
    // The back end under test, or nil with the reason it cannot be reached here.
    virtual std::unique_ptr<INativeBackend> Connect(std::string& Reason) = 0;
    // Sends Window (captioned Caption) the close request the user or the window manager would.
    virtual void RequestClose(INativeWindow& Window, std::string_view Caption) = 0;
    // The client size the window system has for the window, when it says (else nothing).
    virtual std::optional<std::pair<int, int>> ClientSize(INativeWindow& Window, std::string_view Caption) = 0;
    // Calls Show, which puts up a modal message box titled Title and returns once it has closed;
    // while the box is up runs WhileUp (what a test does meanwhile), then closes the box as a
    // user would. Returns false (with Reason) when the box never showed.
    virtual bool WithMessageBox(const std::function<void()>& Show, std::string_view Title,
                                const std::function<void()>& WhileUp, std::string& Reason) = 0;
    // Whether the back end's timers run from its ProcessMessages on real time (the timer row
    // is run only then; the null back end's run on a test clock, tested with the controls).
    virtual bool TimersRunOnTheLoop() const { return false; }
    // Whether the window system takes a copy made before any input (one that needs an input
    // event's serial does not: the copy is then not the clipboard's).
    virtual bool CopiesWithoutInput() const { return true; }
};

// WithMessageBox for a window system a test can act on from another thread while the box's own
// loop runs on this one: a helper thread polls BoxUp (10 s at most), then runs WhileUp and
// CloseBox, while this thread calls Show.
inline bool WithMessageBoxFromThread(const std::function<void()>& Show, const std::function<bool()>& BoxUp,
                                     const std::function<void()>& WhileUp, const std::function<void()>& CloseBox) {
    bool Found = false;
    std::thread Helper([&] {
        auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(Found = BoxUp()) && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Found) return;
        WhileUp();
        CloseBox();
    });
    Show();
    Helper.join();
    return Found;
}

using TContractDriverMaker = std::unique_ptr<TContractDriver> (*)();

// One row: a second form of ClientWidth x ClientHeight is shown beside the main form, perhaps
// hidden and shown again, then perhaps asked to close.
enum class TCloseRequest { Never, Direct, WhileMessageBoxUp };
struct TContractRow {
    const char* Name;
    int ClientWidth, ClientHeight;
    bool HideAndShow;
    TCloseRequest Close;
    bool Enabled;        // the second form is enabled when the request comes
    bool CloseArrives;   // expected: its OnCloseQuery runs once and it hides
};

using TContractParam = std::tuple<TContractDriverMaker, TContractRow>;

class BackendContract : public ::testing::TestWithParam<TContractParam> {};
// Timers and the clipboard, once per back end.
class BackendServices : public ::testing::TestWithParam<TContractDriverMaker> {};

// The rows (BackendContract.cpp).
const std::vector<TContractRow>& ContractRows();

inline std::string ContractRowName(const ::testing::TestParamInfo<TContractParam>& Info) {
    return std::get<1>(Info.param).Name;
}

}  // namespace keel::test

#define KEEL_BACKEND_CONTRACT(Prefix_, Maker_)                                                          \
    INSTANTIATE_TEST_SUITE_P(Prefix_, BackendContract,                                                 \
                             ::testing::Combine(::testing::Values(::keel::test::TContractDriverMaker(Maker_)), \
                                                ::testing::ValuesIn(::keel::test::ContractRows())),    \
                             ::keel::test::ContractRowName);                                            \
    INSTANTIATE_TEST_SUITE_P(Prefix_, BackendServices,                                                 \
                             ::testing::Values(::keel::test::TContractDriverMaker(Maker_)))
