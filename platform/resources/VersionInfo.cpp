// Version-information block: builder, untrusted parser and the readable source reader.
// Blocks nest as { wLength, wValueLength, wType, UTF-16 key, pad, value, pad, children };
// every block starts on a 32-bit boundary of the whole block.
#include <keel/resources/VersionInfo.h>

#include <algorithm>
#include <charconv>

#include <keel/objects/Exceptions.h>
#include <keel/objects/Utf8.h>
#include <keel/resources/Bytes.h>

namespace keel {

namespace {

using bytes::ReadU16;
using bytes::ReadU32;

// Thirteen 32-bit fields. BuildVersionInfo writes and ParseVersionInfo reads them by position, so
// the two and this size must change together.
constexpr std::size_t KFixedInfoSize = 52;
// The wType values. BuildVersionInfo counts the value length in bytes for its binary blocks, and
// in 16-bit units including the NUL for strings.
constexpr std::uint16_t KBinaryBlock = 0;
constexpr std::uint16_t KTextBlock = 1;

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40.
std::size_t Align4(std::size_t Offset) { return (Offset + 3) & ~std::size_t{3}; }

// Offsets count from the start of the whole version block, also for errors found in nested blocks.
[[noreturn]] void Malformed(std::size_t Offset, const std::string& What) {
    throw EResourceError("Malformed version information at offset " + std::to_string(Offset) + ": " + What);
}

// --- UTF-8 <-> UTF-16 ----------------------------------------------------------------------


// Decodes UTF-8 into code points; false on any malformed or overlong sequence.
bool DecodeUtf8(std::string_view Text, std::vector<char32_t>& Out) {
    for (std::size_t I = 0; I < Text.size();) {
        char32_t C = 0;
        if (!keel::DecodeUtf8(Text, I, C)) return false;
        Out.push_back(C);
    }
    return true;
}

// Appends Text as UTF-16LE with a terminating NUL; returns the number of 16-bit units written.
std::size_t PutUtf16(std::vector<std::byte>& Out, std::string_view Text, std::string_view What) {
    std::vector<char32_t> Points;
    // The whole text is decoded before the first unit is written, so invalid text adds nothing to
    // Out.
    if (!DecodeUtf8(Text, Points)) throw EResourceError("Version information: " + std::string(What) + " is not valid UTF-8");
    std::size_t Units = 0;
    for (char32_t C : Points) {
        if (C >= 0x10000) {
            // Code points past 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
            // whose upper bits give 0xD83D and lower ten bits 0xDE00.
            C -= 0x10000;
            bytes::PutU16(Out, 0xD800 + static_cast<unsigned>(C >> 10));
            bytes::PutU16(Out, 0xDC00 + static_cast<unsigned>(C & 0x3FF));
            Units += 2;
        } else {
            bytes::PutU16(Out, static_cast<unsigned>(C));
            ++Units;
        }
    }
    // The NUL is part of the count returned, because a string's value length includes it: "1.0"
    // gives 4.
    bytes::PutU16(Out, 0);
    return Units + 1;
}

// Reads UTF-16LE from Begin up to a NUL or End (exclusive); Terminated says whether a NUL
// was found. Unpaired surrogates become U+FFFD.
std::string ReadUtf16(std::span<const std::byte> Bytes, std::size_t Begin, std::size_t End, std::size_t* After,
                      bool* Terminated) {
    std::string Text;
    std::size_t I = Begin;
    *Terminated = false;
    // Reads whole units only, so an odd byte before End is left alone.
    while (I + 2 <= End) {
        char32_t C = ReadU16(Bytes, I);
        I += 2;
        if (C == 0) {
            *Terminated = true;
            break;
        }
        // A high surrogate is joined with the unit after it only if that unit also lies before
        // End.
        if (C >= 0xD800 && C <= 0xDBFF && I + 2 <= End) {
            char32_t Low = ReadU16(Bytes, I);
            if (Low >= 0xDC00 && Low <= 0xDFFF) {
                C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
                I += 2;
            } else {
                // The second unit is not consumed, so the next round reads it on its own: 0xD800
                // followed by 0x0041 gives U+FFFD and then 'A'.
                C = 0xFFFD;
            }
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            // Reached by a low surrogate without a high one before it, and by a high one that is
            // the last unit.
            C = 0xFFFD;
        }
        AppendUtf8(Text, C);
    }
    *After = I;
    return Text;
}

// --- building ------------------------------------------------------------------------------

// Opens a block at the end of Out (already 32-bit aligned); returns its start for Close.
std::size_t OpenBlock(std::vector<std::byte>& Out, std::string_view Key, std::uint16_t ValueLength,
                      std::uint16_t Type) {
    std::size_t Start = Out.size();
    // A placeholder for the length, which is known only when CloseBlock is called with the
    // returned start.
    bytes::PutU16(Out, 0);
    bytes::PutU16(Out, ValueLength);
    bytes::PutU16(Out, Type);
    PutUtf16(Out, Key, "a key");
    // Padding counts from the start of Out, so Out has to hold the version block from its first
    // byte. The root shows the sum: 6 bytes of header and 32 of key end at 38, and its value
    // starts at 40.
    bytes::PadTo(Out, 4);
    return Start;
}

// Call it once everything inside the block is appended and before padding for the next sibling,
// since whatever Out holds past Start is counted as the block's length.
void CloseBlock(std::vector<std::byte>& Out, std::size_t Start, std::string_view Key) {
    std::size_t Length = Out.size() - Start;
    // The length field has 16 bits. The root encloses all other blocks, so this also limits the
    // whole version block to 65535 bytes.
    if (Length > 0xFFFF)
        throw EResourceError("Version information: block " + std::string(Key) + " is larger than 65535 bytes");
    bytes::SetU16(Out, Start, static_cast<unsigned>(Length));
}

// --- parsing -------------------------------------------------------------------------------

struct TBlock {
    // Start, End and Value are offsets into the whole version block, not into the parent.
    std::size_t Start = 0;
    // The first byte after the block; padding before the next sibling is not included.
    std::size_t End = 0;
    // As stored, in bytes or 16-bit units depending on the block.
    std::uint16_t ValueLength = 0;
    std::uint16_t Type = 0;
    std::string Key;
    // Aligned to 4, so it can lie past End when the block stops right after its key: a key ending
    // at 30 gives 32. Compare it with End before reading.
    std::size_t Value = 0;  // where the value starts
};

// Reads the header and key only; the value and children are left to the caller. Limit is the end
// of the parent, so a block accepted here lies wholly inside it.
TBlock ReadBlock(std::span<const std::byte> Bytes, std::size_t At, std::size_t Limit) {
    if (At + 6 > Limit) Malformed(At, "block header needs 6 bytes, " + std::to_string(Limit - At) + " left");
    TBlock Block;
    Block.Start = At;
    std::size_t Length = ReadU16(Bytes, At);
    Block.ValueLength = ReadU16(Bytes, At + 2);
    Block.Type = ReadU16(Bytes, At + 4);
    // The smallest block is 6 bytes of header and the 2-byte NUL of an empty key. This minimum
    // also guarantees that ForEachChild moves forward.
    if (Length < 8) Malformed(At, "block length " + std::to_string(Length) + " is too small");
    if (At + Length > Limit)
        Malformed(At, "block length " + std::to_string(Length) + " runs past the end of its parent at offset " +
                          std::to_string(Limit));
    Block.End = At + Length;
    bool Terminated = false;
    std::size_t After = 0;
    Block.Key = ReadUtf16(Bytes, At + 6, Block.End, &After, &Terminated);
    // Without the NUL there is no telling where the key stops and the value begins.
    if (!Terminated) Malformed(At + 6, "block key is not terminated within the block");
    Block.Value = Align4(After);
    return Block;
}

// Calls Visit for each child of Parent, starting at the aligned offset From.
template <class F>
void ForEachChild(std::span<const std::byte> Bytes, const TBlock& Parent, std::size_t From, F Visit) {
    // Children are at least 8 bytes long and end within the parent, so the offset grows each round
    // and the loop ends.
    for (std::size_t At = Align4(From); At < Parent.End; ) {
        // Too few bytes for a header are taken as padding rather than reported as a malformed
        // block.
        if (Parent.End - At < 6) break;  // trailing padding
        TBlock Child = ReadBlock(Bytes, At, Parent.End);
        Visit(Child);
        At = Align4(Child.End);
    }
}

// Walks two levels: the children of Info are string tables, and the children of a table are its
// strings, kept in stored order.
void ParseStringFileInfo(std::span<const std::byte> Bytes, const TBlock& Info, TVersionInfo& Result) {
    ForEachChild(Bytes, Info, Info.Value, [&](const TBlock& TableBlock) {
        TVersionStringTable Table;
        Table.Key = TableBlock.Key;
        ForEachChild(Bytes, TableBlock, TableBlock.Value, [&](const TBlock& String) {
            std::string Value;
            // The length is only tested for zero. The text runs to its NUL or to the end of the
            // block, so it does not matter whether the writer counted bytes or units, and a value
            // without a NUL is accepted. A missing value becomes an empty string.
            if (String.ValueLength != 0 && String.Value < String.End) {
                bool Terminated = false;
                std::size_t After = 0;
                Value = ReadUtf16(Bytes, String.Value, String.End, &After, &Terminated);
            }
            Table.Strings.emplace_back(String.Key, std::move(Value));
        });
        Result.StringTables.push_back(std::move(Table));
    });
}

void ParseVarFileInfo(std::span<const std::byte> Bytes, const TBlock& Info, TVersionInfo& Result) {
    ForEachChild(Bytes, Info, Info.Value, [&](const TBlock& Var) {
        // Leaves the lambda only, so blocks with other keys are skipped and the walk goes on.
        if (Var.Key != "Translation") return;
        // Each translation is a pair of 16-bit numbers, language and then code page, and the loop
        // below reads them four bytes at a time.
        if (Var.ValueLength % 4 != 0)
            Malformed(Var.Start + 2, "translation length " + std::to_string(Var.ValueLength) + " is not a multiple of 4");
        // Has to precede the loop, which trusts the stated length when it reads.
        if (Var.Value + Var.ValueLength > Var.End)
            Malformed(Var.Start + 2, "translation of " + std::to_string(Var.ValueLength) + " bytes at offset " +
                                         std::to_string(Var.Value) + " runs past the end of its block");
        for (std::size_t At = Var.Value; At < Var.Value + Var.ValueLength; At += 4)
            Result.Translations.push_back({ReadU16(Bytes, At), ReadU16(Bytes, At + 2)});
    });
}

// --- the readable source -------------------------------------------------------------------

std::string_view Trim(std::string_view Text) {
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t' || Text.front() == '\r')) Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r')) Text.remove_suffix(1);
    // Still a view of the caller's text. Dropping '\r' as well lets source lines end in CR LF.
    return Text;
}

