// rescomp: compiles a resource list (docs/resources.md) into the image of a keel_resources
// section and an assembly file that places that image in the section of the program, or,
// for a Windows program, into a resource script that windres turns into the executable's
// own resources. Runs at build time; any error prints "file(line...): message" and fails
// the build.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolSupport.h"
#include <keel/components/FormText.h>
#include <keel/objects/Exceptions.h>
#include <keel/resources/Icon.h>
#include <keel/resources/Resources.h>
#include <keel/resources/VersionInfo.h>

namespace fs = std::filesystem;

namespace {

// Compared exactly, so the prefix must be in small letters in the list.
constexpr std::string_view KGeneratedPrefix = "generated:";

// An empty path means that the option was not given. ParseArguments sees to it that the outputs
// fit together, and main decides from the empty ones what to write.
struct TOptions {
    fs::path List;
    fs::path GeneratedDir;
    fs::path Output;
    fs::path Assembly;
    fs::path Script;          // --rc: the resource script (Windows)
    fs::path Manifest;        // --manifest: the application manifest the script names
    std::string ExeSuffix;    // --executable-suffix: appended to an OriginalFilename without it
};

// One compiled resource and where it came from.
struct TCompiled {
    keel::TResourceSource Resource;
    fs::path Path;                 // the source file
    keel::TVersionInfo Version;    // VERSION: the fields the block was built from
};

// A failure already worded for the user.
struct TFailure {
    std::string Message;
};

const char* const KUsage =
    "usage: rescomp LIST --output IMAGE --assembly FILE.S [--generated-dir DIR]\n"
    "       rescomp LIST --rc FILE.rc [--manifest FILE] [--generated-dir DIR]\n"
    "Compiles the resources named in LIST (one 'NAME TYPE SOURCE' per line) into the\n"
    "section image IMAGE and writes FILE.S, which places IMAGE in the keel_resources\n"
    "section; or, with --rc, into a resource script for windres (compiled forms are\n"
    "written next to it; --manifest adds FILE as the application manifest).\n"
    "Sources are relative to LIST's folder; 'generated:FILE' names FILE in DIR.\n"
    "Types: FORM (text form description), ICON (.ico), VERSION (Key = Value lines), RCDATA.\n"
    "--executable-suffix SUFFIX appends SUFFIX to a version's OriginalFilename without it.\n";

// Where becomes the start of the message: the list's line for a source, the program's name for the
// list itself.
std::vector<std::byte> ReadFile(const fs::path& Path, const std::string& Where) {
    try {
        return keel::tools::ReadWholeFile(Path.string());
    } catch (const keel::tools::TToolError& E) {
        throw TFailure{Where + ": " + E.Message};
    }
}

// The length is passed on, so zero bytes in binary data are kept.
std::string AsText(const std::vector<std::byte>& Bytes) {
    return std::string(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

void WriteFile(const fs::path& Path, std::string_view Content) {
    // An error in making the folder is dropped on purpose: if the folder is really missing, the
    // write below fails and reports it.
    std::error_code Ignored;
    fs::create_directories(Path.parent_path(), Ignored);
    try {
        keel::tools::WriteWholeFile(Path, Content);
    } catch (const keel::tools::TToolError& E) {
        throw TFailure{keel::tools::ProgramName() + ": " + E.Message};
    }
}

// Returns a view into Text, so the characters must outlive the result. The casts are needed
// because isspace is undefined for negative values, which bytes from 0x80 up are where char is
// signed.
std::string_view Trim(std::string_view Text) {
    while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front()))) Text.remove_prefix(1);
    while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back()))) Text.remove_suffix(1);
    return Text;
}

// The two types that ResourceScript writes as RCDATA, and that therefore share one set of names in
// a Windows executable.
bool IsRawData(std::string_view Type) {
    return keel::SameResourceName(Type, keel::KResourceForm) || keel::SameResourceName(Type, keel::KResourceRcData);
}

