// The program's accessible objects (accessible/Accessible.h) as AT-SPI sees them, apart from
// any bus: the application and every object of the tree, their paths, roles, states, names,
// children, parents, relations and extents. Pure functions of the tree, answered afresh on every
// call; the interface tables (AtSpiInterfaces.h) read them and the bridge (AtSpiBridge.h)
// carries them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <keel/accessible/Accessible.h>

namespace keel::atspi {

inline constexpr const char* RootPath = "/org/a11y/atspi/accessible/root";
inline constexpr std::string_view ObjectPrefix = "/org/a11y/atspi/accessible/";
inline constexpr const char* NullPath = "/org/a11y/atspi/null";
inline constexpr const char* CachePath = "/org/a11y/atspi/cache";

// Roles, states, coordinate types and layers as AT-SPI numbers them.
enum : std::uint32_t {
    RoleAlert = 2,
    RoleCheckBox = 7,
    RoleFrame = 23,
    RoleLabel = 29,
    RolePanel = 39,
    RolePasswordText = 40,
    RolePushButton = 43,
    RoleApplication = 75,
    RoleEntry = 79,
};
enum : std::uint32_t {
    StateActive = 1,
    StateChecked = 4,
    StateEditable = 7,
    StateEnabled = 8,
    StateFocusable = 11,
    StateFocused = 12,
    StateIconified = 15,
    StateModal = 16,
    StateResizable = 21,
    StateSensitive = 24,
    StateShowing = 25,
    StateSingleLine = 26,
    StateVisible = 30,
    StateIsDefault = 39,
    StateCheckable = 41,
    StateReadOnly = 43,
};
enum : std::uint32_t { RelationLabelFor = 1, RelationLabelledBy = 2 };
enum : std::uint32_t { CoordScreen = 0, CoordWindow = 1, CoordParent = 2 };
enum : std::uint32_t { LayerWidget = 3, LayerWindow = 7 };

// One accessible object: the application (no object), or one of the tree.
struct TNode {
    const TAccessible* Object = nullptr;
    bool operator==(const TNode&) const = default;
    bool IsApplication() const { return Object == nullptr; }
};

std::string PathOf(const TNode& N);
// The object a path names; nothing for a path that is not ours, or an object that is gone.
std::optional<TNode> NodeOf(std::string_view Path);

std::vector<TNode> ChildrenOf(const TNode& N);
// The node's parent among ours; nothing for the application (its parent is the desktop).
std::optional<TNode> ParentOf(const TNode& N);
std::int32_t IndexInParent(const TNode& N);  // -1 for the application

std::uint32_t RoleOf(const TNode& N);
const char* RoleName(std::uint32_t Role);
std::string NameOf(const TNode& N);
std::vector<std::uint32_t> StatesOf(const TNode& N);
// Shown, with every ancestor, in a window that is not iconified.
bool Showing(const TAccessible& A);
// The relations, each with its targets: what the object labels and what labels it.
std::vector<std::pair<std::uint32_t, std::vector<TNode>>> RelationsOf(const TNode& N);
// The states as AT-SPI's two 32-bit words.
std::array<std::uint32_t, 2> StateSet(const TNode& N);
// Name and value pairs, in a fixed order: the toolkit's name on every object, and a window's
// type (normal for a form, dialog for a message box).
std::vector<std::pair<std::string, std::string>> AttributesOf(const TNode& N);

// Where an object is in the coordinates asked for. A window's own position is 0, 0 where the
// window system does not tell it (then screen and window coordinates are the same).
TAccessibleRect ExtentsOf(const TNode& N, std::uint32_t CoordType);
std::uint32_t LayerOf(const TNode& N);
// The deepest object at a point, or nothing when it is outside N.
std::optional<TNode> AccessibleAtPoint(const TNode& N, int X, int Y, std::uint32_t CoordType);

}  // namespace keel::atspi
