// The back-end contract on Win32 (under Wine in the cross build): close requests are WM_CLOSE,
// posted as the system's own close commands are; client sizes are GetClientRect's.
#include "backend/BackendContract.h"

#include <keel/objects/Exceptions.h>
#include "support/EventRecorder.h"
#include <keel/win32/Win32Backend.h>
#include <keel/win32/Win32Internal.h>

namespace keel::test {
namespace {

HWND Hwnd(INativeWindow& Window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(Window.Handle())); }

class TWin32Driver final : public TContractDriver {
public:
    bool TimersRunOnTheLoop() const override { return true; }
    std::unique_ptr<INativeBackend> Connect(std::string& Reason) override {
        std::unique_ptr<INativeBackend> Backend = CreateWin32Backend();
        try {
            TEventRecorder Events;  // a first window tells whether there is a desktop to make them on
            Backend->OpenWindow(TNativeWindowDesc{}, Events);
        } catch (const EWindowSystemError& E) {
            Reason = "no desktop to create windows on: " + E.Message();
            return nullptr;
        }
        return Backend;
    }
    void RequestClose(INativeWindow& Window, std::string_view) override {
        PostMessageW(Hwnd(Window), WM_CLOSE, 0, 0);
    }
    std::optional<std::pair<int, int>> ClientSize(INativeWindow& Window, std::string_view) override {
        RECT Client{};
        if (!GetClientRect(Hwnd(Window), &Client)) return std::nullopt;
        return std::make_pair(static_cast<int>(Client.right), static_cast<int>(Client.bottom));
    }
    bool WithMessageBox(const std::function<void()>& Show, std::string_view Title, const std::function<void()>& WhileUp,
                        std::string& Reason) override {
        const std::wstring WideTitle = win32::Widen(Title);
        HWND Box = nullptr;
        // The system's message box is a dialog (class #32770) titled as asked.
        auto BoxUp = [&] {
            Box = FindWindowW(L"#32770", WideTitle.c_str());
            return Box != nullptr && IsWindowVisible(Box);
        };
        if (WithMessageBoxFromThread(Show, BoxUp, WhileUp, [&] { PostMessageW(Box, WM_CLOSE, 0, 0); })) return true;
        Reason = "no message box titled \"" + std::string(Title) + "\" came up";
        return false;
    }
};

std::unique_ptr<TContractDriver> MakeWin32Driver() { return std::make_unique<TWin32Driver>(); }

KEEL_BACKEND_CONTRACT(Win32, &MakeWin32Driver);

}  // namespace
}  // namespace keel::test
