// UTF-8, the platform's one text encoding: decoding a code point at a time (malformed input as
// U+FFFD, or refused where a format demands valid text) and encoding one. Every layer that reads
// or writes text byte by byte uses these, so that all of them agree on what is malformed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keel {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// The code point at Text[Pos] (Pos < Text.size()) into Code, Pos moved past it; false for a
// malformed sequence (a stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF, one cut short), Pos then past the bytes up to where it broke. Nothing past Text is
// read.
bool DecodeUtf8(std::string_view Text, std::size_t& Pos, char32_t& Code) noexcept;
// The same, a malformed sequence decoding as U+FFFD.
char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos) noexcept;
// Code (a Unicode scalar value; anything else is written as U+FFFD) appended as UTF-8.
void AppendUtf8(std::string& Out, char32_t Code);

}  // namespace keel
