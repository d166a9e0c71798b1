// The same operations through RTTR, for comparison in one run: a class like TClassA (a field
// property, a getter property, a property whose getter passes a fixed index), a class with
// 120 Integer field properties, and a method to invoke. Only the comparison executable has it.

#include "BenchSupport.h"

#include <rttr/registration>
#include <rttr/type>

#include <string>

namespace bench {
namespace rttrbench {

// The values differ on purpose: the field reads 10, the plain getter 100 and the indexed getter
// 101, so a check against the expected number also shows which accessor ran.
struct RClassA {
    int FProperty_A = 10;
    int Property_A_byGet() const;
    int Property_A_byIndex() const;
    int GetPropertyByIndex(int AIndex) const;
    int FCalls = 0;
    void DoPublic();
};

// Out of line and not inlined, as TClassA's accessors in Unit1 are.
[[gnu::noinline]] int RClassA::Property_A_byGet() const { return 100; }
// Index 1 gives 101 and any other index 102, so a read that lost its fixed index would fail the
// check against 101.
[[gnu::noinline]] int RClassA::GetPropertyByIndex(int AIndex) const { return AIndex == 1 ? 101 : 102; }
// Reads through this property cost two calls, this one and the indexed getter, because neither is
// inlined.
[[gnu::noinline]] int RClassA::Property_A_byIndex() const { return GetPropertyByIndex(1); }
[[gnu::noinline]] void RClassA::DoPublic() { ++FCalls; }

// Pastes one digit after the prefix P, so BENCH_TEN(M, 11) expands to M(110) up to M(119).
#define BENCH_TEN(M, P) M(P##0) M(P##1) M(P##2) M(P##3) M(P##4) M(P##5) M(P##6) M(P##7) M(P##8) M(P##9)
// Twelve prefixes, 00 to 11, times ten digits give the three-digit tokens 000 to 119. Fields and
// registrations both expand from this list, so they can't drift apart.
#define BENCH_EACH_120(M)                                                                             \
    BENCH_TEN(M, 00) BENCH_TEN(M, 01) BENCH_TEN(M, 02) BENCH_TEN(M, 03) BENCH_TEN(M, 04) BENCH_TEN(M, 05) \
    BENCH_TEN(M, 06) BENCH_TEN(M, 07) BENCH_TEN(M, 08) BENCH_TEN(M, 09) BENCH_TEN(M, 10) BENCH_TEN(M, 11)
// A plain 018 would be an ill-formed octal literal and 010 would mean 8. Pasting a 1 in front
// keeps the number decimal: N = 118 gives 1118 - 1000 = 118.
#define BENCH_FIELD(N) int FProperty_##N = 1##N - 1000;
// Starts with a dot because the 120 expansions chain onto one class_ expression.
#define BENCH_PROPERTY(N) .property("Property_" #N, &RWide120::FProperty_##N)

// Each field starts out holding its own number, so reading Property_118 must give 118.
struct RWide120 {
    BENCH_EACH_120(BENCH_FIELD)
};

}  // namespace rttrbench
}  // namespace bench

// RTTR runs this block during static initialization, before main, so lookups made while benchmarks
// run find both types. The quoted names are the lookup keys used below and must match them letter
// for letter.
RTTR_REGISTRATION {
    using namespace bench::rttrbench;
    rttr::registration::class_<RClassA>("Unit1.TClassA")
        .property_readonly("Property_A_byField", &RClassA::FProperty_A)
        .property_readonly("Property_A_byGet", &RClassA::Property_A_byGet)
        .property_readonly("Property_A_byIndex", &RClassA::Property_A_byIndex)
        .method("DoPublic", &RClassA::DoPublic);
    rttr::registration::class_<RWide120>("BenchTypeInfo.TWide120") BENCH_EACH_120(BENCH_PROPERTY);
}

