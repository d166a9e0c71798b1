/*
 * Breaks message text into lines by measuring candidate strings, then derives the box and button
 * geometry from those lines. The layout function wraps first, since both width and height depend
 * on the result. Nothing is kept between calls; scaling and text measurement come in as callbacks,
 * which must use the same pixel units.
 */
#include <keel/backend/MessageBoxText.h>

#include <algorithm>

namespace keel {

namespace {

// True for UTF-8 bytes 0x80 to 0xBF, which must stay with the byte before them: in C3 A9, only A9
// matches.
bool IsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

}  // namespace

std::vector<std::string> WrapText(std::string_view Text, int MaxWidth, const TMeasureText& Measure) {
    std::vector<std::string> Lines;
    std::size_t Start = 0;
    for (;;) {
        std::size_t End = Text.find('\n', Start);
        std::string_view Paragraph =
            Text.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start);
        if (!Paragraph.empty() && Paragraph.back() == '\r') Paragraph.remove_suffix(1);
        std::string Line;
        std::size_t Pos = 0;
        while (Pos < Paragraph.size()) {
            std::size_t WordEnd = Paragraph.find(' ', Pos);
            if (WordEnd == std::string_view::npos) WordEnd = Paragraph.size();
            std::string_view Word = Paragraph.substr(Pos, WordEnd - Pos);
            std::string Candidate = Line.empty() ? std::string(Word) : Line + " " + std::string(Word);
            // An empty Line takes the word unmeasured, so leading spaces vanish; the loop below
            // cuts it if too wide.
            if (Line.empty() || Measure(Candidate) <= MaxWidth) {
                Line = std::move(Candidate);
            } else {
                Lines.push_back(std::move(Line));
                Line = std::string(Word);
            }
            // A word wider than a line is cut at character boundaries: the longest prefix that
            // fits (at least one character), found by halving.
            while (Line.size() > 1 && Measure(Line) > MaxWidth) {
                std::vector<std::size_t> Cuts;  // offsets after each character but the last
                for (std::size_t I = 1; I < Line.size(); ++I)
                    if (!IsContinuation(Line[I])) Cuts.push_back(I);
                // One multi-byte character has no cut inside it, so it stays whole even when too
                // wide.
                if (Cuts.empty()) break;
                // If three characters of "abcde" fit, Cuts is 1, 2, 3, 4 and Low ends at 2: "abc"
                // is pushed and "de" stays in Line, where the next word may join it.
                std::size_t Low = 0, High = Cuts.size();  // Cuts[Low] always kept
                while (High - Low > 1) {
                    std::size_t Mid = (Low + High) / 2;
                    if (Measure(std::string_view(Line).substr(0, Cuts[Mid])) <= MaxWidth)
                        Low = Mid;
                    else
                        High = Mid;
                }
                std::size_t Cut = Cuts[Low];
                Lines.push_back(Line.substr(0, Cut));
                Line.erase(0, Cut);
            }
            Pos = WordEnd + 1;
        }
        // Runs for empty paragraphs too, so blank lines survive and empty text yields one empty
        // line.
        Lines.push_back(std::move(Line));
        if (End == std::string_view::npos) break;
        Start = End + 1;
    }
    return Lines;
}

TNativeFont MessageBoxFont(const TDesignedToPixels& Px) {
    TNativeFont Font;
    Font.Name = "sans";
    Font.PixelHeight = Px(12);
    Font.Color = 0x000000;
    return Font;
}

TMessageBoxText LayOutMessageBoxText(std::string_view Text, const TDesignedToPixels& Px, const TMeasureText& Measure,
                                     int LineHeight) {
    TMessageBoxText L;
    L.Lines = WrapText(Text, Px(420), Measure);
    L.LineHeight = LineHeight > 0 ? LineHeight : Px(15);
    L.Margin = Px(14);
    L.ButtonWidth = Px(80);
    L.ButtonHeight = Px(26);
    int TextWidth = 0;
    for (const std::string& Line : L.Lines) TextWidth = std::max(TextWidth, Measure(Line));
    L.Width = std::max({TextWidth + 2 * L.Margin, L.ButtonWidth + 2 * L.Margin, Px(220)});
    L.Height = L.Margin + static_cast<int>(L.Lines.size()) * L.LineHeight + L.Margin + L.ButtonHeight + L.Margin;
    L.ButtonLeft = (L.Width - L.ButtonWidth) / 2;
    L.ButtonTop = L.Height - L.Margin - L.ButtonHeight;
    return L;
}

}  // namespace keel