// Accepts decimal or 0x hexadecimal digits and nothing else. Value may already have been changed
// when the result is false, for instance by a number above Max, so test the result before using
// it.
bool ParseNumber(std::string_view Text, std::uint64_t Max, std::uint64_t& Value) {
    int Base = 10;
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        Base = 16;
        Text.remove_prefix(2);
    }
    auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
    // Requiring the conversion to end at the last character refuses "12abc". A bare "0x" is too
    // short for the prefix test, is read as decimal, stops at the 'x' and fails as well.
    return !Text.empty() && Error == std::errc() && End == Text.data() + Text.size() && Value <= Max;
}

}  // namespace

// Each 32-bit half carries two numbers, the more significant one in its upper 16 bits: 0x00010002
// and 0x00030004 give 1.2.3.4.
TVersionNumber TVersionNumber::FromParts(std::uint32_t High, std::uint32_t Low) noexcept {
    return {static_cast<std::uint16_t>(High >> 16), static_cast<std::uint16_t>(High & 0xFFFF),
            static_cast<std::uint16_t>(Low >> 16), static_cast<std::uint16_t>(Low & 0xFFFF)};
}

std::string TVersionNumber::ToString() const {
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release) + "." +
           std::to_string(Build);
}

// Missing trailing numbers count as zero, so "1.2" is 1.2.0.0. Text that is not a version raises
// EConvertError.
TVersionNumber TVersionNumber::Parse(std::string_view Text) {
    std::uint16_t Parts[4] = {0, 0, 0, 0};
    std::string_view Rest = Text;
    for (int I = 0; I < 4; ++I) {
        std::size_t Dot = Rest.find('.');
        std::string_view Part = Rest.substr(0, Dot);
        std::uint64_t Value = 0;
        // The digit test comes first because ParseNumber would also take hexadecimal. An empty
        // part catches "", "1..2" and a trailing dot as in "1.".
        if (Part.empty() || Part.find_first_not_of("0123456789") != std::string_view::npos ||
            !ParseNumber(Part, 0xFFFF, Value))
            throw EConvertError("'" + std::string(Text) + "' is not a version number (up to four numbers 0..65535 with dots)");
        Parts[I] = static_cast<std::uint16_t>(Value);
        if (Dot == std::string_view::npos) return {Parts[0], Parts[1], Parts[2], Parts[3]};
        Rest.remove_prefix(Dot + 1);
    }
    // Reached when a dot follows the fourth number, as in "1.2.3.4.5".
    throw EConvertError("'" + std::string(Text) + "' is not a version number (up to four numbers 0..65535 with dots)");
}

