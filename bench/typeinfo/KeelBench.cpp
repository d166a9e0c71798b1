// Benchmarks of the type-information facility on TClassA (Unit1), on a class with 120
// published Integer properties and on a class with published event handlers, each next to
// the direct C++ call it replaces.

#include "BenchSupport.h"

#include "Unit1.h"

#include <string>

namespace bench {

using keel::TClass;
using keel::TMethodInfo;
using keel::TPropInfo;

// --- Benchmark-only described classes ------------------------------------------------------------

// Calls M(NNN) for NNN = 000 .. 119. The numbers are pasted tokens, so `1##NNN - 1000`
// gives the value without the octal reading of a leading zero.
#define BENCH_TEN(M, P) M(P##0) M(P##1) M(P##2) M(P##3) M(P##4) M(P##5) M(P##6) M(P##7) M(P##8) M(P##9)
// Twelve prefixes of two digits, each extended by ten final digits: prefix 00 gives 000 to 009,
// and prefix 11 gives 110 to 119. The three digits stay in the names, so all names have the same
// length and their text order is their numeric order.
#define BENCH_EACH_120(M)                                                                             \
    BENCH_TEN(M, 00) BENCH_TEN(M, 01) BENCH_TEN(M, 02) BENCH_TEN(M, 03) BENCH_TEN(M, 04) BENCH_TEN(M, 05) \
    BENCH_TEN(M, 06) BENCH_TEN(M, 07) BENCH_TEN(M, 08) BENCH_TEN(M, 09) BENCH_TEN(M, 10) BENCH_TEN(M, 11)

#define BENCH_FIELD(N) Integer FProperty_##N;
// For N = 010 this pastes 1010 and subtracts 1000, giving 10, where the bare token 010 would mean
// 8.
#define BENCH_INIT(N) FProperty_##N = 1##N - 1000;
// The expansion ends in a comma so that 120 of them in a row form an initializer list; the comma
// after the last one is allowed inside braces.
#define BENCH_PROPERTY(N) \
    KEEL_PROPERTY(Property_##N, Published, KEEL_READ_FIELD(FProperty_##N), KEEL_WRITE_FIELD(FProperty_##N)),

// A wide class: 120 published Integer properties, each a field; property N holds N.
class TWide120 : public TObject {
    KEEL_CLASS(TWide120, TObject)
private:
    // The fields are private, yet the description below can name them, because a nested type has
    // access to its enclosing class's private members.
    BENCH_EACH_120(BENCH_FIELD)

public:
    // Storing each property's own number makes a wrong lookup visible: reading any other property
    // yields another value. CheckKeelDescriptions and the expected value 118 in the benchmarks
    // rely on this.
    TWide120() { BENCH_EACH_120(BENCH_INIT) }
};

// Defined after the class, when its fields are complete and can be referred to.
struct TWide120::TypeDescription {
    // A compile-time table in numeric order, so the entry at position N describes Property_N, with
    // N written in three digits.
    static constexpr keel::TPropInfo Properties[] = {BENCH_EACH_120(BENCH_PROPERTY)};
};
// The second argument supplies the prefix of the qualified name, which is why the lookup benchmark
// below asks for "BenchTypeInfo.TWide120". The two strings have to change together.
KEEL_DESCRIBE(TWide120, "BenchTypeInfo");

// Published event handlers, as a form declares them; the subclass adds its own so that a
// lookup of an ancestor's handler walks one class up.
class THandlers : public TObject {
    KEEL_CLASS(THandlers, TObject)
public:
    // Shared by all handlers, including those of the subclass. Incrementing it gives each call a
    // real effect on memory.
    int FCalls = 0;
    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void ButtonClick(TObject* Sender);
    void EditChange(TObject* Sender);
    void TimerTick(TObject* Sender);
};

class THandlersMore : public THandlers {
    KEEL_CLASS(THandlersMore, THandlers)
public:
    void ListBoxClick(TObject* Sender);
    void CheckBoxClick(TObject* Sender);
};

// Out of line and not inlined, as handlers in another unit would be.
[[gnu::noinline]] void THandlers::FormCreate(TObject*) { ++FCalls; }
[[gnu::noinline]] void THandlers::FormDestroy(TObject*) { ++FCalls; }
[[gnu::noinline]] void THandlers::ButtonClick(TObject*) { ++FCalls; }
[[gnu::noinline]] void THandlers::EditChange(TObject*) { ++FCalls; }
[[gnu::noinline]] void THandlers::TimerTick(TObject*) { ++FCalls; }
[[gnu::noinline]] void THandlersMore::ListBoxClick(TObject*) { ++FCalls; }
[[gnu::noinline]] void THandlersMore::CheckBoxClick(TObject*) { ++FCalls; }

struct THandlers::TypeDescription {
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(FormCreate, Published, Static, "Sender"),
        KEEL_METHOD(FormDestroy, Published, Static, "Sender"),
        KEEL_METHOD(ButtonClick, Published, Static, "Sender"),
        KEEL_METHOD(EditChange, Published, Static, "Sender"),
        KEEL_METHOD(TimerTick, Published, Static, "Sender"),
    };
};
KEEL_DESCRIBE(THandlers, "BenchTypeInfo");

struct THandlersMore::TypeDescription {
    // Lists just the two handlers THandlersMore adds. ButtonClick is absent on purpose of the
    // lookup: starting from this class, it can only be found in the table of THandlers.
    static constexpr keel::TMethodInfo Methods[] = {
        KEEL_METHOD(ListBoxClick, Published, Static, "Sender"),
        KEEL_METHOD(CheckBoxClick, Published, Static, "Sender"),
    };
};
KEEL_DESCRIBE(THandlersMore, "BenchTypeInfo");

#undef BENCH_PROPERTY
#undef BENCH_INIT
#undef BENCH_FIELD

// --- Fixtures ------------------------------------------------------------------------------------

namespace {

// One object of each class for the whole run, made by the construction protocol.
struct TObjects {
    // Each object made with keel::Create is given back with keel::Free in the destructor; a new
    // member here needs both halves.
    TClassA* A = keel::Create<TClassA>();
    TClassA1* A1 = keel::Create<TClassA1>();
    TWide120* Wide = keel::Create<TWide120>();
    THandlersMore* Handlers = keel::Create<THandlersMore>();
    ~TObjects() {
        keel::Free(A);
        keel::Free(A1);
        keel::Free(Wide);
        keel::Free(Handlers);
    }
};
// Built on the first call. CheckKeelDescriptions makes that call when it reads the wide object,
// before a benchmark runs, so construction falls outside the timing loops. The destructor runs at
// program exit.
TObjects& Objects() {
    static TObjects O;
    return O;
}

// Stops a benchmark whose operation gives the wrong answer: its figure would mean nothing.
bool Expect(benchmark::State& State, long long Got, long long Want, const char* What) {
    // The normal path returns before any string is built. On a mismatch the caller must return at
    // once, without entering its timing loop.
    if (Got == Want) return true;
    std::string Message = std::string(What) + ": got " + std::to_string(Got) + ", want " + std::to_string(Want);
    // Marks the run as failed, which makes TRatioReporter leave it out of the results.
    State.SkipWithError(Message.c_str());
    return false;
}

// The values TClassA's three paths yield.
constexpr Integer FieldValue = 10;
constexpr Integer GetterValue = 100;
constexpr Integer IndexedValue = 101;

// --- Direct reads ----------------------------------------------------------------------------------

template <Integer (TClassA::*Accessor)() const, Integer Want>
void DirectAccessor(benchmark::State& State) {
    TClassA* A = Objects().A;
    if (!Expect(State, (A->*Accessor)(), Want, "direct read")) return;
    // Read after the check and right before the loop, so that allocations made while checking are
    // not charged to the operation.
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        // Makes the compiler assume that A may have changed. Without it the read could be moved
        // out of the loop and done once; the matching call on V keeps the result from being
        // discarded as unused.
        benchmark::DoNotOptimize(A);
        Integer V = (A->*Accessor)();  // a constant member pointer: the compiler calls (or inlines) it directly
        benchmark::DoNotOptimize(V);
    }
    SetAllocsPerOp(State, Before);
}

// Same read as DirectAccessor, but the member pointer lives in a variable instead of being used as
// a constant. The difference between the two shows what the indirect call costs.
template <Integer (TClassA::*Accessor)() const, Integer Want>
void DirectMemberPointer(benchmark::State& State) {
    TClassA* A = Objects().A;
    Integer (TClassA::*P)() const = Accessor;
    // From here on the compiler cannot tell which function P names: every call is indirect.
    benchmark::DoNotOptimize(P);
    if (!Expect(State, (A->*P)(), Want, "read through member pointer")) return;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(A);
        Integer V = (A->*P)();
        benchmark::DoNotOptimize(V);
    }
    SetAllocsPerOp(State, Before);
}

