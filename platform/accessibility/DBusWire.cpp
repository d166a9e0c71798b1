/*
 * Writes and reads D-Bus messages as bytes, without libdbus. Encode puts a header before a body
 * built with TWriter, and MethodCall does both for string arguments. On the way in, FrameOf works
 * out a message's length from its first 16 bytes, ReadMessage checks the header and cuts out the
 * body, and TBodyReader then takes the values one by one, in the order of the signature. All
 * reading goes through TRead, whose Bad flag, once set, stays set, so a run of reads can be
 * checked at its end.
 */
#include <keel/accessibility/DBusWire.h>

#include <cstring>

namespace keel::dbus {

// Encode and ReadMessage both work from this table: the code, the type and the THeader member of
// each field. Each row sets either the text member or the number member and leaves the other nil,
// which is how both functions tell them apart. Encode writes the fields in this order.
const THeaderField HeaderFields[9] = {
    {1, 'o', &THeader::Path, nullptr},
    {2, 's', &THeader::Interface, nullptr},
    {3, 's', &THeader::Member, nullptr},
    {4, 's', &THeader::ErrorName, nullptr},
    {5, 'u', nullptr, &THeader::ReplySerial},
    {6, 's', &THeader::Destination, nullptr},
    {7, 's', &THeader::Sender, nullptr},
    {8, 'g', &THeader::Signature, nullptr},
    {9, 'u', nullptr, &THeader::UnixFds},
};

namespace {

// --- Signatures -------------------------------------------------------------------------------

constexpr std::string_view BasicTypes = "ybnqiuxtdhsog";
// Arrays and structs are counted apart, which also bounds how deep TypeEnd can recurse.
constexpr int MaxArrayNesting = 32, MaxStructNesting = 32;

// Where the complete type that starts at Pos ends; npos when there is none there.
std::size_t TypeEnd(std::string_view Sig, std::size_t Pos, int Arrays = 0, int Structs = 0) {
    if (Pos >= Sig.size()) return std::string_view::npos;
    char C = Sig[Pos];
    if (BasicTypes.find(C) != std::string_view::npos || C == 'v') return Pos + 1;
    if (C == 'a') {
        if (Arrays >= MaxArrayNesting) return std::string_view::npos;
        // For "a{sv}" at 0 the key is at 2, the value's type ends at 4 where the brace must be,
        // and the result is 5. A dict entry counts as a struct level and is accepted only right
        // behind an 'a'.
        if (Pos + 1 < Sig.size() && Sig[Pos + 1] == '{') {  // a dict entry: a basic key, one value
            if (Structs >= MaxStructNesting || Pos + 2 >= Sig.size() ||
                BasicTypes.find(Sig[Pos + 2]) == std::string_view::npos)
                return std::string_view::npos;
            std::size_t End = TypeEnd(Sig, Pos + 3, Arrays + 1, Structs + 1);
            if (End == std::string_view::npos || End >= Sig.size() || Sig[End] != '}') return std::string_view::npos;
            return End + 1;
        }
        return TypeEnd(Sig, Pos + 1, Arrays + 1, Structs);
    }
    if (C == '(') {
        if (Structs >= MaxStructNesting) return std::string_view::npos;
        std::size_t At = Pos + 1;
        if (At < Sig.size() && Sig[At] == ')') return std::string_view::npos;  // no empty structs
        // For "(so)" At goes 1, 2, 3, finds the closing bracket there and returns 4. Running out
        // of text before the bracket gives npos.
        while (At < Sig.size() && Sig[At] != ')') {
            At = TypeEnd(Sig, At, Arrays, Structs + 1);
            if (At == std::string_view::npos) return At;
        }
        return At < Sig.size() ? At + 1 : std::string_view::npos;
    }
    return std::string_view::npos;
}

// A string, path or array aligns as its 32-bit length does; structs and dict entries start on 8
// whatever they hold.
std::size_t AlignmentOf(char Type) {
    switch (Type) {
        case 'n':
        case 'q': return 2;
        case 'b':
        case 'i':
        case 'u':
        case 'h':
        case 's':
        case 'o':
        case 'a': return 4;
        case 'x':
        case 't':
        case 'd':
        case '(':
        case '{': return 8;
        default: return 1;  // y, g, v
    }
}

// Zero means that the size depends on the value itself. For the other types the size is also the
// alignment, which Skip relies on.
std::size_t FixedSize(char Type) {
    switch (Type) {
        case 'y': return 1;
        case 'n':
        case 'q': return 2;
        case 'b':
        case 'i':
        case 'u':
        case 'h': return 4;
        case 'x':
        case 't':
        case 'd': return 8;
        default: return 0;
    }
}

// --- Reading ----------------------------------------------------------------------------------

// Reading in the message's own byte order; anything past the end, or against the protocol,
// sets Bad (and reads as zero).
class TRead {
public:
    TRead(std::string_view Data, bool BigEndian, std::size_t At = 0) : FData(Data), FBig(BigEndian), At(At) {}
    std::string_view FData;
    bool FBig;
    std::size_t At;
    bool Bad = false;

