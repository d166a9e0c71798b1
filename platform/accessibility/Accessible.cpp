/*
 * Keeps one process-wide list of the live windows and passes their changes to at most one
 * observer. Constructing a window appends it and destroying it takes it out. The setters for name,
 * state and extents return early when nothing differs, and otherwise store before they notify, so
 * the observer reads the new values from the window. Nothing here locks, so all calls must come
 * from one thread.
 */
#include <keel/accessibility/Accessible.h>

#include <algorithm>
#include <vector>

namespace keel {

namespace {

struct TTree {
    std::vector<TAccessibleWindow*> Windows;
    std::uint32_t LastId = 0;
    IAccessibleObserver* Observer = nullptr;
};

// Never destroyed: windows may outlive the program's static objects.
TTree& Tree() {
    static TTree* T = new TTree;
    return *T;
}

}  // namespace

TAccessibleWindow::TAccessibleWindow(std::string_view Name, bool Resizable, bool Enabled)
    : FId(++Tree().LastId), FName(Name) {
    // Each state is the bit at its enum position: Resizable (4) and Enabled (3) together give 16 +
    // 8 = 24.
    if (Resizable) FStates |= 1U << static_cast<unsigned>(TAccessibleState::Resizable);
    if (Enabled) FStates |= 1U << static_cast<unsigned>(TAccessibleState::Enabled);
    Tree().Windows.push_back(this);
    if (IAccessibleObserver* O = Tree().Observer) O->WindowAdded(*this);
}

TAccessibleWindow::~TAccessibleWindow() {
    std::vector<TAccessibleWindow*>& Windows = Tree().Windows;
    auto It = std::find(Windows.begin(), Windows.end(), this);
    // Taken before the erase, which invalidates It; destroying the second of three windows reports
    // 1.
    std::size_t Index = static_cast<std::size_t>(It - Windows.begin());
    if (It != Windows.end()) Windows.erase(It);
    if (IAccessibleObserver* O = Tree().Observer) O->WindowRemoved(*this, Index);
}

// Notifies nobody: the alert's fields are seen only when read.
void TAccessibleWindow::SetAlert(std::string_view Text, TAccessibleRect TextRect, TAccessibleRect Button,
                                 std::function<void()> Click) {
    FRole = TAccessibleRole::Alert;
    FText = Text;
    FTextRect = TextRect;
    FButton = Button;
    FClick = std::move(Click);
}

void TAccessibleWindow::SetName(std::string_view Name) {
    if (Name == FName) return;
    FName = Name;
    if (IAccessibleObserver* O = Tree().Observer) O->NameChanged(*this);
}

void TAccessibleWindow::SetState(TAccessibleState State, bool Value) {
    if (this->State(State) == Value) return;
    // Flipping is right only because the check above found the bit different.
    FStates ^= 1U << static_cast<unsigned>(State);
    if (IAccessibleObserver* O = Tree().Observer) O->StateChanged(*this, State, Value);
}

void TAccessibleWindow::SetExtents(TAccessibleRect Client, bool OnScreen) {
    if (Client == FExtents && OnScreen == FOnScreen) return;
    FExtents = Client;
    FOnScreen = OnScreen;
    if (IAccessibleObserver* O = Tree().Observer) O->ExtentsChanged(*this);
}

bool TAccessibleWindow::Click() const {
    if (!FClick) return false;
    FClick();
    return true;
}

// The span views the list itself, so creating or destroying a window invalidates it.
std::span<TAccessibleWindow* const> TAccessibleWindow::All() { return Tree().Windows; }

// Not owned; null ends the notices, and windows already listed are not replayed.
void SetAccessibleObserver(IAccessibleObserver* Observer) noexcept { Tree().Observer = Observer; }

}  // namespace keel