// --- Reads through a cached description -------------------------------------------------------------

template <class C>
void CachedRead(benchmark::State& State, C* Obj, const char* Name, Integer Want) {
    // The name is resolved once, before the loop, so the loop times the read alone. LookupThenRead
    // does the same work with the lookup moved inside.
    const TPropInfo* Prop = keel::FindProperty(keel::ClassOf<C>(), Name);
    // Has to come before the value check, which dereferences Prop.
    if (Prop == nullptr) {
        State.SkipWithError("property not found");
        return;
    }
    if (!Expect(State, keel::GetPropValue(Obj, *Prop).AsOrdinal(), Want, Name)) return;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Obj);
        // The description is constant data; hiding the pointer stops the compiler from
        // specializing the loop for this one property.
        benchmark::DoNotOptimize(Prop);
        std::int64_t V = keel::GetPropValue(Obj, *Prop).AsOrdinal();
        benchmark::DoNotOptimize(V);
    }
    SetAllocsPerOp(State, Before);
}

// Register takes a plain function pointer without further arguments, so these wrappers bind the
// object, the property name and the expected value.
void CachedField(benchmark::State& S) { CachedRead(S, Objects().A, "Property_A_byField", FieldValue); }
void CachedGetter(benchmark::State& S) { CachedRead(S, Objects().A, "Property_A_byGet", GetterValue); }
void CachedIndexed(benchmark::State& S) { CachedRead(S, Objects().A, "Property_A_byIndex", IndexedValue); }
void CachedWide(benchmark::State& S) { CachedRead(S, Objects().Wide, "Property_118", 118); }

