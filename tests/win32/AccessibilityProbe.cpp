// What Windows' own accessibility proxies (oleacc) say of a program's window: waits up to 30 s
// for a visible top-level window titled TITLE and prints, for it and each of its child windows,
// one line:  class|name|role  (name and role of the window's client object, role as the
// system's text for it; "none" when the system has no accessible object for it).
//
//   win32_accessibility_probe TITLE
//
// Exit 0 when the window was found, 1 when not.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* Text) {
    if (!Text || !*Text) return {};
    int Size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
    std::string Out(static_cast<std::size_t>(Size > 0 ? Size - 1 : 0), '\0');
    if (Size > 1) WideCharToMultiByte(CP_UTF8, 0, Text, -1, Out.data(), Size, nullptr, nullptr);
    return Out;
}

std::wstring Widen(const char* Text) {
    int Size = MultiByteToWideChar(CP_UTF8, 0, Text, -1, nullptr, 0);
    std::wstring Out(static_cast<std::size_t>(Size > 0 ? Size - 1 : 0), L'\0');
    if (Size > 1) MultiByteToWideChar(CP_UTF8, 0, Text, -1, Out.data(), Size);
    return Out;
}

void Describe(HWND Window) {
    wchar_t Class[256] = L"";
    GetClassNameW(Window, Class, 256);
    IAccessible* Object = nullptr;
    // The interface's id from the compiler: MinGW's static oleacc import library gives another.
    HRESULT Result = AccessibleObjectFromWindow(Window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                reinterpret_cast<void**>(&Object));
    if (FAILED(Result) || !Object) {
        std::printf("%s|none (0x%08lx)\n", Utf8(Class).c_str(), static_cast<unsigned long>(Result));
        return;
    }
    VARIANT Self;
    VariantInit(&Self);
    Self.vt = VT_I4;
    Self.lVal = CHILDID_SELF;
    BSTR Name = nullptr;
    std::string NameText = SUCCEEDED(Object->get_accName(Self, &Name)) && Name ? Utf8(Name) : "";
    if (Name) SysFreeString(Name);
    VARIANT Role;
    VariantInit(&Role);
    wchar_t RoleText[128] = L"";
    if (SUCCEEDED(Object->get_accRole(Self, &Role)) && Role.vt == VT_I4)
        GetRoleTextW(static_cast<DWORD>(Role.lVal), RoleText, 128);
    VariantClear(&Role);
    Object->Release();
    std::printf("%s|%s|%s\n", Utf8(Class).c_str(), NameText.c_str(), Utf8(RoleText).c_str());
}

BOOL CALLBACK Collect(HWND Child, LPARAM List) {
    reinterpret_cast<std::vector<HWND>*>(List)->push_back(Child);
    return TRUE;
}

}  // namespace

int main(int Argc, char** Argv) {
    if (Argc != 2) {
        std::fprintf(stderr, "usage: win32_accessibility_probe TITLE\n");
        return 2;
    }
    std::wstring Title = Widen(Argv[1]);
    CoInitialize(nullptr);
    HWND Window = nullptr;
    for (int Try = 0; Try < 300 && !(Window && IsWindowVisible(Window)); ++Try) {
        Window = FindWindowW(nullptr, Title.c_str());
        if (!(Window && IsWindowVisible(Window))) Sleep(100);
    }
    if (!Window) {
        std::printf("none\n");
        return 1;
    }
    Describe(Window);
    std::vector<HWND> Children;
    EnumChildWindows(Window, Collect, reinterpret_cast<LPARAM>(&Children));
    for (HWND Child : Children) Describe(Child);
    std::fflush(stdout);
    CoUninitialize();
    return 0;
}
