// The back-end contract on Wayland, as a client of the headless sway that contract.sh starts:
// close requests come from the compositor (swaymsg kill: xdg_toplevel.close), client sizes are
// what sway's tree says of the window (window_rect).
#include "backend/BackendContract.h"

#include <cstdio>
#include <cstdlib>

#include <keel/objects/Exceptions.h>
#include <keel/wayland/WaylandBackend.h>

namespace keel::test {
namespace {

// Standard output of a shell command, or nothing when it could not be run.
std::string Output(const std::string& Command) {
    std::string Text;
    FILE* Pipe = ::popen(Command.c_str(), "r");
    if (Pipe == nullptr) return Text;
    char Buffer[256];
    while (std::size_t Got = std::fread(Buffer, 1, sizeof Buffer, Pipe)) Text.append(Buffer, Got);
    ::pclose(Pipe);
    return Text;
}

// Captions here are letters and spaces: no quoting beyond the quotes themselves.
std::string Criteria(std::string_view Title) { return "'[title=\"^" + std::string(Title) + "$\"]'"; }

// "W H" of the view titled Title in sway's tree, empty when there is none.
std::string ViewSize(std::string_view Title) {
    return Output("swaymsg -r -t get_tree | jq -r '.. | objects | select(.name? == \"" + std::string(Title) +
                  "\") | \"\\(.window_rect.width) \\(.window_rect.height)\"'");
}

class TWaylandDriver final : public TContractDriver {
public:
    bool TimersRunOnTheLoop() const override { return true; }
    bool CopiesWithoutInput() const override { return false; }
    std::unique_ptr<INativeBackend> Connect(std::string& Reason) override {
        const char* Display = std::getenv("WAYLAND_DISPLAY");
        if (Display == nullptr || *Display == '\0' || std::getenv("SWAYSOCK") == nullptr) {
            Reason = "no sway to run on (tests/wayland/contract.sh runs this program under one)";
            return nullptr;
        }
        try {
            return CreateWaylandBackend();
        } catch (const EWindowSystemError& E) {
            Reason = E.Message();
            return nullptr;
        }
    }
    void RequestClose(INativeWindow&, std::string_view Caption) override { Kill(Caption); }
    std::optional<std::pair<int, int>> ClientSize(INativeWindow&, std::string_view Caption) override {
        int Width = 0, Height = 0;
        if (std::sscanf(ViewSize(Caption).c_str(), "%d %d", &Width, &Height) != 2) return std::nullopt;
        return std::make_pair(Width, Height);
    }
    bool WithMessageBox(const std::function<void()>& Show, std::string_view Title, const std::function<void()>& WhileUp,
                        std::string& Reason) override {
        auto BoxUp = [&] { return !ViewSize(Title).empty(); };
        if (WithMessageBoxFromThread(Show, BoxUp, WhileUp, [&] { Kill(Title); })) return true;
        Reason = "sway's tree shows no window titled \"" + std::string(Title) + "\"";
        return false;
    }

private:
    static void Kill(std::string_view Title) {
        Output("swaymsg " + Criteria(Title) + " kill");
    }
};

std::unique_ptr<TContractDriver> MakeWaylandDriver() { return std::make_unique<TWaylandDriver>(); }

KEEL_BACKEND_CONTRACT(Wayland, &MakeWaylandDriver);

}  // namespace
}  // namespace keel::test