namespace bench {
namespace rttrbench {
namespace {

// One object made on first use and shared by the benchmarks that need an RClassA; DoPublic changes
// only FCalls, which no read checks.
RClassA& ObjectA() {
    static RClassA A;
    return A;
}
RWide120& ObjectWide() {
    static RWide120 W;
    return W;
}

// Run once before a timed loop. On a mismatch it marks the benchmark as failed with both values
// and returns false; the caller must then return without entering the loop.
bool Expect(benchmark::State& State, long long Got, long long Want, const char* What) {
    if (Got == Want) return true;
    std::string Message = std::string("RTTR ") + What + ": got " + std::to_string(Got) + ", want " + std::to_string(Want);
    State.SkipWithError(Message.c_str());
    return false;
}

// The cost of a bare call through a member pointer, for the RTTR numbers to be set against.
void DirectGetter(benchmark::State& State) {
    RClassA* A = &ObjectA();
    int (RClassA::*P)() const = &RClassA::Property_A_byGet;
    // Hides the pointer's value from the compiler, which could otherwise turn the indirect call
    // into a direct one.
    benchmark::DoNotOptimize(P);
    // Taken after the setup and right before the loop, so that allocations made by setup are not
    // counted per operation.
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(A);
        int V = (A->*P)();
        benchmark::DoNotOptimize(V);
    }
    SetAllocsPerOp(State, Before);
}

// The property is looked up once, outside the loop, so an iteration measures only the read through
// RTTR and the unpacking of its variant.
template <class C>
void CachedRead(benchmark::State& State, C& Obj, const char* Name, int Want) {
    rttr::property Prop = rttr::type::get<C>().get_property(Name);
    if (!Prop.is_valid()) {
        State.SkipWithError("RTTR property not found");
        return;
    }
    if (!Expect(State, Prop.get_value(Obj).template get_value<int>(), Want, Name)) return;
    // The loop passes this pointer to DoNotOptimize on each turn, so the compiler must assume it
    // may have changed and can't reuse an earlier read.
    C* Ptr = &Obj;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Ptr);
        rttr::variant V = Prop.get_value(*Ptr);
        int I = V.get_value<int>();
        benchmark::DoNotOptimize(I);
    }
    SetAllocsPerOp(State, Before);
}
void CachedField(benchmark::State& S) { CachedRead(S, ObjectA(), "Property_A_byField", 10); }
void CachedGetter(benchmark::State& S) { CachedRead(S, ObjectA(), "Property_A_byGet", 100); }
void CachedIndexed(benchmark::State& S) { CachedRead(S, ObjectA(), "Property_A_byIndex", 101); }
void CachedWide(benchmark::State& S) { CachedRead(S, ObjectWide(), "Property_118", 118); }

// Property by name on a type in hand, then read.
template <class C>
void LookupThenRead(benchmark::State& State, C& Obj, const char* Name, int Want) {
    // The type is fetched once; the name lookup stays inside the loop, which is what sets this
    // apart from CachedRead.
    rttr::type Type = rttr::type::get<C>();
    if (!Expect(State, Type.get_property(Name).get_value(Obj).template get_value<int>(), Want, Name)) return;
    C* Ptr = &Obj;
    // Built once, so measuring the length of the name is not part of an iteration.
    rttr::string_view Key = Name;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Ptr);
        benchmark::DoNotOptimize(Key);
        int I = Type.get_property(Key).get_value(*Ptr).template get_value<int>();
        benchmark::DoNotOptimize(I);
    }
    SetAllocsPerOp(State, Before);
}
void LookupReadA(benchmark::State& S) { LookupThenRead(S, ObjectA(), "Property_A_byIndex", 101); }
void LookupReadWide(benchmark::State& S) { LookupThenRead(S, ObjectWide(), "Property_118", 118); }

