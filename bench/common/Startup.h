// What the start-up harnesses (bench/startup-*/measure.cpp) share: the programs named on the
// command line, launching one, the rounds that interleave them, and the medians printed with
// their ratio to the floor (the first program).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using TClock = std::chrono::steady_clock;

inline double Ms(TClock::time_point From, TClock::time_point To) {
    return std::chrono::duration<double, std::milli>(To - From).count();
}

// The resident high-water mark of a running process in KiB (VmHWM), 0 when it cannot be read.
// Read while the program runs: wait4's ru_maxrss would also count the harness's own pages,
// which a spawned child has until it execs.
inline long PeakRssKiB(pid_t Pid) {
    std::FILE* F = std::fopen(("/proc/" + std::to_string(Pid) + "/status").c_str(), "r");
    if (!F) return 0;
    char Line[256];
    long KiB = 0;
    while (std::fgets(Line, sizeof Line, F))
        if (std::sscanf(Line, "VmHWM: %ld kB", &KiB) == 1) break;
    std::fclose(F);
    return KiB;
}

inline double Median(std::vector<double> Values) {
    if (Values.empty()) return 0;
    std::sort(Values.begin(), Values.end());
    std::size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

// Starts Command (a program and its arguments, separated by blanks: "wine64 form1.exe"); 0 when
// it cannot be started.
inline pid_t Spawn(const std::string& Command) {
    std::vector<std::string> Words;
    for (std::size_t At = 0; At < Command.size();) {
        std::size_t End = std::min(Command.find(' ', At), Command.size());
        if (End > At) Words.push_back(Command.substr(At, End - At));
        At = End + 1;
    }
    std::vector<char*> Argv;
    for (std::string& Word : Words) Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    if (Argv.size() < 2 || posix_spawn(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0) return 0;
    return Pid;
}

// Ends a launch: kills the program if it still runs, and reaps it unless it was reaped already.
inline void EndLaunch(pid_t Pid) {
    if (::waitpid(Pid, nullptr, WNOHANG) != 0) return;  // ended and reaped now, or earlier
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
}

template <class TSample>
struct TProgram {
    std::string Label, Path;  // from LABEL=PROGRAM (or PROGRAM alone, its own label)
    std::vector<TSample> Samples;
    int Failures = 0;
};

// The programs of "RUNS LABEL=PROGRAM [LABEL=PROGRAM ...]" and the number of rounds; false (the
// usage said) when there are none.
template <class TSample>
bool ParseArguments(int argc, char** argv, int& Runs, std::vector<TProgram<TSample>>& Programs) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS LABEL=PROGRAM [LABEL=PROGRAM ...] (the first is the floor)\n", argv[0]);
        return false;
    }
    Runs = std::max(1, std::atoi(argv[1]));
    for (int I = 2; I < argc; ++I) {
        std::string Arg = argv[I];
        auto Eq = Arg.find('=');
        if (Eq == std::string::npos) Programs.push_back({Arg, Arg, {}, 0});
        else Programs.push_back({Arg.substr(0, Eq), Arg.substr(Eq + 1), {}, 0});
    }
    return true;
}

// Runs rounds of one launch per program in turn, so that they share the machine's noise. Each
// round starts one program further on, so that every program takes every place in the round
// equally often: a launch's time depends on its place (the same binary read 0.1 ms slower
// right after the floor than later in the round), and in a fixed order that would be
// counted as the program's.
// Measure(Program, Sample) says whether the launch gave a sample.
template <class TSample, class TMeasure>
void RunInterleaved(int Runs, std::vector<TProgram<TSample>>& Programs, TMeasure Measure) {
    const std::size_t Count = Programs.size();
    for (int Run = 0; Run < Runs; ++Run)
        for (std::size_t I = 0; I < Count; ++I) {
            TProgram<TSample>& P = Programs[(static_cast<std::size_t>(Run) + I) % Count];
            TSample S;
            if (Measure(P, S))
                P.Samples.push_back(S);
            else
                ++P.Failures;
        }
}

// The median of Field (a function of a sample) over the program's samples.
template <class TSample, class TField>
double Column(const TProgram<TSample>& P, TField Field) {
    std::vector<double> Values;
    for (const TSample& S : P.Samples) Values.push_back(static_cast<double>(Field(S)));
    return Median(Values);
}

// The median's ratio to the floor's; 0 when the floor has none.
template <class TSample, class TField>
double Ratio(const TProgram<TSample>& P, const TProgram<TSample>& Floor, TField Field) {
    double Base = Column(Floor, Field);
    return Base > 0 ? Column(P, Field) / Base : 0.0;
}

// "   1.23 (x 1.05)": Value and its ratio to Base (0 when Base is not positive), in Format.
inline std::string Cell(double Value, double Base, const char* Format = "%7.2f (x%5.2f)") {
    char Text[64];
    std::snprintf(Text, sizeof Text, Format, Value, Base > 0 ? Value / Base : 0.0);
    return Text;
}

// A program's median of Field as a cell, against the floor's.
template <class TSample, class TField>
std::string Cell(const TProgram<TSample>& P, const TProgram<TSample>& Floor, TField Field,
                 const char* Format = "%7.2f (x%5.2f)") {
    return Cell(Column(P, Field), Column(Floor, Field), Format);
}

}  // namespace bench
