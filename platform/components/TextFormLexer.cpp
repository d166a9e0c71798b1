/*
 * Splits the text of a form description into tokens, one per call of Next. The constructor checks
 * the whole source as UTF-8, so a string's bytes can later be copied without decoding them again.
 * Characters are read through Peek, which gives '\0' past the end, and passed with Advance, which
 * moves FPos, FLine and FColumn together; each token keeps the position of its first character for
 * messages. Next skips blanks and comments, then picks a reader by the first character, and errors
 * leave as EParserError through Fail.
 */
#include <keel/components/TextFormLexer.h>

#include <keel/components/FormTree.h>
#include <keel/objects/Exceptions.h>
#include <keel/objects/Utf8.h>

namespace keel {

namespace {
bool IsAlpha(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }
// Returns -1 for anything else, '\0' at the end of the source included, so callers need no
// separate end test.
int HexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}
}  // namespace

TTextFormLexer::TTextFormLexer(std::string_view Source, std::string_view SourceName)
    : FSource(Source), FSourceName(SourceName) {
    // Advance walks to the bad byte only to work out the line and column for the message.
    if (std::size_t Bad = FirstInvalidUtf8(Source); Bad != std::string_view::npos) {
        while (FPos < Bad) Advance();
        Fail(FLine, FColumn, "Invalid UTF-8 in the source text");
    }
}

void TTextFormLexer::Fail(int Line, int Column, const std::string& Message) const {
    throw EParserError(FSourceName + "(" + std::to_string(Line) + ":" + std::to_string(Column) + "): " + Message);
}

char TTextFormLexer::Peek(std::size_t Ahead) const noexcept {
    return FPos + Ahead < FSource.size() ? FSource[FPos + Ahead] : '\0';
}

void TTextFormLexer::Advance() noexcept {
    if (FPos >= FSource.size()) return;
    char C = FSource[FPos++];
    if (C == '\n') {
        ++FLine;
        FColumn = 1;
        return;
    }
    // Columns count characters: stay put while inside a UTF-8 sequence.
    if (FPos < FSource.size() && (static_cast<unsigned char>(FSource[FPos]) & 0xC0) == 0x80) return;
    // Reached on the last byte of a character, so a two-byte letter adds one column, not two.
    ++FColumn;
}

void TTextFormLexer::SkipSpace() {
    while (FPos < FSource.size()) {
        char C = Peek();
        if (C == ' ' || C == '\t' || C == '\r' || C == '\n') {
            Advance();
        } else if (C == '/' && Peek(1) == '/') {
            while (FPos < FSource.size() && Peek() != '\n') Advance();
        } else {
            return;
        }
    }
}

TFormToken TTextFormLexer::Next() {
    SkipSpace();
    TFormToken T;
    T.Line = FLine;
    T.Column = FColumn;
    // At the end the token goes back with its default Kind and the position of the end; further
    // calls give the same.
    if (FPos >= FSource.size()) return T;
    char C = Peek();
    if (IsAlpha(C)) {
        T.Kind = TFormTokenKind::Ident;
        while (IsAlpha(Peek()) || IsDigit(Peek())) {
            T.Text += Peek();
            Advance();
        }
        if (T.Text.size() > 255) Fail(T.Line, T.Column, "Identifier is longer than 255 characters");
        return T;
    }
    if (IsDigit(C)) {
        ReadInteger(T, false);
        return T;
    }
    if (C == '-') {
        Advance();
        // The sign must touch its number: "- 5" is an error.
        if (!IsDigit(Peek())) Fail(T.Line, T.Column, "A digit must follow '-'");
        ReadInteger(T, true);
        return T;
    }
    if (C == '"') {
        ReadString(T);
        return T;
    }
    if (C == '{') {
        ReadBinary(T);
        return T;
    }
    static constexpr struct {
        char Symbol;
        TFormTokenKind Kind;
    } Symbols[] = {
        {'=', TFormTokenKind::Equals},   {':', TFormTokenKind::Colon},    {'.', TFormTokenKind::Dot},
        {',', TFormTokenKind::Comma},    {'[', TFormTokenKind::LBracket}, {']', TFormTokenKind::RBracket},
        {'(', TFormTokenKind::LParen},   {')', TFormTokenKind::RParen},   {'<', TFormTokenKind::Less},
        {'>', TFormTokenKind::Greater},
    };
    for (const auto& S : Symbols)
        if (S.Symbol == C) {
            Advance();
            T.Kind = S.Kind;
            return T;
        }
    // Bytes outside printable ASCII are shown by their code, since a lone byte of a longer
    // character cannot be printed.
    std::string Shown = static_cast<unsigned char>(C) >= 0x20 && static_cast<unsigned char>(C) < 0x7F
                            ? std::string{'\'', C, '\''}
                            : "character code " + std::to_string(static_cast<unsigned char>(C));
    Fail(T.Line, T.Column, "Unexpected " + Shown);
}

