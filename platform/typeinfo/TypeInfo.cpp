#include "typeinfo/TypeInfo.h"

#include <algorithm>

namespace keel {

namespace {

const TTypeData* DataOf(TClass C) noexcept { return C != nullptr ? C->TypeData : nullptr; }

// Binary search in a name index ordered by rtti::NameLess.
template <class Member>
const Member* FindIn(std::span<const Member> Members, std::span<const std::uint16_t> Index,
                     std::string_view Name) noexcept {
    auto It = std::lower_bound(Index.begin(), Index.end(), Name, [&](std::uint16_t I, std::string_view N) {
        return rtti::NameLess(Members[I].Name, N);
    });
    if (It == Index.end() || rtti::NameLess(Name, Members[*It].Name)) return nullptr;
    return &Members[*It];
}

std::string TypeName(const TTypeInfo* T) { return T != nullptr ? std::string(T->Name) : std::string("(none)"); }

void CheckInstance(const TObject* Obj, TClass Owner) {
    if (Obj == nullptr) throw EInvalidCast("Invalid class typecast: nil is not " + std::string(Owner->Name));
    TClass C = Obj->ClassType();
    if (C != Owner && !C->InheritsFrom(Owner)) ThrowInvalidCast(C->Name, Owner->Name);
}

}  // namespace

std::string_view VisibilityName(TVisibility V) noexcept {
    switch (V) {
        case TVisibility::Private: return "private";
        case TVisibility::Protected: return "protected";
        case TVisibility::Public: return "public";
        case TVisibility::Published: return "published";
    }
    return "?";
}

bool SameText(std::string_view A, std::string_view B) noexcept {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (rtti::LowerAscii(A[I]) != rtti::LowerAscii(B[I])) return false;
    return true;
}

bool TTypeInfo::IdentToOrdinal(std::string_view Ident, std::int64_t& Ordinal) const noexcept {
    for (std::size_t I = 0; I < EnumNames.size(); ++I)
        if (SameText(EnumNames[I], Ident)) {
            Ordinal = MinValue + static_cast<std::int64_t>(I);
            return true;
        }
    for (const TIdentMapEntry& E : IdentMap)
        if (SameText(E.Name, Ident)) {
            Ordinal = E.Value;
            return true;
        }
    return false;
}

bool TTypeInfo::OrdinalToIdent(std::int64_t Ordinal, std::string_view& Ident) const noexcept {
    if (!EnumNames.empty()) {
        if (Ordinal < MinValue || Ordinal - MinValue >= static_cast<std::int64_t>(EnumNames.size())) return false;
        Ident = EnumNames[static_cast<std::size_t>(Ordinal - MinValue)];
        return true;
    }
    for (const TIdentMapEntry& E : IdentMap)
        if (E.Value == Ordinal) {
            Ident = E.Name;
            return true;
        }
    return false;
}

// --- TValue -----------------------------------------------------------------------------------------

namespace rtti {
void ThrowConvert(const TValue& Value, const TTypeInfo* Target) {
    throw EConvertError("Cannot convert " + (Value.IsEmpty() ? std::string("an empty value") : Value.ToString() +
                        " (" + TypeName(Value.Type()) + ")") + " to " + TypeName(Target));
}
void ThrowRange(std::int64_t Value, const TTypeInfo* Target) {
    throw EConvertError(std::to_string(Value) + " is out of the range of " + TypeName(Target) + " (" +
                        std::to_string(Target->MinValue) + ".." + std::to_string(Target->MaxValue) + ")");
}
void ThrowArgCount(std::size_t Expected, std::size_t Got) {
    throw EInvalidArgument("Wrong number of arguments: expected " + std::to_string(Expected) + ", got " +
                           std::to_string(Got));
}
void ThrowArgKind(std::size_t Position, const std::exception& Why) {
    throw EInvalidArgument("Argument " + std::to_string(Position + 1) + ": " + Why.what());
}
}  // namespace rtti

std::int64_t TValue::AsOrdinal() const {
    if (const auto* V = std::get_if<std::int64_t>(&FData)) return *V;
    rtti::ThrowConvert(*this, &rtti::Int64Info);
}
const std::string& TValue::AsString() const {
    if (const auto* V = std::get_if<std::string>(&FData)) return *V;
    rtti::ThrowConvert(*this, &rtti::StringInfo);
}
TObject* TValue::AsObject() const {
    if (const auto* V = std::get_if<TObject*>(&FData)) return *V;
    rtti::ThrowConvert(*this, &rtti::ClassTypeInfo<TObject>);
}
TClass TValue::AsClass() const {
    if (const auto* V = std::get_if<TClass>(&FData)) return *V;
    rtti::ThrowConvert(*this, &rtti::ClassRefInfo);
}
const TMethod& TValue::AsMethod() const {
    if (const auto* V = std::get_if<TMethod>(&FData)) return *V;
    throw EConvertError("Cannot convert " + ToString() + " to a method");
}

std::string TValue::ToString() const {
    if (FType == nullptr) return "(empty)";
    switch (FType->Kind) {
        case TTypeKind::Integer:
        case TTypeKind::Boolean:
        case TTypeKind::Enumeration: {
            std::int64_t V = std::get<std::int64_t>(FData);
            std::string_view Ident;
            if (FType->Kind != TTypeKind::Integer && FType->OrdinalToIdent(V, Ident)) return std::string(Ident);
            return std::to_string(V);
        }
        case TTypeKind::Set: {
            std::uint64_t Bits = static_cast<std::uint64_t>(std::get<std::int64_t>(FData));
            std::string Text = "[";
            for (unsigned I = 0; I < 64; ++I) {
                if ((Bits & (std::uint64_t{1} << I)) == 0) continue;
                std::string_view Ident;
                if (Text.size() > 1) Text += ", ";
                if (FType->ElementType != nullptr && FType->ElementType->OrdinalToIdent(I, Ident)) Text += Ident;
                else Text += std::to_string(I);
            }
            return Text + "]";
        }
        case TTypeKind::String: return "\"" + std::get<std::string>(FData) + "\"";
        case TTypeKind::Class: {
            TObject* Obj = std::get<TObject*>(FData);
            return Obj == nullptr ? "nil" : Obj->ToString();
        }
        case TTypeKind::ClassRef: {
            TClass C = std::get<TClass>(FData);
            return C == nullptr ? "nil" : std::string(C->Name);
        }
        case TTypeKind::Method: {
            const TMethod& M = std::get<TMethod>(FData);
            if (!M.Assigned()) return "nil";
            return M.Info != nullptr ? M.Info->HandlerName() : "(closure)";
        }
    }
    return "?";
}

std::string TMethodInfo::HandlerName() const { return std::string(Owner->Name) + "." + std::string(Name); }

// --- Queries --------------------------------------------------------------------------------------------

std::span<const TFieldInfo> OwnFields(TClass C) noexcept {
    const TTypeData* D = DataOf(C);
    return D != nullptr ? D->Fields : std::span<const TFieldInfo>{};
}
std::span<const TMethodInfo> OwnMethods(TClass C) noexcept {
    const TTypeData* D = DataOf(C);
    return D != nullptr ? D->Methods : std::span<const TMethodInfo>{};
}
std::span<const TPropInfo> OwnProperties(TClass C) noexcept {
    const TTypeData* D = DataOf(C);
    return D != nullptr ? D->Properties : std::span<const TPropInfo>{};
}
std::span<const std::string_view> OwnVirtualSlots(TClass C) noexcept {
    const TTypeData* D = DataOf(C);
    return D != nullptr ? D->VirtualSlots : std::span<const std::string_view>{};
}
std::span<const TAttributeInfo> Attributes(TClass C) noexcept {
    const TTypeData* D = DataOf(C);
    return D != nullptr ? D->Attributes : std::span<const TAttributeInfo>{};
}

namespace {
std::vector<TClass> Lineage(TClass C) {
    std::vector<TClass> Chain;
    for (; C != nullptr; C = C->Parent) Chain.push_back(C);
    std::reverse(Chain.begin(), Chain.end());
    return Chain;
}
template <class Member, class Own>
std::vector<const Member*> Collect(TClass C, Own OwnOf, bool (*Keep)(const Member&)) {
    std::vector<const Member*> Result;
    for (TClass K : Lineage(C))
        for (const Member& M : OwnOf(K))
            if (Keep == nullptr || Keep(M)) Result.push_back(&M);
    return Result;
}
}  // namespace

std::vector<const TPropInfo*> AllProperties(TClass C, bool PublishedOnly) {
    return Collect<TPropInfo>(C, OwnProperties, PublishedOnly ? +[](const TPropInfo& P) {
        return P.Visibility == TVisibility::Published;
    } : nullptr);
}
std::vector<const TFieldInfo*> AllFields(TClass C) { return Collect<TFieldInfo>(C, OwnFields, nullptr); }
std::vector<const TMethodInfo*> AllMethods(TClass C) { return Collect<TMethodInfo>(C, OwnMethods, nullptr); }

std::size_t PublishedPropertyCount(TClass C) noexcept {
    std::size_t N = 0;
    for (; C != nullptr; C = C->Parent)
        for (const TPropInfo& P : OwnProperties(C)) N += P.Visibility == TVisibility::Published;
    return N;
}

std::size_t VirtualSlotCount(TClass C) noexcept {
    std::size_t N = 0;
    for (; C != nullptr; C = C->Parent) N += OwnVirtualSlots(C).size();
    return N;
}

const TPropInfo* FindProperty(TClass C, std::string_view Name) noexcept {
    for (; C != nullptr; C = C->Parent)
        if (const TTypeData* D = C->TypeData)
            if (const TPropInfo* P = FindIn(D->Properties, D->PropertyIndex, Name)) return P;
    return nullptr;
}

const TFieldInfo* FindField(TClass C, std::string_view Name) noexcept {
    for (; C != nullptr; C = C->Parent)
        for (const TFieldInfo& F : OwnFields(C))
            if (SameText(F.Name, Name)) return &F;
    return nullptr;
}

const TMethodInfo* FindMethod(TClass C, std::string_view Name) noexcept {
    for (; C != nullptr; C = C->Parent)
        if (const TTypeData* D = C->TypeData)
            if (const TMethodInfo* M = FindIn(D->Methods, D->MethodIndex, Name)) return M;
    return nullptr;
}

const TMethodInfo* FindPublishedMethod(TClass C, std::string_view Name) noexcept {
    for (; C != nullptr; C = C->Parent)
        if (const TTypeData* D = C->TypeData)
            if (const TMethodInfo* M = FindIn(D->Methods, D->MethodIndex, Name))
                if (M->Visibility == TVisibility::Published && M->Bind != nullptr) return M;
    return nullptr;
}

std::vector<const TMethodInfo*> PublishedMethods(TClass C) {
    std::vector<const TMethodInfo*> Result;
    for (const TMethodInfo& M : OwnMethods(C))
        if (M.Visibility == TVisibility::Published) Result.push_back(&M);
    return Result;
}

TMethod MethodByName(TObject* Obj, std::string_view Name) noexcept {
    if (Obj == nullptr) return {};
    const TMethodInfo* M = FindPublishedMethod(Obj->ClassType(), Name);
    return M != nullptr ? M->Bind(Obj, *M) : TMethod{};
}

TValue GetPropValue(const TObject* Obj, const TPropInfo& Prop) {
    CheckInstance(Obj, Prop.Owner);
    if (Prop.Get == nullptr)
        throw EPropertyError("Property " + std::string(Prop.Name) + " is write-only");
    return Prop.Get(Obj, Prop);
}

void SetPropValue(TObject* Obj, const TPropInfo& Prop, const TValue& Value) {
    CheckInstance(Obj, Prop.Owner);
    if (Prop.Set == nullptr)
        throw EPropertyError("Property " + std::string(Prop.Name) + " is read-only");
    Prop.Set(Obj, Prop, Value);
}

namespace {
const TPropInfo& PropertyOf(const TObject* Obj, std::string_view Name) {
    if (Obj == nullptr) throw EInvalidCast("Cannot access property " + std::string(Name) + " of nil");
    const TPropInfo* P = FindProperty(Obj->ClassType(), Name);
    if (P == nullptr) throw EPropertyError("Property " + std::string(Name) + " does not exist");
    return *P;
}
}  // namespace

TValue GetPropValue(const TObject* Obj, std::string_view Name) { return GetPropValue(Obj, PropertyOf(Obj, Name)); }
void SetPropValue(TObject* Obj, std::string_view Name, const TValue& Value) {
    SetPropValue(Obj, PropertyOf(Obj, Name), Value);
}

TValue GetFieldValue(const TObject* Obj, const TFieldInfo& Field) {
    CheckInstance(Obj, Field.Owner);
    return Field.Get(Obj);
}

void SetFieldValue(TObject* Obj, const TFieldInfo& Field, const TValue& Value) {
    CheckInstance(Obj, Field.Owner);
    Field.Set(Obj, Value);
}

TValue Invoke(const TMethodInfo& Method, TObject* Obj, std::span<const TValue> Args) {
    if (Method.Kind == TMethodKind::Constructor)
        throw EInvalidArgument("Constructor " + Method.HandlerName() + " is invoked on a class, not an object");
    if (Method.Invoke == nullptr)
        throw EInvalidArgument("Method " + Method.HandlerName() + " takes var parameters and cannot be invoked with values");
    CheckInstance(Obj, Method.Owner);
    try {
        return Method.Invoke(Obj, Args);
    } catch (const EInvalidArgument& E) {
        throw EInvalidArgument(Method.HandlerName() + ": " + E.Message());
    }
}

TObject* InvokeConstructor(const TMethodInfo& Method, TClass Class, std::span<const TValue> Args) {
    if (Method.Kind != TMethodKind::Constructor)
        throw EInvalidArgument(Method.HandlerName() + " is not a constructor");
    if (Class == nullptr || !Class->InheritsFrom(Method.Owner))
        throw EInvalidCast("Constructor " + Method.HandlerName() + " cannot construct " +
                           (Class != nullptr ? std::string(Class->Name) : std::string("nil")));
    std::span<const TParamInfo> Params = Method.Parameters();
    if (Args.size() != Params.size())
        throw EInvalidArgument(Method.HandlerName() + ": Wrong number of arguments: expected " +
                               std::to_string(Params.size()) + ", got " + std::to_string(Args.size()));
    TObject* Arg = nullptr;
    if (!Args.empty()) {
        if (Params.size() != 1 || Params[0].Type->Kind != TTypeKind::Class ||
            Args[0].Type() == nullptr || Args[0].Type()->Kind != TTypeKind::Class)
            throw EInvalidArgument(Method.HandlerName() + ": Argument 1: expected " + TypeName(Params[0].Type) +
                                   ", got " + TypeName(Args[0].Type()));
        Arg = Args[0].AsObject();
    }
    return Class->Create(Arg);
}

// --- The program's described classes --------------------------------------------------------------------

extern "C" {
extern const TClass __start_keel_classes[] __attribute__((weak));
extern const TClass __stop_keel_classes[] __attribute__((weak));
}

std::span<const TClass> DescribedClasses() {
    // The linker gathers one pointer per described class into this section; the order is
    // the link order. Sorted once on first use for lookups by name.
    if (__start_keel_classes == nullptr) return {};
    return {__start_keel_classes, __stop_keel_classes};
}

TClass FindClass(std::string_view Name) {
    std::string_view Unit;
    std::string_view Plain = Name;
    if (std::size_t Dot = Name.rfind('.'); Dot != std::string_view::npos) {
        Unit = Name.substr(0, Dot);
        Plain = Name.substr(Dot + 1);
    }
    static const std::vector<TClass> ByName = [] {
        std::vector<TClass> Sorted(DescribedClasses().begin(), DescribedClasses().end());
        std::stable_sort(Sorted.begin(), Sorted.end(),
                         [](TClass A, TClass B) { return rtti::NameLess(A->Name, B->Name); });
        return Sorted;
    }();
    auto It = std::lower_bound(ByName.begin(), ByName.end(), Plain,
                               [](TClass C, std::string_view N) { return rtti::NameLess(C->Name, N); });
    for (; It != ByName.end() && SameText((*It)->Name, Plain); ++It)
        if (Unit.empty() || SameText((*It)->Unit, Unit)) return *It;
    return nullptr;
}

}  // namespace keel
