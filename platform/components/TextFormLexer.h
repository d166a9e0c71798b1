// Tokens of the text form syntax (docs/form-format.md). Turns UTF-8 source text into
// tokens with line and column; knows nothing of objects or settings. Errors are
// EParserError "Source(line:column): message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keel {

enum class TFormTokenKind : std::uint8_t {
    EndOfText, Ident, Integer, String, Binary,
    Equals, Colon, Dot, Comma, LBracket, RBracket, LParen, RParen, Less, Greater,
};

// One token of a text form description, with where it starts.
struct TFormToken {
    TFormTokenKind Kind = TFormTokenKind::EndOfText;
    std::string Text;          // Ident: the name; String: decoded UTF-8; Binary: the bytes
    std::int64_t Number = 0;   // Integer
    int Line = 1;
    int Column = 1;
};

// Splits a text form description into tokens, for the text form parser (build tools).
class TTextFormLexer {
public:
    TTextFormLexer(std::string_view Source, std::string_view SourceName);

    // The next token; EndOfText repeatedly once the source is used up.
    TFormToken Next();
    [[noreturn]] void Fail(int Line, int Column, const std::string& Message) const;

private:
    char Peek(std::size_t Ahead = 0) const noexcept;
    void Advance() noexcept;  // one byte; columns count characters, not bytes
    void SkipSpace();
    void ReadString(TFormToken& T);
    void ReadBinary(TFormToken& T);
    void ReadInteger(TFormToken& T, bool Negative);

    std::string_view FSource;
    std::string FSourceName;
    std::size_t FPos = 0;
    int FLine = 1;
    int FColumn = 1;
};

std::string DescribeToken(const TFormToken& T);

}  // namespace keel
