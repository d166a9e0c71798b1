// What assistive technology reads of the program: a tree of accessible objects, the
// application's top-level windows (in creation order) and, under each, the parts on it (the
// controls of a form, the label and OK button of a message box). Each object has a role, a
// name, states, extents and, as it applies, a text with a caret and a selection, one action
// and the object it labels. The forms layer keeps the objects of its forms and controls, the
// message box's model (backend/MessageBoxEvents.h) those of a box; a back end adds only what it
// alone knows, through the window events it already sends. Nothing here knows a screen reader
// or a bus: a bridge to one (on Linux, accessibility/AtSpiBridge.h) observes the tree while it is
// connected and reads the objects when asked. Without one this is a few fields an object.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel {

enum class TAccessibleRole : std::uint8_t { Frame, Alert, Label, PushButton, CheckBox, Entry, PasswordEntry, Panel };

// An object's own states; what they mean together (showing: shown with every ancestor and not
// iconified) is for the bridge to say. Focused is the keyboard focus of an active window.
enum class TAccessibleState : std::uint8_t {
    Shown,
    Active,
    Iconified,
    Enabled,
    Resizable,
    Focusable,
    Focused,
    Checkable,
    Checked,
    Editable,
    SingleLine,
    Default,
    Modal,
};

struct TAccessibleRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TAccessibleRect&) const = default;
    bool Contains(int X, int Y) const { return X >= Left && Y >= Top && X < Left + Width && Y < Top + Height; }
};

// An object's one action (a button's click): its name, a description and its key.
struct TAccessibleAction {
    std::string Name, Description, KeyBinding;
    std::function<void()> Run;
};

class TAccessible;

// Who hears of the tree's changes: the bridge, while connected (nothing otherwise). Offsets and
// lengths are in characters.
class IAccessibleObserver {
public:
    virtual ~IAccessibleObserver() = default;
    virtual void Added(const TAccessible& Object) noexcept = 0;
    // Object leaves Parent (nil: a window leaving the application) from Index.
    virtual void Removed(const TAccessible& Object, const TAccessible* Parent, std::size_t Index) noexcept = 0;
    virtual void NameChanged(const TAccessible& Object) noexcept = 0;
    virtual void RoleChanged(const TAccessible& Object) noexcept = 0;
    virtual void StateChanged(const TAccessible& Object, TAccessibleState State, bool Value) noexcept = 0;
    virtual void ExtentsChanged(const TAccessible& Object) noexcept = 0;
    virtual void TextChanged(const TAccessible& Object, bool Inserted, std::int32_t Offset,
                             std::string_view Text) noexcept = 0;
    virtual void CaretMoved(const TAccessible& Object, std::int32_t Offset) noexcept = 0;
    virtual void SelectionChanged(const TAccessible& Object) noexcept = 0;
};
void SetAccessibleObserver(IAccessibleObserver* Observer) noexcept;

class TAccessible {
public:
    // A top-level window: joins the application's windows, last.
    TAccessible(TAccessibleRole Role, std::string_view Name);
    // A part of Parent: joins its children at Index (at the end when past it). A part belongs to
    // its parent: it is destroyed with it unless it was destroyed first.
    TAccessible(TAccessible& Parent, std::size_t Index, TAccessibleRole Role, std::string_view Name);
    // Leaves the tree; the children still there are destroyed first, last first.
    ~TAccessible();
    TAccessible(const TAccessible&) = delete;
    TAccessible& operator=(const TAccessible&) = delete;

    std::uint32_t Id() const { return FId; }  // never reused while the process runs
    TAccessibleRole Role() const { return FRole; }
    const std::string& Name() const { return FName; }
    bool State(TAccessibleState State) const { return (FStates >> static_cast<unsigned>(State)) & 1U; }
    TAccessible* Parent() const { return FParent; }
    const TAccessible& Window() const;  // the top-level window it is on (itself for a window)
    std::span<TAccessible* const> Children() const { return FChildren; }
    std::size_t Index() const;  // among its parent's children, or the application's windows

    void SetRole(TAccessibleRole Role);
    void SetName(std::string_view Name);
    void SetState(TAccessibleState State, bool Value);
    // Moves the object to Index among its parent's children (as leaving and joining again).
    void MoveTo(std::size_t Index);

    // A window: its client area's size, and where it is on the screen when the window system
    // tells (OnScreen; otherwise Left and Top are 0). A part: its rectangle in the window's
    // client coordinates.
    TAccessibleRect Extents() const { return FExtents; }
    bool OnScreen() const { return FOnScreen; }
    void SetExtents(TAccessibleRect Extents);
    void SetScreenOrigin(int Left, int Top);

    // The text shown (a label's, an entry's: a password's as its bullets), and where the caret
    // and the selection are, in characters. Setting a new text tells the observer which
    // characters went and which came, unless Announce is false (an object's first text, which
    // no one has read yet).
    bool HasText() const { return FHasText; }
    const std::string& Text() const { return FText; }
    std::int32_t Caret() const { return FCaret; }
    std::int32_t SelectionStart() const { return FSelStart; }
    std::int32_t SelectionEnd() const { return FSelEnd; }
    void SetText(std::string_view Text, bool Announce = true);
    void SetCaret(std::int32_t Caret, std::int32_t SelStart, std::int32_t SelEnd);

    const std::vector<TAccessibleAction>& Actions() const { return FActions; }
    void SetActions(std::vector<TAccessibleAction> Actions) { FActions = std::move(Actions); }
    // Runs action Index; false when there is none.
    bool DoAction(std::size_t Index) const;

    // Replaces characters Start to End of the text with Text as the user's typing would; nil:
    // the text cannot be edited that way. True when it was.
    using TEditor = std::function<bool(std::int32_t Start, std::int32_t End, std::string_view Text)>;
    const TEditor& Editor() const { return FEditor; }
    void SetEditor(TEditor Editor) { FEditor = std::move(Editor); }
    // Gives the object the keyboard focus; nil: it cannot be given it.
    const std::function<bool()>& Focuser() const { return FFocuser; }
    void SetFocuser(std::function<bool()> Focuser) { FFocuser = std::move(Focuser); }

    // Shown by a control of the window system's own, whose accessibility that system tells:
    // a bridge that reads the window system's controls too leaves the object out.
    bool NativelyHosted() const { return FNativelyHosted; }
    void SetNativelyHosted(bool Value) { FNativelyHosted = Value; }

    // The object this one labels (nil: none), and the ones that label this one.
    TAccessible* LabelFor() const { return FLabelFor; }
    void SetLabelFor(TAccessible* Target) { FLabelFor = Target; }
    std::vector<const TAccessible*> LabelledBy() const;

    // Every window alive, oldest first.
    static std::span<TAccessible* const> Windows();
    // The object with this id; nil when there is none (any more).
    static TAccessible* Find(std::uint32_t Id);

private:
    void Join(std::size_t Index);
    std::vector<TAccessible*>& Siblings() const;

    std::uint32_t FId;
    TAccessibleRole FRole;
    std::string FName;
    unsigned FStates = 0;
    TAccessible* FParent = nullptr;
    std::vector<TAccessible*> FChildren;
    TAccessibleRect FExtents;
    bool FOnScreen = false;
    bool FHasText = false;
    bool FNativelyHosted = false;
    std::string FText;
    std::int32_t FCaret = 0, FSelStart = 0, FSelEnd = 0;
    std::vector<TAccessibleAction> FActions;
    TEditor FEditor;
    std::function<bool()> FFocuser;
    TAccessible* FLabelFor = nullptr;
};

}  // namespace keel
