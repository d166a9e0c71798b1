#include <keel/accessibility/AtSpiObjects.h>

#include <span>

#include <keel/objects/System.h>

namespace keel::atspi {

namespace {

const TAccessibleWindow* FindWindow(std::uint32_t Id) {
    for (const TAccessibleWindow* W : TAccessibleWindow::All())
        if (W->Id() == Id) return W;
    return nullptr;
}

bool IsAlert(const TAccessibleWindow& W) { return W.Role() == TAccessibleRole::Alert; }

bool Showing(const TAccessibleWindow& W) {
    return W.State(TAccessibleState::Shown) && !W.State(TAccessibleState::Iconified);
}

}  // namespace

std::string PathOf(const TNode& N) {
    if (N.Part == TPart::Application) return RootPath;
    std::string Path = std::string(ObjectPrefix) + std::to_string(N.Window->Id());
    if (N.Part == TPart::Text) Path += "/text";
    if (N.Part == TPart::Ok) Path += "/ok";
    return Path;
}

std::optional<TNode> NodeOf(std::string_view Path) {
    if (Path == RootPath) return TNode{};
    if (!Path.starts_with(ObjectPrefix)) return std::nullopt;
    Path.remove_prefix(ObjectPrefix.size());
    std::uint32_t Id = 0;
    std::size_t Digits = 0;
    while (Digits < Path.size() && Path[Digits] >= '0' && Path[Digits] <= '9' && Digits < 9)
        Id = Id * 10 + static_cast<std::uint32_t>(Path[Digits++] - '0');
    if (Digits == 0) return std::nullopt;
    std::string_view Rest = Path.substr(Digits);
    const TAccessibleWindow* W = FindWindow(Id);
    if (!W) return std::nullopt;
    if (Rest.empty()) return TNode{TPart::Window, W};
    if (Rest == "/text" && IsAlert(*W)) return TNode{TPart::Text, W};
    if (Rest == "/ok" && IsAlert(*W)) return TNode{TPart::Ok, W};
    return std::nullopt;
}

std::vector<TNode> ChildrenOf(const TNode& N) {
    std::vector<TNode> Children;
    if (N.Part == TPart::Application) {
        for (const TAccessibleWindow* W : TAccessibleWindow::All()) Children.push_back({TPart::Window, W});
    } else if (N.Part == TPart::Window && IsAlert(*N.Window)) {
        Children.push_back({TPart::Text, N.Window});
        Children.push_back({TPart::Ok, N.Window});
    }
    return Children;
}

std::optional<TNode> ParentOf(const TNode& N) {
    switch (N.Part) {
        case TPart::Application: return std::nullopt;
        case TPart::Window: return TNode{};
        case TPart::Text:
        case TPart::Ok: break;
    }
    return TNode{TPart::Window, N.Window};
}

std::int32_t IndexInParent(const TNode& N) {
    switch (N.Part) {
        case TPart::Application: return -1;
        case TPart::Text: return 0;
        case TPart::Ok: return 1;
        case TPart::Window: break;
    }
    std::span<TAccessibleWindow* const> All = TAccessibleWindow::All();
    for (std::size_t I = 0; I < All.size(); ++I)
        if (All[I] == N.Window) return static_cast<std::int32_t>(I);
    return -1;
}

std::uint32_t RoleOf(const TNode& N) {
    switch (N.Part) {
        case TPart::Application: return RoleApplication;
        case TPart::Text: return RoleLabel;
        case TPart::Ok: return RolePushButton;
        case TPart::Window: break;
    }
    return IsAlert(*N.Window) ? RoleAlert : RoleFrame;
}

const char* RoleName(std::uint32_t Role) {
    switch (Role) {
        case RoleApplication: return "application";
        case RoleAlert: return "alert";
        case RoleFrame: return "frame";
        case RoleLabel: return "label";
        case RolePushButton: return "push button";
        default: return "unknown";
    }
}

std::string NameOf(const TNode& N) {
    switch (N.Part) {
        case TPart::Application: return std::string(ProgramName());
        case TPart::Window: return N.Window->Name();
        case TPart::Text: return N.Window->Text();
        case TPart::Ok: return "OK";
    }
    return {};
}

std::vector<std::uint32_t> StatesOf(const TNode& N) {
    std::vector<std::uint32_t> States;
    if (N.Part == TPart::Application) return States;
    const TAccessibleWindow& W = *N.Window;
    bool Enabled = W.State(TAccessibleState::Enabled);
    if (W.State(TAccessibleState::Shown)) States.push_back(StateVisible);
    if (Showing(W)) States.push_back(StateShowing);
    if (Enabled) {
        States.push_back(StateEnabled);
        States.push_back(StateSensitive);
    }
    bool Active = W.State(TAccessibleState::Active);
    switch (N.Part) {
        case TPart::Window:
            if (Active) States.push_back(StateActive);
            if (W.State(TAccessibleState::Iconified)) States.push_back(StateIconified);
            if (W.State(TAccessibleState::Resizable)) States.push_back(StateResizable);
            if (IsAlert(W)) {
                States.push_back(StateModal);
            } else {
                // A form without controls has the keyboard focus itself.
                States.push_back(StateFocusable);
                if (Active) States.push_back(StateFocused);
            }
            break;
        case TPart::Ok:
            States.push_back(StateFocusable);
            States.push_back(StateIsDefault);
            if (Active) States.push_back(StateFocused);
            break;
        case TPart::Text:
        case TPart::Application: break;
    }
    return States;
}

std::array<std::uint32_t, 2> StateSet(const TNode& N) {
    std::array<std::uint32_t, 2> Bits{};
    for (std::uint32_t S : StatesOf(N)) Bits[S / 32] |= 1U << (S % 32);
    return Bits;
}

std::vector<std::pair<std::string, std::string>> AttributesOf(const TNode& N) {
    std::vector<std::pair<std::string, std::string>> Attributes = {{"toolkit", "keel"}};
    if (N.Part == TPart::Window) Attributes.emplace_back("window-type", IsAlert(*N.Window) ? "dialog" : "normal");
    return Attributes;
}

TAccessibleRect ExtentsOf(const TNode& N, std::uint32_t CoordType) {
    if (N.Part == TPart::Application) return {};
    TAccessibleRect Window = N.Window->Extents();
    if (N.Part == TPart::Window) {
        if (CoordType == CoordWindow) Window.Left = Window.Top = 0;
        return Window;
    }
    TAccessibleRect R = N.Part == TPart::Text ? N.Window->TextRect() : N.Window->Button();
    if (CoordType == CoordScreen) {
        R.Left += Window.Left;
        R.Top += Window.Top;
    }
    return R;
}

std::uint32_t LayerOf(const TNode& N) { return N.Part == TPart::Window ? LayerWindow : LayerWidget; }

std::optional<TNode> AccessibleAtPoint(const TNode& N, int X, int Y, std::uint32_t CoordType) {
    if (!ExtentsOf(N, CoordType).Contains(X, Y)) return std::nullopt;
    TNode Hit = N;
    for (const TNode& C : ChildrenOf(N))
        if (ExtentsOf(C, CoordType).Contains(X, Y)) Hit = C;
    return Hit;
}

}  // namespace keel::atspi