// Cuts the first field off Line and leaves the trimmed rest. Line must come trimmed, or the field
// would be empty. From "APP ICON my app.ico" two calls take "APP" and "ICON" and leave "my
// app.ico", which is why a source may contain spaces.
std::string_view NextField(std::string_view& Line) {
    std::size_t End = 0;
    while (End < Line.size() && !std::isspace(static_cast<unsigned char>(Line[End]))) ++End;
    std::string_view Field = Line.substr(0, End);
    Line = Trim(Line.substr(End));
    return Field;
}

// Version information for an executable named with Suffix: its OriginalFilename carries it.
void ApplyExecutableSuffix(keel::TVersionInfo& Info, const std::string& Suffix) {
    // With ".exe", "tool" becomes "tool.exe" and "tool.exe" stays as it is. The size test comes
    // first because the position of the ending would wrap for a value shorter than the suffix.
    if (Suffix.empty()) return;
    for (keel::TVersionStringTable& Table : Info.StringTables)
        for (auto& [Key, Value] : Table.Strings)
            if (Key == "OriginalFilename" &&
                (Value.size() < Suffix.size() || Value.compare(Value.size() - Suffix.size(), Suffix.size(), Suffix) != 0))
                Value += Suffix;
}

// Turns one source into the bytes to embed, checking it as the program will read it.
std::vector<std::byte> CompileSource(std::string_view Type, const fs::path& Path, const std::string& Where,
                                     const TOptions& Options, keel::TVersionInfo& Version) {
    // Read outside the try, so a file that cannot be read is reported against the list's line,
    // while errors in its content are reported against the source itself.
    std::vector<std::byte> Bytes = ReadFile(Path, Where);
    const std::string Source = Path.string();
    try {
        if (keel::SameResourceName(Type, keel::KResourceForm)) {
            return keel::CompileTextForm(AsText(Bytes), Source);
        } else if (keel::SameResourceName(Type, keel::KResourceIcon)) {
            // Decoded only to find errors now: the images are thrown away and the file's bytes are
            // embedded unchanged. Entries marked as PNG are not decoded.
            std::vector<keel::TIconEntry> Entries = keel::ReadIconDirectory(Bytes);
            for (std::size_t I = 0; I < Entries.size(); ++I)
                if (!Entries[I].Png) keel::DecodeIconImage(Bytes, I);
            return Bytes;
        } else if (keel::SameResourceName(Type, keel::KResourceVersion)) {
            // Version is handed back to the caller as well, for VersionStatement. The suffix goes
            // in before the block is built so that the block and the script agree.
            Version = keel::ReadVersionSource(AsText(Bytes), Source);
            ApplyExecutableSuffix(Version, Options.ExeSuffix);
            std::vector<std::byte> Block = keel::BuildVersionInfo(Version);
            // Parses the new block back and drops the result; a block the parser refuses throws
            // here and fails the build.
            keel::ParseVersionInfo(Block);
            return Block;
        } else if (keel::SameResourceName(Type, keel::KResourceRcData)) {
            return Bytes;
        }
    } catch (const keel::EParserError& E) {
        throw TFailure{E.Message()};  // already "file(line:column): message"
    } catch (const keel::Exception& E) {
        const std::string& Message = E.Message();
        // A message that already begins with the source's path is left alone, so the path does not
        // appear twice.
        throw TFailure{Message.rfind(Source, 0) == 0 ? Message : Source + ": " + Message};
    }
    // Reached only when Type matched none of the four names above.
    throw TFailure{Where + ": unknown resource type " + std::string(Type) + " (FORM, ICON, VERSION or RCDATA)"};
}

