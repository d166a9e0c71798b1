// The binary form format (docs/form-format.md): writer and reader of the form tree.
// The reader treats its input as untrusted and reports the byte offset of any fault as
// EReadError; it never applies anything to a component.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <keel/components/FormTree.h>

namespace keel {

inline constexpr std::byte FormSignature[4] = {std::byte{'K'}, std::byte{'F'}, std::byte{'R'}, std::byte{'M'}};
inline constexpr std::uint8_t FormVersion = 1;

// Value tags of the binary format.
enum class TFormTag : std::uint8_t {
    End = 0x00,
    Nil = 0x01,
    False = 0x02,
    True = 0x03,
    Int8 = 0x04,
    Int16 = 0x05,
    Int32 = 0x06,
    Int64 = 0x07,
    String = 0x08,
    Ident = 0x09,
    Set = 0x0A,
    List = 0x0B,
    Binary = 0x0C,
    Collection = 0x0D,
    Item = 0x0E,
};

// Serialises a tree made by the text parser or the reader. The tree must be valid (names
// are form identifiers of at most 255 bytes, strings UTF-8); EStreamError otherwise.
std::vector<std::byte> WriteBinaryForm(const TFormObject& Root);
// Parses exactly one object record after the signature; EReadError naming the offset.
TFormObject ReadBinaryForm(std::span<const std::byte> Binary);

}  // namespace keel
