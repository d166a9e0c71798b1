// The benchmark executable's own main: counting replacements of the global allocation
// functions, a console reporter that adds each benchmark's ratio to its direct call, and a
// closing summary that checks the run against the targets of the type-information facility.

#include "BenchSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

// --- Counting allocation ------------------------------------------------------------------------
// Every global allocation of the executable goes through these, so `allocs_per_op` covers
// the facility, the standard library and the comparison library alike. TObject's own
// operator new (calloc) is not counted: objects are made outside the timing loops.

namespace {
// Relaxed order is enough here because the counter publishes no other data; only its own total
// matters. Its initializer is a constant, so it is valid before dynamic initialization starts, and
// allocations made by static constructors are counted too.
std::atomic<std::uint64_t> GAllocations{0};

// Counts the request before trying it, so a failed allocation counts as well. Failure comes back
// as null, and the calling operator decides whether that becomes bad_alloc or stays null.
void* CountedAlloc(std::size_t Size) {
    GAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the operators above it would take for failure. Asking for
    // one byte keeps a zero-size new valid.
    return std::malloc(Size == 0 ? 1 : Size);
}
void* CountedAlignedAlloc(std::size_t Size, std::align_val_t Align) {
    GAllocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t A = static_cast<std::size_t>(Align);
    // posix_memalign accepts only powers of two that are multiples of the pointer size. With
    // 8-byte pointers, a requested alignment of 4 is raised to 8, which still satisfies the
    // caller.
    if (A < sizeof(void*)) A = sizeof(void*);
    void* P = nullptr;
    // The error is reported through the return value, not errno. Memory obtained here may go back
    // through free, which lets the aligned and plain forms share one way of release.
    if (posix_memalign(&P, A, Size == 0 ? 1 : Size) != 0) return nullptr;
    return P;
}
}  // namespace

