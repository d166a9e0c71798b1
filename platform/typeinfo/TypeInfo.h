// Type information: static descriptions of classes and of the value types their members
// use, a boxed value (TValue), method closures for events, and the queries on them.
// Descriptions are constant data built by the compiler (see Describe.h); nothing here
// registers anything at run time and nothing changes a description once built.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <keel/objects/Exceptions.h>  // the exceptions the functions below raise
#include <keel/objects/Object.h>

namespace keel {

enum class TVisibility : std::uint8_t { Private, Protected, Public, Published };
enum class TTypeKind : std::uint8_t { Integer, Boolean, Enumeration, Set, String, Class, ClassRef, Method };
enum class TMethodKind : std::uint8_t { Constructor, Procedure, Function };
enum class TDispatch : std::uint8_t { Static, Virtual };
enum class TAccessKind : std::uint8_t { None, Field, Method };

std::string_view VisibilityName(TVisibility V) noexcept;  // "private" ... "published"

struct TTypeInfo;
struct TMethodInfo;
class TValue;

// An integer value with a name of its own (clBtnFace, DEFAULT_CHARSET).
struct TIdentMapEntry {
    std::int64_t Value;
    std::string_view Name;
};

// One parameter of a method or event type: its name and type.
struct TParamInfo {
    std::string_view Name;
    const TTypeInfo* Type;
};

// Describes a value type.
struct TTypeInfo {
    TTypeKind Kind;
    std::string_view Name;
    std::int64_t MinValue = 0;  // ordinal range (Integer, Boolean, Enumeration)
    std::int64_t MaxValue = 0;
    std::span<const std::string_view> EnumNames{};   // Boolean, Enumeration: name of each ordinal
    const TTypeInfo* ElementType = nullptr;          // Set: its element enumeration
    TClass ClassType = nullptr;                      // Class, ClassRef: the class (or its base)
    std::span<const TIdentMapEntry> IdentMap{};      // Integer: values with names
    std::span<const TParamInfo> Params{};            // Method: the closure's parameters
    const void* Signature = nullptr;                 // Method: identity of the C++ signature

    bool IsOrdinal() const noexcept {
        return Kind == TTypeKind::Integer || Kind == TTypeKind::Boolean || Kind == TTypeKind::Enumeration;
    }
    // Identifier <-> ordinal for enumerations, booleans and integer identifier maps
    // (case-insensitive). False when the type has no such name or value.
    bool IdentToOrdinal(std::string_view Ident, std::int64_t& Ordinal) const noexcept;
    bool OrdinalToIdent(std::int64_t Ordinal, std::string_view& Ident) const noexcept;
};

// Customisation point: the description of C++ type T is KeelTypeInfo(static_cast<T*>(nullptr)),
// found by argument-dependent lookup. Describe.h provides it for the built-in types, object
// pointers, sets and closures; KEEL_ENUM and KEEL_EVENT_TYPE declare it for new types.
template <class T>
constexpr const TTypeInfo* TypeOf() noexcept;

// --- Method closures ------------------------------------------------------------------

// A boxed closure: an object and one of its methods, with the method's C++ signature.
struct TMethod {
    TObject* Data = nullptr;
    void (*Code)() = nullptr;           // the typed thunk, erased
    const void* Signature = nullptr;    // identity of the thunk's signature
    const TMethodInfo* Info = nullptr;  // the described method, when bound by description
    bool Assigned() const noexcept { return Code != nullptr; }
    friend bool operator==(const TMethod& A, const TMethod& B) noexcept {
        return A.Data == B.Data && A.Code == B.Code;
    }
};

template <class Sig>
struct TSignatureTag {
    static constexpr char Id = 0;
};
template <class Sig>
constexpr const void* SignatureOf() noexcept { return &TSignatureTag<Sig>::Id; }

// An event: an object plus one of its methods (specialised for a function type below).
template <class Sig>
class TClosure;

// An event: an object plus one of its methods, called as Event(args...).
template <class R, class... A>
class TClosure<R(A...)> {
public:
    using TThunk = R (*)(TObject*, A...);

