/*
 * Turns the bytes of a binary form into a tree by recursive descent. ReadBinaryForm checks the
 * signature and version, then reads the root object, which reads its names, its settings and its
 * child objects in that order. Settings and values read each other in turn, because a collection
 * value holds further settings. All of them share one position that moves forward through the
 * input, apart from one-byte steps back to reread a length. The first fault throws, so a caller
 * gets a complete tree or none.
 */
#include <keel/components/BinaryForm.h>

#include <cstring>
#include <limits>
#include <string>

#include <keel/objects/Exceptions.h>
#include <keel/resources/Bytes.h>

namespace keel {

namespace {

// A cursor over bytes it does not own, which must outlive it. FPos never passes the end of the
// input, so the subtractions that work out how many bytes remain cannot wrap.
class TReader {
public:
    explicit TReader(std::span<const std::byte> Input) : FInput(Input) {}

    // At is passed in because most faults are reported where the faulty item starts, not where
    // reading stopped.
    [[noreturn]] void Fail(std::size_t At, const std::string& Message) const {
        throw EReadError("Invalid form description at offset " + std::to_string(At) + ": " + Message);
    }

    std::size_t Offset() const noexcept { return FPos; }
    bool AtEnd() const noexcept { return FPos == FInput.size(); }

    std::uint8_t Byte(const char* What) {
        if (FPos >= FInput.size()) Fail(FPos, std::string("unexpected end of data, expected ") + What);
        return static_cast<std::uint8_t>(FInput[FPos++]);
    }
    std::uint64_t Little(int Width, const char* What) {
        // Compares with what remains instead of adding to FPos, so the sum cannot overflow.
        if (FInput.size() - FPos < static_cast<std::size_t>(Width))
            Fail(FPos, std::string("unexpected end of data inside ") + What);
        std::uint64_t V = 0;
        // Least significant byte first: 2C 01 gives 0x2C + (0x01 << 8) = 300. Widening before the
        // shift makes shifts of up to 56 bits valid.
        for (int I = 0; I < Width; ++I) V |= std::uint64_t{static_cast<std::uint8_t>(FInput[FPos++])} << (8 * I);
        return V;
    }
    std::string Raw(std::size_t Length, std::size_t LengthAt, const char* What) {
        // Checked before the string is made, so a huge length in a short input allocates nothing.
        // The offset reported is that of the length itself.
        if (FInput.size() - FPos < Length)
            Fail(LengthAt, std::string("length ") + std::to_string(Length) + " of " + What + " runs past the end of data");
        std::string Text(reinterpret_cast<const char*>(FInput.data() + FPos), Length);
        FPos += Length;
        return Text;
    }
    // A length-prefixed identifier-like name; `Check` validates it.
    std::string Short(const char* What, bool (*Check)(std::string_view)) {
        std::size_t At = FPos;
        std::size_t Length = Byte(What);
        std::string Text = Raw(Length, At, What);
        // The offset is that of the length byte; a null Check accepts any text.
        if (Check != nullptr && !Check(Text)) Fail(At, std::string(What) + " \"" + Printable(Text) + "\" is not valid");
        return Text;
    }
    std::string Long(const char* What) {
        std::size_t At = FPos;
        auto Length = static_cast<std::size_t>(Little(4, What));
        return Raw(Length, At, What);
    }

    // Raises the caller's own copy of Depth, since Value and Object take it by value. Deeper calls
    // see the increase, siblings do not, and nothing has to be counted down. The limit bounds the
    // recursion and so the stack.
    void Enter(std::size_t At, int& Depth) {
        if (++Depth > MaxFormNesting) Fail(At, "nesting deeper than " + std::to_string(MaxFormNesting) + " levels");
    }

    std::vector<TFormSetting> Settings(int Depth) {
        std::vector<TFormSetting> List;
        while (true) {
            std::size_t At = FPos;
            std::size_t Length = Byte("a property path or the end of the settings");
            if (Length == 0) return List;
            // The byte was the path's length, not the end mark; step back so that Short reads it
            // again.
            --FPos;
            TFormSetting S;
            S.Path = Short("property path", [](std::string_view P) { return IsFormPath(P); });
            (void)At;
            S.Value = Value(Depth);
            List.push_back(std::move(S));
        }
    }

