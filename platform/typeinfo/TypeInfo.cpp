/*
 * Answers questions about classes at run time: it looks up properties, fields, methods and classes
 * by name, reads and writes members, and turns values and failures into text. Lookups climb from a
 * class through its Parent links, and a class with no TypeData adds nothing but does not end the
 * climb. CompareNames underlies the name lookups and must order names exactly as rtti::NameLess,
 * which orders the indexes and the class list searched here. Access through a member description
 * first checks that the object belongs to the member's owner class, then calls the function
 * pointer stored in that description.
 */
#include <keel/typeinfo/TypeInfo.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include <keel/objects/Exceptions.h>

namespace keel {

namespace {

const TTypeData* DataOf(TClass C) noexcept { return C != nullptr ? C->TypeData : nullptr; }

// Name comparison for lookups. Every query by name ends here, so it reads eight letters a
// step and keeps to registers; the helpers are forced inline because the compiler would
// otherwise call them once per step.

// Eight ASCII letters folded to lower case at once, as rtti::LowerAscii does one: only the
// bytes 'A'..'Z' change. No byte carries into the next (each sum stays below 0x100).
[[gnu::always_inline]] inline std::uint64_t FoldWord(std::uint64_t W) noexcept {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    std::uint64_t Low7 = W & (0x7F * Ones);
    // Low7 is at most 0x7F, so the larger sum is at most 0x7F + 0x3F = 0xBE. 'A' gives 0x41 + 0x3F
    // = 0x80, while '@' gives 0x7F and leaves the high bit clear.
    std::uint64_t FromA = Low7 + (0x80 - 'A') * Ones;  // high bit set where the byte is >= 'A'
    std::uint64_t PastZ = Low7 + (0x7F - 'Z') * Ones;  // high bit set where the byte is > 'Z'
    // The ~W term drops bytes of 0x80 and above, whose low seven bits could otherwise pass for a
    // capital letter.
    std::uint64_t Upper = FromA & ~PastZ & ~W & (0x80 * Ones);
    // A marked byte holds 0x80, and shifted right by two that is 0x20, the distance from 'A'
    // (0x41) to 'a' (0x61).
    return W | (Upper >> 2);
}

template <class T>
[[gnu::always_inline]] inline T Load(const char* P) noexcept {
    // Names start at any address, so the bytes are copied instead of being read through a cast
    // pointer, which would break the alignment and aliasing rules.
    T W;
    std::memcpy(&W, P, sizeof W);
    return W;
}

constexpr bool LittleEndian = std::endian::native == std::endian::little;

// A name shorter than a word, zero-padded: names compared are of one length, so the padding
// never decides an order. Overlapping loads put the same byte in the same place twice.
[[gnu::always_inline]] inline std::uint64_t LoadShort(const char* P, std::size_t N) noexcept {
    if constexpr (LittleEndian) {
        // For N = 5 the first load takes bytes 0 to 3 and the second takes bytes 1 to 4, shifted
        // by 8 bits so that each lands at its own index. Neither load touches memory outside the
        // name.
        if (N >= 4)
            return Load<std::uint32_t>(P) | (std::uint64_t{Load<std::uint32_t>(P + N - 4)} << (8 * (N - 4)));
        // An empty name must leave before the byte reads below, because its data pointer may be
        // null and N - 1 would wrap.
        if (N == 0) return 0;
        auto Byte = [P](std::size_t I) { return std::uint64_t{static_cast<unsigned char>(P[I])} << (8 * I); };
        // These three indexes cover lengths 1 to 3 without a branch: 0,0,0 for one letter, 0,1,1
        // for two and 0,1,2 for three.
        return Byte(0) | Byte(N / 2) | Byte(N - 1);
    } else {
        // The first letter goes to the top byte, where a whole-word load puts it on a big-endian
        // machine, so OrderKey can treat both kinds of word alike.
        std::uint64_t W = 0;
        for (std::size_t I = 0; I < N; ++I) W |= std::uint64_t{static_cast<unsigned char>(P[I])} << (8 * (7 - I));
        return W;
    }
}

// Orders folded words as rtti::NameLess orders their letters: the first letter most
// significant, each letter compared as a `char` (signed on most targets).
[[gnu::always_inline]] inline std::uint64_t OrderKey(std::uint64_t Folded) noexcept {
    // Flipping each top bit makes an unsigned comparison follow signed order: 0xE9, negative as a
    // signed char, becomes 0x69 and sorts before 'a', which becomes 0xE1.
    if constexpr (std::is_signed_v<char>) Folded ^= 0x8080808080808080u;
    if constexpr (LittleEndian) Folded = __builtin_bswap64(Folded);
    return Folded;
}

[[gnu::always_inline]] inline int CompareWords(std::uint64_t X, std::uint64_t Y) noexcept {
    // Identical words need no folding, and in a search by exact spelling that is how the matching
    // name is recognised.
    if (X == Y) return 0;
    std::uint64_t FX = FoldWord(X), FY = FoldWord(Y);
    if (FX == FY) return 0;
    return OrderKey(FX) < OrderKey(FY) ? -1 : 1;
}

}  // namespace

// Eight letters a step; the last step overlaps the one before it, whose letters are equal
// by then.
int CompareNames(std::string_view A, std::string_view B) noexcept {
    // Length decides before any letter does, so "Zoo" sorts before "Able". This is not
    // alphabetical order and is of no use for listings shown to people.
    if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
    const std::size_t N = A.size();
    const char* PA = A.data();
    const char* PB = B.data();
    if (N < 8) return CompareWords(LoadShort(PA, N), LoadShort(PB, N));
    // The strict bound leaves the last one to eight letters to the final load. With N = 16 the
    // loop compares letters 0 to 7 and the final load 8 to 15; with N = 11 the final load starts
    // at 3.
    for (std::size_t I = 0; I + 8 < N; I += 8)
        if (int Order = CompareWords(Load<std::uint64_t>(PA + I), Load<std::uint64_t>(PB + I))) return Order;
    return CompareWords(Load<std::uint64_t>(PA + N - 8), Load<std::uint64_t>(PB + N - 8));
}

namespace {

// Binary search in a name index ordered by rtti::NameLess; names in one index are unique,
// so the first equal name is the one.
template <class Member>
const Member* FindIn(std::span<const Member> Members, std::span<const std::uint16_t> Index,
                     std::string_view Name) noexcept {
    // The candidates are the half-open range Lo to Hi, so an empty index skips the loop and yields
    // null.
    std::size_t Lo = 0, Hi = Index.size();
    while (Lo < Hi) {
        std::size_t Mid = Lo + (Hi - Lo) / 2;
        // The index holds positions in Members, which lets the members keep their own order while
        // the search follows name order.
        const Member& M = Members[Index[Mid]];
        int Order = CompareNames(M.Name, Name);
        if (Order == 0) return &M;
        if (Order < 0) Lo = Mid + 1;
        else Hi = Mid;
    }
    return nullptr;
}

std::string TypeName(const TTypeInfo* T) { return T != nullptr ? std::string(T->Name) : std::string("(none)"); }

[[noreturn, gnu::cold]] void ThrowNotInstance(const TObject* Obj, TClass Owner) {
    // Nil is handled apart because there is no object to ask for its class name.
    if (Obj == nullptr) throw EInvalidCast("Invalid class typecast: nil is not " + std::string(Owner->Name));
    ThrowInvalidCast(Obj->ClassName(), Owner->Name);
}

// Inline, because every read, write and invocation through a description passes here and
// the common case (an object of exactly the member's class) is one comparison.
inline void CheckInstance(const TObject* Obj, TClass Owner) {
    // The nil test has to come before ClassType, which is called on the object.
    if (Obj == nullptr) ThrowNotInstance(Obj, Owner);
    TClass C = Obj->ClassType();
    if (C != Owner && !C->InheritsFrom(Owner)) ThrowNotInstance(Obj, Owner);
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

bool SameText(std::string_view A, std::string_view B) noexcept { return CompareNames(A, B) == 0; }

// Matches without regard to letter case, trying the enumeration names before the identifier map.
// Ordinal is left untouched when nothing matches.
bool TTypeInfo::IdentToOrdinal(std::string_view Ident, std::int64_t& Ordinal) const noexcept {
    for (std::size_t I = 0; I < EnumNames.size(); ++I)
        if (SameText(EnumNames[I], Ident)) {
            // Names are positional and start at MinValue: with MinValue 2, the third name (I = 2)
            // yields 4.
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

// A type with enumeration names is answered from them alone: an ordinal outside their range fails
// without a look at the identifier map. Ident is a view of the type's own name and is set only on
// success.
bool TTypeInfo::OrdinalToIdent(std::int64_t Ordinal, std::string_view& Ident) const noexcept {
    if (!EnumNames.empty()) {
        // The lower bound is tested first so that the difference used as an index below is not
        // negative.
        if (Ordinal < MinValue || Ordinal - MinValue >= static_cast<std::int64_t>(EnumNames.size())) return false;
        Ident = EnumNames[static_cast<std::size_t>(Ordinal - MinValue)];
        return true;
    }
    // If several identifiers share a value, the first in the map is the one returned.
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
// Target must not be null: TypeName would accept that, but the bounds are read from it directly.
void ThrowRange(std::int64_t Value, const TTypeInfo* Target) {
    throw EConvertError(std::to_string(Value) + " is out of the range of " + TypeName(Target) + " (" +
                        std::to_string(Target->MinValue) + ".." + std::to_string(Target->MaxValue) + ")");
}
void ThrowArgCount(std::size_t Expected, std::size_t Got) {
    throw EInvalidArgument("Wrong number of arguments: expected " + std::to_string(Expected) + ", got " +
                           std::to_string(Got));
}
// Position counts from zero and the message from one, so position 0 is reported as "Argument 1".
void ThrowArgKind(std::size_t Position, const std::exception& Why) {
    throw EInvalidArgument("Argument " + std::to_string(Position + 1) + ": " + Why.what());
}
}  // namespace rtti

void TValue::ThrowNotOrdinal() const { rtti::ThrowConvert(*this, &rtti::Int64Info); }
// The reference points into this value's own storage, so it must not outlive the value or be used
// after the value changes. Nothing is converted: a value holding a number throws.
const std::string& TValue::AsString() const {
    if (const auto* V = std::get_if<std::string>(&FData)) return *V;
    rtti::ThrowConvert(*this, &rtti::StringInfo);
}
// A stored nil is a valid object value and comes back as a null pointer; only a value of another
// kind throws.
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

// Relies on FType->Kind agreeing with the alternative held in FData, since std::get throws on a
// mismatch. ThrowConvert puts this text into its messages.
std::string TValue::ToString() const {
    if (FType == nullptr) return "(empty)";
    switch (FType->Kind) {
        case TTypeKind::Integer:
        case TTypeKind::Boolean:
        case TTypeKind::Enumeration: {
            std::int64_t V = std::get<std::int64_t>(FData);
            std::string_view Ident;
            // Integers print as digits even if their type maps that number to an identifier.
            // Booleans and enumerations fall back to digits when the ordinal has no name.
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
            // This calls into the object, so the pointer must still refer to a living one.
            return Obj == nullptr ? "nil" : Obj->ToString();
        }
        case TTypeKind::ClassRef: {
            TClass C = std::get<TClass>(FData);
            return C == nullptr ? "nil" : std::string(C->Name);
        }
        case TTypeKind::Method: {
            const TMethod& M = std::get<TMethod>(FData);
            if (!M.Assigned()) return "nil";
            // A method value without a description has no name to show, though it can still be
            // assigned.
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
    // The climb collects the most derived class first; reversing puts the root first, so the
    // members gathered by Collect run from ancestor to descendant.
    std::reverse(Chain.begin(), Chain.end());
    return Chain;
}
// Returns pointers into the class descriptions, not copies. A name declared again in a descendant
// appears once for each declaring class, whereas the Find functions return only the nearest.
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
    // The unary plus turns the lambda into a plain function pointer, without which it and nullptr
    // would have no common type in this conditional.
    return Collect<TPropInfo>(C, OwnProperties, PublishedOnly ? +[](const TPropInfo& P) {
        return P.Visibility == TVisibility::Published;
    } : nullptr);
}
std::vector<const TFieldInfo*> AllFields(TClass C) { return Collect<TFieldInfo>(C, OwnFields, nullptr); }
std::vector<const TMethodInfo*> AllMethods(TClass C) { return Collect<TMethodInfo>(C, OwnMethods, nullptr); }

// Equals the size of AllProperties with PublishedOnly set, but builds no list.
std::size_t PublishedPropertyCount(TClass C) noexcept {
    std::size_t N = 0;
    for (; C != nullptr; C = C->Parent)
        for (const TPropInfo& P : OwnProperties(C)) N += P.Visibility == TVisibility::Published;
    return N;
}

// Adds up the names listed by the class and its ancestors, so an operation listed by two of them
// counts twice.
std::size_t VirtualSlotCount(TClass C) noexcept {
    std::size_t N = 0;
    for (; C != nullptr; C = C->Parent) N += OwnVirtualSlots(C).size();
    return N;
}

// The search starts at C itself, so a property declared again in a descendant hides the ancestor's
// one of the same name.
const TPropInfo* FindProperty(TClass C, std::string_view Name) noexcept {
    for (; C != nullptr; C = C->Parent)
        if (const TTypeData* D = C->TypeData)
            if (const TPropInfo* P = FindIn(D->Properties, D->PropertyIndex, Name)) return P;
    return nullptr;
}

// Fields are scanned one by one instead of through a name index, so the cost grows with the number
// of fields in the chain.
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

// Unlike FindMethod, a match that is not published or has no Bind does not end the search: an
// ancestor's published method of the same name can still be returned.
const TMethodInfo* FindPublishedMethod(TClass C, std::string_view Name) noexcept {
    for (; C != nullptr; C = C->Parent)
        if (const TTypeData* D = C->TypeData)
            if (const TMethodInfo* M = FindIn(D->Methods, D->MethodIndex, Name))
                if (M->Visibility == TVisibility::Published && M->Bind != nullptr) return M;
    return nullptr;
}

// Covers the methods of C alone, without its ancestors, and does not require Bind as
// FindPublishedMethod does.
std::vector<const TMethodInfo*> PublishedMethods(TClass C) {
    std::vector<const TMethodInfo*> Result;
    for (const TMethodInfo& M : OwnMethods(C))
        if (M.Visibility == TVisibility::Published) Result.push_back(&M);
    return Result;
}

// Searches from the object's actual class, and reports a nil object or an unknown name by a
// default TMethod instead of an exception.
TMethod MethodByName(TObject* Obj, std::string_view Name) noexcept {
    if (Obj == nullptr) return {};
    const TMethodInfo* M = FindPublishedMethod(Obj->ClassType(), Name);
    return M != nullptr ? M->Bind(Obj, *M) : TMethod{};
}

TValue GetPropValueChecked(const TObject* Obj, const TPropInfo& Prop) {
    // A nil object or one of the wrong class is reported before a missing getter, and the getter
    // never receives such an object.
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
// The reference is to the property's description, not to anything in the object. Nil is refused
// first because the lookup needs the object's class.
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
    // Constructors go through InvokeConstructor, which takes a class where this takes an object.
    if (Method.Kind == TMethodKind::Constructor)
        throw EInvalidArgument("Constructor " + Method.HandlerName() + " is invoked on a class, not an object");
    if (Method.Invoke == nullptr)
        throw EInvalidArgument("Method " + Method.HandlerName() + " takes var parameters and cannot be invoked with values");
    CheckInstance(Obj, Method.Owner);
    // The argument helpers in rtti know only a position or a count, so the method's name is put in
    // front here. The checks above stay outside the try because their messages already carry the
    // name or concern the object.
    try {
        return Method.Invoke(Obj, Args);
    } catch (const EInvalidArgument& E) {
        throw EInvalidArgument(Method.HandlerName() + ": " + E.Message());
    }
}

// Method serves to check the request; the object itself comes from Class->Create, so Class may be
// any descendant of the constructor's owner.
TObject* InvokeConstructor(const TMethodInfo& Method, TClass Class, std::span<const TValue> Args) {
    if (Method.Kind != TMethodKind::Constructor)
        throw EInvalidArgument(Method.HandlerName() + " is not a constructor");
    if (Class == nullptr || !Class->InheritsFrom(Method.Owner))
        throw EInvalidCast("Constructor " + Method.HandlerName() + " cannot construct " +
                           (Class != nullptr ? std::string(Class->Name) : std::string("nil")));
    std::span<const TParamInfo> Params = Method.Parameters();
    // Once the counts agree, a non-empty Args means Params[0] exists, which the check below
    // depends on.
    if (Args.size() != Params.size())
        throw EInvalidArgument(Method.HandlerName() + ": Wrong number of arguments: expected " +
                               std::to_string(Params.size()) + ", got " + std::to_string(Args.size()));
    TObject* Arg = nullptr;
    if (!Args.empty()) {
        // The only argument accepted is a single object for a single class parameter. An empty
        // value has a null Type and is refused, while a nil object typed as a class passes.
        if (Params.size() != 1 || Params[0].Type->Kind != TTypeKind::Class ||
            Args[0].Type() == nullptr || Args[0].Type()->Kind != TTypeKind::Class)
            throw EInvalidArgument(Method.HandlerName() + ": Argument 1: expected " + TypeName(Params[0].Type) +
                                   ", got " + TypeName(Args[0].Type()));
        Arg = Args[0].AsObject();
    }
    return Class->Create(Arg);
}

// --- The program's described classes --------------------------------------------------------------------

// The linker gathers one pointer per described class into this list, in link order (and
// definition order within an object file). FindClass sorts its own copy.
KEEL_LIST_DEFINE(TClass, classes, DescribedClassList)

std::span<const TClass> DescribedClasses() { return DescribedClassList(); }

// Accepts a plain class name or one prefixed with its unit, ignoring case, and returns null when
// nothing fits.
TClass FindClass(std::string_view Name) {
    std::string_view Unit;
    std::string_view Plain = Name;
    // Splitting at the last dot lets unit names contain dots: "Keel.Objects.TObject" becomes unit
    // "Keel.Objects" and class "TObject".
    if (std::size_t Dot = Name.rfind('.'); Dot != std::string_view::npos) {
        Unit = Name.substr(0, Dot);
        Plain = Name.substr(Dot + 1);
    }
    // Built on the first call and kept for later ones; C++ guarantees that concurrent first calls
    // initialise it once.
    static const std::vector<TClass> ByName = [] {
        std::vector<TClass> Sorted(DescribedClasses().begin(), DescribedClasses().end());
        // Stability keeps classes of the same name in list order, so a plain name shared by
        // several units always gives the first one listed.
        std::stable_sort(Sorted.begin(), Sorted.end(),
                         [](TClass A, TClass B) { return rtti::NameLess(A->Name, B->Name); });
        return Sorted;
    }();
    auto It = std::lower_bound(ByName.begin(), ByName.end(), Plain,
                               [](TClass C, std::string_view N) { return CompareNames(C->Name, N) < 0; });
    // Equal names are adjacent after the sort, so this walks through them until the unit matches
    // too; without a unit the first is taken.
    for (; It != ByName.end() && CompareNames((*It)->Name, Plain) == 0; ++It)
        if (Unit.empty() || SameText((*It)->Unit, Unit)) return *It;
    return nullptr;
}

}  // namespace keel
