// A text as assistive technology reads it: characters (Unicode code points, not bytes),
// counted and cut by character offsets, and the units around an offset: the character, the
// word, the sentence and the line, as the ranges a screen reader steps through. Nothing here
// knows a bus; the AT-SPI Text interface (AtSpiInterfaces.h) reads a label's text through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keel {

struct TTextRange {
    std::int32_t Start = 0, End = 0;  // in characters, End excluded
    bool operator==(const TTextRange&) const = default;
};

class TAccessibleText {
public:
    // Boundaries as AT-SPI numbers them: a unit from one start (or end) to the next.
    enum TBoundary : std::uint32_t {
        Char = 0,
        WordStart = 1,
        WordEnd = 2,
        SentenceStart = 3,
        SentenceEnd = 4,
        LineStart = 5,
        LineEnd = 6,
    };
    // Units without the space around them.
    enum TGranularity : std::uint32_t { CharUnit = 0, WordUnit = 1, SentenceUnit = 2, LineUnit = 3, ParagraphUnit = 4 };

    // Invalid UTF-8 counts as one U+FFFD a bad byte.
    explicit TAccessibleText(std::string_view Utf8);

    std::int32_t Count() const { return static_cast<std::int32_t>(FCodes.size()); }
    // The characters from Start to End (-1: to the end), both kept within the text.
    std::string Slice(std::int32_t Start, std::int32_t End) const;
    std::string Slice(TTextRange R) const { return Slice(R.Start, R.End); }
    // The character at Offset; 0 outside the text.
    std::uint32_t At(std::int32_t Offset) const;

    // The unit of Boundary that holds Offset; the one before it and the one after it (empty at
    // the text's start or end). An unknown boundary reads as characters.
    TTextRange AtOffset(std::int32_t Offset, std::uint32_t Boundary) const;
    TTextRange BeforeOffset(std::int32_t Offset, std::uint32_t Boundary) const;
    TTextRange AfterOffset(std::int32_t Offset, std::uint32_t Boundary) const;
    // The word, sentence, line or paragraph at Offset, without the space that follows it.
    TTextRange UnitAt(std::int32_t Offset, std::uint32_t Granularity) const;

    // Which line (0 first) Offset is on, and where it is in it.
    std::int32_t LineOf(std::int32_t Offset) const;
    std::int32_t LineCount() const;
    std::int32_t Column(std::int32_t Offset) const;
    std::int32_t LongestLine() const;

private:
    std::int32_t Clamp(std::int32_t Offset) const;
    // The positions where units of Boundary begin, ascending.
    std::vector<std::int32_t> Starts(std::uint32_t Boundary) const;
    bool IsWord(std::int32_t I) const;

    std::vector<std::uint32_t> FCodes;
    std::vector<std::uint32_t> FBytes;  // where each character begins in FText; one more: the end
    std::string FText;                  // valid UTF-8
};

}  // namespace keel