    TClosure() noexcept = default;

    // Binds object Obj and method M, checked by the compiler.
    template <auto M, class C>
    static TClosure Bind(C* Obj) noexcept {
        return TClosure(Obj, &Thunk<M, C>, nullptr);
    }

    bool Assigned() const noexcept { return FCode != nullptr; }
    explicit operator bool() const noexcept { return Assigned(); }
    R operator()(A... Args) const { return FCode(FData, static_cast<A&&>(Args)...); }

    TObject* Data() const noexcept { return FData; }
    TMethod ToMethod() const noexcept {
        return {FData, reinterpret_cast<void (*)()>(FCode), SignatureOf<R(A...)>(), FInfo};
    }
    // From a boxed closure; the signature must be this closure's.
    static bool FromMethod(const TMethod& M, TClosure& Out) noexcept {
        if (!M.Assigned()) {
            Out = TClosure();
            return true;
        }
        if (M.Signature != SignatureOf<R(A...)>()) return false;
        Out = TClosure(M.Data, reinterpret_cast<TThunk>(M.Code), M.Info);
        return true;
    }
    friend bool operator==(const TClosure& X, const TClosure& Y) noexcept {
        return X.FData == Y.FData && X.FCode == Y.FCode;
    }

    template <auto M, class C>
    static R Thunk(TObject* Obj, A... Args) {
        return (static_cast<C*>(Obj)->*M)(static_cast<A&&>(Args)...);
    }

private:
    TClosure(TObject* Data, TThunk Code, const TMethodInfo* Info) noexcept : FData(Data), FCode(Code), FInfo(Info) {}
    TObject* FData = nullptr;
    TThunk FCode = nullptr;
    const TMethodInfo* FInfo = nullptr;
};

// --- Sets -------------------------------------------------------------------------------

// A set of enumeration values (at most 64 elements).
template <class E>
class TSet {
public:
    constexpr TSet() noexcept = default;
    constexpr TSet(std::initializer_list<E> Elements) noexcept {
        for (E Element : Elements) FBits |= Bit(Element);
    }
    static constexpr TSet FromBits(std::uint64_t Bits) noexcept {
        TSet S;
        S.FBits = Bits;
        return S;
    }
    constexpr std::uint64_t Bits() const noexcept { return FBits; }
    constexpr bool Contains(E Element) const noexcept { return (FBits & Bit(Element)) != 0; }
    constexpr bool Empty() const noexcept { return FBits == 0; }
    constexpr TSet& Include(E Element) noexcept { FBits |= Bit(Element); return *this; }
    constexpr TSet& Exclude(E Element) noexcept { FBits &= ~Bit(Element); return *this; }
    friend constexpr bool operator==(TSet, TSet) noexcept = default;

private:
    static constexpr std::uint64_t Bit(E Element) noexcept { return std::uint64_t{1} << static_cast<unsigned>(Element); }
    std::uint64_t FBits = 0;
};

// --- The boxed value ----------------------------------------------------------------------

// Carries any value a property or a method parameter can hold, with its type. Ordinals
// (integers, booleans, enumerations) and sets travel as 64-bit integers; boxing them never
// touches the heap.
class TValue {
public:
    TValue() noexcept = default;
    TValue(const TTypeInfo* Type, std::int64_t Ordinal) noexcept : FType(Type), FData(Ordinal) {}
    TValue(const TTypeInfo* Type, std::string Text) : FType(Type), FData(std::move(Text)) {}
    TValue(const TTypeInfo* Type, TObject* Obj) noexcept : FType(Type), FData(Obj) {}
    TValue(const TTypeInfo* Type, TClass Class) noexcept : FType(Type), FData(Class) {}
    TValue(const TTypeInfo* Type, const TMethod& Method) noexcept : FType(Type), FData(Method) {}

    template <class T>
    static TValue From(const T& Value);
    // Unboxes as T; raises EConvertError or EInvalidCast when the value does not fit T.
    template <class T>
    T As() const;