void TTextFormLexer::ReadInteger(TFormToken& T, bool Negative) {
    T.Kind = TFormTokenKind::Integer;
    // Accumulate as a negative number so that the most negative 64-bit value fits.
    std::int64_t Value = 0;
    bool Overflow = false;
    while (IsDigit(Peek())) {
        int D = Peek() - '0';
        // Tests before multiplying, as signed overflow is undefined. After 922337203685477580, a
        // digit 8 still fits and gives INT64_MIN, while 9 makes the limit -922337203685477579 and
        // sets Overflow. The remaining digits are still consumed.
        if (Value < (INT64_MIN + D) / 10) Overflow = true;
        else Value = Value * 10 - D;
        Advance();
    }
    // Keeps 12ab from being read as two tokens.
    if (IsAlpha(Peek())) Fail(FLine, FColumn, "A letter cannot follow a number");
    // INT64_MIN has no positive counterpart, so 9223372036854775808 is accepted only with a minus
    // sign; this also keeps the negation below in range.
    if (!Negative && Value == INT64_MIN) Overflow = true;
    if (Overflow) Fail(T.Line, T.Column, "Integer is out of the 64-bit range");
    T.Number = Negative ? Value : -Value;
}

void TTextFormLexer::ReadString(TFormToken& T) {
    T.Kind = TFormTokenKind::String;
    Advance();  // the opening quote
    while (true) {
        // A string must close on its own line; the message points to its opening quote.
        if (FPos >= FSource.size() || Peek() == '\n') Fail(T.Line, T.Column, "Unterminated string");
        char C = Peek();
        if (C == '"') {
            Advance();
            return;
        }
        if (C == '\\') {
            // Remembers where the backslash stands, so escape errors point there rather than at
            // the offending character.
            int Line = FLine, Column = FColumn;
            Advance();
            char E = Peek();
            switch (E) {
                case '"': T.Text += '"'; Advance(); continue;
                case '\\': T.Text += '\\'; Advance(); continue;
                case 'n': T.Text += '\n'; Advance(); continue;
                case 't': T.Text += '\t'; Advance(); continue;
                case 'r': T.Text += '\r'; Advance(); continue;
                case 'u': {
                    Advance();
                    if (Peek() != '{') Fail(Line, Column, "Expected '{' after \\u");
                    Advance();
                    std::uint32_t Code = 0;
                    int Digits = 0;
                    while (HexValue(Peek()) >= 0 && Digits < 7) {
                        Code = Code * 16 + static_cast<std::uint32_t>(HexValue(Peek()));
                        ++Digits;
                        Advance();
                    }
                    if (Digits == 0 || Digits > 6 || Peek() != '}')
                        Fail(Line, Column, "Expected 1 to 6 hexadecimal digits and '}' in \\u{...}");
                    Advance();
                    if (Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
                        Fail(Line, Column, "\\u{...} is not a Unicode scalar value");
                    AppendUtf8(T.Text, Code);
                    continue;
                }
                default:
                    Fail(Line, Column, "Unknown escape sequence; use \\\" \\\\ \\n \\t \\r or \\u{...}");
            }
        }
        // A tab may stand in a string as it is. Bytes from 0x80 up pass as parts of already
        // checked UTF-8; the cast matters where char is signed.
        if (static_cast<unsigned char>(C) < 0x20 && C != '\t')
            Fail(FLine, FColumn, "Control character in a string; write it as \\u{...}");
        T.Text += C;
        Advance();
    }
}

void TTextFormLexer::ReadBinary(TFormToken& T) {
    T.Kind = TFormTokenKind::Binary;
    Advance();  // the opening brace
    while (true) {
        // Blanks, line breaks and comments may stand between pairs, not within one: "4A 6F" gives
        // the bytes 4A and 6F, while "4 A" fails.
        SkipSpace();
        if (FPos >= FSource.size()) Fail(T.Line, T.Column, "Unterminated binary data");
        if (Peek() == '}') {
            Advance();
            return;
        }
        int Line = FLine, Column = FColumn;
        int High = HexValue(Peek());
        int Low = HexValue(Peek(1));
        if (High < 0 || Low < 0) Fail(Line, Column, "Binary data takes pairs of hexadecimal digits");
        Advance();
        Advance();
        T.Text += static_cast<char>(High * 16 + Low);
    }
}

// Gives the wording for messages: identifiers and integers are shown with their value, strings and
// binary data by kind only.
std::string DescribeToken(const TFormToken& T) {
    switch (T.Kind) {
        case TFormTokenKind::EndOfText: return "end of text";
        case TFormTokenKind::Ident:
            return (IsFormReservedWord(T.Text) ? "reserved word '" : "identifier '") + T.Text + "'";
        case TFormTokenKind::Integer: return "integer " + std::to_string(T.Number);
        case TFormTokenKind::String: return "a string";
        case TFormTokenKind::Binary: return "binary data";
        case TFormTokenKind::Equals: return "'='";
        case TFormTokenKind::Colon: return "':'";
        case TFormTokenKind::Dot: return "'.'";
        case TFormTokenKind::Comma: return "','";
        case TFormTokenKind::LBracket: return "'['";
        case TFormTokenKind::RBracket: return "']'";
        case TFormTokenKind::LParen: return "'('";
        case TFormTokenKind::RParen: return "')'";
        case TFormTokenKind::Less: return "'<'";
        case TFormTokenKind::Greater: return "'>'";
    }
    // Reached only by a Kind outside the cases above.
    return "?";
}

}  // namespace keel
