/*
 * Works out the name the process was started under and writes failure text to standard error, with
 * separate Windows and non-Windows definitions. ProgramName keeps what WorkOut cuts from the path
 * that StartedAs returns. ReportLine puts that name before a message and hands the finished line
 * to WriteStandardError. ReportFatal takes the same route when HasStandardError agrees, and on
 * Windows otherwise shows a message box.
 */
#include <keel/objects/System.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace keel {

namespace {

#ifdef _WIN32

constexpr std::string_view Separators = "\\/";

// The executable's path, from the loader (UTF-8).
std::string StartedAs() {
    std::wstring Path(MAX_PATH, L'\0');
    for (;;) {
        DWORD Length = ::GetModuleFileNameW(nullptr, Path.data(), static_cast<DWORD>(Path.size()));
        if (Length == 0) return {};
        // A path that does not fit is cut and reported with the buffer's full size, so only a
        // smaller length means a complete path. The buffer doubles from 260 characters up to 33280
        // before the search gives up.
        if (Length < Path.size()) {
            Path.resize(Length);
            break;
        }
        if (Path.size() >= 32768) return {};  // the longest path Windows has
        Path.resize(Path.size() * 2);
    }
    // The first conversion only measures. With an explicit length the result has no terminating
    // NUL, so Size is exactly the text's length.
    int Size = ::WideCharToMultiByte(CP_UTF8, 0, Path.data(), static_cast<int>(Path.size()), nullptr, 0, nullptr,
                                     nullptr);
    if (Size <= 0) return {};
    std::string Utf8(static_cast<std::size_t>(Size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Path.data(), static_cast<int>(Path.size()), Utf8.data(), Size, nullptr, nullptr);
    constexpr std::string_view Exe = ".exe";
    if (Utf8.size() > Exe.size()) {
        std::string Tail = Utf8.substr(Utf8.size() - Exe.size());
        // Lower-casing the copied tail makes the comparison ignore case, while the name keeps its
        // own: "FORM1.EXE" gives "FORM1".
        for (char& C : Tail)
            if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
        if (Tail == Exe) Utf8.resize(Utf8.size() - Exe.size());
    }
    return Utf8;
}

#else

constexpr std::string_view Separators = "/";

// The first word of the command line the kernel keeps for the process, as the shell or
// launcher gave it: a program started through a link is named after the link, as Unix
// programs are. The executable's own path when that cannot be read.
std::string StartedAs() {
    std::array<char, 4096> Buffer{};
    int Fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (Fd >= 0) {
        ssize_t Got = ::read(Fd, Buffer.data(), Buffer.size());
        ::close(Fd);
        std::string_view Line(Buffer.data(), Got > 0 ? static_cast<std::size_t>(Got) : 0);
        // A NUL ends each argument. If none is found, the first word was cut by the 4096-byte
        // buffer; then, as for an empty first word, the link below is read instead.
        std::size_t End = Line.find('\0');
        if (End != std::string_view::npos && End > 0) return std::string(Line.substr(0, End));
    }
    ssize_t Length = ::readlink("/proc/self/exe", Buffer.data(), Buffer.size());
    // readlink cuts silently and adds no NUL, so a result that fills the buffer may be incomplete
    // and is refused.
    if (Length > 0 && static_cast<std::size_t>(Length) < Buffer.size())
        return std::string(Buffer.data(), static_cast<std::size_t>(Length));
    return {};
}

#endif

std::string WorkOut() noexcept {
    try {
        std::string Path = StartedAs();
        std::size_t Slash = Path.find_last_of(Separators);
        // An empty path, or one that ends in a separator, leaves an empty name and becomes
        // "program".
        std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
        return Name.empty() ? std::string("program") : Name;
    } catch (...) {  // out of memory this early: any name will do
        return "program";
    }
}

}  // namespace

std::string_view ProgramName() noexcept {
    // Initialised once, on the first call, even when threads race for it; the returned view points
    // into this string.
    static const std::string Name = WorkOut();
    return Name;
}

void ReportLine(std::string_view Message) noexcept {
    if (!HasStandardError()) return;
    std::fflush(stdout);
    try {
        std::string Line(ProgramName());
        Line.append(": ").append(Message).append("\n");
        WriteStandardError(Line);
    } catch (...) {  // out of memory: nothing to say it with
    }
}

#if defined(_WIN32)

namespace {

std::wstring Wide(std::string_view Utf8) {
    if (Utf8.empty()) return {};
    // The zero-length case has returned already because the conversion treats it as an error. This
    // call measures, the next one fills.
    int Length = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
    std::wstring Out(static_cast<std::size_t>(Length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Out.data(), Length);
    return Out;
}

}  // namespace

bool HasStandardError() noexcept {
    HANDLE Error = ::GetStdHandle(STD_ERROR_HANDLE);
    return Error != nullptr && Error != INVALID_HANDLE_VALUE && ::GetFileType(Error) != FILE_TYPE_UNKNOWN;
}

void WriteStandardError(std::string_view Text) noexcept {
    std::fflush(stderr);  // what went before through the C library comes first
    HANDLE Error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD Mode = 0;
    // Character devices include more than consoles (NUL is one); GetConsoleMode succeeds only for
    // a console.
    if (Error != nullptr && Error != INVALID_HANDLE_VALUE && ::GetFileType(Error) == FILE_TYPE_CHAR &&
        ::GetConsoleMode(Error, &Mode)) {
        try {
            // This is the one step here that can throw, and it comes before any output, so the
            // fallback below cannot repeat text.
            std::wstring Wide16 = Wide(Text);
            DWORD Written = 0;
            for (std::size_t At = 0; At < Wide16.size(); At += Written) {
                const DWORD Chunk = static_cast<DWORD>(std::min<std::size_t>(Wide16.size() - At, 8192));
                // A call may write less than asked, so the loop advances by Written; stopping at
                // zero keeps it from running forever.
                if (!::WriteConsoleW(Error, Wide16.data() + At, Chunk, &Written, nullptr) || Written == 0) break;
            }
            return;
        } catch (...) {  // out of memory: the bytes as they are
        }
    }
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    std::fflush(stderr);
}

void ReportFatal(std::string_view Title, std::string_view Text) noexcept {
    if (HasStandardError()) {
        WriteStandardError(Text);
        return;
    }
    std::string Body(Text);
    while (!Body.empty() && Body.back() == '\n') Body.pop_back();
    ::MessageBoxW(nullptr, Wide(Body).c_str(), Wide(Title).c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

#else

bool HasStandardError() noexcept { return true; }

void WriteStandardError(std::string_view Text) noexcept {
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    std::fflush(stderr);
}

void ReportFatal(std::string_view, std::string_view Text) noexcept { WriteStandardError(Text); }

#endif

}  // namespace keel