// The first match in table order wins, and the case of the name matters. An absent string and an
// empty one both give an empty result.
std::string TVersionInfo::StringValue(std::string_view Name) const {
    for (const TVersionStringTable& Table : StringTables)
        for (const auto& [Key, Value] : Table.Strings)
            if (Key == Name) return Value;
    return {};
}

// Language in the upper half, code page in the lower, as eight hexadecimal digits without a
// prefix: 0x0409 and 0x04B0 combine to 0x040904B0.
std::string TranslationKey(TVersionTranslation Translation) {
    return bytes::Hex((std::uint32_t{Translation.Language} << 16) | Translation.CodePage, 8, "");
}

// Blocks are opened before their children and closed after them, each child preceded by padding to
// 4 bytes. A group without content is left out entirely. Raises EResourceError for text that is
// not UTF-8 or a block that is too large.
std::vector<std::byte> BuildVersionInfo(const TVersionInfo& Info) {
    std::vector<std::byte> Out;
    const std::size_t Root = OpenBlock(Out, "VS_VERSION_INFO", KFixedInfoSize, KBinaryBlock);
    const TFixedFileInfo& F = Info.Fixed;
    // The order is the stored layout, which ParseVersionInfo reads back by index; the date goes in
    // upper half first.
    for (std::uint32_t Field : {F.Signature, F.StructVersion, F.FileVersion.High(), F.FileVersion.Low(),
                                F.ProductVersion.High(), F.ProductVersion.Low(), F.FileFlagsMask, F.FileFlags,
                                F.FileOS, F.FileType, F.FileSubtype, static_cast<std::uint32_t>(F.FileDate >> 32),
                                static_cast<std::uint32_t>(F.FileDate & 0xFFFFFFFF)})
        bytes::PutU32(Out, Field);
    if (!Info.StringTables.empty()) {
        bytes::PadTo(Out, 4);
        const std::size_t FileInfo = OpenBlock(Out, "StringFileInfo", 0, KTextBlock);
        for (const TVersionStringTable& Table : Info.StringTables) {
            bytes::PadTo(Out, 4);
            const std::size_t TableStart = OpenBlock(Out, Table.Key, 0, KTextBlock);
            for (const auto& [Name, Value] : Table.Strings) {
                bytes::PadTo(Out, 4);
                const std::size_t String = OpenBlock(Out, Name, 0, KTextBlock);
                // The length in units is known only after encoding, so the block is opened with 0
                // and the field, two bytes into it, is set afterwards.
                std::size_t Units = PutUtf16(Out, Value, "the value of " + Name);
                if (Units > 0xFFFF) throw EResourceError("Version information: the value of " + Name + " is too long");
                bytes::SetU16(Out, String + 2, static_cast<unsigned>(Units));
                CloseBlock(Out, String, Name);
            }
            CloseBlock(Out, TableStart, Table.Key);
        }
        CloseBlock(Out, FileInfo, "StringFileInfo");
    }
    if (!Info.Translations.empty()) {
        bytes::PadTo(Out, 4);
        const std::size_t FileInfo = OpenBlock(Out, "VarFileInfo", 0, KTextBlock);
        bytes::PadTo(Out, 4);
        // The length field counts bytes in 16 bits, so at most 16383 translations of 4 bytes fit.
        // The test precedes the cast, which would otherwise cut the number short.
        if (Info.Translations.size() > 0xFFFF / 4) throw EResourceError("Version information: too many translations");
        const std::size_t Var =
            OpenBlock(Out, "Translation", static_cast<std::uint16_t>(Info.Translations.size() * 4), KBinaryBlock);
        for (const TVersionTranslation& T : Info.Translations) {
            bytes::PutU16(Out, T.Language);
            bytes::PutU16(Out, T.CodePage);
        }
        CloseBlock(Out, Var, "Translation");
        CloseBlock(Out, FileInfo, "VarFileInfo");
    }
    // The root is closed last, so that its length takes in all the groups.
    CloseBlock(Out, Root, "VS_VERSION_INFO");
    return Out;
}