    bool Fail() {
        Bad = true;
        return false;
    }
    bool Align(std::size_t A) {
        // Rounds up to a multiple of A: from 5 with A = 4, (5 + 3) / 4 * 4 = 8. The offset counts
        // from the start of FData, so FData must begin where the protocol counts alignment from.
        std::size_t To = (At + A - 1) / A * A;
        if (To > FData.size()) return Fail();
        At = To;
        return !Bad;
    }
    // Compares with what is left instead of adding N to At, so a huge N cannot wrap around. This
    // needs At to be within the data, which Align and the reads keep so.
    bool Has(std::size_t N) { return !Bad && N <= FData.size() - At ? true : Fail(); }
    std::uint8_t Byte() {
        if (!Has(1)) return 0;
        return static_cast<std::uint8_t>(FData[At++]);
    }
    std::uint32_t U32() {
        if (!Align(4) || !Has(4)) return 0;
        std::uint32_t V = 0;
        for (std::size_t I = 0; I < 4; ++I) {
            auto B = static_cast<std::uint32_t>(static_cast<unsigned char>(FData[At + I]));
            V |= FBig ? B << (8 * (3 - I)) : B << (8 * I);
        }
        At += 4;
        return V;
    }
    // Length bytes of text and the NUL after them; no NUL inside.
    std::string_view Text(std::size_t Length) {
        // Length is tested by itself first because Length + 1 could wrap to 0 where size_t has 32
        // bits.
        if (!Has(Length) || !Has(Length + 1) || FData[At + Length] != '\0') {
            Fail();
            return {};
        }
        std::string_view T = FData.substr(At, Length);
        if (std::memchr(T.data(), '\0', T.size())) {
            Fail();
            return {};
        }
        At += Length + 1;
        return T;
    }
    std::string_view String() {
        std::uint32_t Length = U32();
        return Bad ? std::string_view{} : Text(Length);
    }
    std::string_view Signature() {
        std::uint8_t Length = Byte();
        std::string_view S = Bad ? std::string_view{} : Text(Length);
        if (!Bad && !ValidSignature(S)) Fail();
        return S;
    }

