// The D-Bus wire format, as far as the session-bus watch (StatusWatch.h) speaks it: messages
// written and read without a library. A reader takes the fixed header, the header fields (each
// known field's type checked against one table, unknown fields skipped as the protocol says)
// and leaves the body to be read value by value; any value of any signature can be skipped, so
// nothing the peer may legally send is refused. Reading is linear in the message's length and
// never trusts a length it has not checked against the bytes that are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keel::dbus {

// The protocol's limits: a whole message, and one array in it.
inline constexpr std::uint32_t MaxMessageLength = 1U << 27;  // 128 MiB
inline constexpr std::uint32_t MaxArrayLength = 1U << 26;    // 64 MiB
// Containers (arrays, structs, variants) nested in one value.
inline constexpr int MaxDepth = 64;

enum class TMessageType : std::uint8_t { Invalid = 0, MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };
inline constexpr std::uint8_t FlagNoReplyExpected = 0x1;
inline constexpr std::uint8_t FlagNoAutoStart = 0x2;

// A message's header: the fixed part and the header fields this knows (absent ones empty or 0).
struct THeader {
    TMessageType Type = TMessageType::Invalid;
    std::uint8_t Flags = 0;
    std::uint32_t Serial = 0;
    std::string Path, Interface, Member, ErrorName, Destination, Sender, Signature;
    std::uint32_t ReplySerial = 0;
    std::uint32_t UnixFds = 0;
};

// The header fields: code, the type the protocol gives it, and where it goes in THeader.
struct THeaderField {
    std::uint8_t Code;
    char Type;  // 'o', 's', 'u' or 'g'
    std::string THeader::*Text;
    std::uint32_t THeader::*Number;
};
extern const THeaderField HeaderFields[9];

// Writing, little-endian; each value aligned to its size from the start of what is written
// (a body starts 8-aligned in its message, so a body written alone aligns as in the message).
class TWriter {
public:
    std::string Data;
    void Pad(std::size_t Alignment);
    void Byte(std::uint8_t Value) { Data.push_back(static_cast<char>(Value)); }
    void U32(std::uint32_t Value);
    void Bool(bool Value) { U32(Value ? 1 : 0); }
    void String(std::string_view Text);  // also an object path
    void Signature(std::string_view Text);
    // An array: Begin writes a length to be filled in, End fills it in. ElementAlignment is the
    // alignment of its elements (8 for structs and dict entries).
    struct TArray {
        std::size_t LengthAt, Start;
    };
    TArray BeginArray(std::size_t ElementAlignment);
    void EndArray(TArray A);
};

// A whole message: the header's fields from the table (those that are set), then Body, whose
// signature is Header.Signature.
std::string Encode(const THeader& Header, std::string_view Body);
// A method call with string arguments.
std::string MethodCall(std::uint32_t Serial, std::string_view Destination, std::string_view Path,
                       std::string_view Interface, std::string_view Member, const std::vector<std::string>& Args,
                       bool NoAutoStart);

// What reading the front of a buffer found.
struct TFrame {
    enum TStatus { Incomplete, Complete, Malformed } Status = Incomplete;
    std::size_t Length = 0;  // the whole message's length once its fixed header is there
    std::string Error;       // Malformed: what is wrong, in a few words
};
// How long the message at the front of Data is, from its first 16 bytes (Incomplete before).
TFrame FrameOf(std::string_view Data);

// A message read: its header, its body's bytes (the body's values are aligned from its start).
struct TMessage {
    THeader Header;
    std::string_view Body;
    bool BigEndian = false;
};
// Reads the message at the front of Data (which must hold FrameOf's Length bytes of it).
// Malformed input gives the reason in Error and nothing else.
std::optional<TMessage> ReadMessage(std::string_view Data, std::string& Error);

// Reading a body, value by value in its signature's order. A value of another type than asked
// for, or one cut short, makes the reader bad; it then reads only zeros and empty strings.
class TBodyReader {
public:
    explicit TBodyReader(const TMessage& M) : FData(M.Body), FSignature(M.Header.Signature), FBig(M.BigEndian) {}
    bool Bad() const { return FBad; }
    bool AtEnd() const { return FSig >= FSignature.size(); }
    // The next value's type code ('s', 'a', ...); 0 at the end.
    char Next() const { return AtEnd() ? '\0' : FSignature[FSig]; }
    std::string String();  // 's' or 'o'
    bool Bool();           // 'b'
    std::uint32_t U32();   // 'u'
    void Skip();           // whatever comes next
    // Reads a 'v' and gives the 'u' it holds, directly or in variants nested in it (the
    // settings portal's Read answers either way); a variant of anything else is read past and
    // gives nothing, without making the reader bad.
    std::optional<std::uint32_t> VariantU32();
    // Reads a 'v' and gives the number ('u', 'i'), boolean or string it holds, directly or in
    // nested variants; a variant of anything else is read past and gives nothing.
    using TScalar = std::variant<std::int64_t, bool, std::string>;
    std::optional<TScalar> VariantScalar();
    // Reads an "a{sv}" and gives its boolean entries (the others skipped).
    std::vector<std::pair<std::string, bool>> BooleanEntries();

private:
    bool Expect(char Type);
    std::string_view FData;
    std::string_view FSignature;
    bool FBig;
    std::size_t FAt = 0, FSig = 0;
    bool FBad = false;
};

// Whether Text is a valid signature (complete types only, within the nesting limits).
bool ValidSignature(std::string_view Text);

}  // namespace keel::dbus
