// The accessible objects (accessible/Accessible.h) of the forms and their controls, kept by the
// forms layer for every window system: a form's window and, under it, its controls in the
// order they were put on their parents, each with the role, name, states, extents, text and
// action the control gives (TControl::Accessible*). A form has them while it has a native
// window; they follow every change that repaints a control, the focus and the window's events.
#pragma once

namespace keel {

class TAccessible;
class TControl;
class TCustomForm;

// The forms layer's side of the accessible objects: what a form and its controls call when
// they change, are made or go.
class TAccessibleControls {
public:
    // Brings Form's objects, and those of the controls on it, up to date (making what is missing).
    static void Sync(TCustomForm& Form) noexcept;
    // Control's objects go, with those of the controls on it (it leaves its parent, or its form
    // its window).
    static void Drop(TControl& Control) noexcept;
    // The window system told where Form's client area is on the screen.
    static void ClientOrigin(TCustomForm& Form, int Left, int Top) noexcept;
    // Control's object; nil while it has none.
    static const TAccessible* Of(const TControl& Control) noexcept;
};

}  // namespace keel
