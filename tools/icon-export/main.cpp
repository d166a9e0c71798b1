// icon-export: writes the 32-bit images of an icon container as PNG files laid out as an
// icon theme expects, OUTDIR/<N>x<N>/apps/NAME.png. Reads the container with the
// platform's icon reader, so the installed icons are the program's own icon, pixel for pixel.
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "Png.h"
#include "ToolSupport.h"
#include <keel/objects/Exceptions.h>
#include <keel/resources/Icon.h>

namespace {

// Decodes the container in memory, checks its images as a set, then encodes and writes them one by
// one. Sizes are checked before the first write, so an icon refused for its sizes leaves the
// output directory untouched. The failures caught in main end in one message and status 1; wrong
// arguments give 2.
const char* const KUsage =
    "usage: icon-export ICON OUTDIR NAME\n"
    "Writes every 32-bit image of the icon container ICON as OUTDIR/<N>x<N>/apps/NAME.png\n"
    "(8-bit RGBA with the image's alpha). Icon themes need square images of distinct sizes;\n"
    "an icon without 32-bit images, or with non-square or repeated sizes, is an error.\n";

// Message omits the icon's path, because main puts it in front.
struct TFailure {
    std::string Message;
};

void WriteFile(const std::filesystem::path& Path, const std::vector<std::byte>& Bytes) {
    // With an error_code, a failure comes back here instead of as a filesystem_error, which main
    // does not catch. Folders that already exist are no error.
    std::error_code Error;
    std::filesystem::create_directories(Path.parent_path(), Error);
    if (Error) throw TFailure{"cannot create " + Path.parent_path().string() + ": " + Error.message()};
    keel::tools::WriteWholeFile(Path, Bytes);
}

}  // namespace

int main(int Argc, char** Argv) {
    keel::tools::SetProgramName(Argc > 0 ? Argv[0] : nullptr);
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    if (Args.size() == 1 && (Args[0] == "--help" || Args[0] == "-h")) {
        std::cout << KUsage;
        return 0;
    }
    // NAME has to be a plain file name: "a/b" would end up in a folder below apps.
    if (Args.size() != 3 || Args[2].empty() || Args[2].find('/') != std::string::npos) {
        std::cerr << KUsage;
        return 2;
    }
    const std::string& IconPath = Args[0];
    try {
        const std::vector<std::byte> Icon = keel::tools::ReadWholeFile(IconPath);
        const std::vector<keel::TArgbImage> Images = keel::DecodeIconImages32(Icon);
        if (Images.empty()) throw TFailure{"the icon has no 32-bit images"};
        std::set<int> Sizes;
        for (const keel::TArgbImage& Image : Images) {
            const std::string Size = std::to_string(Image.Width) + "x" + std::to_string(Image.Height);
            if (Image.Width != Image.Height) throw TFailure{"32-bit image of " + Size + " is not square"};
            // The image is known to be square here, so its width alone identifies the size. A
            // second 48x48 image would get the same output path as the first.
            if (!Sizes.insert(Image.Width).second) throw TFailure{"two 32-bit images of " + Size};
        }
        for (const keel::TArgbImage& Image : Images) {
            const std::string Size = std::to_string(Image.Width) + "x" + std::to_string(Image.Height);
            // The image is encoded before WriteFile is entered, so a failed encoding creates no
            // folder for it. Files written for earlier images stay.
            WriteFile(std::filesystem::path(Args[1]) / Size / "apps" / (Args[2] + ".png"), keel::png::EncodePng(Image));
        }
        return 0;
    } catch (const keel::tools::TToolError& F) {
        // These messages already name the file concerned, so the icon's path is not added.
        keel::tools::PrintError(F.Message);
    } catch (const TFailure& F) {
        keel::tools::PrintError(IconPath + ": " + F.Message);
    } catch (const keel::Exception& E) {
        keel::tools::PrintError(IconPath + ": " + E.Message());
    }
    return 1;
}
