// This executable's own resources on Windows: the PE resource tree windres wrote from the
// resource script rescomp generated (cmake/KeelResources.cmake). Types map as the script
// placed them: FORM and RCDATA are RCDATA, VERSION is KResourceVersion, ICON is a group icon,
// whose icon container is put back together from the group and its images on first use.
#if defined(_WIN32)

#include <windows.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Bytes.h>
#include <keel/resources/Resources.h>

namespace keel {

namespace {

char Upper(char C) noexcept { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

// Resource names and types are ASCII (IsValidResourceName); a decimal number is an identifier.
struct TResourceId {
    std::wstring Text;
    WORD Number = 0;
    bool IsNumber = false;
    LPCWSTR Get() const noexcept { return IsNumber ? MAKEINTRESOURCEW(Number) : Text.c_str(); }
};

TResourceId IdOf(std::string_view Name) {
    TResourceId Id;
    unsigned long Value = 0;
    bool Digits = !Name.empty() && Name.size() <= 5;
    for (char C : Name) {
        if (C < '0' || C > '9') Digits = false;
        else Value = Value * 10 + static_cast<unsigned long>(C - '0');
    }
    if (Digits && Value <= 0xFFFF) {
        Id.IsNumber = true;
        Id.Number = static_cast<WORD>(Value);
    } else {
        for (char C : Name) Id.Text.push_back(static_cast<wchar_t>(Upper(C)));
    }
    return Id;
}

std::optional<std::span<const std::byte>> Bytes(LPCWSTR Type, LPCWSTR Name) {
    HRSRC Info = ::FindResourceW(nullptr, Name, Type);
    if (Info == nullptr) return std::nullopt;
    HGLOBAL Handle = ::LoadResource(nullptr, Info);
    const void* Data = Handle != nullptr ? ::LockResource(Handle) : nullptr;
    if (Data == nullptr) return std::nullopt;
    return std::span<const std::byte>(static_cast<const std::byte*>(Data), ::SizeofResource(nullptr, Info));
}

// The icon container (.ico) of a group icon: the group's directory with each image's
// offset in place of its identifier, then the images in the group's order. EResourceError
// when the group names an image that is not there or is cut short.
std::vector<std::byte> IconContainer(std::span<const std::byte> Group, const std::string& Name) {
    auto Malformed = [&](const std::string& What) -> EResourceError {
        return EResourceError("Malformed group icon " + Name + ": " + What);
    };
    if (Group.size() < 6) throw Malformed("shorter than its header");
    const std::size_t Count = bytes::ReadU16(Group, 4);
    if (Group.size() < 6 + 14 * Count) throw Malformed("the directory runs past the end");
    std::vector<std::byte> Out(Group.begin(), Group.begin() + 6);
    std::vector<std::span<const std::byte>> Images;
    std::size_t Offset = 6 + 16 * Count;
    for (std::size_t I = 0; I < Count; ++I) {
        std::span<const std::byte> Entry = Group.subspan(6 + 14 * I, 14);
        const WORD Id = static_cast<WORD>(bytes::ReadU16(Entry, 12));
        std::optional<std::span<const std::byte>> Image =
            Bytes(MAKEINTRESOURCEW(3) /* KResourceIcon */, MAKEINTRESOURCEW(Id));
        if (!Image) throw Malformed("image " + std::to_string(Id) + " is missing");
        Out.insert(Out.end(), Entry.begin(), Entry.begin() + 8);
        bytes::PutU32(Out, static_cast<std::uint32_t>(Image->size()));
        bytes::PutU32(Out, static_cast<std::uint32_t>(Offset));
        Offset += Image->size();
        Images.push_back(*Image);
    }
    for (std::span<const std::byte> Image : Images) Out.insert(Out.end(), Image.begin(), Image.end());
    return Out;
}

// Icon containers are made once per name and kept for the life of the program, as the
// other resources' bytes are.
std::span<const std::byte> IconResource(std::span<const std::byte> Group, std::string_view Name) {
    static std::mutex Lock;
    static std::map<std::string, std::vector<std::byte>>* Made = new std::map<std::string, std::vector<std::byte>>;
    std::string Key;
    for (char C : Name) Key.push_back(Upper(C));
    std::lock_guard<std::mutex> Guard(Lock);
    auto It = Made->find(Key);
    if (It == Made->end()) It = Made->emplace(Key, IconContainer(Group, Key)).first;
    return It->second;
}

// The Windows type a platform type is stored under.
TResourceId TypeOf(std::string_view Type) {
    TResourceId Id;
    Id.IsNumber = true;
    if (SameResourceName(Type, KResourceForm) || SameResourceName(Type, KResourceRcData)) Id.Number = 10;  // KResourceRcData
    else if (SameResourceName(Type, KResourceVersion)) Id.Number = 16;                               // KResourceVersion
    else if (SameResourceName(Type, KResourceIcon)) Id.Number = 14;                                  // RT_GROUP_ICON
    else return IdOf(Type);
    return Id;
}

std::string NameOf(LPCWSTR Name) {
    if (IS_INTRESOURCE(Name)) return std::to_string(reinterpret_cast<std::uintptr_t>(Name));
    std::string Result;
    for (; *Name != 0; ++Name) Result.push_back(*Name < 0x80 ? static_cast<char>(*Name) : '?');
    return Result;
}

}  // namespace

std::optional<std::span<const std::byte>> LookupResource(std::string_view Type, std::string_view Name) {
    if (!IsValidResourceName(Type) || !IsValidResourceName(Name)) return std::nullopt;
    const TResourceId WinType = TypeOf(Type);
    const TResourceId WinName = IdOf(Name);
    std::optional<std::span<const std::byte>> Data = Bytes(WinType.Get(), WinName.Get());
    if (Data && WinType.IsNumber && WinType.Number == 14) return IconResource(*Data, Name);
    return Data;
}

std::span<const TResourceEntry> Resources() {
    static const std::vector<TResourceEntry> Entries = [] {
        struct TFound {
            std::string Type, Name;
        };
        static std::deque<std::string> Names;  // what the entries' views point into
        std::vector<TFound> Found;
        auto OnType = [](HMODULE Module, LPWSTR Type, LONG_PTR Param) -> BOOL {
            std::string TypeName;
            if (!IS_INTRESOURCE(Type)) TypeName = NameOf(Type);
            else if (Type == MAKEINTRESOURCEW(10)) TypeName = std::string(KResourceRcData);
            else if (Type == MAKEINTRESOURCEW(16)) TypeName = std::string(KResourceVersion);
            else if (Type == MAKEINTRESOURCEW(14)) TypeName = std::string(KResourceIcon);
            else return TRUE;  // images of group icons, the manifest: not the platform's
            struct TContext {
                std::vector<TFound>* Found;
                const std::string* Type;
            } Context{reinterpret_cast<std::vector<TFound>*>(Param), &TypeName};
            ::EnumResourceNamesW(
                Module, Type,
                [](HMODULE, LPCWSTR, LPWSTR Name, LONG_PTR P) -> BOOL {
                    auto* C = reinterpret_cast<TContext*>(P);
                    C->Found->push_back({*C->Type, NameOf(Name)});
                    return TRUE;
                },
                reinterpret_cast<LONG_PTR>(&Context));
            return TRUE;
        };
        ::EnumResourceTypesW(nullptr, OnType, reinterpret_cast<LONG_PTR>(&Found));
        std::vector<TResourceEntry> Result;
        for (const TFound& F : Found) {
            std::optional<std::span<const std::byte>> Data = LookupResource(F.Type, F.Name);
            if (!Data) continue;
            const std::string& Type = Names.emplace_back(F.Type);
            const std::string& Name = Names.emplace_back(F.Name);
            Result.push_back({Type, Name, *Data});
        }
        return Result;
    }();
    return Entries;
}

}  // namespace keel

#endif