// --- Lookup by name, then read ---------------------------------------------------------------------

template <class C>
void LookupThenRead(benchmark::State& State, C* Obj, TClass Cls, const char* Name, Integer Want) {
    // This first lookup uses the same class and name as the loop. Its null check is what allows
    // the loop to dereference the result of FindProperty without testing it each time.
    const TPropInfo* Prop = keel::FindProperty(Cls, Name);
    if (Prop == nullptr) {
        State.SkipWithError("property not found");
        return;
    }
    if (!Expect(State, keel::GetPropValue(Obj, *Prop).AsOrdinal(), Want, Name)) return;
    // Converting to string_view here measures the length of the name once, outside the timing.
    // Inside the loop the key is hidden from the compiler, so neither its text nor its length can
    // be folded into the search.
    std::string_view Key = Name;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Obj);
        benchmark::DoNotOptimize(Cls);
        benchmark::DoNotOptimize(Key);
        std::int64_t V = keel::GetPropValue(Obj, *keel::FindProperty(Cls, Key)).AsOrdinal();
        benchmark::DoNotOptimize(V);
    }
    SetAllocsPerOp(State, Before);
}

void LookupReadA(benchmark::State& S) {
    LookupThenRead(S, Objects().A, keel::ClassOf<TClassA>(), "Property_A_byIndex", IndexedValue);
}
// Through TClassA1: the property is found in the parent's index after a miss in the child.
void LookupReadA1(benchmark::State& S) {
    LookupThenRead(S, Objects().A1, keel::ClassOf<TClassA1>(), "Property_A_byIndex", IndexedValue);
}
// Property_118 is the last but one of 120 entries, so a search going through the table in order
// would need 119 steps to reach it.
void LookupReadWide(benchmark::State& S) {
    LookupThenRead(S, Objects().Wide, keel::ClassOf<TWide120>(), "Property_118", 118);
}

