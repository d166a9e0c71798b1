// Helpers of the installation tests: running a program and capturing what it prints,
// reading files, and decoding a PNG with ImageMagick (a decoder that is not ours).
// Test code only; nothing here is installed.
#pragma once

#include <sys/wait.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "TestDisplay.h"
#include "resources/Image.h"

namespace keel::test {

struct TRun {
    int ExitCode = -1;     // exit status; -1 when the program did not exit normally
    std::string Output;  // standard output, plus standard error when merged
};

inline std::string ShellQuote(const std::string& S) {
    std::string R = "'";
    for (char C : S) R += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return R + "'";
}

inline TRun RunProgram(const std::vector<std::string>& Argv, bool MergeErrors = true) {
    std::string Command;
    for (const std::string& A : Argv) Command += ShellQuote(A) + " ";
    Command += MergeErrors ? "2>&1" : "2>/dev/null";
    TRun Result;
    FILE* Pipe = ::popen(Command.c_str(), "r");
    if (Pipe == nullptr) return Result;
    char Buffer[4096];
    std::size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Result.Output.append(Buffer, Got);
    const int WaitStatus = ::pclose(Pipe);
    Result.ExitCode = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
    return Result;
}

inline std::string ReadText(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline std::vector<std::byte> AsBytes(const std::string& S) {
    std::vector<std::byte> Bytes(S.size());
    for (std::size_t I = 0; I < S.size(); ++I) Bytes[I] = static_cast<std::byte>(S[I]);
    return Bytes;
}

inline void WriteBytes(const std::filesystem::path& Path, const std::vector<std::byte>& Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Why ImageMagick cannot be used here, or empty when it can.
inline std::string ImageMagickMissing() {
    if (FindProgram("identify").empty() || FindProgram("stream").empty())
        return "ImageMagick (identify, stream) is not installed: Debian package imagemagick";
    return {};
}

// The PNG decoded by ImageMagick as ARGB; Error says what went wrong otherwise.
inline std::optional<TArgbImage> DecodePngWithImageMagick(const std::filesystem::path& Path, std::string& Error) {
    TRun Size = RunProgram({"identify", "-format", "%w %h", Path.string()});
    TArgbImage Image;
    if (Size.ExitCode != 0 || std::sscanf(Size.Output.c_str(), "%d %d", &Image.Width, &Image.Height) != 2) {
        Error = "identify " + Path.string() + " failed: " + Size.Output;
        return std::nullopt;
    }
    TRun Pixels = RunProgram({"stream", "-map", "rgba", "-storage-type", "char", Path.string(), "-"}, false);
    const std::size_t Count = static_cast<std::size_t>(Image.Width) * static_cast<std::size_t>(Image.Height);
    if (Pixels.ExitCode != 0 || Pixels.Output.size() != Count * 4) {
        Error = "stream " + Path.string() + " gave " + std::to_string(Pixels.Output.size()) + " bytes for " +
                std::to_string(Image.Width) + "x" + std::to_string(Image.Height) + " RGBA pixels (status " +
                std::to_string(Pixels.ExitCode) + ")";
        return std::nullopt;
    }
    Image.Pixels.resize(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        auto C = [&](std::size_t K) { return static_cast<std::uint32_t>(static_cast<unsigned char>(Pixels.Output[I * 4 + K])); };
        Image.Pixels[I] = (C(3) << 24) | (C(0) << 16) | (C(1) << 8) | C(2);
    }
    return Image;
}

// "" when the images are equal, else where they first differ.
inline std::string FirstDifference(const TArgbImage& Expected, const TArgbImage& Actual) {
    if (Expected.Width != Actual.Width || Expected.Height != Actual.Height)
        return "size " + std::to_string(Actual.Width) + "x" + std::to_string(Actual.Height) + ", expected " +
               std::to_string(Expected.Width) + "x" + std::to_string(Expected.Height);
    for (int Y = 0; Y < Expected.Height; ++Y)
        for (int X = 0; X < Expected.Width; ++X)
            if (Expected.At(X, Y) != Actual.At(X, Y)) {
                char Text[96];
                std::snprintf(Text, sizeof Text, "pixel (%d, %d) is %08X, expected %08X", X, Y, Actual.At(X, Y),
                              Expected.At(X, Y));
                return Text;
            }
    return {};
}

}  // namespace keel::test
