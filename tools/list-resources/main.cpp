// list-resources: lists the resources embedded in another executable (with the version
// information spelled out) or writes one resource's bytes to stdout. The file is untrusted
// input: ObjectFile.h reads only what it needs, with every size checked.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ObjectFile.h"
#include "ToolSupport.h"
#include <keel/objects/Exceptions.h>
#include <keel/resources/Bytes.h>
#include <keel/resources/Resources.h>
#include <keel/resources/VersionInfo.h>

namespace {

using namespace keel::tools;

const char* const KUsage =
    "usage: list-resources EXECUTABLE\n"
    "       list-resources EXECUTABLE --extract TYPE NAME > FILE\n"
    "Lists the resources embedded in EXECUTABLE's keel_resources section (type, name,\n"
    "size) and prints its version information. With --extract, writes the bytes of the\n"
    "resource TYPE NAME (names without regard to case) to stdout. EXECUTABLE may also be\n"
    "a section image dumped with objcopy --dump-section keel_resources=FILE, or a PE\n"
    "executable, whose resource directory is listed with languages (a numbered type may\n"
    "be named by its number; --extract takes the first language).\n"
    "Exit status: 0 success, 1 unreadable or malformed file, missing resource or\n"
    "output error, 2 wrong arguments.\n";

// "0x0409": hexadecimal with at least four digits.
std::string Hex4(unsigned Value) {
    // The prefix is taken off so that zeros can go between it and the digits: 0x409 leaves "409",
    // which becomes "0x0409".
    std::string Digits = keel::bytes::Hex(Value).substr(2);
    if (Digits.size() < 4) Digits.insert(0, 4 - Digits.size(), '0');
    return "0x" + Digits;
}

void PrintVersion(const keel::TVersionInfo& Info) {
    const keel::TFixedFileInfo& F = Info.Fixed;
    auto Row = [](std::string_view Label, const std::string& Value) {
        // setw holds for the next item only, so it is given again for each label. A label longer
        // than 18 characters is not cut; it pushes its value to the right.
        std::cout << "  " << std::left << std::setw(18) << Label << Value << "\n";
    };
    Row("File version", F.FileVersion.ToString());
    Row("Product version", F.ProductVersion.ToString());
    Row("Struct version", keel::bytes::Hex(F.StructVersion));
    Row("Flags mask", keel::bytes::Hex(F.FileFlagsMask));
    Row("Flags", keel::bytes::Hex(F.FileFlags));
    Row("OS", keel::bytes::Hex(F.FileOS));
    Row("File type", std::to_string(F.FileType) + (F.FileType == keel::KVersionFileTypeApplication ? " (application)" : ""));
    Row("File subtype", std::to_string(F.FileSubtype));
    Row("File date", std::to_string(F.FileDate));
    for (const keel::TVersionStringTable& Table : Info.StringTables) {
        std::cout << "  String table " << Table.Key << "\n";
        for (const auto& [Name, Value] : Table.Strings)
            std::cout << "    " << std::left << std::setw(18) << Name << Value << "\n";
    }
    for (const keel::TVersionTranslation& T : Info.Translations)
        Row("Translation", "language " + Hex4(T.Language) + ", code page " + std::to_string(T.CodePage));
}

int List(const std::string& Path, const TResourceSet& Set) {
    const auto& Entries = Set.Entries;
    bool Languages = false;
    // Columns of 10 and 20 characters, wider where a type or name needs it.
    std::size_t TypeWidth = 10, NameWidth = 20;
    for (const TFoundResource& E : Entries) {
        Languages = Languages || !E.Language.empty();
        TypeWidth = std::max(TypeWidth, E.Type.size() + 2);
        NameWidth = std::max(NameWidth, E.Name.size() + 2);
    }
    const auto TypeColumn = std::setw(static_cast<int>(TypeWidth)), NameColumn = std::setw(static_cast<int>(NameWidth));
    std::cout << Path << ": " << Entries.size() << (Entries.size() == 1 ? " resource\n" : " resources\n");
    std::cout << "  " << std::left << TypeColumn << "TYPE" << NameColumn << "NAME";
    if (Languages) std::cout << std::setw(10) << "LANGUAGE";
    std::cout << "SIZE\n";
    for (const TFoundResource& E : Entries) {
        std::cout << "  " << std::left << TypeColumn << E.Type << NameColumn << E.Name;
        if (Languages) std::cout << std::setw(10) << E.Language;
        std::cout << E.Size << "\n";
    }
    int Status = 0;
    for (const TFoundResource& E : Entries) {
        if (!keel::SameResourceName(E.Type, keel::KResourceVersion)) continue;
        std::cout << "\nVersion information (" << E.Type << " " << E.Name << ")\n";
        try {
            PrintVersion(keel::ParseVersionInfo(Set.Data(E)));
        } catch (const keel::EResourceError& Error) {
            PrintError(Path + ": VERSION " + E.Name + ": " + Error.Message());
            Status = 1;
        }
    }
    return Status;
}

// Returns the status for wrong arguments, so that callers can report and leave in one statement.
int Usage(const std::string& Problem) {
    PrintError(Problem);
    std::cerr << KUsage;
    return 2;
}

}  // namespace