    const TTypeInfo* Type() const noexcept { return FType; }
    bool IsEmpty() const noexcept { return FType == nullptr; }

    // Integers, booleans, enumerations, sets. Inline: reads through descriptions end here.
    std::int64_t AsOrdinal() const {
        if (const auto* V = std::get_if<std::int64_t>(&FData)) return *V;
        ThrowNotOrdinal();
    }
    const std::string& AsString() const;
    TObject* AsObject() const;
    TClass AsClass() const;
    const TMethod& AsMethod() const;

    // Readable form: numbers, identifiers, [a, b] for sets, "text" for strings,
    // nil, a class name, Class.Method for closures.
    std::string ToString() const;

    friend bool operator==(const TValue& A, const TValue& B) noexcept {
        return A.FType == B.FType && A.FData == B.FData;
    }

private:
    [[noreturn]] void ThrowNotOrdinal() const;
    const TTypeInfo* FType = nullptr;
    std::variant<std::monostate, std::int64_t, std::string, TObject*, TClass, TMethod> FData;
};

// --- Member descriptions --------------------------------------------------------------------

// A described field: name, type, visibility, and how to read and write it on an object.
struct TFieldInfo {
    std::string_view Name;
    const TTypeInfo* Type;
    TVisibility Visibility;
    TClass Owner;
    TValue (*Get)(const TObject*);
    void (*Set)(TObject*, const TValue&);
};

// How a property is read or written: through a field or a method, named.
struct TAccessorInfo {
    TAccessKind Kind = TAccessKind::None;
    std::string_view Name{};
};

// A described property: its type, visibility, accessors, index, default and whether it is
// stored in a form description.
struct TPropInfo {
    std::string_view Name;
    const TTypeInfo* Type;
    TVisibility Visibility;
    TClass Owner;
    TAccessorInfo Read;
    TAccessorInfo Write;
    bool HasIndex = false;
    Integer Index = 0;
    bool Stored = true;
    bool HasDefault = false;
    std::int64_t Default = 0;  // ordinal types and sets
    TValue (*Get)(const TObject*, const TPropInfo&) = nullptr;
    void (*Set)(TObject*, const TPropInfo&, const TValue&) = nullptr;

    bool IsReadable() const noexcept { return Get != nullptr; }
    bool IsWritable() const noexcept { return Set != nullptr; }
};

// A described method: its kind, visibility and parameters, and how to call it; a published
// procedure is what a form description binds an event to by name.
struct TMethodInfo {
    std::string_view Name;
    TMethodKind Kind;
    TVisibility Visibility;
    TDispatch Dispatch;
    TClass Owner;
    std::span<const TParamInfo> StoredParams;  // `Self` first, then the declared parameters
    const TTypeInfo* Result = nullptr;         // null for procedures and constructors
    // Procedures and functions: calls the method on Self with boxed arguments.
    TValue (*Invoke)(TObject* Self, std::span<const TValue> Args) = nullptr;
    // Procedures: a closure of Obj and this method, for binding events by name.
    TMethod (*Bind)(TObject* Obj, const TMethodInfo& Info) noexcept = nullptr;
    const void* Signature = nullptr;      // identity of the method's C++ signature