// Goes through the list line by line and stops at the first error. The result keeps the list's
// order, on which the names of the files written by ResourceScript depend.
std::vector<TCompiled> CompileList(const TOptions& Options) {
    const std::string ListName = Options.List.string();
    std::string Text = AsText(ReadFile(Options.List, keel::tools::ProgramName()));
    const fs::path Base = Options.List.parent_path();
    std::vector<TCompiled> Sources;
    std::istringstream Lines(Text);
    std::string RawLine;
    // The number advances in the loop header, so skipped lines count too and messages match the
    // list as an editor shows it.
    for (int LineNumber = 1; std::getline(Lines, RawLine); ++LineNumber) {
        const std::string Where = ListName + "(" + std::to_string(LineNumber) + ")";
        // A view into RawLine, valid until the next getline. Trimming also removes the carriage
        // return of a list with Windows line ends.
        std::string_view Line = Trim(RawLine);
        if (Line.empty() || Line.front() == '#') continue;
        std::string Name(NextField(Line));
        std::string Type(NextField(Line));
        std::string_view File = Line;
        // Whatever follows the two fields is the source, so a line with fewer than three parts
        // leaves File empty.
        if (Type.empty() || File.empty()) throw TFailure{Where + ": expected 'NAME TYPE SOURCE'"};
        if (!keel::IsValidResourceName(Name) || !keel::IsValidResourceName(Type))
            throw TFailure{Where + ": names and types are 1 to 255 letters, digits, '_', '.', '-'"};
        fs::path Path;
        // substr clamps to the length of File, so a short name just compares unequal.
        if (File.substr(0, KGeneratedPrefix.size()) == KGeneratedPrefix) {
            if (Options.GeneratedDir.empty())
                throw TFailure{Where + ": " + std::string(File) + " needs --generated-dir"};
            Path = Options.GeneratedDir / File.substr(KGeneratedPrefix.size());
        } else {
            Path = fs::path(File).is_absolute() ? fs::path(File) : Base / File;
        }
        // Names are compared without regard to case, so "App" and "APP" of one type collide.
        // Checked before the source is compiled, so a duplicate is reported first.
        for (const TCompiled& Earlier : Sources) {
            if (keel::SameResourceName(Earlier.Resource.Type, Type) && keel::SameResourceName(Earlier.Resource.Name, Name))
                throw TFailure{Where + ": duplicate resource " + Type + " " + Name};
            // A Windows executable keeps forms and raw data under one type.
            if (!Options.Script.empty() && keel::SameResourceName(Earlier.Resource.Name, Name) &&
                IsRawData(Earlier.Resource.Type) && IsRawData(Type))
                throw TFailure{Where + ": " + Type + " " + Name + " and " + Earlier.Resource.Type + " " + Earlier.Resource.Name +
                               " are both RCDATA in a Windows executable"};
        }
        // Types are stored in capitals so that readers compare them directly.
        for (char& C : Type) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        // The name keeps the case it has in the list; only the type is changed. ResourceScript
        // relies on that, as it compares types with a plain ==.
        TCompiled Compiled{{Type, Name, {}}, Path, {}};
        // Fills Compiled.Version on the way when the type is VERSION; otherwise it stays as
        // constructed.
        Compiled.Resource.Data = CompileSource(Type, Path, Where, Options, Compiled.Version);
        Sources.push_back(std::move(Compiled));
    }
    return Sources;
}

std::string AssemblyFor(const TOptions& Options) {
    // Made absolute because the assembler may run in another folder than this program.
    std::string Image = fs::absolute(Options.Output).string();
    std::string Quoted;
    // Quotes and backslashes get a backslash, or they would end or change the string in the
    // .incbin line: C:\out\a.img is written C:\\out\\a.img.
    for (char C : Image) {
        if (C == '"' || C == '\\') Quoted.push_back('\\');
        Quoted.push_back(C);
    }
    // The flag "a" makes the section part of the loaded program, without write access. The last
    // line, an empty .note.GNU-stack section, tells the linker that this object needs no
    // executable stack.
    return "/* Generated by rescomp from " + Options.List.filename().string() +
           ": places the resource section image in the program. */\n"
           "    .section keel_resources,\"a\"\n"
           "    .balign 16\n"
           "    .incbin \"" + Quoted + "\"\n"
           "    .section .note.GNU-stack,\"\",@progbits\n";
}