int main(int Argc, char** Argv) {
    // Comes first, before anything can print an error.
    SetProgramName(Argc > 0 ? Argv[0] : nullptr);
    std::string Path, Type, Name;
    bool Extract = false, OptionsDone = false;
    for (int I = 1; I < Argc; ++I) {
        const std::string_view Arg = Argv[I];
        // A lone "-" is not an option but a path, and after "--" so is an argument that starts
        // with a dash.
        const bool Option = !OptionsDone && Arg.size() > 1 && Arg.front() == '-';
        if (Option && Arg == "--") {
            OptionsDone = true;
        } else if (Option && (Arg == "--help" || Arg == "-h")) {
            std::cout << KUsage;
            return FinishStandardOutput(0);
        } else if (Option && Arg == "--extract") {
            if (Extract) return Usage("--extract given twice");
            if (I + 2 >= Argc) return Usage("--extract needs a TYPE and a NAME");
            Extract = true;
            // The two words are taken as they stand, even if they begin with a dash.
            Type = Argv[++I];
            Name = Argv[++I];
        } else if (Option) {
            return Usage("unknown option '" + std::string(Arg) + "'");
        } else if (Path.empty()) {
            Path = Arg;
        } else {
            return Usage("unexpected argument '" + std::string(Arg) + "'");
        }
    }
    // An empty argument leaves Path empty too and ends up here.
    if (Path.empty()) return Usage("no EXECUTABLE given");
    try {
        TInputFile File(Path);
        TResourceSet Set = ReadResources(File);
        // List's status is passed through, so a bad version block still gives 1 after the full
        // listing.
        if (!Extract) return FinishStandardOutput(List(Path, Set));
        // The first match in the set's order wins, so a resource present in several languages
        // yields the one its file lists first.
        for (const TFoundResource& E : Set.Entries) {
            // The number is compared as text and exactly: "16" finds type 16, "016" does not.
            const bool SameType = keel::SameResourceName(E.Type, Type) || (!E.TypeId.empty() && E.TypeId == Type);
            if (SameType && keel::SameResourceName(E.Name, Name)) {
                WriteStandardOutput(Set.Data(E));
                return FinishStandardOutput(0);
            }
        }
        PrintError(Path + ": resource " + Type + " " + Name + " not found");
    } catch (const TToolError& F) {
        // Printed without Path, unlike the cases below, where the message does not name the file
        // and the path is added.
        PrintError(F.Message);
    } catch (const TMalformed& F) {
        PrintError(Path + ": " + F.Message);
    } catch (const keel::Exception& E) {
        PrintError(Path + ": " + E.Message());
    } catch (const std::bad_alloc&) {
        PrintError(Path + ": out of memory");
    }
    // Reached after a caught error and when the resource was not found.
    return 1;
}
