// Small helpers of the resources suite: byte buffers from text, patching little-endian
// fields, and running the tools with their output captured.
#pragma once

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace keel::test {

inline std::vector<std::byte> Bytes(std::string_view Text) {
    std::vector<std::byte> Out(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) Out[I] = static_cast<std::byte>(Text[I]);
    return Out;
}

inline void Put16(std::vector<std::byte>& B, std::size_t At, unsigned V) {
    B[At] = static_cast<std::byte>(V & 0xFF);
    B[At + 1] = static_cast<std::byte>((V >> 8) & 0xFF);
}

inline void Put32(std::vector<std::byte>& B, std::size_t At, std::uint32_t V) {
    Put16(B, At, V & 0xFFFF);
    Put16(B, At + 2, V >> 16);
}

inline std::uint32_t Get32(const std::vector<std::byte>& B, std::size_t At) {
    std::uint32_t V = 0;
    for (std::size_t I = 4; I-- > 0;) V = (V << 8) | std::to_integer<std::uint32_t>(B[At + I]);
    return V;
}

struct TRun {
    int Status = -1;
    std::string Output;  // stdout and stderr together
};

#if !defined(_WIN32)
inline TRun RunTool(const std::string& Command) {
    TRun Result;
    FILE* Pipe = ::popen((Command + " 2>&1").c_str(), "r");
    if (Pipe == nullptr) return Result;
    std::array<char, 4096> Buffer;
    std::size_t Got;
    while ((Got = std::fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) Result.Output.append(Buffer.data(), Got);
    int Raw = ::pclose(Pipe);
    Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    return Result;
}
#endif

inline void WriteFile(const std::string& Path, std::string_view Content) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
}

inline std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

}  // namespace keel::test
