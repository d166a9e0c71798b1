// Says what the back end did about the process's AppUserModelID, for the test of the
// declaration (keel_add_executable's APP_USER_MODEL_ID), in one line:
//   shell32 before: no, after: yes, ID: dev.keel.Probe
// "before" is as main starts, "after" once the back end is made, as a program's first form
// makes it; "ID: none" when the process has none, "ID: not readable" where the system cannot
// give it back (Wine 8 keeps no ID: CheckAppId.cmake then reads the call from Wine's trace).
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include <keel/backend/Backend.h>

namespace {

const char* YesNo(bool Value) { return Value ? "yes" : "no"; }

// Looked up, so that this program does not load shell32 itself.
std::string ProcessId() {
    HMODULE Shell = GetModuleHandleW(L"shell32.dll");
    if (Shell == nullptr) return "none";
    using TGetId = HRESULT(WINAPI*)(PWSTR*);
    auto Get = reinterpret_cast<TGetId>(
        reinterpret_cast<void*>(GetProcAddress(Shell, "GetCurrentProcessExplicitAppUserModelID")));
    PWSTR Id = nullptr;
    if (Get == nullptr) return "none";
    HRESULT Result = Get(&Id);
    if (Result == E_NOTIMPL) return "not readable";
    if (FAILED(Result) || Id == nullptr) return "none";
    std::string Text;
    for (const wchar_t* P = Id; *P; ++P) Text += *P < 0x80 ? static_cast<char>(*P) : '?';
    CoTaskMemFree(Id);
    return Text;
}

}  // namespace

int main() {
    bool Before = GetModuleHandleW(L"shell32.dll") != nullptr;
    keel::Backend();
    bool After = GetModuleHandleW(L"shell32.dll") != nullptr;
    std::printf("shell32 before: %s, after: %s, ID: %s\n", YesNo(Before), YesNo(After), ProcessId().c_str());
    return 0;
}
