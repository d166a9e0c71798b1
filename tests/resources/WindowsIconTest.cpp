// Windows' own icon functions on the program's icon (embedded in this executable as
// MAINICON, as in form1.exe): for each size a window, the taskbar or Explorer asks for, the
// system picks the image of that size (a neighbouring one between sizes) and reads it, the
// PNG-compressed 256 px image too. Windows builds only.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t KTitleBar = 0x333366;  // RGB of the title bar drawn across the icon

struct TGroupEntry {
    int Size = 0;
    int BitCount = 0;
    WORD Id = 0;
};

// The group icon's directory: its images' sizes, depths and RT_ICON ids.
std::vector<TGroupEntry> GroupEntries(const BYTE* Dir) {
    std::vector<TGroupEntry> Entries;
    const WORD Count = *reinterpret_cast<const WORD*>(Dir + 4);
    for (WORD I = 0; I < Count; ++I) {
        const BYTE* E = Dir + 6 + 14 * I;  // GRPICONDIRENTRY, packed
        Entries.push_back({E[0] == 0 ? 256 : E[0], *reinterpret_cast<const WORD*>(E + 6),
                           *reinterpret_cast<const WORD*>(E + 12)});
    }
    return Entries;
}

// The icon's colour pixels, top-down, 0x00RRGGBB (alpha dropped).
std::vector<std::uint32_t> Pixels(HICON Icon, int& Size) {
    ICONINFO Info{};
    if (!GetIconInfo(Icon, &Info)) return {};
    BITMAP Bitmap{};
    GetObjectW(Info.hbmColor, sizeof Bitmap, &Bitmap);
    Size = Bitmap.bmWidth;
    BITMAPINFO Header{};
    Header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    Header.bmiHeader.biWidth = Bitmap.bmWidth;
    Header.bmiHeader.biHeight = -Bitmap.bmHeight;
    Header.bmiHeader.biPlanes = 1;
    Header.bmiHeader.biBitCount = 32;
    Header.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> Out(static_cast<std::size_t>(Bitmap.bmWidth) * Bitmap.bmHeight);
    HDC Screen = GetDC(nullptr);
    GetDIBits(Screen, Info.hbmColor, 0, static_cast<UINT>(Bitmap.bmHeight), Out.data(), &Header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, Screen);
    DeleteObject(Info.hbmColor);
    DeleteObject(Info.hbmMask);
    for (std::uint32_t& P : Out) P &= 0xFFFFFF;
    return Out;
}

TEST(MainIconOnWindows, TheSystemPicksAndReadsTheImageForEachSize) {
    HMODULE Self = GetModuleHandleW(nullptr);
    HRSRC Group = FindResourceW(Self, L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(Group, nullptr);
    auto* Dir = static_cast<BYTE*>(LockResource(LoadResource(Self, Group)));
    const std::vector<TGroupEntry> Entries = GroupEntries(Dir);
    ASSERT_EQ(Entries.size(), 9u);

    // Asked size -> the image sizes the system may take: the size itself where there is one,
    // between two sizes either neighbour. Always the 32-bit image on a true-colour screen.
    const struct {
        int Asked, Smaller, Larger;
    } Rows[] = {{16, 16, 16},  {20, 16, 24},  {24, 24, 24},   {32, 32, 32},   {40, 32, 48},
                {48, 48, 48},  {64, 48, 256}, {96, 48, 256}, {128, 48, 256}, {256, 256, 256}};
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Asked);
        const int Id = LookupIconIdFromDirectoryEx(Dir, TRUE, Row.Asked, Row.Asked, LR_DEFAULTCOLOR);
        const TGroupEntry* Chosen = nullptr;
        for (const TGroupEntry& E : Entries)
            if (E.Id == Id) Chosen = &E;
        ASSERT_NE(Chosen, nullptr) << "no image chosen";
        EXPECT_TRUE(Chosen->Size == Row.Smaller || Chosen->Size == Row.Larger) << Chosen->Size << " px chosen";
        EXPECT_EQ(Chosen->BitCount, 32);

        // The image as the system reads it, at its own size.
        HRSRC Image = FindResourceW(Self, MAKEINTRESOURCEW(Id), MAKEINTRESOURCEW(3));  // RT_ICON
        ASSERT_NE(Image, nullptr);
        HICON Icon = CreateIconFromResourceEx(static_cast<BYTE*>(LockResource(LoadResource(Self, Image))),
                                              SizeofResource(Self, Image), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
        ASSERT_NE(Icon, nullptr) << "the system cannot read the " << Chosen->Size << " px image";
        int Size = 0;
        const std::vector<std::uint32_t> P = Pixels(Icon, Size);
        DestroyIcon(Icon);
        ASSERT_EQ(Size, Chosen->Size);
        ASSERT_EQ(P.size(), static_cast<std::size_t>(Size) * Size);
        EXPECT_EQ(P[static_cast<std::size_t>(Size / 4) * Size + Size / 2], KTitleBar);
    }
}

TEST(MainIconOnWindows, LoadImageGivesEverySizeAsked) {
    for (int Size : {16, 24, 32, 48, 256}) {
        SCOPED_TRACE(Size);
        HICON Icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, Size, Size, LR_DEFAULTCOLOR));
        ASSERT_NE(Icon, nullptr);
        int Got = 0;
        const std::vector<std::uint32_t> P = Pixels(Icon, Got);
        DestroyIcon(Icon);
        EXPECT_EQ(Got, Size);
        ASSERT_EQ(P.size(), static_cast<std::size_t>(Size) * Size);
        EXPECT_EQ(P[static_cast<std::size_t>(Size / 4) * Size + Size / 2], KTitleBar);
    }
}

}  // namespace
