// What a message box that a back end draws itself (X11, Wayland) does with its window's events:
// it is dismissed by a left click released over OK, by Enter, Escape or Space, or by the
// window's close; the pointer over OK and a press on it are tracked for the button's look.
// It also keeps the box's accessible objects (an alert holding its text and OK), fed from the
// same events, so that every back end's box is described alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <keel/accessible/Accessible.h>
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

    // The box for assistive technology, once its window is made and laid out (rectangles in
    // its client pixels): an alert named Title, shown, with a label of Text and the OK button,
    // whose action dismisses the box. Again after a new layout: only the rectangles change.
    // Out of memory: the box is not described.
    void Describe(std::string_view Title, std::string_view Text, TAccessibleRect TextRect, TAccessibleRect Ok,
                  int ClientWidth, int ClientHeight) noexcept {
        if (FAccessible) {
            FAccessible->SetExtents({0, 0, ClientWidth, ClientHeight});
            FLabel->SetExtents(TextRect);
            FOk->SetExtents(Ok);
            return;
        }
        try {
            FAccessible = std::make_unique<TAccessible>(TAccessibleRole::Alert, Title);
            FAccessible->SetState(TAccessibleState::Modal, true);
            FAccessible->SetExtents({0, 0, ClientWidth, ClientHeight});
            auto* Label = FLabel = new TAccessible(*FAccessible, 0, TAccessibleRole::Label, Text);
            Label->SetText(Text, false);
            Label->SetExtents(TextRect);
            FOk = new TAccessible(*FAccessible, 1, TAccessibleRole::PushButton, "OK");
            FOk->SetExtents(Ok);
            FOk->SetActions({{"click", "Closes the message box", "Return", [this] { Dismiss(); }}});
            for (TAccessible* A : {FAccessible.get(), Label, FOk}) {
                A->SetState(TAccessibleState::Enabled, true);
                A->SetState(TAccessibleState::Shown, true);
            }
            FOk->SetState(TAccessibleState::Focusable, true);
            FOk->SetState(TAccessibleState::Default, true);
        } catch (...) {
            FAccessible.reset();
            FLabel = FOk = nullptr;
        }
    }

    void NativeShown() noexcept override {}
    void NativeHidden() noexcept override {}
    void NativeActivated(bool Active) noexcept override {
        if (!FAccessible) return;
        // The box's keyboard focus is its OK button.
        FAccessible->SetState(TAccessibleState::Active, Active);
        FOk->SetState(TAccessibleState::Focused, Active);
    }
    void NativeMoved(int, int) noexcept override {}
    void NativeClientOrigin(int Left, int Top) noexcept override {
        if (FAccessible) FAccessible->SetScreenOrigin(Left, Top);
    }
    void NativeResized(int Width, int Height) noexcept override {
        if (FAccessible) FAccessible->SetExtents({0, 0, Width, Height});
    }
    void NativeStateChanged(TNativeState State) noexcept override {
        if (FAccessible) FAccessible->SetState(TAccessibleState::Iconified, State == TNativeState::Minimized);
    }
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
    std::unique_ptr<TAccessible> FAccessible;
    TAccessible* FLabel = nullptr;  // FAccessible's parts
    TAccessible* FOk = nullptr;
    bool FHot = false;
    bool FPressed = false;
    bool FClosed = false;
};

}  // namespace keel