// The name overload: lookup from the object's own class, then read.
void ReadByNameOverload(benchmark::State& State) {
    TClassA* A = Objects().A;
    std::string_view Key = "Property_A_byIndex";
    // Checks the overload itself, not the lookup and read it stands for, so a wrong result from
    // this path cannot be timed.
    if (!Expect(State, keel::GetPropValue(A, Key).AsOrdinal(), IndexedValue, "GetPropValue by name")) return;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(A);
        benchmark::DoNotOptimize(Key);
        std::int64_t V = keel::GetPropValue(A, Key).AsOrdinal();
        benchmark::DoNotOptimize(V);
    }
    SetAllocsPerOp(State, Before);
}

// Class by qualified name, property by name, read: everything from strings.
void LookupReadByClassName(benchmark::State& State) {
    TClassA* A = Objects().A;
    // CheckKeelDescriptions resolves this same class name at startup, and main stops before the
    // benchmarks when that fails.
    std::string_view ClassKey = "Unit1.TClassA";
    std::string_view PropKey = "Property_A_byIndex";
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(A);
        benchmark::DoNotOptimize(ClassKey);
        benchmark::DoNotOptimize(PropKey);
        // Works from the inside out: the class found by name is handed to FindProperty, and the
        // entry found there is read from A. All three steps are repeated in each iteration.
        std::int64_t V = keel::GetPropValue(A, *keel::FindProperty(keel::FindClass(ClassKey), PropKey)).AsOrdinal();
        benchmark::DoNotOptimize(V);
    }
    SetAllocsPerOp(State, Before);
}

// --- Lookups alone ---------------------------------------------------------------------------------

// Lookups of the first, a middle and the last-but-one name of the wide class: flat times
// show the sorted index at work (a scan would grow with the position).
template <const char* Name, bool Found>
void FindWide(benchmark::State& State) {
    TClass Cls = keel::ClassOf<TWide120>();
    std::string_view Key = Name;
    // The bool results are compared as 0 and 1. For a name that must be missing, Found is false,
    // so not finding it is the right answer and finding it fails the benchmark.
    if (!Expect(State, keel::FindProperty(Cls, Key) != nullptr, Found, Name)) return;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Cls);
        benchmark::DoNotOptimize(Key);
        const TPropInfo* P = keel::FindProperty(Cls, Key);
        benchmark::DoNotOptimize(P);
    }
    SetAllocsPerOp(State, Before);
}
// These are named arrays because a string literal cannot be a template argument, whereas the
// address of a static array can.
constexpr char First[] = "Property_000";
constexpr char Middle[] = "Property_059";
constexpr char NearEnd[] = "Property_118";
// In plain character order this name comes after all 120 properties: the prefix is the same, and
// 999 is greater than 119.
constexpr char Missing[] = "Property_999";

template <const char* Name, bool Found>
void FindClassBench(benchmark::State& State) {
    std::string_view Key = Name;
    // Works as in FindWide: a miss is a valid outcome to time, provided that Found says so.
    if (!Expect(State, keel::FindClass(Key) != nullptr, Found, Name)) return;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Key);
        TClass C = keel::FindClass(Key);
        benchmark::DoNotOptimize(C);
    }
    SetAllocsPerOp(State, Before);
}
constexpr char QualifiedA[] = "Unit1.TClassA";
// The same class without its unit prefix. It is registered with Found = true, so both spellings
// have to resolve.
constexpr char PlainA[] = "TClassA";
constexpr char QualifiedWide[] = "BenchTypeInfo.TWide120";
// Differs from a real qualified name in its last character alone, so a comparison with that name
// from the left runs to the very end before it fails.
constexpr char UnknownClass[] = "Unit1.TClassZ";

// --- Published methods ----------------------------------------------------------------------------

