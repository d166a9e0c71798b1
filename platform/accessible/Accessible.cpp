/*
 * Keeps one process-wide tree of accessible objects and tells a single observer of its changes. An
 * object enters the id map and its sibling list when constructed, and its destructor takes it out
 * of both. The setters compare first, so an unchanged value causes no call, and they store the new
 * value before calling the observer, which can therefore read the object back. Sibling lists are
 * what place objects: a part is in its parent's children, a window in the shared window list.
 */
#include <keel/accessible/Accessible.h>

#include <algorithm>
#include <unordered_map>

#include <keel/objects/Utf8.h>

namespace keel {

namespace {

struct TTree {
    std::vector<TAccessible*> Windows;
    // Holds parts as well as windows, so Find needs no walk of the tree.
    std::unordered_map<std::uint32_t, TAccessible*> ById;
    // Incremented before use: the first object gets 1, and Find(0) gives nil from the start.
    std::uint32_t LastId = 0;
    IAccessibleObserver* Observer = nullptr;
};

// Never destroyed: objects may outlive the program's static objects.
TTree& Tree() {
    static TTree* T = new TTree;
    return *T;
}

IAccessibleObserver* Observer() { return Tree().Observer; }

// Where each character of Text begins, and one more: its end.
std::vector<std::size_t> CharacterStarts(std::string_view Text) {
    // For "aé" the starts are 0, 1 and 3: two characters, the second two bytes long. Empty text
    // gives just 0, so the character count is always the size less one. The loop relies on
    // DecodeUtf8 to move Pos on.
    std::vector<std::size_t> Starts;
    for (std::size_t Pos = 0; Pos < Text.size();) {
        Starts.push_back(Pos);
        DecodeUtf8(Text, Pos);
    }
    Starts.push_back(Text.size());
    return Starts;
}

}  // namespace

TAccessible::TAccessible(TAccessibleRole Role, std::string_view Name) : FId(++Tree().LastId), FRole(Role), FName(Name) {
    Tree().ById.emplace(FId, this);
    Join(Tree().Windows.size());
}

TAccessible::TAccessible(TAccessible& Parent, std::size_t Index, TAccessibleRole Role, std::string_view Name)
    : FId(++Tree().LastId), FRole(Role), FName(Name), FParent(&Parent) {
    // Registered before Join, so that an observer told of the object can already Find it. FParent
    // is set by then too, since Siblings picks the list by it.
    Tree().ById.emplace(FId, this);
    Join(Index);
}

void TAccessible::Join(std::size_t Index) {
    std::vector<TAccessible*>& List = Siblings();
    Index = std::min(Index, List.size());
    List.insert(List.begin() + static_cast<std::ptrdiff_t>(Index), this);
    if (IAccessibleObserver* O = Observer()) O->Added(*this);
}

// The loop over the children ends because each child's destructor erases it from FChildren.
// Clearing labels takes a pass over every object alive, as a label keeps only a plain pointer to
// its target.
TAccessible::~TAccessible() {
    while (!FChildren.empty()) delete FChildren.back();
    // Nothing labels an object that is gone.
    for (const auto& [Id, Other] : Tree().ById)
        if (Other->FLabelFor == this) Other->FLabelFor = nullptr;
    Tree().ById.erase(FId);
    std::vector<TAccessible*>& List = Siblings();
    auto It = std::find(List.begin(), List.end(), this);
    // Taken before the erase, since the observer is told the place the object had. By the time
    // Removed is called, Find no longer gives this object and its children are gone.
    std::size_t Index = static_cast<std::size_t>(It - List.begin());
    if (It != List.end()) List.erase(It);
    if (IAccessibleObserver* O = Observer()) O->Removed(*this, FParent, Index);
}

std::vector<TAccessible*>& TAccessible::Siblings() const { return FParent ? FParent->FChildren : Tree().Windows; }

const TAccessible& TAccessible::Window() const {
    const TAccessible* W = this;
    while (W->FParent) W = W->FParent;
    return *W;
}

std::size_t TAccessible::Index() const {
    const std::vector<TAccessible*>& List = Siblings();
    return static_cast<std::size_t>(std::find(List.begin(), List.end(), this) - List.begin());
}

void TAccessible::MoveTo(std::size_t Index) {
    std::vector<TAccessible*>& List = Siblings();
    std::size_t From = this->Index();
    // The last place is size less one because the object itself is taken out before it is put
    // back. In A, B, C, moving A to 2 leaves B, C and then inserts at 2, the end: B, C, A.
    Index = std::min(Index, List.size() - 1);
    if (From == Index) return;
    List.erase(List.begin() + static_cast<std::ptrdiff_t>(From));
    if (IAccessibleObserver* O = Observer()) O->Removed(*this, FParent, From);
    List.insert(List.begin() + static_cast<std::ptrdiff_t>(Index), this);
    if (IAccessibleObserver* O = Observer()) O->Added(*this);
}

void TAccessible::SetRole(TAccessibleRole Role) {
    if (Role == FRole) return;
    FRole = Role;
    if (IAccessibleObserver* O = Observer()) O->RoleChanged(*this);
}

void TAccessible::SetName(std::string_view Name) {
    if (Name == FName) return;
    FName = Name;
    if (IAccessibleObserver* O = Observer()) O->NameChanged(*this);
}

void TAccessible::SetState(TAccessibleState State, bool Value) {
    if (this->State(State) == Value) return;
    // Flipping the bit sets the right value only because the line above has returned when it
    // already had it.
    FStates ^= 1U << static_cast<unsigned>(State);
    if (IAccessibleObserver* O = Observer()) O->StateChanged(*this, State, Value);
}

void TAccessible::SetExtents(TAccessibleRect Extents) {
    // A window's position comes from SetScreenOrigin alone; here only its size can change.
    if (FParent == nullptr) Extents.Left = FExtents.Left, Extents.Top = FExtents.Top;
    if (Extents == FExtents) return;
    FExtents = Extents;
    if (IAccessibleObserver* O = Observer()) O->ExtentsChanged(*this);
}

void TAccessible::SetScreenOrigin(int Left, int Top) {
    // FOnScreen is tested too, so that a first origin of 0, 0 is still reported.
    if (FOnScreen && Left == FExtents.Left && Top == FExtents.Top) return;
    FOnScreen = true;
    FExtents.Left = Left;
    FExtents.Top = Top;
    if (IAccessibleObserver* O = Observer()) O->ExtentsChanged(*this);
}

void TAccessible::SetText(std::string_view Text, bool Announce) {
    // Set before the comparison, so that an object given an empty text still counts as having one.
    FHasText = true;
    if (Text == FText) return;
    // What changed: the characters between the common beginning and the common end.
    std::vector<std::size_t> Old = CharacterStarts(FText), New = CharacterStarts(Text);
    std::size_t OldCount = Old.size() - 1, NewCount = New.size() - 1;
    std::size_t Head = 0;
    while (Head < OldCount && Head < NewCount &&
           std::string_view(FText).substr(Old[Head], Old[Head + 1] - Old[Head]) ==
               Text.substr(New[Head], New[Head + 1] - New[Head]))
        ++Head;
    // The tail stops where the head ended, so no character is counted in both. From "cat" to
    // "cart" the head is 2 and the tail 1: nothing is removed and "r" is added at offset 2. From
    // "aa" to "a" the head is 1 and the tail 0: one "a" is removed at 1.
    std::size_t Tail = 0;
    while (Tail < OldCount - Head && Tail < NewCount - Head &&
           std::string_view(FText).substr(Old[OldCount - Tail - 1], Old[OldCount - Tail] - Old[OldCount - Tail - 1]) ==
               Text.substr(New[NewCount - Tail - 1], New[NewCount - Tail] - New[NewCount - Tail - 1]))
        ++Tail;
    std::string Removed = FText.substr(Old[Head], Old[OldCount - Tail] - Old[Head]);
    std::string Added(Text.substr(New[Head], New[NewCount - Tail] - New[Head]));
    FText = Text;
    auto Offset = static_cast<std::int32_t>(Head);
    IAccessibleObserver* O = Announce ? Observer() : nullptr;
    // Both calls come after FText has changed, so during the removal Text() already gives the new
    // text.
    if (O && !Removed.empty()) O->TextChanged(*this, false, Offset, Removed);
    if (O && !Added.empty()) O->TextChanged(*this, true, Offset, Added);
}

void TAccessible::SetCaret(std::int32_t Caret, std::int32_t SelStart, std::int32_t SelEnd) {
    bool Moved = Caret != FCaret, Selected = SelStart != FSelStart || SelEnd != FSelEnd;
    FCaret = Caret;
    FSelStart = SelStart;
    FSelEnd = SelEnd;
    IAccessibleObserver* O = Observer();
    if (O && Moved) O->CaretMoved(*this, Caret);
    if (O && Selected) O->SelectionChanged(*this);
}

bool TAccessible::DoAction(std::size_t Index) const {
    if (Index >= FActions.size() || !FActions[Index].Run) return false;
    FActions[Index].Run();
    return true;
}

std::vector<const TAccessible*> TAccessible::LabelledBy() const {
    std::vector<const TAccessible*> Labels;
    // Walks this object's own window depth first; a label in another window is not found. Children
    // are pushed last to first, so that they are popped, and the labels listed, in tree order.
    std::vector<const TAccessible*> Pending{&Window()};
    while (!Pending.empty()) {
        const TAccessible* A = Pending.back();
        Pending.pop_back();
        if (A->FLabelFor == this) Labels.push_back(A);
        for (auto It = A->FChildren.rbegin(); It != A->FChildren.rend(); ++It) Pending.push_back(*It);
    }
    return Labels;
}

// A view of the live list, not a copy: creating, destroying or moving a window can invalidate it.
std::span<TAccessible* const> TAccessible::Windows() { return Tree().Windows; }

TAccessible* TAccessible::Find(std::uint32_t Id) {
    auto It = Tree().ById.find(Id);
    return It == Tree().ById.end() ? nullptr : It->second;
}

// Objects already there are not announced to a new observer, which has to read them from
// Windows(). Nil stops the calls.
void SetAccessibleObserver(IAccessibleObserver* Observer) noexcept { Tree().Observer = Observer; }

}  // namespace keel
