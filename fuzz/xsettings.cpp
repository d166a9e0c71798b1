// Fuzz target: the XSETTINGS property reader on arbitrary bytes (a settings manager is another
// client's property: any bytes may come). It refuses or reads; it must never read past them.
#include <cstddef>
#include <cstdint>
#include <span>

#include <keel/linux/DesktopSettings.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (auto Settings = keel::ParseXSettings(std::span(Data, Size))) {
        keel::TDesktopSettings Desktop;
        Desktop.Apply(*Settings);
        (void)Desktop.SystemColor(15);
    }
    return 0;
}
