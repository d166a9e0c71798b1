#include "objects/System.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>  // program_invocation_short_name
#endif

namespace keel {

#if defined(_WIN32)

namespace {

std::wstring Wide(std::string_view Utf8) {
    if (Utf8.empty()) return {};
    int Length = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
    std::wstring Out(static_cast<std::size_t>(Length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), Out.data(), Length);
    return Out;
}

std::string Narrow(std::wstring_view Text) {
    if (Text.empty()) return {};
    int Length = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr,
                                       nullptr);
    std::string Out(static_cast<std::size_t>(Length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Out.data(), Length, nullptr,
                          nullptr);
    return Out;
}

}  // namespace

std::string_view ProcessName() noexcept {
    static const std::string Name = [] {
        wchar_t Path[MAX_PATH];
        DWORD Length = ::GetModuleFileNameW(nullptr, Path, MAX_PATH);
        std::wstring_view File(Path, Length);
        if (std::size_t Slash = File.find_last_of(L"\\/"); Slash != std::wstring_view::npos)
            File.remove_prefix(Slash + 1);
        if (File.size() > 4 && ::CompareStringOrdinal(File.data() + File.size() - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL)
            File.remove_suffix(4);
        return Narrow(File);
    }();
    return Name.empty() ? std::string_view("program") : std::string_view(Name);
}

bool HasStandardError() noexcept {
    HANDLE Error = ::GetStdHandle(STD_ERROR_HANDLE);
    return Error != nullptr && Error != INVALID_HANDLE_VALUE && ::GetFileType(Error) != FILE_TYPE_UNKNOWN;
}

void ReportFatal(std::string_view Title, std::string_view Text) noexcept {
    if (HasStandardError()) {
        std::fwrite(Text.data(), 1, Text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    std::string Body(Text);
    while (!Body.empty() && Body.back() == '\n') Body.pop_back();
    ::MessageBoxW(nullptr, Wide(Body).c_str(), Wide(Title).c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

#else

std::string_view ProcessName() noexcept {
    const char* Name = program_invocation_short_name;
    return Name != nullptr && *Name != '\0' ? std::string_view(Name) : std::string_view("program");
}

bool HasStandardError() noexcept { return true; }

void ReportFatal(std::string_view, std::string_view Text) noexcept {
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    std::fflush(stderr);
}

#endif

}  // namespace keel
