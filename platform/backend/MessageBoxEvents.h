// What a message box that a back end draws itself (X11, Wayland) does with its window's events:
// it is dismissed by a left click released over OK, by Enter, Escape or Space, or by the
// window's close; the pointer over OK and a press on it are tracked for the button's look.
// Everything else a window reports means nothing to a box.
#pragma once

#include <cstdint>
#include <string_view>

#include <keel/backend/Backend.h>

namespace keel {

// The state of a self-drawn message box, fed by its window's events.
class TMessageBoxEvents : public INativeWindowEvents {
public:
    bool Closed() const { return FClosed; }
    bool Hot() const { return FHot; }          // the pointer is over OK
    bool Pressed() const { return FPressed; }  // a left press began on OK and has not ended
    // OK was activated some other way (assistive technology's action): the box closes as on a click.
    void Dismiss() noexcept { FClosed = true; }

    void NativeShown() noexcept override {}
    void NativeHidden() noexcept override {}
    void NativeActivated(bool) noexcept override {}
    void NativeMoved(int, int) noexcept override {}
    void NativeResized(int, int) noexcept override {}
    void NativeStateChanged(TNativeState) noexcept override {}
    void NativeDpiChanged(int) noexcept override {}
    void NativeMouseWheel(TNativeShift, int, int, int) noexcept override {}
    void NativeDoubleClick(TNativeShift, int, int) noexcept override {}
    void NativeKeyUp(std::uint16_t, TNativeShift) noexcept override {}
    void NativeKeyPress(std::string_view) noexcept override {}

    void NativeCloseRequested() noexcept override { FClosed = true; }
    void NativeKeyDown(std::uint16_t Key, TNativeShift) noexcept override {
        if (Key == 13 || Key == 27 || Key == 32) FClosed = true;  // Enter, Escape, Space
    }
    void NativeMouseMove(TNativeShift, int X, int Y) noexcept override {
        bool Hot = OnOkButton(X, Y);
        if (Hot == FHot) return;
        FHot = Hot;
        ButtonLookChanged();
    }
    void NativeMouseDown(TNativeMouseButton Button, TNativeShift, int X, int Y) noexcept override {
        FPressed = Button == TNativeMouseButton::Left && OnOkButton(X, Y);
        if (FPressed) ButtonLookChanged();
    }
    void NativeMouseUp(TNativeMouseButton Button, TNativeShift, int X, int Y) noexcept override {
        if (Button != TNativeMouseButton::Left || !FPressed) return;
        FPressed = false;
        if (OnOkButton(X, Y)) FClosed = true;
        ButtonLookChanged();
    }

protected:
    // Whether X, Y (client pixels) is on the OK button.
    virtual bool OnOkButton(int X, int Y) const noexcept = 0;
    // Hot() or Pressed() changed: a box that draws them paints OK again.
    virtual void ButtonLookChanged() noexcept {}

private:
    bool FHot = false;
    bool FPressed = false;
    bool FClosed = false;
};

}  // namespace keel
