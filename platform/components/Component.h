// Persistent objects and components: a name, an owner that destroys what it owns, and
// lookup of an owned component by name. Streaming (components/FormReader.h) builds on this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <keel/typeinfo/TypeInfo.h>

namespace keel {

KEEL_ENUM(TComponentStateItem, csLoading, csReading, csWriting, csDestroying, csDesigning)
KEEL_SET(TComponentState, TComponentStateItem)

// An object whose published properties can be stored and read back.
class TPersistent : public TObject {
    KEEL_CLASS(TPersistent, TObject)
public:
    TPersistent() = default;
    // Copies Source's state; the base raises EConvertError ("Cannot assign a X to a Y").
    virtual void Assign(const TPersistent* Source);
};

// An object with a name and an owner: the owner destroys what it owns and finds it by name.
// Forms and everything on them are components; a form description creates and names them.
class TComponent : public TPersistent {
    KEEL_CLASS(TComponent, TPersistent)
public:
    using TConstructorArg = TComponent*;  // every component is created with its owner

    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;  // destroys the components it owns, last inserted first
    void BeforeDestruction() override;

    const std::string& Name() const noexcept { return FName; }
    // A valid identifier, unique (without regard to case) among the owner's components;
    // EComponentError otherwise.
    void SetName(const std::string& NewName);
    Integer Tag() const noexcept { return FTag; }
    void SetTag(Integer Value) noexcept { FTag = Value; }

    TComponent* Owner() const noexcept { return FOwner; }
    int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<std::size_t>(Index)); }
    // The owned component with that name (case-insensitive); nil when none.
    TComponent* FindComponent(std::string_view AName) const noexcept;
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent) noexcept;

    TComponentState ComponentState() const noexcept { return FComponentState; }
    // Streaming marks a component while its description is read, then calls Loaded.
    void SetLoading(bool Loading) noexcept;
    virtual void Loaded();
    // Streaming tells each child which object it was nested in (the root for top-level
    // children). Components with a visual parent override this; the base ignores it.
    virtual void SetParentComponent(TComponent* Parent);

private:
    TComponent* FOwner = nullptr;
    std::string FName;
    Integer FTag = 0;
    TComponentState FComponentState;
    std::vector<TComponent*> FComponents;
};

bool IsValidIdent(std::string_view Ident) noexcept;

}  // namespace keel
