/*
 * Reads regular files or memory buffers at given offsets, writes files and standard output, and
 * turns failures into messages that start with the program's name. Public reads go through
 * TByteSource, which checks the range against Size() and then calls the source's ReadAt, so the
 * ReadAt overrides do no range check of their own. Failures of input and of whole-file writes are
 * thrown as TToolError. Standard output works differently: WriteStandardOutput only records its
 * first error in a variable shared by the whole file, and FinishStandardOutput reports it, so the
 * latter has to come after the last write.
 */
#include "ToolSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>  // the C run-time's descriptors: _open, _read, _lseeki64
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace keel::tools {

namespace {

// The function-local static is built on first use, so a message printed before SetProgramName
// still has a name, "tool".
std::string& Name() {
    static std::string Value = "tool";
    return Value;
}

std::string Reason(int Error) { return std::strerror(Error); }

// The first error met writing standard output through WriteStandardOutput.
int FirstOutputError = 0;

// Why a file that is not a regular file is refused, after "PATH: ".
#if defined(_WIN32)
std::string NotRegular(unsigned Mode) {
    if ((Mode & _S_IFMT) == _S_IFDIR) return "is a directory";
    if ((Mode & _S_IFMT) == _S_IFCHR) return "is a character device, not a regular file";
    return "is not a regular file";
}
#else
std::string NotRegular(mode_t Mode) {
    if (S_ISDIR(Mode)) return "is a directory";
    if (S_ISFIFO(Mode)) return "is a FIFO (named pipe), not a regular file";
    if (S_ISCHR(Mode)) return "is a character device, not a regular file";
    if (S_ISBLK(Mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(Mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}
#endif

}  // namespace

void SetProgramName(const char* Argv0) {
    std::string_view Path = Argv0 != nullptr ? Argv0 : "";
    // Both separators count on every platform. A path that ends in one leaves nothing, and the
    // earlier name is then kept.
    if (std::size_t Slash = Path.find_last_of("/\\"); Slash != std::string_view::npos) Path.remove_prefix(Slash + 1);
    // A Windows build's tools are called NAME.exe; messages use NAME all the same.
    constexpr std::string_view KExe = ".exe";
    // Strictly longer, so a program called just ".exe" keeps its name. The suffix is compared in
    // lower case: "bin\Pack.EXE" becomes "Pack.EXE", its last four characters match, and "Pack"
    // remains.
    if (Path.size() > KExe.size()) {
        std::string Suffix(Path.substr(Path.size() - KExe.size()));
        for (char& C : Suffix) C = (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
        if (Suffix == KExe) Path.remove_suffix(KExe.size());
    }
    if (!Path.empty()) Name() = std::string(Path);
}

const std::string& ProgramName() { return Name(); }

void PrintError(std::string_view Message) {
    std::cout.flush();
    std::cerr << ProgramName() << ": " << Message << "\n";
}

std::vector<std::byte> TByteSource::Read(std::uint64_t Offset, std::uint64_t Count) const {
    // Checked before the buffer is allocated, so an absurd Count taken from a damaged file ends in
    // this message and not in a huge allocation. With 10 bytes, Read(8, 4) fails because only 2
    // remain after offset 8.
    if (!Contains(Offset, Count))
        throw TToolError{"read of " + std::to_string(Count) + " bytes at offset " + std::to_string(Offset) +
                         " past the end (" + std::to_string(Size()) + " bytes)"};
    std::vector<std::byte> Bytes(static_cast<std::size_t>(Count));
    if (Count > 0) ReadAt(Offset, Bytes);
    return Bytes;
}

void TByteSource::ReadInto(std::uint64_t Offset, std::span<std::byte> Into) const {
    if (!Contains(Offset, Into.size()))
        throw TToolError{"read of " + std::to_string(Into.size()) + " bytes at offset " + std::to_string(Offset) +
                         " past the end (" + std::to_string(Size()) + " bytes)"};
    if (!Into.empty()) ReadAt(Offset, Into);
}

void TMemorySource::ReadAt(std::uint64_t Offset, std::span<std::byte> Into) const {
    std::memcpy(Into.data(), FBytes.data() + Offset, Into.size());
}

#if defined(_WIN32)
// Windows: the C run-time's descriptors (there are no FIFOs to block on).
TInputFile::TInputFile(const std::string& Path) : FPath(Path) {
    // Binary mode matters: text mode would translate line ends and stop at a Ctrl-Z, and the bytes
    // read would no longer agree with the size taken below.
    FHandle = ::_open(Path.c_str(), _O_RDONLY | _O_BINARY);
    if (FHandle < 0) throw TToolError{"cannot open " + Path + ": " + Reason(errno)};
    struct _stat64 Status {};
    if (::_fstat64(FHandle, &Status) != 0) {
        const int Error = errno;
        ::_close(FHandle);
        throw TToolError{"cannot examine " + Path + ": " + Reason(Error)};
    }
    if ((Status.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(FHandle);
        throw TToolError{Path + ": " + NotRegular(Status.st_mode)};
    }
    FSize = static_cast<std::uint64_t>(Status.st_size);
}

TInputFile::~TInputFile() {
    if (FHandle >= 0) ::_close(FHandle);
}

void TInputFile::ReadAt(std::uint64_t Offset, std::span<std::byte> Into) const {
    if (::_lseeki64(FHandle, static_cast<__int64>(Offset), SEEK_SET) < 0)
        throw TToolError{"cannot read " + FPath + ": " + Reason(errno)};
    std::size_t Done = 0;
    while (Done < Into.size()) {
        // _read takes an unsigned count but returns an int, so one call asks for at most 2^30
        // bytes; a 2.5 GiB read needs at least three rounds.
        const unsigned Chunk = static_cast<unsigned>(std::min<std::size_t>(Into.size() - Done, 1u << 30));
        const int Got = ::_read(FHandle, Into.data() + Done, Chunk);
        if (Got < 0) throw TToolError{"cannot read " + FPath + ": " + Reason(errno)};
        if (Got == 0)
            throw TToolError{FPath + ": the file ended at offset " + std::to_string(Offset + Done) +
                             " while it was read (it shrank)"};
        Done += static_cast<std::size_t>(Got);
    }
}
#else
TInputFile::TInputFile(const std::string& Path) : FPath(Path) {
    // Non-blocking, so that a FIFO without a writer cannot hold the open; it is refused below.
    FHandle = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FHandle < 0) throw TToolError{"cannot open " + Path + ": " + Reason(errno)};
    struct stat Status {};
    // A constructor that throws never gets its destructor run, so each failure from here on closes
    // the descriptor itself. errno is copied first because close may change it.
    if (::fstat(FHandle, &Status) != 0) {
        const int Error = errno;
        ::close(FHandle);
        throw TToolError{"cannot examine " + Path + ": " + Reason(Error)};
    }
    if (!S_ISREG(Status.st_mode)) {
        ::close(FHandle);
        throw TToolError{Path + ": " + NotRegular(Status.st_mode)};
    }
    FSize = static_cast<std::uint64_t>(Status.st_size);
}

TInputFile::~TInputFile() {
    if (FHandle >= 0) ::close(FHandle);
}

void TInputFile::ReadAt(std::uint64_t Offset, std::span<std::byte> Into) const {
    std::size_t Done = 0;
    while (Done < Into.size()) {
        // pread takes its offset explicitly and leaves the descriptor's position alone, so reads
        // don't depend on one another. It may return fewer bytes than asked, hence the loop.
        const ssize_t Got = ::pread(FHandle, Into.data() + Done, Into.size() - Done, static_cast<off_t>(Offset + Done));
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0) throw TToolError{"cannot read " + FPath + ": " + Reason(errno)};
        if (Got == 0)
            throw TToolError{FPath + ": the file ended at offset " + std::to_string(Offset + Done) +
                             " while it was read (it shrank)"};
        Done += static_cast<std::size_t>(Got);
    }
}
#endif

std::vector<std::byte> ReadWholeFile(const std::string& Path, std::uint64_t Limit) {
    TInputFile File(Path);
    // The size is compared before any buffer is allocated; a file of exactly Limit bytes is
    // accepted.
    if (File.Size() > Limit)
        throw TToolError{Path + ": is " + std::to_string(File.Size()) + " bytes, more than the " +
                         std::to_string(Limit) + " this tool reads"};
    return File.Read(0, File.Size());
}

void WriteWholeFile(const std::filesystem::path& Path, std::span<const std::byte> Bytes) {
#if defined(_WIN32)
    std::FILE* Out = ::_wfopen(Path.c_str(), L"wb");
#else
    std::FILE* Out = std::fopen(Path.c_str(), "wb");
#endif
    if (Out == nullptr) throw TToolError{"cannot write " + Path.string() + ": " + Reason(errno)};
    // Cleared so that a failure which sets no errno is reported as "write error" and not with a
    // stale reason.
    errno = 0;
    const bool Written = (Bytes.empty() || std::fwrite(Bytes.data(), 1, Bytes.size(), Out) == Bytes.size()) &&
                         std::fflush(Out) == 0;
    int Error = errno;
    // fclose runs whether or not the write succeeded. Its own error counts only after a good
    // write; otherwise the earlier reason, saved above, is kept.
    if (std::fclose(Out) != 0 && Written) Error = errno;
    else if (Written) return;
    std::error_code Ignored;
    std::filesystem::remove(Path, Ignored);  // no half-written file for the next step to take
    throw TToolError{"cannot write " + Path.string() + ": " + (Error != 0 ? Reason(Error) : "write error")};
}

void WriteStandardOutput(std::span<const std::byte> Bytes) {
    std::cout.flush();
    if (Bytes.empty()) return;
    errno = 0;
    // Later failures don't replace the first reason. EIO stands in when errno was not set, since
    // zero here means no failure.
    if (std::fwrite(Bytes.data(), 1, Bytes.size(), stdout) != Bytes.size() && FirstOutputError == 0)
        FirstOutputError = errno != 0 ? errno : EIO;
}

int FinishStandardOutput(int Status) {
    // std::cout writes through stdio's stdout: its flush is the first to meet an error.
    errno = 0;
    std::cout.flush();
    int Error = errno;
    const bool StreamFailed = !std::cout;
    const bool FlushFailed = std::fflush(stdout) != 0;
    if (Error == 0) Error = errno;
    // The error recorded at the first failed write wins over whatever the flushes report, being
    // closer to the cause.
    if (FirstOutputError != 0) Error = FirstOutputError;
    // ferror also catches a failed stdio write made elsewhere, whose error flag stays set even if
    // this last flush succeeds.
    if (!StreamFailed && !FlushFailed && std::ferror(stdout) == 0 && FirstOutputError == 0) return Status;
    std::cerr << ProgramName() << ": cannot write standard output: "
              << (Error != 0 ? Reason(Error) : std::string("a write failed")) << "\n";
    return 1;
}

}  // namespace keel::tools
