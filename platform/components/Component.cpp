/*
 * Keeps the ownership tree of components: an owner lists what it owns in FComponents, each owned
 * component points back through FOwner, and the two must change together. The constructor joins
 * the owner's list; the destructor frees the owned components first and then leaves its own owner.
 * SetName relies on the owner's FindComponent to keep names unique, and the type descriptions at
 * the end publish Name and Tag to the type information that the form loader works through.
 */
#include <keel/components/Component.h>

#include <algorithm>

#include <keel/objects/Exceptions.h>

namespace keel {

void TPersistent::Assign(const TPersistent* Source) {
    throw EConvertError(Format("Cannot assign a %s to a %s",
                               {Source != nullptr ? Source->ClassName() : std::string_view("nil"), ClassName()}));
}

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // The child is taken off the list and its FOwner cleared before Free, so its own destructor
    // does not call RemoveComponent on this half-destroyed owner. The list is read afresh each
    // round, so a child that goes away meanwhile is not visited.
    while (!FComponents.empty()) {
        TComponent* Last = FComponents.back();
        FComponents.pop_back();
        Last->FOwner = nullptr;
        Free(Last);
    }
    if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::BeforeDestruction() {
    // RemoveComponent tests this mark and then leaves the published fields alone.
    FComponentState.Include(csDestroying);
    TPersistent::BeforeDestruction();
}

bool IsValidIdent(std::string_view Ident) noexcept {
    auto Alpha = [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; };
    if (Ident.empty() || !Alpha(Ident[0])) return false;
    return std::all_of(Ident.begin(), Ident.end(), [&](char C) { return Alpha(C) || (C >= '0' && C <= '9'); });
}

void TComponent::SetName(const std::string& NewName) {
    // Compares with case, so a change from button1 to Button1 goes on; FindComponent below then
    // finds this same component, which the Other != this test lets through.
    if (NewName == FName) return;
    if (!NewName.empty() && !IsValidIdent(NewName))
        throw EComponentError(Format("\"%s\" is not a valid component name", {NewName}));
    if (FOwner != nullptr && !NewName.empty()) {
        TComponent* Other = FOwner->FindComponent(NewName);
        if (Other != nullptr && Other != this)
            throw EComponentError(Format("A component named %s already exists", {NewName}));
    }
    FName = NewName;
}

TComponent* TComponent::FindComponent(std::string_view AName) const noexcept {
    // Unnamed components have an empty FName, so an empty search would otherwise match the first
    // of them.
    if (AName.empty()) return nullptr;
    for (TComponent* C : FComponents)
        if (SameText(C->FName, AName)) return C;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    // A component has at most one owner, so it leaves the old one's list before joining this one.
    if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent) noexcept {
    auto It = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (It != FComponents.end()) FComponents.erase(It);
    AComponent->FOwner = nullptr;
    // A published field that names the component (bound when a description was read) is
    // cleared, so that it never points at a component that went away.
    if (AComponent->FName.empty() || FComponentState.Contains(csDestroying)) return;
    const TFieldInfo* F = FindField(ClassType(), AComponent->FName);
    if (F == nullptr || F->Type->Kind != TTypeKind::Class) return;
    try {
        // Another object stored in that field is left as it is.
        if (GetFieldValue(this, *F).AsObject() == AComponent) SetFieldValue(this, *F, TValue(F->Type, static_cast<TObject*>(nullptr)));
    } catch (...) {
        // Not a field this object can be read through: nothing points at the component.
    }
}

void TComponent::SetLoading(bool Loading) noexcept {
    if (Loading) FComponentState.Include(csLoading).Include(csReading);
    else FComponentState.Exclude(csLoading).Exclude(csReading);
}

void TComponent::Loaded() {}

void TComponent::SetParentComponent(TComponent* Parent) { (void)Parent; }

struct TPersistent::TypeDescription {
    static constexpr std::string_view VirtualSlots[] = {
        KEEL_VIRTUAL(Assign),
    };
};
KEEL_DESCRIBE(TPersistent, "Keel.Components");

struct TComponent::TypeDescription {
    static constexpr TMethodInfo Methods[] = {
        KEEL_CONSTRUCTOR(Create, Public, Virtual, void(TComponent*), "AOwner"),
    };
    static constexpr TPropInfo Properties[] = {
        KEEL_PROPERTY(Name, Published, KEEL_READ_FIELD(FName), KEEL_WRITE_METHOD(SetName), rtti::Stored(false)),
        KEEL_PROPERTY(Tag, Published, KEEL_READ_FIELD(FTag), KEEL_WRITE_METHOD(SetTag), rtti::Default(0)),
    };
    static constexpr std::string_view VirtualSlots[] = {
        KEEL_VIRTUAL(Loaded),
    };
};
KEEL_DESCRIBE(TComponent, "Keel.Components");

}  // namespace keel
