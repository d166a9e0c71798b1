// rescomp: compiles a resource list (docs/resources.md) into the image of a keel_resources
// section and an assembly file that places that image in the section of the program.
// Runs at build time; any error prints "file(line...): message" and fails the build.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolSupport.h"
#include "components/FormReader.h"
#include "objects/Exceptions.h"
#include "resources/Icon.h"
#include "resources/Resources.h"
#include "resources/VersionInfo.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view KGeneratedPrefix = "generated:";

struct TOptions {
    fs::path List;
    fs::path GeneratedDir;
    fs::path Output;
    fs::path Assembly;
};

// A failure already worded for the user.
struct TFailure {
    std::string Message;
};

const char* const KUsage =
    "usage: rescomp LIST --output IMAGE --assembly FILE.S [--generated-dir DIR]\n"
    "Compiles the resources named in LIST (one 'NAME TYPE SOURCE' per line) into the\n"
    "section image IMAGE and writes FILE.S, which places IMAGE in the keel_resources\n"
    "section. Sources are relative to LIST's folder; 'generated:FILE' names FILE in DIR.\n"
    "Types: FORM (text form description), ICON (.ico), VERSION (Key = Value lines), RCDATA.\n";

std::vector<std::byte> ReadFile(const fs::path& Path, const std::string& Where) {
    try {
        return keel::tools::ReadWholeFile(Path.string());
    } catch (const keel::tools::TToolError& E) {
        throw TFailure{Where + ": " + E.Message};
    }
}

std::string AsText(const std::vector<std::byte>& Bytes) {
    return std::string(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

void WriteFile(const fs::path& Path, std::string_view Content) {
    std::error_code Ignored;
    fs::create_directories(Path.parent_path(), Ignored);
    try {
        keel::tools::WriteWholeFile(Path, Content);
    } catch (const keel::tools::TToolError& E) {
        throw TFailure{keel::tools::ProgramName() + ": " + E.Message};
    }
}

std::string_view Trim(std::string_view Text) {
    while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.front()))) Text.remove_prefix(1);
    while (!Text.empty() && std::isspace(static_cast<unsigned char>(Text.back()))) Text.remove_suffix(1);
    return Text;
}

std::string_view NextField(std::string_view& Line) {
    std::size_t End = 0;
    while (End < Line.size() && !std::isspace(static_cast<unsigned char>(Line[End]))) ++End;
    std::string_view Field = Line.substr(0, End);
    Line = Trim(Line.substr(End));
    return Field;
}

// Turns one source into the bytes to embed, checking it as the program will read it.
std::vector<std::byte> CompileSource(std::string_view Type, const fs::path& Path, const std::string& Where) {
    std::vector<std::byte> Bytes = ReadFile(Path, Where);
    const std::string Source = Path.string();
    try {
        if (keel::SameResourceName(Type, keel::RT_FORM)) {
            return keel::CompileTextForm(AsText(Bytes), Source);
        } else if (keel::SameResourceName(Type, keel::RT_ICON)) {
            std::vector<keel::TIconEntry> Entries = keel::ReadIconDirectory(Bytes);
            for (std::size_t I = 0; I < Entries.size(); ++I)
                if (!Entries[I].Png) keel::DecodeIconImage(Bytes, I);
            return Bytes;
        } else if (keel::SameResourceName(Type, keel::RT_VERSION)) {
            std::vector<std::byte> Block = keel::BuildVersionInfo(keel::ReadVersionSource(AsText(Bytes), Source));
            keel::ParseVersionInfo(Block);
            return Block;
        } else if (keel::SameResourceName(Type, keel::RT_RCDATA)) {
            return Bytes;
        }
    } catch (const keel::EParserError& E) {
        throw TFailure{E.Message()};  // already "file(line:column): message"
    } catch (const keel::Exception& E) {
        const std::string& Message = E.Message();
        throw TFailure{Message.rfind(Source, 0) == 0 ? Message : Source + ": " + Message};
    }
    throw TFailure{Where + ": unknown resource type " + std::string(Type) + " (FORM, ICON, VERSION or RCDATA)"};
}

