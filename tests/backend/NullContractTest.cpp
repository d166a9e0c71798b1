// The back-end contract on the null back end: close requests and the box's meanwhile are what
// a test posts, as a window system would deliver them.
#include "BackendContract.h"

#include <keel/backend/NullBackend.h>

namespace keel::test {
namespace {

class TNullDriver final : public TContractDriver {
public:
    std::unique_ptr<INativeBackend> Connect(std::string&) override { return std::make_unique<TNullBackend>(); }
    void RequestClose(INativeWindow& Window, std::string_view) override {
        auto* W = &static_cast<TNullWindow&>(Window);
        NullBackend()->Post([W] { W->Events().NativeCloseRequested(); });
    }
    std::optional<std::pair<int, int>> ClientSize(INativeWindow& Window, std::string_view) override {
        const TNativeWindowDesc& Desc = static_cast<TNullWindow&>(Window).Desc();
        return std::make_pair(Desc.ClientWidth, Desc.ClientHeight);
    }
    // What is posted while the box is up is delivered before it closes.
    bool WithMessageBox(const std::function<void()>& Show, std::string_view Title, const std::function<void()>& WhileUp,
                        std::string& Reason) override {
        TNullBackend* Null = NullBackend();
        std::size_t Before = Null->MessageBoxes().size();
        Null->WhileMessageBoxUp = [&] {
            WhileUp();
            Null->ProcessMessages(false);
        };
        Show();
        Null->WhileMessageBoxUp = nullptr;
        if (Null->MessageBoxes().size() == Before + 1 && Null->MessageBoxes().back().Title == Title) return true;
        Reason = "no message box titled \"" + std::string(Title) + "\" was shown";
        return false;
    }
};

std::unique_ptr<TContractDriver> MakeNullDriver() { return std::make_unique<TNullDriver>(); }

KEEL_BACKEND_CONTRACT(Null, &MakeNullDriver);

}  // namespace
}  // namespace keel::test