// The block must start at offset 0 of the span; bytes after the root's stated end are ignored. The
// result holds its own copies of the strings.
TVersionInfo ParseVersionInfo(std::span<const std::byte> Block) {
    TBlock Root = ReadBlock(Block, 0, Block.size());
    if (Root.Key != "VS_VERSION_INFO") Malformed(6, "root key is '" + Root.Key + "', not VS_VERSION_INFO");
    if (Root.ValueLength != KFixedInfoSize)
        Malformed(2, "fixed information length is " + std::to_string(Root.ValueLength) + ", not 52");
    // Makes sure that the thirteen reads below stay within the root block.
    if (Root.Value + KFixedInfoSize > Root.End)
        Malformed(Root.Value, "fixed information runs past the end of the block");
    TVersionInfo Info;
    std::uint32_t Fields[13];
    for (std::size_t I = 0; I < 13; ++I) Fields[I] = ReadU32(Block, Root.Value + 4 * I);
    if (Fields[0] != KVersionSignature)
        Malformed(Root.Value, "fixed information signature is " + bytes::Hex(Fields[0]) + ", not 0xFEEF04BD");
    TFixedFileInfo& F = Info.Fixed;
    F.Signature = Fields[0];
    F.StructVersion = Fields[1];
    F.FileVersion = TVersionNumber::FromParts(Fields[2], Fields[3]);
    F.ProductVersion = TVersionNumber::FromParts(Fields[4], Fields[5]);
    F.FileFlagsMask = Fields[6];
    F.FileFlags = Fields[7];
    F.FileOS = Fields[8];
    F.FileType = Fields[9];
    F.FileSubtype = Fields[10];
    // Joins the two halves again, the upper one being stored first.
    F.FileDate = (std::uint64_t{Fields[11]} << 32) | Fields[12];
    // The children begin after the fixed information, aligned to 4. Groups with other keys are
    // skipped.
    ForEachChild(Block, Root, Root.Value + KFixedInfoSize, [&](const TBlock& Child) {
        if (Child.Key == "StringFileInfo") ParseStringFileInfo(Block, Child, Info);
        else if (Child.Key == "VarFileInfo") ParseVarFileInfo(Block, Child, Info);
    });
    return Info;
}