template <const char* Name>
void FindPublished(benchmark::State& State) {
    TClass Cls = keel::ClassOf<THandlersMore>();
    std::string_view Key = Name;
    // A method entry has no value to compare, so the check is for presence only. It starts at
    // THandlersMore for both names, as the loop does.
    if (keel::FindPublishedMethod(Cls, Key) == nullptr) {
        State.SkipWithError("published method not found");
        return;
    }
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Cls);
        benchmark::DoNotOptimize(Key);
        const TMethodInfo* M = keel::FindPublishedMethod(Cls, Key);
        benchmark::DoNotOptimize(M);
    }
    SetAllocsPerOp(State, Before);
}
// Found in the table of THandlersMore itself, while the next name needs the step up to THandlers.
// The gap between the two timings is the price of that step.
constexpr char OwnHandler[] = "CheckBoxClick";
constexpr char InheritedHandler[] = "ButtonClick";

// Bind by name, then fire the event once: what a form reader does for each event property.
void MethodByNameThenCall(benchmark::State& State) {
    THandlersMore* H = Objects().Handlers;
    std::string_view Key = "ButtonClick";
    using TNotify = keel::TClosure<void(TObject*)>;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(H);
        benchmark::DoNotOptimize(Key);
        // A new closure in each iteration, so that the binding is timed along with the lookup and
        // the call.
        TNotify Event;
        TNotify::FromMethod(keel::MethodByName(H, Key), Event);
        // H serves both as the bound object and as the sender; the handler ignores the sender and
        // just increments FCalls.
        Event(H);
    }
    SetAllocsPerOp(State, Before);
}

void MethodByNameOnly(benchmark::State& State) {
    THandlersMore* H = Objects().Handlers;
    std::string_view Key = "ButtonClick";
    // MethodByName returns a method value and not a pointer, so a name that was not found is
    // recognized by Assigned() being false.
    if (!keel::MethodByName(H, Key).Assigned()) {
        State.SkipWithError("MethodByName(ButtonClick) is unassigned");
        return;
    }
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(H);
        benchmark::DoNotOptimize(Key);
        keel::TMethod M = keel::MethodByName(H, Key);
        benchmark::DoNotOptimize(M);
    }
    SetAllocsPerOp(State, Before);
}

// A bound closure called directly: the direct call an event dispatch is compared with.
void ClosureCall(benchmark::State& State) {
    THandlersMore* H = Objects().Handlers;
    // Bound once, outside the loop. ButtonClick is a member of THandlers, and the cast gives Bind
    // an object of exactly that class.
    auto Event = keel::TClosure<void(TObject*)>::Bind<&THandlers::ButtonClick>(static_cast<THandlers*>(H));
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        // Makes the content of the closure unknown to the compiler, which could otherwise see the
        // target bound above and replace the dispatch by a direct call.
        benchmark::DoNotOptimize(Event);
        Event(H);
    }
    SetAllocsPerOp(State, Before);
}

// --- Invoking a described method --------------------------------------------------------------------

void DirectCall(benchmark::State& State) {
    TClassA1* A1 = Objects().A1;
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(A1);
        A1->DoPublic();
        // DoPublic returns nothing, so there is no value to keep alive. The barrier makes the
        // compiler treat memory as observed after each call, so that writes cannot be merged
        // across iterations.
        benchmark::ClobberMemory();
    }
    SetAllocsPerOp(State, Before);
}

void DirectCallMemberPointer(benchmark::State& State) {
    TClassA1* A1 = Objects().A1;
    void (TClassA1::*P)() = &TClassA1::DoPublic;
    // Hides which function P names, as in DirectMemberPointer; otherwise this would measure the
    // same as DirectCall.
    benchmark::DoNotOptimize(P);
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(A1);
        (A1->*P)();
        benchmark::ClobberMemory();
    }
    SetAllocsPerOp(State, Before);
}

