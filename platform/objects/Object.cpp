/*
 * Implements object lifetime: counted storage, construction through a class reference, and
 * destruction. Create passes storage from NewInstance to InitInstance, which runs the constructor
 * under a TConstructionScope. The scopes form a stack per thread, through which a base constructor
 * learns the class being built or leaves a callback for afterwards.
 */
#include <keel/objects/Object.h>

#include <atomic>
#include <cstdlib>

#include <keel/objects/Exceptions.h>

namespace keel {

namespace {
std::atomic<std::size_t> GLiveInstances{0};
}

std::size_t LiveInstanceCount() noexcept { return GLiveInstances.load(std::memory_order_relaxed); }

namespace {
thread_local detail::TConstructionScope* GConstruction = nullptr;
}  // namespace

TClass ConstructingClass(const void* Storage) noexcept {
    // Only the top scope is compared: while a constructor creates a second object, asking about
    // the first gives null until the second's constructors finish.
    return Storage != nullptr && GConstruction != nullptr && GConstruction->FStorage == Storage ? GConstruction->FClass
                                                                                               : nullptr;
}

bool CallWhenConstructed(const void* Storage, void (*Callback)(TObject*)) noexcept {
    if (Storage == nullptr || GConstruction == nullptr || GConstruction->FStorage != Storage) return false;
    // A second request for the same object replaces the first.
    GConstruction->FPending = Callback;
    return true;
}

detail::TConstructionScope::TConstructionScope(TClass Class, const void* Storage) noexcept
    : FClass(Class), FStorage(Storage), FOuter(GConstruction) {
    GConstruction = this;
}

// Runs also when a constructor throws, making the enclosing object the innermost again.
detail::TConstructionScope::~TConstructionScope() { GConstruction = FOuter; }

std::string TClassInfo::QualifiedName() const {
    std::string Result;
    Result.reserve(Unit.size() + 1 + Name.size());
    Result.append(Unit).append(".").append(Name);
    return Result;
}

bool TClassInfo::InheritsFrom(TClass Ancestor) const noexcept {
    for (TClass C = this; C != nullptr; C = C->Parent)
        if (C == Ancestor) return true;
    return false;
}

void* TClassInfo::NewInstance() const { return TObject::operator new(Size); }

TObject* TClassInfo::InitInstance(void* Storage, TObject* Arg) const {
    if (ConstructAt == nullptr) {
        // InitInstance takes over Storage even when it refuses, so the caller must not free it
        // after an exception.
        TObject::operator delete(Storage);
        throw EInvalidOperation(Format("Cannot create an instance of %s", {Name}));
    }
    return detail::Construct(this, Storage, [&](void* S) { return ConstructAt(S, Arg); });
}

TObject* TClassInfo::Create(TObject* Arg) const { return InitInstance(NewInstance(), Arg); }

TObject::~TObject() = default;

std::string TObject::ToString() const { return std::string(ClassName()); }

void* TObject::operator new(std::size_t Size) {
    void* Storage = std::calloc(1, Size);
    if (Storage == nullptr) throw EOutOfMemory("Out of memory");
    // Relaxed order is enough, as the counter guards no other memory.
    GLiveInstances.fetch_add(1, std::memory_order_relaxed);
    return Storage;
}

void TObject::operator delete(void* Storage) noexcept {
    if (Storage == nullptr) return;
    GLiveInstances.fetch_sub(1, std::memory_order_relaxed);
    std::free(Storage);
}

void Free(TObject* Obj) noexcept {
    if (Obj == nullptr) return;
    // Runs before the destructor, while virtual calls still reach the object's own class.
    Obj->BeforeDestruction();
    delete Obj;
}

}  // namespace keel