std::vector<keel::TResourceSource> CompileList(const TOptions& Options) {
    const std::string ListName = Options.List.string();
    std::string Text = AsText(ReadFile(Options.List, keel::tools::ProgramName()));
    const fs::path Base = Options.List.parent_path();
    std::vector<keel::TResourceSource> Sources;
    std::istringstream Lines(Text);
    std::string RawLine;
    for (int LineNumber = 1; std::getline(Lines, RawLine); ++LineNumber) {
        const std::string Where = ListName + "(" + std::to_string(LineNumber) + ")";
        std::string_view Line = Trim(RawLine);
        if (Line.empty() || Line.front() == '#') continue;
        std::string Name(NextField(Line));
        std::string Type(NextField(Line));
        std::string_view File = Line;
        if (Type.empty() || File.empty()) throw TFailure{Where + ": expected 'NAME TYPE SOURCE'"};
        if (!keel::IsValidResourceName(Name) || !keel::IsValidResourceName(Type))
            throw TFailure{Where + ": names and types are 1 to 255 letters, digits, '_', '.', '-'"};
        fs::path Path;
        if (File.substr(0, KGeneratedPrefix.size()) == KGeneratedPrefix) {
            if (Options.GeneratedDir.empty())
                throw TFailure{Where + ": " + std::string(File) + " needs --generated-dir"};
            Path = Options.GeneratedDir / File.substr(KGeneratedPrefix.size());
        } else {
            Path = fs::path(File).is_absolute() ? fs::path(File) : Base / File;
        }
        for (const keel::TResourceSource& Earlier : Sources)
            if (keel::SameResourceName(Earlier.Type, Type) && keel::SameResourceName(Earlier.Name, Name))
                throw TFailure{Where + ": duplicate resource " + Type + " " + Name};
        // Types are stored in capitals so that readers compare them directly.
        for (char& C : Type) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        Sources.push_back({Type, Name, CompileSource(Type, Path, Where)});
    }
    return Sources;
}

std::string AssemblyFor(const TOptions& Options) {
    std::string Image = fs::absolute(Options.Output).string();
    std::string Quoted;
    for (char C : Image) {
        if (C == '"' || C == '\\') Quoted.push_back('\\');
        Quoted.push_back(C);
    }
    return "/* Generated by rescomp from " + Options.List.filename().string() +
           ": places the resource section image in the program. */\n"
           "    .section keel_resources,\"a\"\n"
           "    .balign 16\n"
           "    .incbin \"" + Quoted + "\"\n"
           "    .section .note.GNU-stack,\"\",@progbits\n";
}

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
            std::exit(0);
        } else if (Arg == "--output") {
            Options.Output = Value();
        } else if (Arg == "--assembly") {
            Options.Assembly = Value();
        } else if (Arg == "--generated-dir") {
            Options.GeneratedDir = Value();
        } else if (!Arg.empty() && Arg.front() != '-' && Options.List.empty()) {
            Options.List = Arg;
        } else {
            throw TFailure{keel::tools::ProgramName() + ": unexpected argument '" + std::string(Arg) + "'\n" + KUsage};
        }
    }
    if (Options.List.empty() || Options.Output.empty() || Options.Assembly.empty())
        throw TFailure{keel::tools::ProgramName() + ": LIST, --output and --assembly are required\n" + KUsage};
    return Options;
}

}  // namespace

int main(int Argc, char** Argv) {
    keel::tools::SetProgramName(Argc > 0 ? Argv[0] : nullptr);
    try {
        TOptions Options = ParseArguments(Argc, Argv);
        std::vector<keel::TResourceSource> Sources = CompileList(Options);
        std::vector<std::byte> Image = keel::WriteResourceSection(Sources);
        WriteFile(Options.Output, std::string_view(reinterpret_cast<const char*>(Image.data()), Image.size()));
        WriteFile(Options.Assembly, AssemblyFor(Options));
        return 0;
    } catch (const TFailure& F) {
        std::cerr << F.Message << "\n";
    } catch (const keel::Exception& E) {
        std::cerr << keel::tools::ProgramName() << ": " << E.Message() << "\n";
    } catch (const std::exception& E) {
        std::cerr << keel::tools::ProgramName() << ": " << E.what() << "\n";
    }
    return 1;
}
