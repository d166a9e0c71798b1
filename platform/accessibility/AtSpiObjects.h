// The program's accessible objects as AT-SPI sees them, apart from any bus: which objects
// there are (the application, each window, an alert's label and OK button), their paths, roles,
// states, names, children, parents and extents. Pure functions of the windows (Accessible.h),
// answered afresh on every call; the interface tables (AtSpiInterfaces.h) read them and the
// bridge (AtSpiBridge.h) carries them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <keel/accessibility/Accessible.h>

namespace keel::atspi {

inline constexpr const char* RootPath = "/org/a11y/atspi/accessible/root";
inline constexpr std::string_view ObjectPrefix = "/org/a11y/atspi/accessible/";
inline constexpr const char* NullPath = "/org/a11y/atspi/null";
inline constexpr const char* CachePath = "/org/a11y/atspi/cache";

// Roles, states, coordinate types and layers as AT-SPI numbers them.
enum : std::uint32_t { RoleAlert = 2, RoleFrame = 23, RoleLabel = 29, RolePushButton = 43, RoleApplication = 75 };
enum : std::uint32_t {
    StateActive = 1,
    StateEnabled = 8,
    StateFocusable = 11,
    StateFocused = 12,
    StateIconified = 15,
    StateModal = 16,
    StateResizable = 21,
    StateSensitive = 24,
    StateShowing = 25,
    StateVisible = 30,
    StateIsDefault = 39,
};
enum : std::uint32_t { CoordScreen = 0, CoordWindow = 1, CoordParent = 2 };
enum : std::uint32_t { LayerWidget = 3, LayerWindow = 7 };

enum class TPart : std::uint8_t { Application, Window, Text, Ok };

// One accessible object: the application, or a part of a window.
struct TNode {
    TPart Part = TPart::Application;
    const TAccessibleWindow* Window = nullptr;
    bool operator==(const TNode&) const = default;
};

std::string PathOf(const TNode& N);
// The object a path names; nothing for a path that is not ours, or a window that is gone.
std::optional<TNode> NodeOf(std::string_view Path);

std::vector<TNode> ChildrenOf(const TNode& N);
// The node's parent among ours; nothing for the application (its parent is the desktop).
std::optional<TNode> ParentOf(const TNode& N);
std::int32_t IndexInParent(const TNode& N);  // -1 for the application

std::uint32_t RoleOf(const TNode& N);
const char* RoleName(std::uint32_t Role);
std::string NameOf(const TNode& N);
std::vector<std::uint32_t> StatesOf(const TNode& N);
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