void InvokeCached(benchmark::State& State) {
    TClassA1* A1 = Objects().A1;
    // Looked up once, so the loop times Invoke alone. InvokeWithLookup repeats the lookup in each
    // iteration, and the difference between the two is the cost of FindMethod.
    const TMethodInfo* M = keel::FindMethod(keel::ClassOf<TClassA1>(), "DoPublic");
    if (M == nullptr) {
        State.SkipWithError("DoPublic is not described");
        return;
    }
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(A1);
        benchmark::DoNotOptimize(M);
        // DoPublic returns void, but Invoke still yields a TValue. Creating and destroying that
        // object is part of the measured operation.
        keel::TValue R = keel::Invoke(*M, A1);
        benchmark::DoNotOptimize(R);
    }
    SetAllocsPerOp(State, Before);
}

void InvokeWithLookup(benchmark::State& State) {
    TClassA1* A1 = Objects().A1;
    TClass Cls = keel::ClassOf<TClassA1>();
    std::string_view Key = "DoPublic";
    std::uint64_t Before = AllocationCount();
    for (auto _ : State) {
        benchmark::DoNotOptimize(A1);
        benchmark::DoNotOptimize(Cls);
        benchmark::DoNotOptimize(Key);
        keel::TValue R = keel::Invoke(*keel::FindMethod(Cls, Key), A1);
        benchmark::DoNotOptimize(R);
    }
    SetAllocsPerOp(State, Before);
}

}  // namespace

// Returns a message at the first problem, so later checks may rely on earlier ones. main calls it
// before registration and exits with 1 on a message, so no figures are produced from a broken
// description.
std::string CheckKeelDescriptions() {
    // The wide class must be found by every name, through its sorted index, with the right value.
    TClass Wide = keel::ClassOf<TWide120>();
    const keel::TTypeData* Data = Wide->TypeData;
    // The null test comes first because the rest of the function reads through Data. Both sizes
    // are compared, since an index shorter than the table would leave some properties unreachable
    // by name.
    if (Data == nullptr || Data->Properties.size() != 120 || Data->PropertyIndex.size() != 120)
        return "TWide120 does not describe 120 properties with a name index";
    // The index holds positions in Properties, sorted by name. Comparing neighbours is enough to
    // prove the order, hence the start at 1, and since the comparison is strict, two equal names
    // are rejected as well.
    for (std::size_t I = 1; I < Data->PropertyIndex.size(); ++I)
        if (!keel::rtti::NameLess(Data->Properties[Data->PropertyIndex[I - 1]].Name,
                                  Data->Properties[Data->PropertyIndex[I]].Name))
            return "TWide120's property index is not in name order at position " + std::to_string(I);
    for (const TPropInfo& P : Data->Properties) {
        // Compares addresses, not names: the lookup must return this very table entry.
        if (keel::FindProperty(Wide, P.Name) != &P) return "FindProperty(TWide120, " + std::string(P.Name) + ") misses";
        if (P.Visibility != keel::TVisibility::Published || P.Type != keel::TypeOf<Integer>())
            return "TWide120." + std::string(P.Name) + " is not a published Integer";
        std::int64_t V = keel::GetPropValue(Objects().Wide, P).AsOrdinal();
        // The last three characters are the expected value: "Property_042" gives "042", which stoi
        // reads in base 10 as 42. A leading zero does not make it octal here.
        if (V != std::stoi(std::string(P.Name.substr(P.Name.size() - 3))))
            return "TWide120." + std::string(P.Name) + " reads " + std::to_string(V);
    }
    // Lookups ignore case and reject near misses; a faster search must keep both.
    if (keel::FindProperty(Wide, "PROPERTY_118") != keel::FindProperty(Wide, "property_118"))
        return "FindProperty(TWide120) depends on the case of the name";
    // One name is a digit too long and the other a digit too short. A search that compared just
    // the common prefix would wrongly accept them as Property_118 or one of Property_110 to
    // Property_119.
    if (keel::FindProperty(Wide, "Property_1180") != nullptr || keel::FindProperty(Wide, "Property_11") != nullptr)
        return "FindProperty(TWide120) finds a name it does not have";
    if (keel::FindClass("Unit1.TClassA") != keel::ClassOf<TClassA>()) return "FindClass(Unit1.TClassA) misses";
    if (keel::FindClass("unit1.tclassa") != keel::ClassOf<TClassA>()) return "FindClass depends on the case of the name";
    return {};
}