// Reads 'Key = Value' lines into the fixed information and a single string table. Blank lines and
// lines starting with '#' are skipped. Problems raise EResourceError beginning with SourceName,
// and with the line number where one line is at fault.
TVersionInfo ReadVersionSource(std::string_view Text, std::string_view SourceName) {
    TVersionInfo Info;
    TVersionTranslation Translation;
    std::vector<std::pair<std::string, std::string>> Strings;
    bool HasFileVersion = false, HasProductVersion = false;
    std::size_t LineNumber = 0;
    while (!Text.empty()) {
        std::size_t Newline = Text.find('\n');
        std::string_view Line = Trim(Text.substr(0, Newline));
        // A last line without a newline uses up the rest of the text, which ends the loop.
        Text.remove_prefix(Newline == std::string_view::npos ? Text.size() : Newline + 1);
        // Counted before blank lines and comments are skipped, so that messages match the line
        // numbers of the source.
        ++LineNumber;
        // Always throws, though its type does not say so; the code after a call relies on that.
        auto Fail = [&](const std::string& What) -> void {
            throw EResourceError(std::string(SourceName) + "(" + std::to_string(LineNumber) + "): " + What);
        };
        if (Line.empty() || Line.front() == '#') continue;
        std::size_t Equals = Line.find('=');
        if (Equals == std::string_view::npos) Fail("expected 'Key = Value'");
        // Only the first '=' separates, so a value may contain more of them.
        std::string Key(Trim(Line.substr(0, Equals)));
        std::string Value(Trim(Line.substr(Equals + 1)));
        if (Key.empty() || Key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
                               std::string::npos)
            Fail("'" + Key + "' is not a key (letters, digits, '_')");
        bool Seen = std::any_of(Strings.begin(), Strings.end(), [&](const auto& S) { return S.first == Key; });
        if (Seen || (Key == "FileVersion" && HasFileVersion) || (Key == "ProductVersion" && HasProductVersion))
            Fail("duplicate key " + Key);
        auto Number = [&](std::uint64_t Max) {
            std::uint64_t Result = 0;
            if (!ParseNumber(Value, Max, Result))
                Fail(Key + " must be a number (decimal or 0x hex) up to " + std::to_string(Max) + ", not '" + Value + "'");
            return Result;
        };
        // Turns the conversion error into one that names the source, line and key.
        auto Version = [&]() {
            try {
                return TVersionNumber::Parse(Value);
            } catch (const EConvertError& E) {
                Fail(Key + ": " + E.Message());
            }
            // Not reached, because Fail throws; it gives the lambda a return on this path.
            return TVersionNumber{};
        };
        if (Key == "FileVersion") {
            Info.Fixed.FileVersion = Version();
            HasFileVersion = true;
            // The text is also kept as written: "1.2" stays "1.2" among the strings while the
            // fixed version is 1.2.0.0.
            Strings.emplace_back(Key, Value);
        } else if (Key == "ProductVersion") {
            Info.Fixed.ProductVersion = Version();
            HasProductVersion = true;
            Strings.emplace_back(Key, Value);
        } else if (Key == "FileFlags") {
            Info.Fixed.FileFlags = static_cast<std::uint32_t>(Number(0xFFFFFFFF));
        } else if (Key == "FileOS") {
            Info.Fixed.FileOS = static_cast<std::uint32_t>(Number(0xFFFFFFFF));
        } else if (Key == "FileType") {
            Info.Fixed.FileType = static_cast<std::uint32_t>(Number(0xFFFFFFFF));
        } else if (Key == "FileSubtype") {
            Info.Fixed.FileSubtype = static_cast<std::uint32_t>(Number(0xFFFFFFFF));
        } else if (Key == "Language") {
            Translation.Language = static_cast<std::uint16_t>(Number(0xFFFF));
        } else if (Key == "CodePage") {
            Translation.CodePage = static_cast<std::uint16_t>(Number(0xFFFF));
        } else {
            // Any other key becomes a string of the table. The keys above are matched exactly, so
            // one that differs in case ends up here too.
            Strings.emplace_back(Key, Value);
        }
    }
    if (!HasFileVersion) throw EResourceError(std::string(SourceName) + ": FileVersion is missing");
    // Only the fixed field is filled in; no ProductVersion string is added.
    if (!HasProductVersion) Info.Fixed.ProductVersion = Info.Fixed.FileVersion;
    // The table's key and the translation entry come from the same language and code page, so they
    // agree.
    Info.StringTables.push_back({TranslationKey(Translation), std::move(Strings)});
    Info.Translations.push_back(Translation);
    // Each string is checked now, so that a bad one is reported against the source file.
    try {
        // The bytes are thrown away; only the checks matter, such as valid UTF-8 and block sizes
        // within 16 bits.
        BuildVersionInfo(Info);
    } catch (const EResourceError& E) {
        throw EResourceError(std::string(SourceName) + ": " + E.Message());
    }
    return Info;
}

}  // namespace keel
