/*
 * Answers AT-SPI's questions about the program's objects straight from the TAccessible tree. A
 * path enters through NodeOf, which looks its id up at that moment, and the TNode it yields goes
 * to the other functions; PathOf turns a node back into a path. A node without an object stands
 * for the application, so the functions that take one settle that case before they touch Object.
 * Nothing is cached, and a node holds a bare pointer, so it must not be kept beyond the life of
 * its object.
 */
#include <keel/accessibility/AtSpiObjects.h>

#include <span>

#include <keel/objects/System.h>

namespace keel::atspi {

namespace {

bool Has(const TAccessible& A, TAccessibleState S) { return A.State(S); }

// Enabled, and so is every ancestor.
bool Enabled(const TAccessible& A) {
    // State tells only an object's own flag, so the walk goes up to the window: an enabled button
    // in a disabled panel counts as disabled.
    for (const TAccessible* P = &A; P; P = P->Parent())
        if (!Has(*P, TAccessibleState::Enabled)) return false;
    return true;
}

}  // namespace

bool Showing(const TAccessible& A) {
    for (const TAccessible* P = &A; P; P = P->Parent())
        if (!Has(*P, TAccessibleState::Shown)) return false;
    // Iconified is asked of the window alone, since the loop has already covered the Shown flag of
    // every level.
    return !Has(A.Window(), TAccessibleState::Iconified);
}

std::string PathOf(const TNode& N) {
    if (N.IsApplication()) return RootPath;
    return std::string(ObjectPrefix) + std::to_string(N.Object->Id());
}

std::optional<TNode> NodeOf(std::string_view Path) {
    if (Path == RootPath) return TNode{};
    if (!Path.starts_with(ObjectPrefix)) return std::nullopt;
    Path.remove_prefix(ObjectPrefix.size());
    std::uint32_t Id = 0;
    std::size_t Digits = 0;
    // Nine digits at most keep Id at 999999999 or below, so it cannot overflow 32 bits. A tenth
    // digit stays unread, and the next check then refuses the path, as it does for "12x" or a
    // prefix with no number.
    while (Digits < Path.size() && Path[Digits] >= '0' && Path[Digits] <= '9' && Digits < 9)
        Id = Id * 10 + static_cast<std::uint32_t>(Path[Digits++] - '0');
    if (Digits == 0 || Digits != Path.size()) return std::nullopt;
    const TAccessible* A = TAccessible::Find(Id);
    if (!A) return std::nullopt;
    return TNode{A};
}

std::vector<TNode> ChildrenOf(const TNode& N) {
    std::vector<TNode> Children;
    std::span<TAccessible* const> List = N.IsApplication() ? TAccessible::Windows() : N.Object->Children();
    for (const TAccessible* A : List) Children.push_back({A});
    return Children;
}

std::optional<TNode> ParentOf(const TNode& N) {
    if (N.IsApplication()) return std::nullopt;
    // A window has no parent object, and a node without an object is the application, so a
    // window's parent comes out right without a case of its own.
    return TNode{N.Object->Parent()};
}

std::int32_t IndexInParent(const TNode& N) {
    if (N.IsApplication()) return -1;
    return static_cast<std::int32_t>(N.Object->Index());
}

std::uint32_t RoleOf(const TNode& N) {
    if (N.IsApplication()) return RoleApplication;
    switch (N.Object->Role()) {
        case TAccessibleRole::Frame: return RoleFrame;
        case TAccessibleRole::Alert: return RoleAlert;
        case TAccessibleRole::Label: return RoleLabel;
        case TAccessibleRole::PushButton: return RolePushButton;
        case TAccessibleRole::CheckBox: return RoleCheckBox;
        case TAccessibleRole::Entry: return RoleEntry;
        case TAccessibleRole::PasswordEntry: return RolePasswordText;
        case TAccessibleRole::Panel: break;
    }
    return RolePanel;
}

const char* RoleName(std::uint32_t Role) {
    switch (Role) {
        case RoleApplication: return "application";
        case RoleAlert: return "alert";
        case RoleCheckBox: return "check box";
        case RoleFrame: return "frame";
        case RoleLabel: return "label";
        case RolePanel: return "panel";
        case RolePasswordText: return "password text";
        case RolePushButton: return "push button";
        case RoleEntry: return "entry";
        default: return "unknown";
    }
}

std::string NameOf(const TNode& N) {
    if (N.IsApplication()) return std::string(ProgramName());
    return N.Object->Name();
}

std::vector<std::uint32_t> StatesOf(const TNode& N) {
    std::vector<std::uint32_t> States;
    if (N.IsApplication()) return States;
    const TAccessible& A = *N.Object;
    auto Add = [&](TAccessibleState S, std::uint32_t State) {
        if (Has(A, S)) States.push_back(State);
    };
    Add(TAccessibleState::Shown, StateVisible);
    if (Showing(A)) States.push_back(StateShowing);
    // Both states go out together and take the ancestors into account, unlike the states passed to
    // Add, which reflect the object's own flag.
    if (Enabled(A)) {
        States.push_back(StateEnabled);
        States.push_back(StateSensitive);
    }
    Add(TAccessibleState::Active, StateActive);
    Add(TAccessibleState::Iconified, StateIconified);
    Add(TAccessibleState::Resizable, StateResizable);
    Add(TAccessibleState::Modal, StateModal);
    Add(TAccessibleState::Focusable, StateFocusable);
    Add(TAccessibleState::Focused, StateFocused);
    Add(TAccessibleState::Default, StateIsDefault);
    Add(TAccessibleState::Checkable, StateCheckable);
    Add(TAccessibleState::Checked, StateChecked);
    Add(TAccessibleState::SingleLine, StateSingleLine);
    // Read-only is reported just for the two entry roles: a label is not editable either, but gets
    // neither state.
    bool Entry = A.Role() == TAccessibleRole::Entry || A.Role() == TAccessibleRole::PasswordEntry;
    if (Has(A, TAccessibleState::Editable))
        States.push_back(StateEditable);
    else if (Entry)
        States.push_back(StateReadOnly);
    return States;
}

std::array<std::uint32_t, 2> StateSet(const TNode& N) {
    std::array<std::uint32_t, 2> Bits{};
    // StateIsDefault, 39, lands in word 39 / 32 = 1 at bit 39 % 32 = 7. A state of 64 or more
    // would index past the two words.
    for (std::uint32_t S : StatesOf(N)) Bits[S / 32] |= 1U << (S % 32);
    return Bits;
}

std::vector<std::pair<std::uint32_t, std::vector<TNode>>> RelationsOf(const TNode& N) {
    std::vector<std::pair<std::uint32_t, std::vector<TNode>>> Relations;
    if (N.IsApplication()) return Relations;
    if (const TAccessible* Target = N.Object->LabelFor()) Relations.push_back({RelationLabelFor, {TNode{Target}}});
    std::vector<TNode> Labels;
    for (const TAccessible* L : N.Object->LabelledBy()) Labels.push_back({L});
    if (!Labels.empty()) Relations.emplace_back(RelationLabelledBy, std::move(Labels));
    return Relations;
}

std::vector<std::pair<std::string, std::string>> AttributesOf(const TNode& N) {
    std::vector<std::pair<std::string, std::string>> Attributes = {{"toolkit", "keel"}};
    // An object without a parent is a window; only these carry a window type.
    if (!N.IsApplication() && !N.Object->Parent())
        Attributes.emplace_back("window-type", N.Object->Role() == TAccessibleRole::Alert ? "dialog" : "normal");
    return Attributes;
}

TAccessibleRect ExtentsOf(const TNode& N, std::uint32_t CoordType) {
    if (N.IsApplication()) return {};
    TAccessibleRect Window = N.Object->Window().Extents();
    if (!N.Object->Parent()) {
        if (CoordType == CoordWindow) Window.Left = Window.Top = 0;
        return Window;
    }
    TAccessibleRect R = N.Object->Extents();
    // A child's extents count from its window's corner, so screen coordinates add the window's
    // position: a button at 10, 20 in a window at 100, 50 is at 110, 70.
    if (CoordType == CoordScreen) {
        R.Left += Window.Left;
        R.Top += Window.Top;
    }
    return R;
}

std::uint32_t LayerOf(const TNode& N) { return !N.IsApplication() && !N.Object->Parent() ? LayerWindow : LayerWidget; }

std::optional<TNode> AccessibleAtPoint(const TNode& N, int X, int Y, std::uint32_t CoordType) {
    if (!ExtentsOf(N, CoordType).Contains(X, Y)) return std::nullopt;
    // The topmost child holding the point (the last one: painted over the others), and so on down.
    TNode Hit = N;
    for (bool Deeper = true; Deeper;) {
        Deeper = false;
        std::vector<TNode> Children = ChildrenOf(Hit);
        // A child is tried only once its parent has been hit, so one that reaches beyond its
        // parent is not found out there. Hidden children are passed over, which lets the sibling
        // beneath them answer. When no child holds the point, Deeper stays false and Hit is the
        // answer.
        for (auto It = Children.rbegin(); It != Children.rend(); ++It)
            if (Showing(*It->Object) && ExtentsOf(*It, CoordType).Contains(X, Y)) {
                Hit = *It;
                Deeper = true;
                break;
            }
    }
    return Hit;
}

}  // namespace keel::atspi
