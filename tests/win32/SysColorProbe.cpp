// Prints the system's button face as "R G B": what the window of a program on this system
// must be filled with (Wine's differs from Windows').
#include <windows.h>

#include <cstdio>

int main() {
    COLORREF C = GetSysColor(COLOR_BTNFACE);
    std::printf("%u %u %u\n", GetRValue(C), GetGValue(C), GetBValue(C));
    return 0;
}