    std::span<const TParamInfo> Parameters() const noexcept { return StoredParams.subspan(1); }
    std::string HandlerName() const;  // "TForm1.FormCreate"
};

// An attribute attached to a class's description: a name and its arguments as written.
struct TAttributeInfo {
    std::string_view Name;
    std::string_view Arguments;
};

// What a class declares itself; inherited members are found through the parent.
struct TTypeData {
    std::span<const TFieldInfo> Fields;
    std::span<const TMethodInfo> Methods;
    std::span<const TPropInfo> Properties;
    std::span<const std::uint16_t> PropertyIndex;  // Properties, ordered by name without case
    std::span<const std::uint16_t> MethodIndex;    // Methods, likewise
    std::span<const std::string_view> VirtualSlots;  // slots the class adds to the table
    std::span<const TAttributeInfo> Attributes;
};

// --- Queries ------------------------------------------------------------------------------------

// Members a class declares itself (empty for classes without a description).
std::span<const TFieldInfo> OwnFields(TClass C) noexcept;
std::span<const TMethodInfo> OwnMethods(TClass C) noexcept;
std::span<const TPropInfo> OwnProperties(TClass C) noexcept;
std::span<const std::string_view> OwnVirtualSlots(TClass C) noexcept;
std::span<const TAttributeInfo> Attributes(TClass C) noexcept;

// With ancestors, the root's first.
std::vector<const TPropInfo*> AllProperties(TClass C, bool PublishedOnly = false);
std::vector<const TFieldInfo*> AllFields(TClass C);
std::vector<const TMethodInfo*> AllMethods(TClass C);
std::size_t PublishedPropertyCount(TClass C) noexcept;
// The length of the table of virtual operations: the root's slots and every class's additions.
std::size_t VirtualSlotCount(TClass C) noexcept;

// Property by name (case-insensitive), own class first then ancestors; null when absent.
const TPropInfo* FindProperty(TClass C, std::string_view Name) noexcept;
const TFieldInfo* FindField(TClass C, std::string_view Name) noexcept;
const TMethodInfo* FindMethod(TClass C, std::string_view Name) noexcept;

// The published-method listing: own class first, then the ancestors'; names compared by
// length, then letter by letter without case. Null when no class has the name.
const TMethodInfo* FindPublishedMethod(TClass C, std::string_view Name) noexcept;
std::vector<const TMethodInfo*> PublishedMethods(TClass C);  // own listing only
// The published method Name of Obj's class bound to Obj; an unassigned TMethod when absent.
TMethod MethodByName(TObject* Obj, std::string_view Name) noexcept;

// Reads/writes a property of Obj. EInvalidCast when Obj is not of the property's class;
// EPropertyError when the property has no reader/writer; EConvertError when Value's
// type does not fit the property.
// The read of an object of exactly the property's class is inline (a cached read costs
// two or three direct calls); everything else goes through GetPropValueChecked, which
// checks the instance and raises the errors above.
TValue GetPropValueChecked(const TObject* Obj, const TPropInfo& Prop);
inline TValue GetPropValue(const TObject* Obj, const TPropInfo& Prop) {
    if (Obj != nullptr && Prop.Get != nullptr && Obj->ClassType() == Prop.Owner) return Prop.Get(Obj, Prop);
    return GetPropValueChecked(Obj, Prop);
}
void SetPropValue(TObject* Obj, const TPropInfo& Prop, const TValue& Value);
TValue GetPropValue(const TObject* Obj, std::string_view Name);
void SetPropValue(TObject* Obj, std::string_view Name, const TValue& Value);
TValue GetFieldValue(const TObject* Obj, const TFieldInfo& Field);
void SetFieldValue(TObject* Obj, const TFieldInfo& Field, const TValue& Value);

// Calls a described procedure or function on Obj (EInvalidArgument on a wrong
// argument count or kind), or a described constructor on Class (which must inherit
// from the constructor's class).
TValue Invoke(const TMethodInfo& Method, TObject* Obj, std::span<const TValue> Args = {});
TObject* InvokeConstructor(const TMethodInfo& Method, TClass Class, std::span<const TValue> Args = {});

// Every described class linked into the program, and lookup by plain ("TClassA") or
// qualified ("Unit1.TClassA") name, without regard to case. Null when absent.
std::span<const TClass> DescribedClasses();
TClass FindClass(std::string_view Name);

// The one comparison of names: identifiers, class, member and resource names, ASCII
// letters without regard to case. CompareNames is the order of the name indexes
// (rtti::NameLess, lengths first) as a three-way comparison: negative, 0 or positive.
int CompareNames(std::string_view A, std::string_view B) noexcept;
bool SameText(std::string_view A, std::string_view B) noexcept;

}  // namespace keel

#include <keel/typeinfo/Describe.h>
