// How a class describes itself: constant templates that turn member pointers into
// descriptions, and the macros that keep each description to one line per member.
// Everything here is evaluated by the compiler; a misspelt or retyped member fails to
// compile, and so does a description whose parameter names do not match the method.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <limits>
#include <string_view>
#include <tuple>

#include <keel/objects/Sections.h>
// The second half of TypeInfo.h, which includes this file at its end so that every user of
// the type information can describe classes. Included on its own, it brings that half first.
#include <keel/typeinfo/TypeInfo.h>

namespace keel {

// --- Built-in value types -------------------------------------------------------------------

namespace rtti {
// Indexed by the ordinal: 0 is False and 1 is True, so the order must match the 0 and 1 that
// TValue::From stores for a bool.
inline constexpr std::string_view BooleanNames[] = {"False", "True"};
template <class I>
constexpr TTypeInfo IntegerType(std::string_view Name) {
    return {TTypeKind::Integer, Name, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()};
}
inline constexpr TTypeInfo IntegerInfo = IntegerType<std::int32_t>("Integer");
inline constexpr TTypeInfo ByteInfo = IntegerType<std::uint8_t>("Byte");
inline constexpr TTypeInfo WordInfo = IntegerType<std::uint16_t>("Word");
inline constexpr TTypeInfo SmallIntInfo = IntegerType<std::int16_t>("SmallInt");
inline constexpr TTypeInfo CardinalInfo = IntegerType<std::uint32_t>("Cardinal");
inline constexpr TTypeInfo Int64Info = IntegerType<std::int64_t>("Int64");
inline constexpr TTypeInfo BooleanInfo{
    .Kind = TTypeKind::Boolean, .Name = "Boolean", .MinValue = 0, .MaxValue = 1, .EnumNames = BooleanNames};
inline constexpr TTypeInfo StringInfo{TTypeKind::String, "string"};
inline constexpr TTypeInfo ClassRefInfo{.Kind = TTypeKind::ClassRef, .Name = "TClass", .ClassType = &TObject::ClassInfo};

// One inline variable per class, so its address is the same in every translation unit and can
// stand for the type. C has to supply StaticClassName as a constant, since the description is
// built by the compiler.
template <class C>
inline constexpr TTypeInfo ClassTypeInfo{.Kind = TTypeKind::Class, .Name = C::StaticClassName, .ClassType = &C::ClassInfo};
}  // namespace rtti

// The overloads map a C++ type to its description by parameter type alone; the pointer is not read
// and TypeOf passes null. A new value type joins by declaring its own overload beside the type, as
// KEEL_ENUM, KEEL_SET and KEEL_EVENT_TYPE do, where argument-dependent lookup finds it.
constexpr const TTypeInfo* KeelTypeInfo(std::int32_t*) { return &rtti::IntegerInfo; }
constexpr const TTypeInfo* KeelTypeInfo(std::uint8_t*) { return &rtti::ByteInfo; }
constexpr const TTypeInfo* KeelTypeInfo(std::uint16_t*) { return &rtti::WordInfo; }
constexpr const TTypeInfo* KeelTypeInfo(std::int16_t*) { return &rtti::SmallIntInfo; }
constexpr const TTypeInfo* KeelTypeInfo(std::uint32_t*) { return &rtti::CardinalInfo; }
constexpr const TTypeInfo* KeelTypeInfo(std::int64_t*) { return &rtti::Int64Info; }
constexpr const TTypeInfo* KeelTypeInfo(bool*) { return &rtti::BooleanInfo; }
constexpr const TTypeInfo* KeelTypeInfo(std::string*) { return &rtti::StringInfo; }
constexpr const TTypeInfo* KeelTypeInfo(TClass*) { return &rtti::ClassRefInfo; }
// Takes C** because TypeOf adds one pointer level: asking for a TFoo* passes a TFoo**. The
// constraint keeps pointers to unrelated types out, and C must be a complete type where it is
// checked.
template <class C>
    requires std::derived_from<C, TObject>
constexpr const TTypeInfo* KeelTypeInfo(C**) { return &rtti::ClassTypeInfo<C>; }

// Const and reference are stripped first, so std::string and const std::string& give the same
// description pointer. A type without a KeelTypeInfo overload does not compile.
template <class T>
constexpr const TTypeInfo* TypeOf() noexcept {
    return KeelTypeInfo(static_cast<std::remove_cvref_t<T>*>(nullptr));
}

// --- Boxing ----------------------------------------------------------------------------------------

namespace rtti {
// Both helpers are marked noreturn because TValue::As calls them in the middle of a conversion and
// then reads the stored data as if the check had passed. They must throw, not return.
[[noreturn]] void ThrowConvert(const TValue& Value, const TTypeInfo* Target);
[[noreturn]] void ThrowRange(std::int64_t Value, const TTypeInfo* Target);
}  // namespace rtti

// Boxes by the static type T, not by what the value turns out to be at run time: an object passed
// through a base class pointer is recorded with the base class's description. The order of the
// branches matters, because TClass is itself a pointer and has to be caught before the general
// pointer case.
template <class T>
TValue TValue::From(const T& Value) {
    const TTypeInfo* Type = TypeOf<T>();
    if constexpr (std::is_same_v<T, bool>) {
        return TValue(Type, std::int64_t{Value ? 1 : 0});
    } else if constexpr (std::is_integral_v<T>) {
        return TValue(Type, static_cast<std::int64_t>(Value));
    } else if constexpr (std::is_enum_v<T>) {
        return TValue(Type, static_cast<std::int64_t>(Value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return TValue(Type, Value);
    } else if constexpr (std::is_same_v<T, TClass>) {
        return TValue(Type, Value);
    } else if constexpr (std::is_pointer_v<T>) {
        // Stored as exactly TObject*, because As reads that alternative back with
        // std::get<TObject*>; the conversion also applies whatever base adjustment the class
        // needs.
        return TValue(Type, static_cast<TObject*>(Value));
    } else if constexpr (requires { Value.Bits(); }) {
        // A set shares the signed 64-bit slot used by ordinals. As casts the slot back to
        // unsigned, and that round trip keeps the bit pattern, top bit included.
        return TValue(Type, static_cast<std::int64_t>(Value.Bits()));
    } else {
        // What is left over must be a closure type: it needs a ToMethod here and a matching
        // FromMethod in As.
        return TValue(Type, Value.ToMethod());
    }
}

// The reverse of From. Each branch first refuses a value that has no type, then checks the kind
// before it touches FData, so std::get is asked for the alternative From stored for that kind.
template <class T>
T TValue::As() const {
    const TTypeInfo* Target = TypeOf<T>();
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        // Ordinals convert within their own kind or to an integer type. A boxed True can be read
        // as an Integer and gives 1, but a boxed Integer 1 is not accepted as a Boolean.
        if (FType == nullptr || !FType->IsOrdinal() ||
            (FType->Kind != Target->Kind && Target->Kind != TTypeKind::Integer))
            rtti::ThrowConvert(*this, Target);
        std::int64_t V = std::get<std::int64_t>(FData);
        // The range is checked on the 64-bit value, before the cast could cut it down. Reading 300
        // as a Byte raises a range error because 300 > 255; a bare cast would have given 44.
        if (V < Target->MinValue || V > Target->MaxValue) rtti::ThrowRange(V, Target);
        if constexpr (std::is_same_v<T, bool>) return V != 0;
        else return static_cast<T>(V);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (FType == nullptr || FType->Kind != TTypeKind::String) rtti::ThrowConvert(*this, Target);
        return std::get<std::string>(FData);
    } else if constexpr (std::is_same_v<T, TClass>) {
        if (FType == nullptr || FType->Kind != TTypeKind::ClassRef) rtti::ThrowConvert(*this, Target);
        return std::get<TClass>(FData);
    } else if constexpr (std::is_pointer_v<T>) {
        if (FType == nullptr || FType->Kind != TTypeKind::Class) rtti::ThrowConvert(*this, Target);
        // Only the kind was checked above; whether the object suits the requested class is left to
        // the free function. The leading ::keel:: is needed because plain As would find this
        // member function.
        return ::keel::As<std::remove_pointer_t<T>>(std::get<TObject*>(FData));
    } else if constexpr (requires { T::FromBits(0); }) {
        // Sets are matched by description, not by kind. Two set types over different enumerations
        // have the same kind, but their bits stand for different elements.
        if (FType == nullptr || FType != Target) rtti::ThrowConvert(*this, Target);
        return T::FromBits(static_cast<std::uint64_t>(std::get<std::int64_t>(FData)));
    } else {
        // Closures are matched by signature instead of by type, so a value boxed from one event
        // type can be read as another event type with the same signature.
        if (FType == nullptr || FType->Kind != TTypeKind::Method || FType->Signature != Target->Signature)
            rtti::ThrowConvert(*this, Target);
        T Result;
        // FromMethod can still decline the method, and that is reported as a failed conversion
        // too. T needs a default constructor for Result.
        if (!T::FromMethod(std::get<TMethod>(FData), Result)) rtti::ThrowConvert(*this, Target);
        return Result;
    }
}

// --- Describing members --------------------------------------------------------------------------

namespace rtti {

// Carries a string literal as a template argument, which a plain const char* cannot do. Data has
// to stay public, since the language demands that of class types used this way.
template <std::size_t N>
struct FixedString {
    char Data[N]{};
    // Left implicit on purpose of use: a literal written in a template argument list converts
    // through it. N counts the terminating zero, so "Sender" gives N = 7 and View returns 6
    // characters.
    constexpr FixedString(const char (&Text)[N]) { std::copy_n(Text, N, Data); }
    constexpr std::string_view View() const { return {Data, N - 1}; }
};

// Only the pointer-to-member form below is defined, so passing something else stops compilation.
// Class is the class that declares the member, which for an inherited member is a base of the
// described one.
template <class M>
struct TMemberTraits;
template <class C, class T>
struct TMemberTraits<T C::*> {
    using Class = C;
    using Type = T;
};

template <class F>
struct TFunctionTraits;
// Const and noexcept are part of a member function's type, so each combination needs its own
// specialization. Signature leaves both out: int (C::*)() const noexcept and int (C::*)() both
// give int(), and so compare equal when closures are matched.
#define KEEL_FUNCTION_TRAITS(Qual_, Const_)                        \
    template <class C, class R, class... A>                        \
    struct TFunctionTraits<R (C::*)(A...) Qual_> {                 \
        using Class = C;                                           \
        using Result = R;                                          \
        using Signature = R(A...);                                 \
        using Args = std::tuple<A...>;                             \
        static constexpr std::size_t Arity = sizeof...(A);        \
        static constexpr bool IsConst = Const_;                    \
    };
KEEL_FUNCTION_TRAITS(, false)
KEEL_FUNCTION_TRAITS(const, true)
KEEL_FUNCTION_TRAITS(noexcept, false)
KEEL_FUNCTION_TRAITS(const noexcept, true)
#undef KEEL_FUNCTION_TRAITS

template <auto G, class C>
decltype(auto) CallConst(const TObject* Obj, auto&&... Args) {
    // Getters may be declared without const; reading through them changes nothing.
    return (const_cast<C*>(static_cast<const C*>(Obj))->*G)(static_cast<decltype(Args)&&>(Args)...);
}

// Typed halves of a property description; the property's type comes from the reader.
template <class T>
struct TReader {
    // Tells how the property is read, by kind and name, for code that inspects the description;
    // the actual read goes through Get.
    TAccessorInfo Accessor;
    TValue (*Get)(const TObject*, const TPropInfo&);
};
// T is not used by the members. It is there so that ApplyOption can compare the writer's type with
// the reader's at compile time.
template <class T>
struct TWriter {
    TAccessorInfo Accessor;
    void (*Set)(TObject*, const TPropInfo&, const TValue&);
};
// Each option has a type of its own, so ApplyOption is chosen by overload and the options of a
// property may be written in any order.
struct TIndexOption {
    Integer Value;
};
struct TDefaultOption {
    std::int64_t Value;
};
struct TStoredOption {
    bool Value;
};

// The member is a template argument, so each field gets its own ordinary function with one common
// signature, and its address is a constant the description can hold. Obj must really be a C:
// static_cast does not check it.
template <auto F>
TValue GetField(const TObject* Obj, const TPropInfo&) {
    using C = typename TMemberTraits<decltype(F)>::Class;
    return TValue::From(static_cast<const C*>(Obj)->*F);
}
template <auto G>
TValue GetByMethod(const TObject* Obj, const TPropInfo&) {
    using C = typename TFunctionTraits<decltype(G)>::Class;
    return TValue::From(CallConst<G, C>(Obj));
}
// The index comes from the property description at call time, so one getter can serve several
// properties that differ only in their Index option.
template <auto G>
TValue GetByIndex(const TObject* Obj, const TPropInfo& Prop) {
    using C = typename TFunctionTraits<decltype(G)>::Class;
    return TValue::From(CallConst<G, C>(Obj, Prop.Index));
}
// The value is converted before the assignment, so when As raises, the field keeps its old value.
template <auto F>
void SetField(TObject* Obj, const TPropInfo&, const TValue& Value) {
    using Tr = TMemberTraits<decltype(F)>;
    static_cast<typename Tr::Class*>(Obj)->*F = Value.As<typename Tr::Type>();
}
// T is the parameter type without const or reference. A setter taking const std::string& therefore
// receives a temporary std::string that lives until the call ends.
template <auto S, class T>
void SetByMethod(TObject* Obj, const TPropInfo&, const TValue& Value) {
    using C = typename TFunctionTraits<decltype(S)>::Class;
    (static_cast<C*>(Obj)->*S)(Value.As<T>());
}
template <auto S, class T>
void SetByIndex(TObject* Obj, const TPropInfo& Prop, const TValue& Value) {
    using C = typename TFunctionTraits<decltype(S)>::Class;
    (static_cast<C*>(Obj)->*S)(Prop.Index, Value.As<T>());
}

template <auto F>
constexpr auto ReadField(std::string_view Name) {
    using T = std::remove_cvref_t<typename TMemberTraits<decltype(F)>::Type>;
    return TReader<T>{{TAccessKind::Field, Name}, &GetField<F>};
}
template <auto G>
constexpr auto ReadMethod(std::string_view Name) {
    using Tr = TFunctionTraits<decltype(G)>;
    static_assert(Tr::Arity == 0, "a getter takes no parameters");
    return TReader<std::remove_cvref_t<typename Tr::Result>>{{TAccessKind::Method, Name}, &GetByMethod<G>};
}
template <auto G>
constexpr auto ReadIndexed(std::string_view Name) {
    using Tr = TFunctionTraits<decltype(G)>;
    // The index parameter has to be exactly Integer by value; even const Integer& is refused.
    static_assert(Tr::Arity == 1 && std::is_same_v<std::tuple_element_t<0, typename Tr::Args>, Integer>,
                  "an indexed getter takes the Integer index");
    return TReader<std::remove_cvref_t<typename Tr::Result>>{{TAccessKind::Method, Name}, &GetByIndex<G>};
}
template <auto F>
constexpr auto WriteField(std::string_view Name) {
    using T = std::remove_cvref_t<typename TMemberTraits<decltype(F)>::Type>;
    return TWriter<T>{{TAccessKind::Field, Name}, &SetField<F>};
}
template <auto S>
constexpr auto WriteMethod(std::string_view Name) {
    using Tr = TFunctionTraits<decltype(S)>;
    // The parameter decides the writer's type; a result the setter may return is dropped by
    // SetByMethod.
    static_assert(Tr::Arity == 1, "a setter takes the new value");
    using T = std::remove_cvref_t<std::tuple_element_t<0, typename Tr::Args>>;
    return TWriter<T>{{TAccessKind::Method, Name}, &SetByMethod<S, T>};
}
template <auto S>
constexpr auto WriteIndexed(std::string_view Name) {
    using Tr = TFunctionTraits<decltype(S)>;
    // The value type is taken from the second parameter, since the first receives Prop.Index.
    static_assert(Tr::Arity == 2, "an indexed setter takes the index and the new value");
    using T = std::remove_cvref_t<std::tuple_element_t<1, typename Tr::Args>>;
    return TWriter<T>{{TAccessKind::Method, Name}, &SetByIndex<S, T>};
}

constexpr TIndexOption Index(Integer Value) { return {Value}; }
constexpr TStoredOption Stored(bool Value) { return {Value}; }
// Brings a default into the same 64-bit form From uses for ordinals and sets: true becomes 1, an
// enumerator its ordinal and a set its bits.
template <class V>
constexpr TDefaultOption Default(V Value) {
    if constexpr (requires { Value.Bits(); }) return {static_cast<std::int64_t>(Value.Bits())};
    else return {static_cast<std::int64_t>(Value)};
}

// Self and T are given explicitly and in the same order for every overload, so the fold in
// Property can call them alike; U is deduced from the writer. A reader of std::int32_t with a
// writer of std::int64_t fails the assertion, since the two must match exactly.
template <class Self, class T, class U>
constexpr void ApplyOption(TPropInfo& P, const TWriter<U>& W) {
    static_assert(std::is_same_v<T, U>, "the writer's type differs from the reader's");
    P.Write = W.Accessor;
    P.Set = W.Set;
}
template <class Self, class T>
constexpr void ApplyOption(TPropInfo& P, TIndexOption I) {
    // A separate flag is needed because 0 is a usable index.
    P.HasIndex = true;
    P.Index = I.Value;
}
template <class Self, class T>
constexpr void ApplyOption(TPropInfo& P, TDefaultOption D) {
    // Likewise, a default of 0 has to be told apart from having no default.
    P.HasDefault = true;
    P.Default = D.Value;
}
template <class Self, class T>
constexpr void ApplyOption(TPropInfo& P, TStoredOption S) {
    P.Stored = S.Value;
}

// T is deduced from the reader, so the property's type is never written by hand. Options are
// applied from left to right, and a repeated one overwrites the earlier. With no writer among
// them, Write stays empty.
template <class Self, class T, class... Options>
constexpr TPropInfo Property(std::string_view Name, TVisibility Visibility, TReader<T> Reader, Options... Opts) {
    TPropInfo P{Name, TypeOf<T>(), Visibility, &Self::ClassInfo, Reader.Accessor, {}};
    P.Get = Reader.Get;
    (ApplyOption<Self, T>(P, Opts), ...);
    return P;
}

// A property without a reader (write-only) is allowed, as it is in the language it models.
template <class Self, class T, class... Options>
constexpr TPropInfo WriteOnlyProperty(std::string_view Name, TVisibility Visibility, TWriter<T> Writer,
                                      Options... Opts) {
    // With no reader to deduce from, the type comes from the writer, and the empty accessor marks
    // the missing read side.
    TPropInfo P{Name, TypeOf<T>(), Visibility, &Self::ClassInfo, {}, Writer.Accessor};
    P.Set = Writer.Set;
    (ApplyOption<Self, T>(P, Opts), ...);
    return P;
}

// Does the same as GetField without the TPropInfo parameter, because a field description calls its
// getter with the object alone.
template <auto F>
TValue GetFieldValueThunk(const TObject* Obj) {
    using C = typename TMemberTraits<decltype(F)>::Class;
    return TValue::From(static_cast<const C*>(Obj)->*F);
}

template <auto F>
void SetFieldValueThunk(TObject* Obj, const TValue& Value) {
    using Tr = TMemberTraits<decltype(F)>;
    static_cast<typename Tr::Class*>(Obj)->*F = Value.As<std::remove_cvref_t<typename Tr::Type>>();
}

template <class Self, auto F>
constexpr TFieldInfo Field(std::string_view Name, TVisibility Visibility) {
    using T = std::remove_cvref_t<typename TMemberTraits<decltype(F)>::Type>;
    return {Name, TypeOf<T>(), Visibility, &Self::ClassInfo, &GetFieldValueThunk<F>, &SetFieldValueThunk<F>};
}

// Parameter tables live in static storage, one per described method.
template <class Self, class Sig, FixedString... Names>
struct TParamTable;
// Splits the signature so that types and names expand side by side, the first name going with the
// first parameter.
template <class Self, class R, class... A, FixedString... Names>
struct TParamTable<Self, R(A...), Names...> {
    static_assert(sizeof...(A) == sizeof...(Names), "give one name per parameter");
    // Entry 0 is the implicit Self, so a method with two parameters has three entries;
    // KEEL_EVENT_TYPE drops the first with subspan(1). The names are views into the template
    // arguments, which have static storage, so they stay valid.
    static constexpr TParamInfo Params[] = {{"Self", TypeOf<Self*>()}, {Names.View(), TypeOf<A>()}...};
};

[[noreturn]] void ThrowArgCount(std::size_t Expected, std::size_t Got);
[[noreturn]] void ThrowArgKind(std::size_t Position, const std::exception& Why);

// Wraps the conversion of one argument so that a failure is reported with its position, counted
// from 0 and without Self.
template <class T>
T Unbox(std::span<const TValue> Args, std::size_t I) {
    try {
        return Args[I].template As<T>();
    } catch (const std::exception& E) {
        ThrowArgKind(I, E);
    }
}

template <auto M, class R, class... A, std::size_t... I>
TValue InvokeWith(TObject* Obj, std::span<const TValue> Args, std::index_sequence<I...>) {
    using C = typename TFunctionTraits<decltype(M)>::Class;
    // Must come before the Unbox calls, because indexing a span does not check bounds. One value
    // for a two-parameter method ends here with expected 2, got 1.
    if (Args.size() != sizeof...(A)) ThrowArgCount(sizeof...(A), Args.size());
    if constexpr (std::is_void_v<R>) {
        (static_cast<C*>(Obj)->*M)(Unbox<std::remove_cvref_t<A>>(Args, I)...);
        return TValue();
    } else {
        return TValue::From((static_cast<C*>(Obj)->*M)(Unbox<std::remove_cvref_t<A>>(Args, I)...));
    }
}
template <auto M, class Sig>
struct TInvoker;
// Takes the signature apart into R and A, and gives every method an Invoke of the same function
// type, whatever its own parameters are.
template <auto M, class R, class... A>
struct TInvoker<M, R(A...)> {
    static TValue Invoke(TObject* Obj, std::span<const TValue> Args) {
        return InvokeWith<M, R, A...>(Obj, Args, std::index_sequence_for<A...>{});
    }
};

// Makes a boxed closure of Obj and method M (reinterpret_cast is not allowed in constant
// expressions, so descriptions hold this function rather than the erased thunk).
template <auto M, class C, class Sig>
TMethod BindMethod(TObject* Obj, const TMethodInfo& Info) noexcept {
    // The thunk's real type is erased here and may only be called after casting back to it; the
    // signature stored beside it is what As compares before that. Info is passed on by address, so
    // it must be the stored description and not a temporary.
    return {Obj, reinterpret_cast<void (*)()>(&TClosure<Sig>::template Thunk<M, C>), SignatureOf<Sig>(), &Info};
}

template <class Self, auto M, FixedString... Names>
constexpr TMethodInfo Method(std::string_view Name, TVisibility Visibility, TDispatch Dispatch) {
    using Tr = TFunctionTraits<decltype(M)>;
    using Sig = typename Tr::Signature;
    // False when a parameter is a non-const lvalue reference, because the temporary that Unbox
    // returns cannot bind to it. Integer& gives false, const std::string& gives true, and an empty
    // parameter list gives true. The lambda is called with a null function pointer only to deduce
    // the types.
    constexpr bool ByValue = []<class R, class... A>(R (*)(A...)) {
        return ((!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>) && ...);
    }(static_cast<Sig*>(nullptr));
    TMethodInfo Info{Name,
                     std::is_void_v<typename Tr::Result> ? TMethodKind::Procedure : TMethodKind::Function,
                     Visibility,
                     Dispatch,
                     &Self::ClassInfo,
                     TParamTable<Self, Sig, Names...>::Params};
    // Skipped for procedures, since TypeOf<void>() has no description to return.
    if constexpr (!std::is_void_v<typename Tr::Result>) Info.Result = TypeOf<typename Tr::Result>();
    // TInvoker must not even be instantiated for a method with by-reference parameters, as its
    // call would not compile. Such a method can still be bound through Bind.
    if constexpr (ByValue) Info.Invoke = &TInvoker<M, Sig>::Invoke;
    Info.Bind = &BindMethod<M, typename Tr::Class, Sig>;
    Info.Signature = SignatureOf<Sig>();
    return Info;
}

// A constructor: Sig is its C++ parameter list, run through the class's ConstructAt.
template <class Self, class Sig, FixedString... Names>
constexpr TMethodInfo Constructor(std::string_view Name, TVisibility Visibility, TDispatch Dispatch) {
    // Sig has to be a function type such as void(Integer), the only form TParamTable accepts.
    // Invoke and Bind are not set here, unlike in Method.
    return {Name, TMethodKind::Constructor, Visibility, Dispatch, &Self::ClassInfo,
            TParamTable<Self, Sig, Names...>::Params};
}

template <class T>
constexpr std::span<const T> SpanOf() {
    return {};
}

// Folds only A to Z and leaves other bytes alone, so the order does not depend on a locale and can
// be worked out by the compiler.
constexpr char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }
// Order of the name indexes: by length, then by letters without case. Lookups compare
// the same way, so a name of another length is rejected before any letter is read.
constexpr bool NameLess(std::string_view A, std::string_view B) {
    // Shorter names come first whatever their letters: "Top" sorts before "Left" because 3 < 4.
    if (A.size() != B.size()) return A.size() < B.size();
    for (std::size_t I = 0; I < A.size(); ++I) {
        char X = LowerAscii(A[I]), Y = LowerAscii(B[I]);
        if (X != Y) return X < Y;
    }
    return false;
}

// Sorts positions instead of the members, so the table keeps its declaration order. Width, Top,
// Left have lengths 5, 3, 4 and give the index {1, 2, 0}. Positions are 16-bit, which limits a
// table to 65536 members.
template <auto& Members>
constexpr auto NameIndex() {
    constexpr std::size_t N = std::size(Members);
    std::array<std::uint16_t, N> Index{};
    for (std::size_t I = 0; I < N; ++I) Index[I] = static_cast<std::uint16_t>(I);
    std::sort(Index.begin(), Index.end(),
              [](std::uint16_t A, std::uint16_t B) { return NameLess(Members[A].Name, Members[B].Name); });
    // After sorting, equal names are neighbours, so comparing each pair once is enough. Case does
    // not count: Name and NAME clash.
    for (std::size_t I = 1; I < N; ++I)
        if (!NameLess(Members[Index[I - 1]].Name, Members[Index[I]].Name))
            throw "two members of one kind share a name";  // stops compilation
    return Index;
}
// Gives the index static storage, one per member table, so that the type data can refer to it.
template <auto& Members>
inline constexpr auto NameIndexOf = NameIndex<Members>();

// Each table is optional and is picked up by its exact name; one declared under another name is
// left out without an error. Methods and properties also get a name index, and with it the check
// for duplicate names; fields get neither.
template <class D>
constexpr TTypeData MakeTypeData() {
    TTypeData Data{};
    if constexpr (requires { D::Fields; }) Data.Fields = D::Fields;
    if constexpr (requires { D::Methods; }) {
        Data.Methods = D::Methods;
        Data.MethodIndex = NameIndexOf<D::Methods>;
    }
    if constexpr (requires { D::Properties; }) {
        Data.Properties = D::Properties;
        Data.PropertyIndex = NameIndexOf<D::Properties>;
    }
    if constexpr (requires { D::VirtualSlots; }) Data.VirtualSlots = D::VirtualSlots;
    if constexpr (requires { D::Attributes; }) Data.Attributes = D::Attributes;
    return Data;
}
template <class D>
inline constexpr TTypeData TypeDataOf = MakeTypeData<D>();

template <class T>
constexpr TClassInfo Describe(std::string_view Unit) {
    // Takes the address of TypeDataOf, which is a constant because that variable has static
    // storage. T::TypeDescription must be complete by this point.
    return MakeClassInfo<T>(Unit, &TypeDataOf<typename T::TypeDescription>);
}

// Splits "a, b, c" (a stringified enumerator list) into names at compile time.
template <std::size_t N>
constexpr std::array<std::string_view, N> SplitNames(std::string_view List) {
    std::array<std::string_view, N> Names{};
    std::size_t Count = 0;
    // "Red, Green" with N = 2 gives Red and Green, as views into the literal. Text is split only
    // at commas, so an enumerator written with "= value" would keep that in its name, and
    // KEEL_ENUM's range of 0 to N - 1 also counts on plain names.
    while (!List.empty() && Count < N) {
        std::size_t Comma = List.find(',');
        std::string_view Item = List.substr(0, Comma);
        while (!Item.empty() && (Item.front() == ' ' || Item.front() == '\n')) Item.remove_prefix(1);
        while (!Item.empty() && (Item.back() == ' ' || Item.back() == '\n')) Item.remove_suffix(1);
        Names[Count++] = Item;
        // For the last item find returned npos, so the list is emptied to end the loop; npos + 1
        // would wrap to 0 and yield the same item again.
        List = Comma == std::string_view::npos ? std::string_view{} : List.substr(Comma + 1);
    }
    return Names;
}

}  // namespace rtti
}  // namespace keel

