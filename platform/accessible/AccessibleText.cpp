/*
 * Stores UTF-8 text as parallel arrays of code points and byte starts, so callers address
 * characters while the string stays in bytes. Range queries for words, sentences and lines scan
 * the whole text for boundaries and pick the two around the offset; the queries for neighbours and
 * trimmed units build on that. Offsets outside the text are clamped or answered with 0. Nothing
 * changes after construction.
 */
#include <keel/accessible/AccessibleText.h>

#include <algorithm>

#include <keel/objects/Utf8.h>

namespace keel {

namespace {

bool IsSpace(std::uint32_t C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == 0xA0; }
bool EndsSentence(std::uint32_t C) { return C == '.' || C == '!' || C == '?'; }

}  // namespace

TAccessibleText::TAccessibleText(std::string_view Text) {
    // Offsets are characters: each one's code and where its bytes start, malformed bytes one
    // U+FFFD each run, text ending at a NUL as D-Bus strings do.
    for (std::size_t I = 0; I < Text.size() && Text[I] != '\0';) {
        char32_t Code = DecodeUtf8(Text, I);
        // Pushed before the append, so it is the character's first byte in FText, which can differ
        // from its place in the input.
        FBytes.push_back(static_cast<std::uint32_t>(FText.size()));
        AppendUtf8(FText, Code);
        FCodes.push_back(Code);
    }
    // The extra entry lets Slice read an end at Count(): "é!" gives FBytes {0, 2, 3} for two
    // characters.
    FBytes.push_back(static_cast<std::uint32_t>(FText.size()));
}

std::int32_t TAccessibleText::Clamp(std::int32_t Offset) const { return std::clamp(Offset, 0, Count()); }

std::string TAccessibleText::Slice(std::int32_t Start, std::int32_t End) const {
    // Must come before the clamping, which would turn -1 into 0 and make the slice empty.
    if (End < 0) End = Count();
    Start = Clamp(Start);
    End = Clamp(End);
    if (End <= Start) return {};
    return FText.substr(FBytes[static_cast<std::size_t>(Start)], FBytes[static_cast<std::size_t>(End)] -
                                                                     FBytes[static_cast<std::size_t>(Start)]);
}

std::uint32_t TAccessibleText::At(std::int32_t Offset) const {
    // The 0 outside the text lets IsWord look one place past either end, since 0 is not a word
    // character.
    return Offset >= 0 && Offset < Count() ? FCodes[static_cast<std::size_t>(Offset)] : 0;
}

// Letters and digits make words: ASCII ones, and every character beyond ASCII that is not a
// space or a sign (the scripts a message box shows).
bool TAccessibleText::IsWord(std::int32_t I) const {
    std::uint32_t C = At(I);
    if (C < 0x80) return (C >= '0' && C <= '9') || ((C | 0x20) >= 'a' && (C | 0x20) <= 'z') || C == '_';
    return !IsSpace(C) && !(C >= 0x2000 && C <= 0x206F) && C != 0xFFFD;
}

std::vector<std::int32_t> TAccessibleText::Starts(std::uint32_t Boundary) const {
    std::vector<std::int32_t> P;
    std::int32_t N = Count();
    // N itself is tried because a unit may end there: in "ab cd" WordEnd gives 2 and 5, WordStart
    // 0 and 3.
    for (std::int32_t I = 0; I <= N; ++I) {
        bool Take = false;
        switch (Boundary) {
            case WordStart: Take = I < N && IsWord(I) && (I == 0 || !IsWord(I - 1)); break;
            case WordEnd: Take = I > 0 && IsWord(I - 1) && (I == N || !IsWord(I)); break;
            case SentenceStart: {
                // The first character after a sentence's end and the space after it.
                if (I == N || IsSpace(At(I))) break;
                std::int32_t J = I - 1;
                while (J >= 0 && IsSpace(At(J))) --J;
                // At least one space must follow the mark: in "Hi. Yo" offset 4 is a start, in
                // "3.14" offset 2 is not. J < 0 takes the text's first character that is not a
                // space.
                Take = J < 0 || (J < I - 1 && EndsSentence(At(J)));
                break;
            }
            case SentenceEnd: Take = I > 0 && EndsSentence(At(I - 1)) && (I == N || IsSpace(At(I))); break;
            case LineStart: Take = I > 0 && I < N && At(I - 1) == '\n'; break;
            case LineEnd: Take = I < N && At(I) == '\n'; break;
            default: Take = true;
        }
        if (Take) P.push_back(I);
    }
    return P;
}

TTextRange TAccessibleText::AtOffset(std::int32_t Offset, std::uint32_t Boundary) const {
    Offset = Clamp(Offset);
    if (Boundary > LineEnd || Boundary == Char) return {Offset, std::min(Offset + 1, Count())};
    // From the last boundary at or before Offset (or the text's start) to the next one (or its end).
    std::vector<std::int32_t> P = Starts(Boundary);
    // The defaults stand in for missing boundaries, so Starts need not list 0 or Count(). For
    // WordStart in "ab cd", offset 1 gives {0, 3}, the word with its space.
    TTextRange R{0, Count()};
    for (std::int32_t B : P) {
        if (B <= Offset) R.Start = B;
        if (B > Offset) {
            R.End = B;
            break;
        }
    }
    return R;
}

TTextRange TAccessibleText::BeforeOffset(std::int32_t Offset, std::uint32_t Boundary) const {
    TTextRange Here = AtOffset(Offset, Boundary);
    if (Here.Start == 0) return {0, 0};
    // Units touch, so the character just before this one's start lies in the previous unit.
    return AtOffset(Here.Start - 1, Boundary);
}

TTextRange TAccessibleText::AfterOffset(std::int32_t Offset, std::uint32_t Boundary) const {
    TTextRange Here = AtOffset(Offset, Boundary);
    if (Here.End >= Count()) return {Count(), Count()};
    return AtOffset(Here.End, Boundary);
}

TTextRange TAccessibleText::UnitAt(std::int32_t Offset, std::uint32_t Granularity) const {
    Offset = Clamp(Offset);
    switch (Granularity) {
        case WordUnit: {
            // The word at Offset, or the one before the space or signs Offset is on.
            std::int32_t Start = Offset, End = Offset;
            if (!IsWord(Start))
                while (Start > 0 && !IsWord(Start - 1)) --Start;
            while (Start > 0 && IsWord(Start - 1)) --Start;
            End = std::max(Start, End);
            while (End < Count() && IsWord(End)) ++End;
            return {Start, End};
        }
        case SentenceUnit: {
            TTextRange R = AtOffset(Offset, SentenceStart);
            while (R.End > R.Start && IsSpace(At(R.End - 1))) --R.End;
            return R;
        }
        case LineUnit:
        case ParagraphUnit: {
            TTextRange R = AtOffset(Offset, LineStart);
            if (R.End > R.Start && At(R.End - 1) == '\n') --R.End;
            return R;
        }
        default: return {Offset, std::min(Offset + 1, Count())};
    }
}

std::int32_t TAccessibleText::LineOf(std::int32_t Offset) const {
    Offset = Clamp(Offset);
    return static_cast<std::int32_t>(std::count(FCodes.begin(), FCodes.begin() + Offset, std::uint32_t('\n')));
}

std::int32_t TAccessibleText::LineCount() const { return LineOf(Count()) + 1; }

std::int32_t TAccessibleText::Column(std::int32_t Offset) const {
    Offset = Clamp(Offset);
    return Offset - AtOffset(Offset, LineStart).Start;
}

std::int32_t TAccessibleText::LongestLine() const {
    std::int32_t Longest = 0, Length = 0;
    for (std::uint32_t C : FCodes) {
        Length = C == '\n' ? 0 : Length + 1;
        Longest = std::max(Longest, Length);
    }
    return Longest;
}

}  // namespace keel