// Type by name, property by name, read: `type::get_by_name(...).get_property(name).get_value(obj)`.
void LookupReadByTypeName(benchmark::State& State) {
    // Nothing is kept between iterations except the two keys: each one pays for the type lookup,
    // the property lookup and the read.
    RClassA* Ptr = &ObjectA();
    rttr::string_view TypeKey = "Unit1.TClassA";
    rttr::string_view PropKey = "Property_A_byIndex";
    if (!Expect(State, rttr::type::get_by_name(TypeKey).get_property(PropKey).get_value(*Ptr).get_value<int>(), 101,
                "get_by_name + get_property"))
        return;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Ptr);
        benchmark::DoNotOptimize(TypeKey);
        benchmark::DoNotOptimize(PropKey);
        int I = rttr::type::get_by_name(TypeKey).get_property(PropKey).get_value(*Ptr).get_value<int>();
        benchmark::DoNotOptimize(I);
    }
    SetAllocsPerOp(State, Before);
}

// The name is a template argument, so each instantiation is a plain function that Register can
// take. The loop times the lookup alone, without a read.
template <const char* Name>
void FindWide(benchmark::State& State) {
    rttr::type Type = rttr::type::get<RWide120>();
    rttr::string_view Key = Name;
    if (!Type.get_property(Key).is_valid()) {
        State.SkipWithError("RTTR property not found");
        return;
    }
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Key);
        rttr::property P = Type.get_property(Key);
        benchmark::DoNotOptimize(P);
    }
    SetAllocsPerOp(State, Before);
}
// Named arrays because a string literal can't be a template argument. Positions 0, 59 and 118 of
// 120 show whether the cost of a lookup depends on where the property was registered.
constexpr char First[] = "Property_000";
constexpr char Middle[] = "Property_059";
constexpr char NearEnd[] = "Property_118";

void GetByName(benchmark::State& State) {
    rttr::string_view Key = "Unit1.TClassA";
    if (!rttr::type::get_by_name(Key).is_valid()) {
        State.SkipWithError("RTTR type not found");
        return;
    }
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Key);
        rttr::type T = rttr::type::get_by_name(Key);
        benchmark::DoNotOptimize(T);
    }
    SetAllocsPerOp(State, Before);
}

// The method is found once; an iteration times the invocation and the variant it returns, although
// DoPublic itself returns nothing.
void InvokeCached(benchmark::State& State) {
    RClassA* Ptr = &ObjectA();
    rttr::method M = rttr::type::get<RClassA>().get_method("DoPublic");
    if (!M.is_valid()) {
        State.SkipWithError("RTTR method not found");
        return;
    }
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Ptr);
        rttr::variant R = M.invoke(*Ptr);
        benchmark::DoNotOptimize(R);
    }
    SetAllocsPerOp(State, Before);
}

}  // namespace
}  // namespace rttrbench

void RegisterRttrBenchmarks() {
    using namespace rttrbench;
    Register("Rttr/Direct/Getter_MemberPointer", &DirectGetter, "");
    // Must equal the name registered just above, since the registrations below refer to that
    // benchmark by this text.
    const char* Read = "Rttr/Direct/Getter_MemberPointer";
    Register("Rttr/Cached/Field", &CachedField, Read);
    Register("Rttr/Cached/Getter", &CachedGetter, Read);
    Register("Rttr/Cached/Indexed", &CachedIndexed, Read);
    Register("Rttr/Cached/Wide120_Field", &CachedWide, Read);
    Register("Rttr/LookupRead/TClassA_Indexed", &LookupReadA, Read);
    Register("Rttr/LookupRead/Wide120_NearEnd", &LookupReadWide, Read);
    Register("Rttr/LookupRead/TypeByName_TClassA", &LookupReadByTypeName, Read);
    Register("Rttr/GetProperty/Wide120_First", &FindWide<First>, Read);
    Register("Rttr/GetProperty/Wide120_Middle", &FindWide<Middle>, Read);
    Register("Rttr/GetProperty/Wide120_NearEnd", &FindWide<NearEnd>, Read);
    Register("Rttr/GetByName/TClassA", &GetByName, Read);
    // Refers to a direct call and not to the getter, as invoking a method is the operation to
    // compare.
    Register("Rttr/Invoke/Cached", &InvokeCached, "Direct/Call_MemberPointer");
}

}  // namespace bench