// --- Macros: one line per member, names checked by the compiler ------------------------------------
// Used inside `struct X::TypeDescription { ... };`, where `Self` is the described class and
// private members are reachable.

#define KEEL_FIELD(Name_, Vis_) ::keel::rtti::Field<Self, &Self::Name_>(#Name_, ::keel::TVisibility::Vis_)
// The first of the trailing arguments must be a KEEL_READ_ form, from which the property's type is
// deduced; a writer and the other options follow it.
#define KEEL_PROPERTY(Name_, Vis_, ...) \
    ::keel::rtti::Property<Self>(#Name_, ::keel::TVisibility::Vis_, __VA_ARGS__)
// The argument is used both as a member pointer and as text, so the recorded name cannot drift
// from the member that is read.
#define KEEL_READ_FIELD(F_) ::keel::rtti::ReadField<&Self::F_>(#F_)
#define KEEL_READ_METHOD(G_) ::keel::rtti::ReadMethod<&Self::G_>(#G_)
// Goes with an Index option on the same property, which supplies the number the getter receives.
#define KEEL_READ_INDEXED(G_) ::keel::rtti::ReadIndexed<&Self::G_>(#G_)
#define KEEL_WRITE_FIELD(F_) ::keel::rtti::WriteField<&Self::F_>(#F_)
// The member must not be overloaded: an auto template argument gives the compiler nothing to
// choose an overload by.
#define KEEL_WRITE_METHOD(S_) ::keel::rtti::WriteMethod<&Self::S_>(#S_)
#define KEEL_WRITE_INDEXED(S_) ::keel::rtti::WriteIndexed<&Self::S_>(#S_)
// The trailing arguments are the parameter names as string literals, one per parameter and without
// Self. __VA_OPT__ adds the comma only when there are some, so a method without parameters needs
// nothing extra.
#define KEEL_METHOD(Name_, Vis_, Dispatch_, ...)                                                \
    ::keel::rtti::Method<Self, &Self::Name_ __VA_OPT__(, ) __VA_ARGS__>(#Name_, ::keel::TVisibility::Vis_, \
                                                                      ::keel::TDispatch::Dispatch_)
// Sig_ is written as a function type, and the commas inside its parentheses do not split the macro
// argument. Name_ is used only as text here, so the compiler does not check it against a member.
#define KEEL_CONSTRUCTOR(Name_, Vis_, Dispatch_, Sig_, ...)                                      \
    ::keel::rtti::Constructor<Self, Sig_ __VA_OPT__(, ) __VA_ARGS__>(#Name_, ::keel::TVisibility::Vis_, \
                                                                   ::keel::TDispatch::Dispatch_)
// A virtual slot the class adds; the member must exist.
#define KEEL_VIRTUAL(Name_) (static_cast<void>(&Self::Name_), std::string_view(#Name_))

// Defines the class's description (its TypeDescription must be complete) and lists the
// class among the program's described classes: a pointer in the linker-gathered list
// `classes` (objects/Sections.h); no code runs at start-up to register it.
#define KEEL_DESCRIBE(Class_, Unit_)                                                              \
    KEEL_LIST_ENTRY(classes) constinit const ::keel::TClass KeelClassEntry_##Class_ =             \
        &Class_::ClassInfo;                                                                       \
    constinit const ::keel::TClassInfo Class_::ClassInfo = ::keel::rtti::Describe<Class_>(Unit_)

// Declares an enumeration and its description.
#define KEEL_ENUM(Name_, ...)                                                                        \
    enum Name_ : std::uint8_t { __VA_ARGS__ };                                                     \
    inline constexpr auto Name_##_Names =                                                          \
        ::keel::rtti::SplitNames<std::array{__VA_ARGS__}.size()>(#__VA_ARGS__);                    \
    inline constexpr ::keel::TTypeInfo Name_##_TypeInfo{                                           \
        .Kind = ::keel::TTypeKind::Enumeration, .Name = #Name_, .MinValue = 0,                      \
        .MaxValue = std::array{__VA_ARGS__}.size() - 1, .EnumNames = Name_##_Names};               \
    constexpr const ::keel::TTypeInfo* KeelTypeInfo(Name_*) { return &Name_##_TypeInfo; }

// Declares a set type over an enumeration declared with KEEL_ENUM.
#define KEEL_SET(Name_, Element_)                                                                    \
    using Name_ = ::keel::TSet<Element_>;                                                          \
    inline constexpr ::keel::TTypeInfo Name_##_TypeInfo{                                           \
        .Kind = ::keel::TTypeKind::Set, .Name = #Name_, .ElementType = &Element_##_TypeInfo};      \
    constexpr const ::keel::TTypeInfo* KeelTypeInfo(Name_*) { return &Name_##_TypeInfo; }

// Declares an event type: a closure class of its own with the given C++ signature and
// parameter names. Several event types may share a signature; a method of that signature
// binds to any of them.
#define KEEL_EVENT_TYPE(Name_, Sig_, ...)                                                            \
    struct Name_ : ::keel::TClosure<Sig_> {                                                        \
        Name_() noexcept = default;                                                                \
        Name_(const ::keel::TClosure<Sig_>& Other) noexcept : ::keel::TClosure<Sig_>(Other) {}     \
    };                                                                                             \
    inline constexpr ::keel::TTypeInfo Name_##_TypeInfo{                                           \
        .Kind = ::keel::TTypeKind::Method, .Name = #Name_,                                         \
        .Params = std::span<const ::keel::TParamInfo>(                                             \
                      ::keel::rtti::TParamTable<::keel::TObject, Sig_, __VA_ARGS__>::Params)       \
                      .subspan(1),                                                                 \
        .Signature = ::keel::SignatureOf<Sig_>()};                                                 \
    constexpr const ::keel::TTypeInfo* KeelTypeInfo(Name_*) { return &Name_##_TypeInfo; }
