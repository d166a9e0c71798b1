// What Windows' own accessibility proxies (oleacc) say of a program's window: waits up to 30 s
// for a visible top-level window titled TITLE and prints, for it and each of its child windows,
// one line:  class|name|role  (name and role of the window's client object, role as the
// system's text for it; "none" when the system has no accessible object for it).
//
//   win32_accessibility_probe TITLE
//
// With a mode, it reads the window's client object and its children instead:
//   --tree TITLE        one line for the client object, then one a child:
//                       role|name|value|states|hit  (hit: the name accHitTest gives at the
//                       child's centre, from accLocation)
//   --press TITLE NAME  runs the default action of the child named NAME: "pressed|ACTION"
//   --focus TITLE       prints "hooked", then focus|role|name for every focus event of the
//                       window's process (out of context) for 60 s
//
// Exit 0 when the window was found (and NAME was there), 1 when not.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>
#include <utility>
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

// A text property read with Get (called with the BSTR to fill); empty when there is none.
template <class F>
std::string Text(F&& Get) {
    BSTR Value = nullptr;
    HRESULT Result = Get(&Value);
    std::string Out = SUCCEEDED(Result) && Value ? Utf8(Value) : "";
    if (Value) SysFreeString(Value);
    return Out;
}

VARIANT Child(LONG Id) {
    VARIANT V;
    VariantInit(&V);
    V.vt = VT_I4;
    V.lVal = Id;
    return V;
}

std::string RoleOf(IAccessible* Object, LONG Id) {
    VARIANT Role;
    VariantInit(&Role);
    wchar_t RoleText[128] = L"";
    if (SUCCEEDED(Object->get_accRole(Child(Id), &Role)) && Role.vt == VT_I4)
        GetRoleTextW(static_cast<DWORD>(Role.lVal), RoleText, 128);
    VariantClear(&Role);
    return Utf8(RoleText);
}

std::string NameOf(IAccessible* Object, LONG Id) {
    return Text([&](BSTR* Out) { return Object->get_accName(Child(Id), Out); });
}

std::string StatesOf(IAccessible* Object) {
    VARIANT State;
    VariantInit(&State);
    std::string Out;
    if (SUCCEEDED(Object->get_accState(Child(CHILDID_SELF), &State)) && State.vt == VT_I4) {
        const std::pair<LONG, const char*> Names[] = {
            {STATE_SYSTEM_FOCUSABLE, "focusable"}, {STATE_SYSTEM_FOCUSED, "focused"},
            {STATE_SYSTEM_CHECKED, "checked"},     {STATE_SYSTEM_UNAVAILABLE, "unavailable"},
            {STATE_SYSTEM_READONLY, "readonly"},   {STATE_SYSTEM_PROTECTED, "protected"},
            {STATE_SYSTEM_DEFAULT, "default"},     {STATE_SYSTEM_INVISIBLE, "invisible"}};
        for (const auto& [Bit, Name] : Names)
            if (State.lVal & Bit) Out += std::string(Out.empty() ? "" : ",") + Name;
    }
    VariantClear(&State);
    return Out;
}

// The window's client object and its children (as objects of their own).
IAccessible* ClientOf(HWND Window) {
    IAccessible* Object = nullptr;
    HRESULT Result = AccessibleObjectFromWindow(Window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                reinterpret_cast<void**>(&Object));
    return SUCCEEDED(Result) ? Object : nullptr;
}

std::vector<IAccessible*> ChildrenOf(IAccessible* Object) {
    std::vector<IAccessible*> Out;
    LONG Count = 0;
    if (FAILED(Object->get_accChildCount(&Count))) return Out;
    for (LONG I = 1; I <= Count; ++I) {
        IDispatch* Dispatch = nullptr;
        IAccessible* Part = nullptr;
        if (SUCCEEDED(Object->get_accChild(Child(I), &Dispatch)) && Dispatch &&
            SUCCEEDED(Dispatch->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&Part))))
            Out.push_back(Part);
        if (Dispatch) Dispatch->Release();
    }
    return Out;
}

std::string HitName(IAccessible* Client, IAccessible* Part) {
    LONG X = 0, Y = 0, W = 0, H = 0;
    if (FAILED(Part->accLocation(&X, &Y, &W, &H, Child(CHILDID_SELF)))) return "?";
    VARIANT Hit;
    VariantInit(&Hit);
    std::string Out = "?";
    if (Client->accHitTest(X + W / 2, Y + H / 2, &Hit) == S_OK && Hit.vt == VT_DISPATCH && Hit.pdispVal) {
        IAccessible* Found = nullptr;
        if (SUCCEEDED(Hit.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&Found)))) {
            Out = NameOf(Found, CHILDID_SELF);
            Found->Release();
        }
    }
    VariantClear(&Hit);
    return Out;
}