// The order matters: each baseline is registered ahead of the benchmarks that name it, since
// Register ends the program otherwise.
void RegisterKeelBenchmarks() {
    // The baseline of every read: a getter called through a member-function pointer.
    Register("Direct/Getter_MemberPointer", &DirectMemberPointer<&TClassA::Property_A_byGet, GetterValue>, "");
    // Has to match the name registered just above character for character.
    const char* Read = "Direct/Getter_MemberPointer";
    Register("Direct/Field_Accessor", &DirectAccessor<&TClassA::Property_A_byField, FieldValue>, Read);
    Register("Direct/Getter_Accessor", &DirectAccessor<&TClassA::Property_A_byGet, GetterValue>, Read);
    Register("Direct/Indexed_Accessor", &DirectAccessor<&TClassA::Property_A_byIndex, IndexedValue>, Read);
    Register("Direct/Field_MemberPointer", &DirectMemberPointer<&TClassA::Property_A_byField, FieldValue>, Read);
    Register("Direct/Indexed_MemberPointer", &DirectMemberPointer<&TClassA::Property_A_byIndex, IndexedValue>, Read);

    // The four Cached names, and three of the LookupRead names below, are repeated in the Targets
    // table of BenchMain.cpp. Renaming one in a single place turns its summary row into "not
    // measured".
    Register("Cached/Field", &CachedField, Read);
    Register("Cached/Getter", &CachedGetter, Read);
    Register("Cached/Indexed", &CachedIndexed, Read);
    Register("Cached/Wide120_Field", &CachedWide, Read);

    Register("LookupRead/TClassA_Indexed", &LookupReadA, Read);
    Register("LookupRead/TClassA1_Inherited", &LookupReadA1, Read);
    Register("LookupRead/Wide120_NearEnd", &LookupReadWide, Read);
    Register("LookupRead/GetPropValueByName", &ReadByNameOverload, Read);
    Register("LookupRead/ClassByName_TClassA", &LookupReadByClassName, Read);

    // These time a search without a read, but still use the getter call as reference, so the ratio
    // tells how many such calls one lookup is worth.
    Register("FindProperty/Wide120_First", &FindWide<First, true>, Read);
    Register("FindProperty/Wide120_Middle", &FindWide<Middle, true>, Read);
    Register("FindProperty/Wide120_NearEnd", &FindWide<NearEnd, true>, Read);
    Register("FindProperty/Wide120_Missing", &FindWide<Missing, false>, Read);

    Register("FindClass/Qualified_TClassA", &FindClassBench<QualifiedA, true>, Read);
    Register("FindClass/Plain_TClassA", &FindClassBench<PlainA, true>, Read);
    Register("FindClass/Qualified_TWide120", &FindClassBench<QualifiedWide, true>, Read);
    Register("FindClass/Unknown", &FindClassBench<UnknownClass, false>, Read);

    // Event handlers: compared with a closure called directly.
    Register("Direct/ClosureCall", &ClosureCall, "");
    // Compared with a closure call, not a getter, because that is the work left once a handler has
    // been bound.
    Register("Methods/FindPublishedMethod_Own", &FindPublished<OwnHandler>, "Direct/ClosureCall");
    Register("Methods/FindPublishedMethod_Inherited", &FindPublished<InheritedHandler>, "Direct/ClosureCall");
    Register("Methods/MethodByName", &MethodByNameOnly, "Direct/ClosureCall");
    Register("Methods/MethodByName_ThenCall", &MethodByNameThenCall, "Direct/ClosureCall");

    // Invocation: compared with DoPublic called through a member-function pointer.
    Register("Direct/Call_MemberPointer", &DirectCallMemberPointer, "");
    // The plain call is compared with the indirect one, not the other way round, so its ratio
    // shows what the compiler gains by knowing the target.
    Register("Direct/Call", &DirectCall, "Direct/Call_MemberPointer");
    Register("Invoke/Cached", &InvokeCached, "Direct/Call_MemberPointer");
    Register("Invoke/FindMethod_Then_Invoke", &InvokeWithLookup, "Direct/Call_MemberPointer");
}

}  // namespace bench