void* operator new(std::size_t Size) {
    if (void* P = CountedAlloc(Size)) return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size) {
    if (void* P = CountedAlloc(Size)) return P;
    throw std::bad_alloc();
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return CountedAlloc(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return CountedAlloc(Size); }
void* operator new(std::size_t Size, std::align_val_t Align) {
    if (void* P = CountedAlignedAlloc(Size, Align)) return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size, std::align_val_t Align) {
    if (void* P = CountedAlignedAlloc(Size, Align)) return P;
    throw std::bad_alloc();
}
void* operator new(std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(Size, Align);
}
void* operator new[](std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(Size, Align);
}
// All delete forms end in free, whatever size or alignment they are given, since both malloc and
// posix_memalign memory is released that way. Releases are not counted: the counter only grows, so
// the difference of two readings is the number of allocations between them.
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete(void* P, std::align_val_t) noexcept { std::free(P); }
void operator delete[](void* P, std::align_val_t) noexcept { std::free(P); }
void operator delete(void* P, std::size_t, std::align_val_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept { std::free(P); }
void operator delete(void* P, std::align_val_t, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, std::align_val_t, const std::nothrow_t&) noexcept { std::free(P); }

namespace bench {

std::uint64_t AllocationCount() noexcept { return GAllocations.load(std::memory_order_relaxed); }

void SetAllocsPerOp(benchmark::State& State, std::uint64_t CountBefore) {
    // The right side of the assignment is evaluated first, so a map node created by this subscript
    // is not in the count. kAvgIterations divides by the iterations run: 2000 allocations over
    // 1000 iterations show as 2.
    State.counters["allocs_per_op"] =
        benchmark::Counter(static_cast<double>(AllocationCount() - CountBefore), benchmark::Counter::kAvgIterations);
}

// --- Registry and results ------------------------------------------------------------------------

namespace {
// Maps a benchmark's name to its baseline's name, with an empty string for a baseline itself. The
// map is built on first use, and std::less<> allows a lookup by string_view without making a
// string.
std::map<std::string, std::string, std::less<>>& Baselines() {
    static std::map<std::string, std::string, std::less<>> Map;
    return Map;
}
// Filled by TRatioReporter while the benchmarks run and read back through ResultOf, both for later
// ratios and for the closing summary.
std::map<std::string, TResult, std::less<>>& Results() {
    static std::map<std::string, TResult, std::less<>> Map;
    return Map;
}
}  // namespace

void Register(const std::string& Name, void (*Fn)(benchmark::State&), std::string_view Baseline) {
    // Benchmarks run in the order of registration, so this check also ensures that a baseline's
    // figure can exist by the time a dependent benchmark is reported. A misspelt baseline name
    // ends the program here.
    if (!Baseline.empty() && Baselines().find(Baseline) == Baselines().end()) {
        std::fprintf(stderr, "bench_typeinfo: %s refers to baseline %.*s, which is not registered before it\n",
                     Name.c_str(), static_cast<int>(Baseline.size()), Baseline.data());
        std::exit(2);
    }
    Baselines()[Name] = std::string(Baseline);
    benchmark::RegisterBenchmark(Name.c_str(), Fn);
}

TResult ResultOf(std::string_view Name) {
    auto It = Results().find(Name);
    return It != Results().end() ? It->second : TResult{};
}

namespace {

// The console reporter with one more counter: the benchmark's CPU time over its baseline's,
// both from this run. With repetitions the median stands for the benchmark.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Works on a copy, because the reports arrive const and the ratio has to be added as a counter
    // before the base class prints them.
    void ReportRuns(const std::vector<Run>& Reports) override {
        std::vector<Run> Copy = Reports;
        for (Run& R : Copy) {
            // A failed run stores no result. Its own row in the summary then reads "not measured",
            // and benchmarks that use it as baseline get no ratio.
            if (R.error_occurred) continue;
            // The function name is the name given to Register, without suffixes for repetitions or
            // run options, so it matches the keys of Baselines().
            const std::string& Name = R.run_name.function_name;
            bool Aggregate = R.run_type == Run::RT_Aggregate;
            // Other aggregates, such as mean and standard deviation, are still printed but get no
            // ratio and leave the stored result alone.
            if (Aggregate && R.aggregate_name != "median") continue;
            // The adjusted time is per iteration in the run's own unit; 1.5 microseconds become
            // 1500 ns here, so that results in different units can be divided.
            double Ns = R.GetAdjustedCPUTime() * NsPerUnit(R.time_unit);
            TResult& Result = Results()[Name];
            // A later run replaces the figures of an earlier one. Aggregates are computed from
            // finished repetitions, so the median arrives last and is what stays.
            if (!Aggregate || !Result.Measured || R.aggregate_name == "median") {
                Result.CpuNs = Ns;
                auto Allocs = R.counters.find("allocs_per_op");
                Result.AllocsPerOp = Allocs != R.counters.end() ? Allocs->second.value : 0;
                Result.Measured = true;
            }
            auto Base = Baselines().find(Name);
            std::string_view BaseName = Base != Baselines().end() ? std::string_view(Base->second) : "";
            // A baseline is divided by its own result, stored just above, which gives 1. For
            // others, 5 ns against a baseline of 2 ns gives 2.5.
            TResult BaseResult = BaseName.empty() ? Result : ResultOf(BaseName);
            if (BaseResult.Measured && BaseResult.CpuNs > 0)
                R.counters["ratio_to_direct"] = benchmark::Counter(Ns / BaseResult.CpuNs);
        }
        ConsoleReporter::ReportRuns(Copy);
    }

private:
    static double NsPerUnit(benchmark::TimeUnit Unit) {
        switch (Unit) {
            case benchmark::kNanosecond: return 1;
            case benchmark::kMicrosecond: return 1e3;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kSecond: return 1e9;
        }
        return 1;
    }
};

// What the facility promises, one row per promise, checked against this run's figures.
struct TTarget {
    const char* Row;
    // Measured and Reference must equal registered names exactly; a name without a result turns
    // the row into "not measured".
    const char* Measured;
    const char* Reference;
    double MaxRatio;
    bool ZeroAllocs;
};
// A limit of 3.0 allows three times the reference's time, while 0.5 demands at most half of it.
constexpr TTarget Targets[] = {
    {"cached read, field path, vs getter through member pointer", "Cached/Field", "Direct/Getter_MemberPointer", 3.0, true},
    {"cached read, getter path, vs getter through member pointer", "Cached/Getter", "Direct/Getter_MemberPointer", 3.0, true},
    {"cached read, indexed path, vs getter through member pointer", "Cached/Indexed", "Direct/Getter_MemberPointer", 3.0, true},
    {"cached read, 120-property class, vs getter through member pointer", "Cached/Wide120_Field", "Direct/Getter_MemberPointer", 3.0, true},
    {"property lookup + read, TClassA, vs RTTR", "LookupRead/TClassA_Indexed", "Rttr/LookupRead/TClassA_Indexed", 0.5, true},
    {"property lookup + read, 120 properties, vs RTTR", "LookupRead/Wide120_NearEnd", "Rttr/LookupRead/Wide120_NearEnd", 0.5, true},
    {"class + property lookup + read, vs RTTR", "LookupRead/ClassByName_TClassA", "Rttr/LookupRead/TypeByName_TClassA", 0.5, true},
};

void PrintSummary() {
    std::printf("\nTargets (ratios of CPU time per operation, this run):\n");
    std::printf("  %-68s %9s %9s %7s %6s %7s  %s\n", "row", "ns/op", "ref ns", "ratio", "limit", "allocs", "verdict");
    for (const TTarget& T : Targets) {
        TResult M = ResultOf(T.Measured);
        TResult R = ResultOf(T.Reference);
        if (!M.Measured || !R.Measured || R.CpuNs <= 0) {
            std::printf("  %-68s %9s %9s %7s %6.1f %7s  not measured (%s)\n", T.Row, "-", "-", "-", T.MaxRatio, "-",
                        !M.Measured ? T.Measured : T.Reference);
            continue;
        }
        double Ratio = M.CpuNs / R.CpuNs;
        // The limit itself still passes: 6 ns against 2 ns is exactly 3.0 and is met. With
        // ZeroAllocs set, any nonzero average of allocations misses, however good the ratio. The
        // verdict is only printed and does not change the exit code.
        bool Met = Ratio <= T.MaxRatio && (!T.ZeroAllocs || M.AllocsPerOp == 0);
        std::printf("  %-68s %9.2f %9.2f %7.2f %6.1f %7.2f  %s\n", T.Row, M.CpuNs, R.CpuNs, Ratio, T.MaxRatio,
                    M.AllocsPerOp, Met ? "met" : "MISSED");
    }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    // Initialize removes the flags it knows from argv, so whatever the next line still finds is a
    // mistake on the command line.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (std::string Problem = bench::CheckKeelDescriptions(); !Problem.empty()) {
        std::fprintf(stderr, "bench_typeinfo: %s\n", Problem.c_str());
        return 1;
    }
    // The first benchmark is every ratio's reference; run the processor hot before it, so
    // that it is not measured while the clock is still rising from idle.
    for (auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
         std::chrono::steady_clock::now() < Until;)
        benchmark::ClobberMemory();
    // Registration order is run order, so the getter baseline, registered first in there, is
    // measured directly after the warm-up.
    bench::RegisterKeelBenchmarks();
    bench::RegisterRttrBenchmarks();
    bench::TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    // Must follow the run, since the reporter fills the results the summary reads.
    bench::PrintSummary();
    benchmark::Shutdown();
    return 0;
}
