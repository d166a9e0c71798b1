// The root class TObject, class references and the construction protocol.
// Owns allocation (zero-filled, counted), the after-construction step and
// destruction of half-built objects. Knows nothing of member descriptions:
// those belong to the type-information layer, reached through TClassInfo::TypeData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

namespace keel {

using Integer = std::int32_t;

class TObject;
struct TClassInfo;
struct TTypeData;  // member descriptions, defined by the type-information layer

// A class as a value: pass it around, compare it, ask it questions.
using TClass = const TClassInfo*;

// Static description of a class as the object model sees it. Constant-initialised,
// never changed at run time.
struct TClassInfo {
    std::string_view Name;
    std::string_view Unit;
    TClass Parent = nullptr;
    std::size_t Size = 0;
    // Runs the class's C++ constructor in zero-filled storage of Size bytes. `Arg` is the
    // constructor argument for classes that take one (components: the owner), else ignored.
    // Null for classes that cannot be constructed from a class reference.
    TObject* (*ConstructAt)(void* Storage, TObject* Arg) = nullptr;
    const TTypeData* TypeData = nullptr;

    std::string_view ClassName() const noexcept { return Name; }
    std::string_view UnitName() const noexcept { return Unit; }
    std::string QualifiedName() const;
    TClass ClassParent() const noexcept { return Parent; }
    std::size_t InstanceSize() const noexcept { return Size; }
    bool InheritsFrom(TClass Ancestor) const noexcept;
    bool CanCreate() const noexcept { return ConstructAt != nullptr; }

    // The construction protocol on this class: zero-filled allocation, constructor,
    // after-construction step. Anything that fails destroys the half-built object,
    // frees its storage and propagates.
    TObject* Create(TObject* Arg = nullptr) const;
    // The same protocol split in two, for callers that must publish the reference
    // before the constructor runs: NewInstance allocates, InitInstance constructs
    // (and frees the storage on failure).
    void* NewInstance() const;
    TObject* InitInstance(void* Storage, TObject* Arg = nullptr) const;
};

// Counts instances allocated by the protocol and not yet freed.
std::size_t LiveInstanceCount() noexcept;

// The class being constructed in Storage by the protocol, or null when Storage is not the
// innermost object under construction. While base-class constructors run, C++ dispatches
// virtual calls to the base; a base that must know the class being built asks here.
TClass ConstructingClass(const void* Storage) noexcept;
// Asks the protocol to call Callback(Obj) once every constructor of the object being built
// in Storage has finished, before AfterConstruction (one request per object). False when
// Storage is not the innermost object under construction by the protocol.
bool CallWhenConstructed(const void* Storage, void (*Callback)(TObject*)) noexcept;

namespace detail {
// Marks Storage as being constructed as Class for the scope's lifetime (nests).
class TConstructionScope {
public:
    TConstructionScope(TClass Class, const void* Storage) noexcept;
    ~TConstructionScope();
    TConstructionScope(const TConstructionScope&) = delete;
    TConstructionScope& operator=(const TConstructionScope&) = delete;
    // What CallWhenConstructed asked for, or null.
    void (*Pending() const noexcept)(TObject*) { return FPending; }

private:
    friend TClass keel::ConstructingClass(const void*) noexcept;
    friend bool keel::CallWhenConstructed(const void*, void (*)(TObject*)) noexcept;
    TClass FClass;
    const void* FStorage;
    void (*FPending)(TObject*) = nullptr;
    TConstructionScope* FOuter;
};
}  // namespace detail

class TObject {
public:
    using TConstructorArg = void;
    static const TClassInfo ClassInfo;  // defined with its description by the type-information layer
    struct TypeDescription;
    static constexpr std::string_view StaticClassName = "TObject";

    TObject() noexcept = default;
    virtual ~TObject();  // Destroy
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    virtual TClass ClassType() const noexcept { return &ClassInfo; }
    virtual void AfterConstruction() {}
    virtual void BeforeDestruction() {}
    virtual std::string ToString() const;

    std::string_view ClassName() const noexcept { return ClassType()->Name; }
    bool InheritsFrom(TClass Ancestor) const noexcept { return ClassType()->InheritsFrom(Ancestor); }

