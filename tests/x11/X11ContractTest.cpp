// The back-end contract on X11, on a private Xvfb: close requests are WM_DELETE_WINDOW client
// messages, as a window manager sends them, and client sizes are the server's.
#include "backend/BackendContract.h"

#include <keel/x11/X11Backend.h>
#include "support/TestDisplay.h"

namespace keel::test {
namespace {

class TX11Driver final : public TContractDriver {
public:
    std::unique_ptr<INativeBackend> Connect(std::string& Reason) override {
        if (!Server().Started()) {
            Reason = Server().SkipReason();
            return nullptr;
        }
        return CreateX11Backend(Server().Name());
    }
    bool TimersRunOnTheLoop() const override { return true; }
    void RequestClose(INativeWindow& Window, std::string_view) override {
        Server().SendDeleteWindow(static_cast<::Window>(Window.Handle()));
    }
    std::optional<std::pair<int, int>> ClientSize(INativeWindow& Window, std::string_view) override {
        TGeometry G = Server().ClientGeometry(static_cast<::Window>(Window.Handle()));
        return std::make_pair(G.Width, G.Height);
    }
    bool WithMessageBox(const std::function<void()>& Show, std::string_view Title, const std::function<void()>& WhileUp,
                        std::string& Reason) override {
        ::Window Box = 0;
        auto BoxUp = [&] { return (Box = ViewableTopLevel(Title)) != 0; };
        if (WithMessageBoxFromThread(Show, BoxUp, WhileUp, [&] { Server().SendDeleteWindow(Box); })) return true;
        Reason = "no window titled \"" + std::string(Title) + "\" was mapped";
        return false;
    }

private:
    // One private server for the process (each test runs in a process of its own under ctest),
    // ended with it.
    static TTestDisplay& Server() {
        static TTestDisplay Display;
        return Display;
    }
    // A mapped top-level window named Name (the application's leader has the same name, unmapped).
    static ::Window ViewableTopLevel(std::string_view Name) {
        Display* D = Server().Connection();
        ::Window RootW = 0, Parent = 0, Found = 0;
        ::Window* Children = nullptr;
        unsigned Count = 0;
        if (!XQueryTree(D, Server().Root(), &RootW, &Parent, &Children, &Count)) return 0;
        for (unsigned I = 0; I < Count && Found == 0; ++I) {
            XWindowAttributes A;
            char* WindowName = nullptr;
            if (XGetWindowAttributes(D, Children[I], &A) && A.map_state == IsViewable &&
                XFetchName(D, Children[I], &WindowName) && WindowName != nullptr) {
                if (Name == WindowName) Found = Children[I];
                XFree(WindowName);
            }
        }
        if (Children) XFree(Children);
        return Found;
    }
};

std::unique_ptr<TContractDriver> MakeX11Driver() { return std::make_unique<TX11Driver>(); }

KEEL_BACKEND_CONTRACT(X11, &MakeX11Driver);

}  // namespace
}  // namespace keel::test