    // Skips one value of Type, a single complete type.
    void Skip(std::string_view Type, int Depth) {
        if (Bad || Type.empty()) return void(Fail());
        // A variant brings its own signature, so the nesting limits of TypeEnd start afresh in
        // each one; Depth is what bounds the recursion across them.
        if (Depth > MaxDepth) return void(Fail());
        char C = Type[0];
        if (std::size_t Size = FixedSize(C)) {
            if (Align(Size) && Has(Size)) At += Size;
            return;
        }
        switch (C) {
            case 's':
            case 'o': String(); return;
            case 'g': Signature(); return;
            case 'v': {
                std::string_view Inner = Signature();
                // A variant holds exactly one complete type: "uu" ends at 1, not 2, and an empty
                // signature gives npos, so both are refused.
                if (!Bad && TypeEnd(Inner, 0) != Inner.size()) return void(Fail());
                Skip(Inner, Depth + 1);
                return;
            }
            case 'a': {
                std::uint32_t Length = U32();
                std::string_view Element = Type.substr(1);
                // The padding to the first element is there even when the array is empty, and
                // Length does not count it. An empty a{sv} at offset 0 has its length in bytes 0
                // to 3 and ends at 8.
                if (Bad || Length > MaxArrayLength || !Align(AlignmentOf(Element[0])) || !Has(Length)) return void(Fail());
                std::size_t End = At + Length;
                if (std::size_t Size = FixedSize(Element[0])) {  // nothing to look at inside
                    // Fixed-size elements must fill the array exactly: 3 bytes of 'q' are refused.
                    if (Length % Size) return void(Fail());
                    At = End;
                    return;
                }
                while (!Bad && At < End) Skip(Element, Depth + 1);
                // The last element may have run past the array's declared length.
                if (At != End) Fail();
                return;
            }
            case '(':
            case '{': {
                if (!Align(8)) return;
                // Takes the brackets off: "{sv}" becomes "sv", whose types are then skipped in
                // turn.
                std::string_view Members = Type.substr(1, Type.size() - 2);
                for (std::size_t P = 0; !Bad && P < Members.size();) {
                    std::size_t E = TypeEnd(Members, P);
                    if (E == std::string_view::npos) return void(Fail());
                    Skip(Members.substr(P, E - P), Depth + 1);
                    P = E;
                }
                return;
            }
            default: Fail();
        }
    }
};

}  // namespace

bool ValidSignature(std::string_view Text) {
    // Steps from one complete type to the next: "i(so)" goes 0, 1, 5. An empty signature is valid,
    // as a message without arguments has one.
    for (std::size_t P = 0; P < Text.size();) {
        P = TypeEnd(Text, P);
        if (P == std::string_view::npos) return false;
    }
    return true;
}

// --- Writing ----------------------------------------------------------------------------------

void TWriter::Pad(std::size_t Alignment) {
    // At size 5 with alignment 4 this adds 3 bytes. The outer remainder turns a full step of 4
    // into 0 when the size is already aligned.
    Data.append((Alignment - Data.size() % Alignment) % Alignment, '\0');
}

void TWriter::U32(std::uint32_t Value) {
    Pad(4);
    // Low byte first on every host, to match the 'l' that Encode puts at the start of the message.
    for (int I = 0; I < 4; ++I) Byte(static_cast<std::uint8_t>(Value >> (8 * I)));
}

void TWriter::String(std::string_view Text) {
    U32(static_cast<std::uint32_t>(Text.size()));
    Data.append(Text);
    Data.push_back('\0');
}

void TWriter::Signature(std::string_view Text) {
    // The length is a single byte, so Text must not be longer than 255 bytes.
    Byte(static_cast<std::uint8_t>(Text.size()));
    Data.append(Text);
    Data.push_back('\0');
}

TWriter::TArray TWriter::BeginArray(std::size_t ElementAlignment) {
    // Writes a zero where the length belongs, for EndArray to fill in. Its place is taken after
    // U32 has run, since U32 may pad first.
    U32(0);
    TArray A{Data.size() - 4, 0};
    Pad(ElementAlignment);  // the length counts from the first element, after this padding
    A.Start = Data.size();
    return A;
}

void TWriter::EndArray(TArray A) {
    // The elements must all be written by now. Data may have been reallocated meanwhile, which is
    // why TArray holds offsets.
    auto Length = static_cast<std::uint32_t>(Data.size() - A.Start);
    for (std::size_t I = 0; I < 4; ++I) Data[A.LengthAt + I] = static_cast<char>(Length >> (8 * I));
}

// Body must be little-endian and match Header.Signature; neither is checked here. The fixed part
// is 16 bytes: four single bytes, then the body's length, the serial and the fields' length, which
// therefore sits at offset 12.
std::string Encode(const THeader& Header, std::string_view Body) {
    TWriter M;
    M.Byte('l');
    M.Byte(static_cast<std::uint8_t>(Header.Type));
    M.Byte(Header.Flags);
    M.Byte(1);  // protocol version
    M.U32(static_cast<std::uint32_t>(Body.size()));
    M.U32(Header.Serial);
    M.U32(0);  // the fields' length, below
    std::size_t Start = M.Data.size();
    for (const THeaderField& F : HeaderFields) {
        // An empty text or a zero number means that the field is absent, and it is left out of the
        // message.
        if (F.Text ? (Header.*F.Text).empty() : Header.*F.Number == 0) continue;
        M.Pad(8);
        M.Byte(F.Code);
        M.Signature(std::string_view(&F.Type, 1));
        if (F.Type == 'g')
            M.Signature(Header.*F.Text);
        else if (F.Text)
            M.String(Header.*F.Text);
        else
            M.U32(Header.*F.Number);
    }
    auto Length = static_cast<std::uint32_t>(M.Data.size() - Start);
    for (std::size_t I = 0; I < 4; ++I) M.Data[12 + I] = static_cast<char>(Length >> (8 * I));
    // The padding comes after the fields' length is taken, as that length excludes it. Since the
    // body starts on a multiple of 8, the alignment it was given when built from offset 0 still
    // holds.
    M.Pad(8);
    M.Data.append(Body);
    return M.Data;
}

std::string MethodCall(std::uint32_t Serial, std::string_view Destination, std::string_view Path,
                       std::string_view Interface, std::string_view Member, const std::vector<std::string>& Args,
                       bool NoAutoStart) {
    TWriter Body;
    for (const std::string& A : Args) Body.String(A);
    THeader H;
    H.Type = TMessageType::MethodCall;
    H.Flags = NoAutoStart ? FlagNoAutoStart : 0;
    H.Serial = Serial;
    H.Path = Path;
    H.Interface = Interface;
    H.Member = Member;
    H.Destination = Destination;
    // One 's' for each argument. Without arguments the signature is empty, so Encode leaves out
    // that field too.
    H.Signature = std::string(Args.size(), 's');
    return Encode(H, Body.Data);
}

// --- Reading messages -------------------------------------------------------------------------

TFrame FrameOf(std::string_view Data) {
    TFrame F;
    if (Data.empty()) return F;
    if (Data[0] != 'l' && Data[0] != 'B') return {TFrame::Malformed, 0, "an unknown byte order"};
    // The lengths are not all there yet, so F goes back as constructed, without a length.
    if (Data.size() < 16) return F;
    if (Data[3] != 1) return {TFrame::Malformed, 0, "protocol version " + std::to_string(Data[3] & 0xFF)};
    TRead R(Data.substr(0, 16), Data[0] == 'B', 4);
    std::uint32_t BodyLength = R.U32();
    R.U32();  // serial
    std::uint32_t FieldsLength = R.U32();
    // The fields are padded to 8 before the body: 61 bytes of fields and 10 of body give (16 + 61
    // + 7) / 8 * 8 + 10 = 90. The sum has 64 bits so that two large 32-bit lengths cannot wrap to
    // a small total and pass the limit.
    std::uint64_t Total = (16 + std::uint64_t{FieldsLength} + 7) / 8 * 8 + BodyLength;
    if (FieldsLength > MaxArrayLength || Total > MaxMessageLength)
        return {TFrame::Malformed, 0, "a message of " + std::to_string(Total) + " bytes, beyond the protocol's limit"};
    F.Length = static_cast<std::size_t>(Total);
    F.Status = Data.size() >= F.Length ? TFrame::Complete : TFrame::Incomplete;
    return F;
}

std::optional<TMessage> ReadMessage(std::string_view Data, std::string& Error) {
    TFrame F = FrameOf(Data);
    if (F.Status != TFrame::Complete) {
        Error = F.Status == TFrame::Malformed ? F.Error : "a message cut short";
        return std::nullopt;
    }
    // Data may go on with the next message; from here on only this one can be read.
    Data = Data.substr(0, F.Length);
    TMessage M;
    M.BigEndian = Data[0] == 'B';
    TRead R(Data, M.BigEndian, 1);
    M.Header.Type = static_cast<TMessageType>(R.Byte());
    M.Header.Flags = R.Byte();
    R.Byte();
    std::uint32_t BodyLength = R.U32();
    M.Header.Serial = R.U32();
    std::uint32_t FieldsLength = R.U32();
    if (M.Header.Serial == 0) {
        Error = "serial 0";
        return std::nullopt;
    }
    if (M.Header.Type == TMessageType::Invalid) {
        Error = "message type 0";
        return std::nullopt;
    }
    std::size_t FieldsEnd = 16 + std::size_t{FieldsLength};
    // Ends where the fields end, so that no field can read into the body, but still counts from
    // the message's start, which keeps the alignment right.
    TRead Fields(Data.substr(0, FieldsEnd), M.BigEndian, 16);
    while (!Fields.Bad && Fields.At < FieldsEnd) {
        Fields.Align(8);
        std::uint8_t Code = Fields.Byte();
        std::string_view Type = Fields.Signature();
        if (Fields.Bad) break;
        // The value that follows is described by this signature, which must be a single complete
        // type, as in a variant.
        if (TypeEnd(Type, 0) != Type.size()) {
            Error = "header field " + std::to_string(Code) + " of no single type";
            return std::nullopt;
        }
        const THeaderField* Known = nullptr;
        for (const THeaderField& H : HeaderFields)
            if (H.Code == Code) Known = &H;
        if (Code == 0) {
            Error = "header field 0";
            return std::nullopt;
        }
        if (!Known) {  // a field of a later version of the protocol: skipped
            Fields.Skip(Type, 1);
            continue;
        }
        // Checked before the value is read, since the table's type, not the one sent, chooses the
        // read below.
        if (Type != std::string_view(&Known->Type, 1)) {
            Error = "header field " + std::to_string(Code) + " of type '" + std::string(Type) + "', not '" +
                    Known->Type + "'";
            return std::nullopt;
        }
        if (Known->Type == 'g')
            M.Header.*Known->Text = Fields.Signature();
        else if (Known->Text)
            M.Header.*Known->Text = Fields.String();
        else
            M.Header.*Known->Number = Fields.U32();
    }
    if (Fields.Bad) {
        Error = "header fields cut short or malformed";
        return std::nullopt;
    }
    const THeader& H = M.Header;
    const char* Missing = nullptr;
    // Empty or zero stands for an absent field here as in Encode, so a field that was sent empty
    // is treated as missing.
    switch (H.Type) {
        case TMessageType::MethodCall:
            if (H.Path.empty() || H.Member.empty()) Missing = "a method call without a path or member";
            break;
        case TMessageType::MethodReturn:
            if (H.ReplySerial == 0) Missing = "a reply without a reply serial";
            break;
        case TMessageType::Error:
            if (H.ReplySerial == 0 || H.ErrorName.empty()) Missing = "an error without a reply serial or name";
            break;
        case TMessageType::Signal:
            if (H.Path.empty() || H.Interface.empty() || H.Member.empty())
                Missing = "a signal without a path, interface or member";
            break;
        default: break;  // a type of a later version: read, and ignored by whoever reads it
    }
    if (Missing) {
        Error = Missing;
        return std::nullopt;
    }
    std::size_t BodyStart = (FieldsEnd + 7) / 8 * 8;
    // FrameOf has counted the same padding and body length, so the body ends exactly where Data
    // does.
    M.Body = Data.substr(BodyStart, BodyLength);
    if (BodyLength != 0 && H.Signature.empty()) {
        Error = "a body without a signature";
        return std::nullopt;
    }
    return M;
}

// --- Reading bodies ---------------------------------------------------------------------------

bool TBodyReader::Expect(char Type) {
    // A wrong type is as final as damaged data: FBad stays set, and the reads after it return
    // empty values.
    if (FBad || Next() != Type) FBad = true;
    return !FBad;
}

std::string TBodyReader::String() {
    if (FBad || (Next() != 's' && Next() != 'o')) {
        FBad = true;
        return {};
    }
    // Starts at FAt within the whole body, not in a cut piece of it, because alignment counts from
    // the body's start.
    TRead R(FData, FBig, FAt);
    std::string S(R.String());
    FBad = R.Bad;
    FAt = R.At;
    // The signature moves on by the one type read, in step with the bytes.
    ++FSig;
    return FBad ? std::string() : S;
}

bool TBodyReader::Bool() {
    if (!Expect('b')) return false;
    TRead R(FData, FBig, FAt);
    std::uint32_t V = R.U32();
    // A boolean travels as 32 bits, of which only 0 and 1 are allowed.
    FBad = R.Bad || V > 1;
    FAt = R.At;
    ++FSig;
    return !FBad && V == 1;
}

std::uint32_t TBodyReader::U32() {
    if (!Expect('u')) return 0;
    TRead R(FData, FBig, FAt);
    std::uint32_t V = R.U32();
    FBad = R.Bad;
    FAt = R.At;
    ++FSig;
    return FBad ? 0 : V;
}

void TBodyReader::Skip() {
    if (FBad || AtEnd()) {
        FBad = true;
        return;
    }
    // The whole type is passed over at once: for "a{sv}u" FSig moves by 5, to the 'u'.
    std::size_t End = TypeEnd(FSignature, FSig);
    if (End == std::string_view::npos) {
        FBad = true;
        return;
    }
    TRead R(FData, FBig, FAt);
    R.Skip(FSignature.substr(FSig, End - FSig), 1);
    FBad = R.Bad;
    FAt = R.At;
    FSig = End;
}

std::optional<std::uint32_t> TBodyReader::VariantU32() {
    if (!Expect('v')) return std::nullopt;
    TRead R(FData, FBig, FAt);
    std::optional<std::uint32_t> Value;
    // Unwraps variants within variants, one level a turn: a 'v' holding a 'v' holding a 'u' gives
    // its number on the second turn.
    for (int Depth = 1; !R.Bad; ++Depth) {
        std::string_view Type = R.Signature();
        if (!R.Bad && TypeEnd(Type, 0) != Type.size()) R.Fail();
        if (R.Bad) break;
        if (Type == "u") {
            Value = R.U32();
            break;
        }
        // A value of another type is skipped, so the result is empty but the reader can go on with
        // the next argument. A 'v' at the depth limit goes to Skip as well, which fails one level
        // further in.
        if (Type != "v" || Depth >= MaxDepth) {
            R.Skip(Type, Depth);
            break;
        }
    }
    FBad = R.Bad;
    FAt = R.At;
    ++FSig;
    return FBad ? std::nullopt : Value;
}

std::optional<TBodyReader::TScalar> TBodyReader::VariantScalar() {
    if (!Expect('v')) return std::nullopt;
    TRead R(FData, FBig, FAt);
    std::optional<TScalar> Value;
    for (int Depth = 1; !R.Bad; ++Depth) {
        std::string_view Type = R.Signature();
        if (!R.Bad && TypeEnd(Type, 0) != Type.size()) R.Fail();
        if (R.Bad) break;
        if (Type == "u") {
            Value = std::int64_t{R.U32()};
        } else if (Type == "i") {
            // The same 32 bits read as signed: 0xFFFFFFFF becomes -1.
            Value = std::int64_t{static_cast<std::int32_t>(R.U32())};
        } else if (Type == "b") {
            std::uint32_t V = R.U32();
            if (V > 1) R.Fail();
            Value = V == 1;
        } else if (Type == "s") {
            Value = std::string(R.String());
        } else if (Type == "v" && Depth < MaxDepth) {
            // Goes round again for the inner variant; the other branches fall through to the break
            // below.
            continue;
        } else {
            R.Skip(Type, Depth);
        }
        break;
    }
    FBad = R.Bad;
    FAt = R.At;
    ++FSig;
    return FBad ? std::nullopt : Value;
}

std::vector<std::pair<std::string, bool>> TBodyReader::BooleanEntries() {
    std::vector<std::pair<std::string, bool>> Entries;
    if (FBad || FSignature.substr(FSig, 5) != "a{sv}") {
        FBad = true;
        return Entries;
    }
    TRead R(FData, FBig, FAt);
    std::uint32_t Length = R.U32();
    if (!R.Bad && (Length > MaxArrayLength || !R.Align(8) || !R.Has(Length))) R.Fail();
    // Counted after the alignment, as the array's length leaves out the padding before its first
    // entry.
    std::size_t End = R.At + Length;
    while (!R.Bad && R.At < End) {
        R.Align(8);
        std::string Key(R.String());
        std::string_view Type = R.Signature();
        if (R.Bad || TypeEnd(Type, 0) != Type.size()) {
            R.Fail();
            break;
        }
        if (Type == "b") {
            std::uint32_t V = R.U32();
            if (V > 1) R.Fail();
            Entries.emplace_back(std::move(Key), V == 1);
        } else {
            // Entries whose value is not a boolean are passed over and do not appear in the
            // result; their bytes are still checked.
            R.Skip(Type, 2);
        }
    }
    // The entries must end exactly at the array's end; one that runs over it spoils the whole
    // array.
    if (R.At != End) R.Fail();
    FBad = R.Bad;
    FAt = R.At;
    FSig += 5;
    // Entries read before the failure are dropped, so a caller never gets half a list.
    if (FBad) Entries.clear();
    return Entries;
}

}  // namespace keel::dbus