// A string in a resource script: quotes doubled, backslashes escaped, and everything
// outside printable ASCII as a \x escape of its UTF-16 unit (the script is then plain
// ASCII, whatever code page windres assumes).
std::string RcString(std::string_view Utf8, bool Wide) {
    // Works in two passes: the first decodes the UTF-8 into UTF-16 units, the second writes the
    // units out as quoted text.
    std::string Out = Wide ? "L\"" : "\"";
    std::u16string Units;
    for (std::size_t I = 0; I < Utf8.size();) {
        unsigned char C = static_cast<unsigned char>(Utf8[I]);
        std::uint32_t Code = C;
        // The lead byte gives the length of the sequence, and the mask below keeps its data bits.
        // For C3 A9 the length is 2, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
        std::size_t Length = C < 0x80 ? 1 : C < 0xE0 ? 2 : C < 0xF0 ? 3 : 4;
        if (Length > 1) {
            Code = C & (0x7F >> Length);
            // The second condition stops at the end of the text, so a sequence cut short is not
            // read past it.
            for (std::size_t K = 1; K < Length && I + K < Utf8.size(); ++K)
                Code = (Code << 6) | (static_cast<unsigned char>(Utf8[I + K]) & 0x3F);
        }
        I += Length;
        // Code points beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // which gives D83D and DE00.
        if (Code >= 0x10000) {
            Units.push_back(static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10)));
            Units.push_back(static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF)));
        } else {
            Units.push_back(static_cast<char16_t>(Code));
        }
    }
    for (char16_t U : Units) {
        if (U == '"') Out += "\"\"";
        else if (U == '\\') Out += "\\\\";
        else if (U >= 0x20 && U < 0x7F) Out.push_back(static_cast<char>(U));
        else {
            // The escape takes seven characters with its terminator: backslash, x, four digits and
            // the zero. 0xE9 becomes \x00e9.
            char Buf[8];
            std::snprintf(Buf, sizeof Buf, "\\x%04x", static_cast<unsigned>(U));
            Out += Buf;
        }
    }
    return Out + "\"";
}

// Absolute, so that the script works from any folder, and with forward slashes, which need no
// escaping.
std::string RcPath(const fs::path& Path) { return RcString(fs::absolute(Path).generic_string(), false); }

std::string VersionNumbers(const keel::TVersionNumber& V) {
    return std::to_string(V.Major) + ", " + std::to_string(V.Minor) + ", " + std::to_string(V.Release) + ", " +
           std::to_string(V.Build);
}

std::string Hex(std::uint32_t Value) {
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "0x%x", Value);
    return Buf;
}

// The VERSIONINFO statement that makes windres write the block BuildVersionInfo writes.
std::string VersionStatement(const std::string& Name, const keel::TVersionInfo& Info) {
    // Name is what RcStatement returns, so it already carries the LANGUAGE line in front of the
    // resource's name.
    const keel::TFixedFileInfo& F = Info.Fixed;
    std::string Out = Name + " VERSIONINFO\n";
    Out += "FILEVERSION " + VersionNumbers(F.FileVersion) + "\n";
    Out += "PRODUCTVERSION " + VersionNumbers(F.ProductVersion) + "\n";
    Out += "FILEFLAGSMASK " + Hex(F.FileFlagsMask) + "\n";
    Out += "FILEFLAGS " + Hex(F.FileFlags) + "\n";
    Out += "FILEOS " + Hex(F.FileOS) + "\n";
    Out += "FILETYPE " + Hex(F.FileType) + "\n";
    Out += "FILESUBTYPE " + Hex(F.FileSubtype) + "\n";
    Out += "BEGIN\n";
    // The block is left out when there are no tables, so that the script holds no empty
    // StringFileInfo.
    if (!Info.StringTables.empty()) {
        Out += "  BLOCK \"StringFileInfo\"\n  BEGIN\n";
        for (const keel::TVersionStringTable& Table : Info.StringTables) {
            Out += "    BLOCK " + RcString(Table.Key, false) + "\n    BEGIN\n";
            // Values are written as wide strings, keys and the table's name as narrow ones.
            for (const auto& [Key, Value] : Table.Strings)
                Out += "      VALUE " + RcString(Key, false) + ", " + RcString(Value, true) + "\n";
            Out += "    END\n";
        }
        Out += "  END\n";
    }
    if (!Info.Translations.empty()) {
        // All pairs go into the one value, separated by commas: language 0x409 with code page 1200
        // adds ", 0x409, 1200".
        Out += "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\"";
        for (const keel::TVersionTranslation& T : Info.Translations)
            Out += ", " + Hex(T.Language) + ", " + std::to_string(T.CodePage);
        Out += "\n  END\n";
    }
    return Out + "END\n";
}

