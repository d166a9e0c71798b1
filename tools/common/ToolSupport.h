// Support shared by the build and inspection tools: the program name used in messages,
// reading regular files with every size checked against the file's own, and writing
// (files or standard output) whose failure ends in a message and a non-zero exit.
// Files are untrusted: nothing here reads more than the caller asks for or the file has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel::tools {

// A failure already worded for the user; the program name is not part of it.
struct TToolError {
    std::string Message;
};

// The name messages start with: the last component of argv[0], without a ".exe" suffix.
void SetProgramName(const char* Argv0);
const std::string& ProgramName();
// Writes "NAME: Message" and a newline to standard error (after flushing standard output,
// so that the two keep their order on a terminal).
void PrintError(std::string_view Message);

// Bytes that can be read at any offset: a file or a buffer.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // True when [Offset, Offset + Count) lies inside the source.
    bool Contains(std::uint64_t Offset, std::uint64_t Count) const {
        return Offset <= Size() && Count <= Size() - Offset;
    }
    // Bytes [Offset, Offset + Count). Callers check Contains first, with their own blame;
    // a range outside the source raises TToolError all the same.
    std::vector<std::byte> Read(std::uint64_t Offset, std::uint64_t Count) const;
    // The same into the caller's buffer: bytes [Offset, Offset + Into.size()).
    void ReadInto(std::uint64_t Offset, std::span<std::byte> Into) const;

protected:
    virtual void ReadAt(std::uint64_t Offset, std::span<std::byte> Into) const = 0;
};

class TMemorySource : public TByteSource {
public:
    explicit TMemorySource(std::span<const std::byte> Bytes) : FBytes(Bytes) {}
    std::uint64_t Size() const override { return FBytes.size(); }

protected:
    void ReadAt(std::uint64_t Offset, std::span<std::byte> Into) const override;

private:
    std::span<const std::byte> FBytes;
};

// A regular file opened for reading. Anything else (a directory, a FIFO, a device) is
// refused with the reason, without blocking: the file is opened non-blocking and checked
// before anything is read. Messages name the path.
class TInputFile : public TByteSource {
public:
    explicit TInputFile(const std::string& Path);
    ~TInputFile() override;
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    const std::string& Path() const { return FPath; }
    std::uint64_t Size() const override { return FSize; }

protected:
    void ReadAt(std::uint64_t Offset, std::span<std::byte> Into) const override;

private:
    std::string FPath;
    int FHandle = -1;
    std::uint64_t FSize = 0;
};

// Inputs larger than this are refused by ReadWholeFile unless the caller allows more.
inline constexpr std::uint64_t KDefaultReadLimit = std::uint64_t{256} << 20;

// The whole of a regular file of at most Limit bytes.
std::vector<std::byte> ReadWholeFile(const std::string& Path, std::uint64_t Limit = KDefaultReadLimit);

// Creates (or truncates) Path and writes Bytes; TToolError "cannot write PATH: reason".
void WriteWholeFile(const std::filesystem::path& Path, std::span<const std::byte> Bytes);
inline void WriteWholeFile(const std::filesystem::path& Path, std::string_view Text) {
    WriteWholeFile(Path, std::as_bytes(std::span<const char>(Text.data(), Text.size())));
}

// Writes Bytes to standard output (after what std::cout holds), remembering the reason of
// a failure for FinishStandardOutput.
void WriteStandardOutput(std::span<const std::byte> Bytes);
inline void WriteStandardOutput(std::string_view Text) {
    WriteStandardOutput(std::as_bytes(std::span<const char>(Text.data(), Text.size())));
}

// Flushes standard output (std::cout and stdio). When anything written to it was lost,
// prints "NAME: cannot write standard output: reason" and returns 1; otherwise Status.
[[nodiscard]] int FinishStandardOutput(int Status);

}  // namespace keel::tools
