// Little-endian reading and writing of the fixed-width integers the resource formats use,
// and the one hexadecimal formatter of the platform, its tools and tests. Bounds are the
// caller's job (readers check the span length before they read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel::bytes {

inline std::uint16_t ReadU16(std::span<const std::byte> Bytes, std::size_t Offset) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(Bytes[Offset]) |
                                      (std::to_integer<unsigned>(Bytes[Offset + 1]) << 8));
}

inline std::uint32_t ReadU32(std::span<const std::byte> Bytes, std::size_t Offset) {
    return static_cast<std::uint32_t>(ReadU16(Bytes, Offset)) |
           (static_cast<std::uint32_t>(ReadU16(Bytes, Offset + 2)) << 16);
}

inline std::uint64_t ReadU64(std::span<const std::byte> Bytes, std::size_t Offset) {
    return static_cast<std::uint64_t>(ReadU32(Bytes, Offset)) |
           (static_cast<std::uint64_t>(ReadU32(Bytes, Offset + 4)) << 32);
}

inline void PutU8(std::vector<std::byte>& Out, unsigned Value) { Out.push_back(static_cast<std::byte>(Value & 0xFF)); }

inline void PutU16(std::vector<std::byte>& Out, unsigned Value) {
    PutU8(Out, Value);
    PutU8(Out, Value >> 8);
}

inline void PutU32(std::vector<std::byte>& Out, std::uint32_t Value) {
    PutU16(Out, Value & 0xFFFF);
    PutU16(Out, Value >> 16);
}

inline void SetU16(std::vector<std::byte>& Out, std::size_t Offset, unsigned Value) {
    Out[Offset] = static_cast<std::byte>(Value & 0xFF);
    Out[Offset + 1] = static_cast<std::byte>((Value >> 8) & 0xFF);
}

inline void SetU32(std::vector<std::byte>& Out, std::size_t Offset, std::uint32_t Value) {
    SetU16(Out, Offset, Value & 0xFFFF);
    SetU16(Out, Offset + 2, Value >> 16);
}

inline void PadTo(std::vector<std::byte>& Out, std::size_t Alignment) {
    while (Out.size() % Alignment != 0) Out.push_back(std::byte{0});
}

// Value in upper-case hexadecimal after Prefix, zero-padded to at least Width digits:
// Hex(255) is "0xFF", Hex(10, 4) "0x000A", Hex(0xF0F0F0, 8, "$") "$00F0F0F0".
inline std::string Hex(std::uint64_t Value, int Width = 1, std::string_view Prefix = "0x") {
    static constexpr char Digits[] = "0123456789ABCDEF";
    char Text[16];
    int Count = 0;
    do {
        Text[15 - Count++] = Digits[Value & 0xF];
        Value >>= 4;
    } while (Value != 0);
    std::string Result(Prefix);
    if (Width > Count) Result.append(static_cast<std::size_t>(Width - Count), '0');
    Result.append(Text + 16 - Count, static_cast<std::size_t>(Count));
    return Result;
}

inline std::span<const std::byte> AsBytes(std::string_view Text) {
    return std::as_bytes(std::span<const char>(Text.data(), Text.size()));
}

}  // namespace keel::bytes
