// Test support: running a program or a shell command line to its end and capturing what it
// prints; whole files and byte buffers. Header-only, for test executables.
#pragma once

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel::test {

struct TRun {
    int ExitCode = -1;   // exit status; -1 when the program did not exit normally
    std::string Output;  // standard output, plus standard error when merged
};

// Text as one word of a shell command line.
inline std::string ShellQuote(std::string_view Text) {
    std::string Quoted = "'";
    for (char C : Text) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Quoted + "'";
}

#if !defined(_WIN32)
// Runs a shell command line (redirections and pipes allowed) to its end.
inline TRun RunCommand(const std::string& Command, bool MergeErrors = true) {
    TRun Result;
    FILE* Pipe = ::popen((Command + (MergeErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (Pipe == nullptr) return Result;
    char Buffer[4096];
    std::size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Result.Output.append(Buffer, Got);
    const int WaitStatus = ::pclose(Pipe);
    Result.ExitCode = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
    return Result;
}

// Runs Argv[0] (found on PATH when it has no slash) with the other words as its arguments.
inline TRun RunProgram(const std::vector<std::string>& Argv, bool MergeErrors = true) {
    std::string Command;
    for (const std::string& Word : Argv) Command += (Command.empty() ? "" : " ") + ShellQuote(Word);
    return RunCommand(Command, MergeErrors);
}

#endif

inline std::string ReadFile(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& Path, std::string_view Content) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
}

inline void WriteBytes(const std::filesystem::path& Path, std::span<const std::byte> Content) {
    WriteFile(Path, std::string_view(reinterpret_cast<const char*>(Content.data()), Content.size()));
}

inline std::vector<std::byte> AsBytes(std::string_view Text) {
    std::vector<std::byte> Bytes(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) Bytes[I] = static_cast<std::byte>(Text[I]);
    return Bytes;
}

}  // namespace keel::test
