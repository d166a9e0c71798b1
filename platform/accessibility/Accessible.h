// What assistive technology reads of the program's top-level windows. Each window is an
// accessible object with a role, a name (its caption), states and extents; a message box is an
// alert holding its text and an OK button whose one action dismisses it. A back end keeps one
// per window and says what changes; the bridge to the system's accessibility service
// (AtSpiBridge.h), while one is connected, reads the windows and announces the changes.
// Nothing here talks to the system: without assistive technology this is a few fields a window.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace keel {

enum class TAccessibleRole : std::uint8_t { Frame, Alert };

// The states a window reports; what they mean for assistive technology is the bridge's business.
enum class TAccessibleState : std::uint8_t { Shown, Active, Iconified, Enabled, Resizable };

struct TAccessibleRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TAccessibleRect&) const = default;
    bool Contains(int X, int Y) const { return X >= Left && Y >= Top && X < Left + Width && Y < Top + Height; }
};

class TAccessibleWindow {
public:
    // Joins the tree (in creation order) as a hidden frame.
    TAccessibleWindow(std::string_view Name, bool Resizable, bool Enabled);
    ~TAccessibleWindow();  // leaves the tree
    TAccessibleWindow(const TAccessibleWindow&) = delete;
    TAccessibleWindow& operator=(const TAccessibleWindow&) = delete;

    // Makes the window an alert (a message box) with its text and OK button (rectangles in the
    // window's client pixels); Click dismisses the box as a click on OK does.
    void SetAlert(std::string_view Text, TAccessibleRect TextRect, TAccessibleRect Button, std::function<void()> Click);

    void SetName(std::string_view Name);
    void SetState(TAccessibleState State, bool Value);
    // The client area; OnScreen says whether Left and Top are on the screen (where the window
    // system tells) or 0 for want of a position (the window's own origin).
    void SetExtents(TAccessibleRect Client, bool OnScreen);

    std::uint32_t Id() const { return FId; }  // never reused while the process runs
    TAccessibleRole Role() const { return FRole; }
    const std::string& Name() const { return FName; }
    bool State(TAccessibleState State) const { return (FStates >> static_cast<unsigned>(State)) & 1U; }
    TAccessibleRect Extents() const { return FExtents; }
    bool OnScreen() const { return FOnScreen; }
    const std::string& Text() const { return FText; }
    TAccessibleRect TextRect() const { return FTextRect; }
    TAccessibleRect Button() const { return FButton; }
    // Runs the OK button's action; false when the window has none.
    bool Click() const;

    // Every window alive, oldest first.
    static std::span<TAccessibleWindow* const> All();

private:
    std::uint32_t FId;
    TAccessibleRole FRole = TAccessibleRole::Frame;
    std::string FName;
    unsigned FStates = 0;
    TAccessibleRect FExtents;
    bool FOnScreen = false;
    std::string FText;
    TAccessibleRect FTextRect, FButton;
    std::function<void()> FClick;
};

// Who hears of the windows' changes: the bridge, while connected (nothing otherwise).
class IAccessibleObserver {
public:
    virtual ~IAccessibleObserver() = default;
    virtual void WindowAdded(const TAccessibleWindow& Window) noexcept = 0;
    virtual void WindowRemoved(const TAccessibleWindow& Window, std::size_t Index) noexcept = 0;
    virtual void NameChanged(const TAccessibleWindow& Window) noexcept = 0;
    virtual void StateChanged(const TAccessibleWindow& Window, TAccessibleState State, bool Value) noexcept = 0;
    virtual void ExtentsChanged(const TAccessibleWindow& Window) noexcept = 0;
};
void SetAccessibleObserver(IAccessibleObserver* Observer) noexcept;

}  // namespace keel
