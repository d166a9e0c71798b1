// The standard controls of a form as the window system's own, where its back end has them
// (INativeWindow::CreateControl): the control objects stay what the program reads and sets,
// and their native counterparts follow them (on every change that repaints a control, and on
// focus moves); what the user does to a native control comes back into its object as if done
// through its properties. Controls without a counterpart are drawn by the forms layer.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <keel/backend/Backend.h>

namespace keel {

class TControl;
class TCustomForm;

// A form's counterparts of its standard controls, made by its window and kept in step.
class TNativeControls {
public:
    explicit TNativeControls(TCustomForm& Form);
    ~TNativeControls();
    TNativeControls(const TNativeControls&) = delete;
    TNativeControls& operator=(const TNativeControls&) = delete;

    // Makes the counterparts missing, drops those of controls no longer on the form, and
    // brings each one up to its control's state. Nothing when the window has none.
    void Sync() noexcept;
    // The form's focused control changed: its counterpart takes the keyboard focus.
    void FocusMoved() noexcept;
    // Control goes away (or leaves the form): its counterpart goes with it, unreported.
    void Drop(const TControl* Control) noexcept;
    bool Hosts(const TControl* Control) const noexcept { return FPeers.contains(Control); }

private:
    class TPeer;
    friend class TPeer;
    class TEventScope;
    TCustomForm& FForm;
    bool FUnsupported = false;  // the window system draws no controls of its own
    std::map<const TControl*, std::unique_ptr<TPeer>> FPeers;
    std::vector<const TControl*> FOrder;
    const TControl* FLeaving = nullptr;  // dropped, but still on its parent for a moment  // the keyboard order the counterparts were put in
};

}  // namespace keel