// A resource name in a script: a decimal number stays an identifier; other names are
// quoted (they may hold '.' and '-') and in capitals, as lookups compare them. windres
// joins a quoted name to a string that ends the line before, so every statement starts
// with the (default, US English) LANGUAGE statement.
std::string RcName(std::string_view Name) {
    // At most five digits keeps stoul far from overflow, and the last test keeps the number within
    // 16 bits: "65535" stays a number, while "70000" is quoted as a name. The order matters, since
    // stoul would throw on a name without digits.
    if (Name.size() <= 5 && std::all_of(Name.begin(), Name.end(), [](char C) { return C >= '0' && C <= '9'; }) &&
        std::stoul(std::string(Name)) <= 0xFFFF)
        return std::string(Name);
    std::string Upper(Name);
    for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return RcString(Upper, false);
}

std::string RcStatement(std::string_view Name) { return "LANGUAGE 0x9, 0x1\n" + RcName(Name); }

// The resource script: forms and raw data as RCDATA, icons as group icons, version
// information as VERSIONINFO, and the manifest as resource 1 of type 24 (RT_MANIFEST).
// Names that are decimal numbers become numeric identifiers, as windres reads them.
std::string ResourceScript(const TOptions& Options, const std::vector<TCompiled>& Sources) {
    // Compiled forms go into the script's own folder. Building the text therefore also writes
    // files, and a failed write ends the run before the script itself is written.
    const fs::path Folder = Options.Script.parent_path();
    std::string Out = "/* Generated by rescomp from " + Options.List.filename().string() + ". */\n";
    for (std::size_t I = 0; I < Sources.size(); ++I) {
        const keel::TResourceSource& R = Sources[I].Resource;
        if (R.Type == keel::KResourceForm) {
            // A form's source is text, so its compiled bytes need a file of their own. The index
            // in the list makes the name unique; a form in third place gets resource2.bin.
            const fs::path Compiled = Folder / ("resource" + std::to_string(I) + ".bin");
            WriteFile(Compiled, AsText(R.Data));
            Out += RcStatement(R.Name) + " RCDATA " + RcPath(Compiled) + "\n";
        } else if (R.Type == keel::KResourceRcData) {
            // Raw data and icons are embedded unchanged, so the script can point at the source
            // files.
            Out += RcStatement(R.Name) + " RCDATA " + RcPath(Sources[I].Path) + "\n";
        } else if (R.Type == keel::KResourceIcon) {
            Out += RcStatement(R.Name) + " ICON " + RcPath(Sources[I].Path) + "\n";
        } else if (R.Type == keel::KResourceVersion) {
            // Written from the fields rather than from the compiled block, since windres builds
            // the block itself. The fields already carry the executable suffix.
            Out += VersionStatement(RcStatement(R.Name), Sources[I].Version);
        }
    }
    if (!Options.Manifest.empty()) Out += RcStatement("1") + " 24 " + RcPath(Options.Manifest) + "\n";
    return Out;
}