    // Zero-filled, counted storage: every object starts with all fields zero.
    static void* operator new(std::size_t Size);
    static void operator delete(void* Storage) noexcept;
    static void* operator new(std::size_t, void* Storage) noexcept { return Storage; }
    static void operator delete(void*, void*) noexcept {}

protected:
    // Exceptions are values in C++ and need copying; ordinary objects do not.
    struct TCopyable {};
    explicit TObject(TCopyable) noexcept {}
};

// Destroys an object made by the protocol; safe on nil.
void Free(TObject* Obj) noexcept;

template <class T>
void FreeAndNil(T*& Obj) noexcept {
    T* Old = Obj;
    Obj = nullptr;
    Free(Old);
}

// The class reference of a C++ class.
template <class T>
constexpr TClass ClassOf() noexcept { return &T::ClassInfo; }

// Checked downcast: nil stays nil; an object of another class raises EInvalidCast.
template <class T>
T* As(TObject* Obj);
// Raises EInvalidCast "Invalid class typecast: ObjectClass is not TargetClass" (defined
// with the exceptions, which derive from TObject and so come after it).
[[noreturn]] void ThrowInvalidCast(std::string_view ObjectClass, std::string_view TargetClass);

namespace detail {
template <class T>
TObject* ConstructAt(void* Storage, TObject* Arg) {
    if constexpr (std::is_same_v<typename T::TConstructorArg, void>) {
        (void)Arg;
        return ::new (Storage) T();
    } else {
        return ::new (Storage) T(As<std::remove_pointer_t<typename T::TConstructorArg>>(Arg));
    }
}
template <class T>
constexpr bool Constructible = !std::is_abstract_v<T> &&
    (std::is_same_v<typename T::TConstructorArg, void> ? std::is_default_constructible_v<T>
                                                       : std::is_constructible_v<T, typename T::TConstructorArg>);
}  // namespace detail

// The object-model part of a class description: the type-information layer adds TypeData.
template <class T>
constexpr TClassInfo MakeClassInfo(std::string_view Unit, const TTypeData* TypeData = nullptr) {
    TClassInfo Info{};
    Info.Name = T::StaticClassName;
    Info.Unit = Unit;
    Info.Parent = &T::inherited::ClassInfo;
    Info.Size = sizeof(T);
    if constexpr (detail::Constructible<T>) Info.ConstructAt = &detail::ConstructAt<T>;
    Info.TypeData = TypeData;
    return Info;
}

// Create on a class: `TClassA1::Create()` returns a fully constructed TClassA1.
template <class T, class... A>
T* Create(A&&... Args);

}  // namespace keel

// Opens a class body: the class's name, its parent (`inherited`) and its class reference.
// The class's description is defined once, next to the class, as `Self::ClassInfo`.
#define KEEL_CLASS(Self_, Parent_)                                                      \
public:                                                                                 \
    using inherited = Parent_;                                                          \
    using Self = Self_;                                                                 \
    static const ::keel::TClassInfo ClassInfo;                                          \
    static constexpr std::string_view StaticClassName = #Self_;                         \
    ::keel::TClass ClassType() const noexcept override { return &ClassInfo; }           \
    template <class... A>                                                               \
    static Self_* Create(A&&... Args) { return ::keel::Create<Self_>(static_cast<A&&>(Args)...); } \
    struct TypeDescription;                                                             \
                                                                                        \
private:

namespace keel {

template <class T>
T* As(TObject* Obj) {
    if (Obj == nullptr) return nullptr;
    if (!Obj->InheritsFrom(ClassOf<T>())) ThrowInvalidCast(Obj->ClassName(), T::StaticClassName);
    return static_cast<T*>(Obj);
}

namespace detail {
// The construction protocol once the storage exists: RunConstructor builds the object in
// Storage; then the pending step a base asked for, then AfterConstruction. A failure in the
// constructors frees the storage; a failure after them destroys the object.
template <class F>
TObject* Construct(TClass Class, void* Storage, F&& RunConstructor) {
    TObject* Obj;
    void (*Pending)(TObject*) = nullptr;
    try {
        TConstructionScope Scope(Class, Storage);
        Obj = RunConstructor(Storage);
        Pending = Scope.Pending();
    } catch (...) {
        TObject::operator delete(Storage);
        throw;
    }
    try {
        if (Pending != nullptr) Pending(Obj);
        Obj->AfterConstruction();
    } catch (...) {
        delete Obj;
        throw;
    }
    return Obj;
}
}  // namespace detail

template <class T, class... A>
T* Create(A&&... Args) {
    return static_cast<T*>(detail::Construct(ClassOf<T>(), T::operator new(sizeof(T)), [&](void* Storage) {
        return ::new (Storage) T(static_cast<A&&>(Args)...);
    }));
}

}  // namespace keel