int Tree(HWND Window) {
    IAccessible* Client = ClientOf(Window);
    if (!Client) return 1;
    std::printf("%s|%s||%s|\n", RoleOf(Client, CHILDID_SELF).c_str(), NameOf(Client, CHILDID_SELF).c_str(),
                StatesOf(Client).c_str());
    for (IAccessible* Part : ChildrenOf(Client)) {
        std::string ValueText = Text([&](BSTR* Out) { return Part->get_accValue(Child(CHILDID_SELF), Out); });
        std::printf("%s|%s|%s|%s|%s\n", RoleOf(Part, CHILDID_SELF).c_str(), NameOf(Part, CHILDID_SELF).c_str(),
                    ValueText.c_str(), StatesOf(Part).c_str(), HitName(Client, Part).c_str());
        Part->Release();
    }
    Client->Release();
    return 0;
}

int Press(HWND Window, const std::string& Name) {
    IAccessible* Client = ClientOf(Window);
    if (!Client) return 1;
    int Status = 1;
    for (IAccessible* Part : ChildrenOf(Client)) {
        if (Status != 0 && NameOf(Part, CHILDID_SELF) == Name) {
            std::string ActionText =
                Text([&](BSTR* Out) { return Part->get_accDefaultAction(Child(CHILDID_SELF), Out); });
            if (SUCCEEDED(Part->accDoDefaultAction(Child(CHILDID_SELF)))) {
                std::printf("pressed|%s\n", ActionText.c_str());
                Status = 0;
            }
        }
        Part->Release();
    }
    Client->Release();
    return Status;
}

void CALLBACK OnFocus(HWINEVENTHOOK, DWORD, HWND Window, LONG Object, LONG ChildId, DWORD, DWORD) {
    IAccessible* Source = nullptr;
    VARIANT Id;
    VariantInit(&Id);
    if (FAILED(AccessibleObjectFromEvent(Window, static_cast<DWORD>(Object), static_cast<DWORD>(ChildId), &Source, &Id)) ||
        !Source)
        return;
    LONG Self = Id.vt == VT_I4 ? Id.lVal : CHILDID_SELF;
    std::printf("focus|%s|%s\n", RoleOf(Source, Self).c_str(), NameOf(Source, Self).c_str());
    std::fflush(stdout);
    Source->Release();
}

int Focus(HWND Window) {
    DWORD Process = 0;
    GetWindowThreadProcessId(Window, &Process);
    HWINEVENTHOOK Hook =
        SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, OnFocus, Process, 0, WINEVENT_OUTOFCONTEXT);
    if (!Hook) return 1;
    std::printf("hooked\n");
    std::fflush(stdout);
    DWORD End = GetTickCount() + 60000;
    while (static_cast<LONG>(End - GetTickCount()) > 0 && IsWindow(Window)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
        MSG M;
        while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&M);
    }
    UnhookWinEvent(Hook);
    return 0;
}

BOOL CALLBACK Collect(HWND Child, LPARAM List) {
    reinterpret_cast<std::vector<HWND>*>(List)->push_back(Child);
    return TRUE;
}

}  // namespace

int main(int Argc, char** Argv) {
    std::string Mode = Argc > 2 ? Argv[1] : "";
    if (!(Argc == 2 || (Argc == 3 && (Mode == "--tree" || Mode == "--focus")) || (Argc == 4 && Mode == "--press"))) {
        std::fprintf(stderr, "usage: win32_accessibility_probe [--tree TITLE | --focus TITLE | --press TITLE NAME | TITLE]\n");
        return 2;
    }
    std::wstring Title = Widen(Argv[Mode.empty() ? 1 : 2]);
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
    int Status = 0;
    if (Mode == "--tree") Status = Tree(Window);
    if (Mode == "--press") Status = Press(Window, Argv[3]);
    if (Mode == "--focus") Status = Focus(Window);
    if (!Mode.empty()) {
        std::fflush(stdout);
        CoUninitialize();
        return Status;
    }
    Describe(Window);
    std::vector<HWND> Children;
    EnumChildWindows(Window, Collect, reinterpret_cast<LPARAM>(&Children));
    for (HWND Child : Children) Describe(Child);
    std::fflush(stdout);
    CoUninitialize();
    return 0;
}