    TFormValue Value(int Depth) {
        std::size_t At = FPos;
        std::uint8_t Tag = Byte("a value tag");
        TFormValue V;
        // Least to Most is the range a narrower tag could hold. A number inside it is refused, so
        // each integer has just one accepted encoding.
        auto Int = [&](int Width, std::int64_t Least, std::int64_t Most) {
            std::uint64_t Bits = Little(Width, "an integer");
            // Sign-extend from Width bytes.
            int Shift = 64 - 8 * Width;
            // The sign bit is moved to the top and shifted back down. Int16 bytes 80 FF give
            // 0xFF80, then -128, which fits in Int8 and is therefore refused.
            auto N = static_cast<std::int64_t>(Bits << Shift) >> Shift;
            if (N >= Least && N <= Most)
                Fail(At, "integer " + std::to_string(N) + " is not stored in the smallest width");
            V.Kind = TFormValueKind::Integer;
            V.Number = N;
        };
        switch (static_cast<TFormTag>(Tag)) {
            case TFormTag::Nil: V.Kind = TFormValueKind::Nil; break;
            case TFormTag::False: V.Kind = TFormValueKind::False; break;
            case TFormTag::True: V.Kind = TFormValueKind::True; break;
            // The range from 1 to 0 is empty, so every one-byte value passes.
            case TFormTag::Int8: Int(1, 1, 0); break;
            case TFormTag::Int16: Int(2, INT8_MIN, INT8_MAX); break;
            case TFormTag::Int32: Int(4, INT16_MIN, INT16_MAX); break;
            case TFormTag::Int64: Int(8, INT32_MIN, INT32_MAX); break;
            case TFormTag::String:
                V.Kind = TFormValueKind::String;
                V.Text = Long("a string");
                if (!IsValidUtf8(V.Text)) Fail(At, "string is not valid UTF-8");
                break;
            case TFormTag::Ident:
                V.Kind = TFormValueKind::Ident;
                V.Text = Short("identifier", [](std::string_view T) { return IsFormIdent(T); });
                break;
            case TFormTag::Set:
                V.Kind = TFormValueKind::Set;
                while (true) {
                    std::size_t Length = Byte("a set element or the end of the set");
                    if (Length == 0) break;
                    --FPos;
                    V.Elements.push_back(Short("set element", [](std::string_view T) { return IsFormIdent(T); }));
                }
                break;
            case TFormTag::List:
                V.Kind = TFormValueKind::List;
                Enter(At, Depth);
                while (true) {
                    // Only peeks: a nonzero byte is the next item's tag, which Value has to read
                    // itself. At the end of the input this is false and Value reports the fault.
                    if (FPos < FInput.size() && FInput[FPos] == std::byte{0}) {
                        ++FPos;
                        break;
                    }
                    V.Items.push_back(Value(Depth));
                }
                break;
            case TFormTag::Binary:
                V.Kind = TFormValueKind::Binary;
                // Raw bytes kept in Text, with no UTF-8 check as strings have.
                V.Text = Long("binary data");
                break;
            case TFormTag::Collection:
                V.Kind = TFormValueKind::Collection;
                Enter(At, Depth);
                while (true) {
                    std::size_t ItemAt = FPos;
                    std::uint8_t Marker = Byte("a collection item or the end of the collection");
                    if (Marker == static_cast<std::uint8_t>(TFormTag::End)) break;
                    // The marker tells an item without settings (0E 00) from the end of the
                    // collection (00).
                    if (Marker != static_cast<std::uint8_t>(TFormTag::Item))
                        Fail(ItemAt, "expected a collection item, found byte " + bytes::Hex(Marker, 2));
                    V.Collection.push_back(TFormItem{Settings(Depth)});
                }
                break;
            default: Fail(At, "unknown value tag " + bytes::Hex(Tag, 2));
        }
        return V;
    }

    TFormObject Object(int Depth) {
        std::size_t At = FPos;
        // The root, called with 0, counts as level 1. Objects, lists and collections share the one
        // limit.
        Enter(At, Depth);
        TFormObject Obj;
        Obj.ClassName = Short("class name", [](std::string_view T) { return IsFormIdent(T); });
        // An object may be unnamed, but its zero length byte is still present.
        Obj.Name = Short("object name", [](std::string_view T) { return T.empty() || IsFormIdent(T); });
        Obj.Settings = Settings(Depth);
        while (true) {
            std::size_t Length = Byte("a child object or the end of the object");
            if (Length == 0) break;
            // The byte is the length of the child's class name, which Object reads again.
            --FPos;
            Obj.Children.push_back(Object(Depth));
        }
        return Obj;
    }

    // Names in messages: printable ASCII kept, anything else as \xNN.
    static std::string Printable(std::string_view Text) {
        std::string Out;
        for (char C : Text) {
            // Plain char may be signed; as an unsigned byte, values from 0x80 up fail the range
            // test below and are escaped.
            auto B = static_cast<std::uint8_t>(C);
            if (B >= 0x20 && B < 0x7F) Out += C;
            else Out += bytes::Hex(B, 2, "\\x");
        }
        return Out;
    }

private:
    std::span<const std::byte> FInput;
    std::size_t FPos = 0;
};

}  // namespace

TFormObject ReadBinaryForm(std::span<const std::byte> Binary) {
    TReader R(Binary);
    for (std::size_t I = 0; I < std::size(FormSignature); ++I) {
        std::size_t At = R.Offset();
        if (R.Byte("the form signature") != static_cast<std::uint8_t>(FormSignature[I]))
            R.Fail(At, "not a form description (wrong signature)");
    }
    std::size_t VersionAt = R.Offset();
    std::uint8_t Version = R.Byte("the format version");
    // Only an exact match is read; lower and higher versions are both refused.
    if (Version != FormVersion)
        R.Fail(VersionAt, "format version " + std::to_string(Version) + " is not supported (expected " +
                              std::to_string(FormVersion) + ")");
    TFormObject Root = R.Object(0);
    // The root has to use up the input exactly.
    if (!R.AtEnd()) R.Fail(R.Offset(), "trailing data after the root object");
    return Root;
}

}  // namespace keel
