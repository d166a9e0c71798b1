// Prints the system's button face as "R G B": what the window of a program on this system
// must be filled with (Wine's differs from Windows'). "set R G B" makes that the button face
// for the session instead, as switching a colour scheme does (every top-level window is told).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int Argc, char** Argv) {
    if (Argc == 5 && std::strcmp(Argv[1], "set") == 0) {
        INT Element = COLOR_BTNFACE;
        COLORREF Face = RGB(std::atoi(Argv[2]), std::atoi(Argv[3]), std::atoi(Argv[4]));
        return SetSysColors(1, &Element, &Face) ? 0 : 1;
    }
    COLORREF C = GetSysColor(COLOR_BTNFACE);
    std::printf("%u %u %u\n", GetRValue(C), GetGValue(C), GetBValue(C));
    return 0;
}