// Turns the command line into options or throws TFailure with the usage text attached. When an
// option is repeated, the last value counts.
TOptions ParseArguments(int Argc, char** Argv) {
    TOptions Options;
    for (int I = 1; I < Argc; ++I) {
        std::string_view Arg = Argv[I];
        auto Value = [&]() -> fs::path {
            if (I + 1 >= Argc) throw TFailure{keel::tools::ProgramName() + ": " + std::string(Arg) + " needs a value\n" + KUsage};
            return Argv[++I];
        };
        if (Arg == "--help" || Arg == "-h") {
            std::cout << KUsage;
            // Leaves at once, before the checks for required options below.
            std::exit(0);
        } else if (Arg == "--output") {
            Options.Output = Value();
        } else if (Arg == "--assembly") {
            Options.Assembly = Value();
        } else if (Arg == "--rc") {
            Options.Script = Value();
        } else if (Arg == "--manifest") {
            Options.Manifest = Value();
        } else if (Arg == "--executable-suffix") {
            Options.ExeSuffix = Value().string();
        } else if (Arg == "--generated-dir") {
            Options.GeneratedDir = Value();
        } else if (!Arg.empty() && Arg.front() != '-' && Options.List.empty()) {
            Options.List = Arg;
        } else {
            // Catches unknown options, an empty argument and a second list alike.
            throw TFailure{keel::tools::ProgramName() + ": unexpected argument '" + std::string(Arg) + "'\n" + KUsage};
        }
    }
    // Either the script or the pair of image and assembly file is enough, and both may be asked
    // for in one run.
    if (Options.List.empty() || (Options.Script.empty() && (Options.Output.empty() || Options.Assembly.empty())))
        throw TFailure{keel::tools::ProgramName() + ": LIST and --rc, or LIST, --output and --assembly are required\n" +
                       KUsage};
    // Needed besides the check above, which lets --rc with only one of the two pass.
    if (Options.Output.empty() != Options.Assembly.empty())
        throw TFailure{keel::tools::ProgramName() + ": --output and --assembly go together\n" + KUsage};
    return Options;
}

}  // namespace

int main(int Argc, char** Argv) {
    keel::tools::SetProgramName(Argc > 0 ? Argv[0] : nullptr);
    try {
        // All sources are compiled and the image is laid out before the first file is written, so
        // an error in the list leaves earlier outputs untouched.
        TOptions Options = ParseArguments(Argc, Argv);
        std::vector<TCompiled> Compiled = CompileList(Options);
        std::vector<keel::TResourceSource> Sources;
        // Copied, not moved: ResourceScript still needs the names and data in Compiled.
        for (TCompiled& C : Compiled) Sources.push_back(C.Resource);
        // The section image is laid out in either case: it checks names and sizes alike.
        std::vector<std::byte> Image = keel::WriteResourceSection(Sources);
        if (!Options.Output.empty()) {
            WriteFile(Options.Output, std::string_view(reinterpret_cast<const char*>(Image.data()), Image.size()));
            // The assembly file names the image by path only, so the image has to exist by the
            // time it is assembled, not when this is written.
            WriteFile(Options.Assembly, AssemblyFor(Options));
        }
        if (!Options.Script.empty()) WriteFile(Options.Script, ResourceScript(Options, Compiled));
        return 0;
    } catch (const TFailure& F) {
        // A TFailure already says where it happened, so the program's name is not put in front as
        // it is for the others.
        std::cerr << F.Message << "\n";
    } catch (const keel::Exception& E) {
        std::cerr << keel::tools::ProgramName() << ": " << E.Message() << "\n";
    } catch (const std::exception& E) {
        std::cerr << keel::tools::ProgramName() << ": " << E.what() << "\n";
    }
    // Reached only after a caught error; the nonzero status is what makes the build stop.
    return 1;
}
