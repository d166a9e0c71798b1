// The compose table is read on the first key press of a keyboard: that press waits for it.
// First press: a new composer and one key, with the table of the locale given (LANG as the
// program would read it: en_US.UTF-8's table is the largest usual one). Press: a key outside any
// sequence and a two-key sequence, on a composer that has its table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <keel/linux/Compose.h>

namespace {

constexpr std::uint32_t DeadAcute = 0xfe51;

void FirstPress(benchmark::State& State, const char* Locale) {
    bool Table = false;
    for (auto _ : State) {
        keel::TComposer Composer(Locale);
        benchmark::DoNotOptimize(Composer.Press('a', "a", false));
        Table = Composer.HasTable();
    }
    State.SetLabel(Table ? "table read" : "no table for the locale");
}
BENCHMARK_CAPTURE(FirstPress, en_US_UTF8, "en_US.UTF-8")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPress, C, "C")->Unit(benchmark::kMillisecond);

void PressOutsideASequence(benchmark::State& State) {
    keel::TComposer Composer("en_US.UTF-8");
    Composer.Press('a', "a", false);
    for (auto _ : State) benchmark::DoNotOptimize(Composer.Press('x', "x", false));
}
BENCHMARK(PressOutsideASequence);

void DeadKeyAndLetter(benchmark::State& State) {
    keel::TComposer Composer("en_US.UTF-8");
    for (auto _ : State) {
        benchmark::DoNotOptimize(Composer.Press(DeadAcute, "", false));
        benchmark::DoNotOptimize(Composer.Press('e', "e", false));
    }
}
BENCHMARK(DeadKeyAndLetter);

}  // namespace

BENCHMARK_MAIN();
