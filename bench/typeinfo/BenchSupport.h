// Shared plumbing of the type-information benchmarks: the heap-allocation counter, the
// registry that ties each benchmark to the direct call it is compared with, and the
// table of results the closing summary reads. Measures nothing by itself.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

// Heap allocations made through the global operator new since the program started.
std::uint64_t AllocationCount() noexcept;

// Sets the `allocs_per_op` counter from the count taken before the timing loop.
void SetAllocsPerOp(benchmark::State& State, std::uint64_t CountBefore);

// Registers a benchmark. `Baseline` names the direct call it is compared with (its
// `ratio_to_direct` counter); an empty Baseline marks a benchmark that is a baseline itself.
// Baselines must be registered before the benchmarks that refer to them.
void Register(const std::string& Name, void (*Fn)(benchmark::State&), std::string_view Baseline);

struct TResult {
    double CpuNs = 0;       // CPU time per operation
    double AllocsPerOp = 0;
    bool Measured = false;
};
// The result of a benchmark in this run; Measured is false when it did not run.
TResult ResultOf(std::string_view Name);

// Registration hooks of the two benchmark sets; the RTTR one exists only in the
// comparison executable.
void RegisterKeelBenchmarks();
void RegisterRttrBenchmarks();

// Startup checks of the descriptions the benchmarks rely on; returns a message, empty when sound.
std::string CheckKeelDescriptions();

}  // namespace bench
