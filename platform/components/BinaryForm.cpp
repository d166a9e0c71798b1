#include "components/BinaryForm.h"

#include <cstring>
#include <limits>
#include <string>

#include "objects/Exceptions.h"
#include "resources/Bytes.h"

namespace keel {

namespace {

// --- Writer -------------------------------------------------------------------------------------

class TWriter {
public:
    std::vector<std::byte> Bytes;

    void Byte(std::uint8_t B) { Bytes.push_back(static_cast<std::byte>(B)); }
    void Tag(TFormTag T) { Byte(static_cast<std::uint8_t>(T)); }
    void Little(std::uint64_t V, int Width) {
        for (int I = 0; I < Width; ++I) Byte(static_cast<std::uint8_t>(V >> (8 * I)));
    }
    void Raw(std::string_view Text) {
        for (char C : Text) Byte(static_cast<std::uint8_t>(C));
    }
    void Short(std::string_view Text, bool AllowEmpty, const char* What) {
        if (Text.size() > 255 || (!AllowEmpty && Text.empty()))
            throw EStreamError(std::string("Cannot write form: ") + What + " \"" + std::string(Text) +
                               "\" is empty or longer than 255 bytes");
        Byte(static_cast<std::uint8_t>(Text.size()));
        Raw(Text);
    }
    void Long(std::string_view Text) {
        if (Text.size() > std::numeric_limits<std::uint32_t>::max())
            throw EStreamError("Cannot write form: a string or binary value is longer than 4 GiB");
        Little(Text.size(), 4);
        Raw(Text);
    }
    void Ident(std::string_view Text, const char* What) {
        if (!IsFormIdent(Text)) throw EStreamError(std::string("Cannot write form: ") + What + " \"" +
                                                   std::string(Text) + "\" is not an identifier");
        Short(Text, false, What);
    }

    void Settings(const std::vector<TFormSetting>& List) {
        for (const TFormSetting& S : List) {
            if (!IsFormPath(S.Path))
                throw EStreamError("Cannot write form: property path \"" + S.Path + "\" is not valid");
            Short(S.Path, false, "property path");
            Value(S.Value);
        }
        Tag(TFormTag::End);
    }

    void Value(const TFormValue& V) {
        switch (V.Kind) {
            case TFormValueKind::Nil: Tag(TFormTag::Nil); return;
            case TFormValueKind::False: Tag(TFormTag::False); return;
            case TFormValueKind::True: Tag(TFormTag::True); return;
            case TFormValueKind::Integer: {
                std::int64_t N = V.Number;
                if (N >= INT8_MIN && N <= INT8_MAX) Tag(TFormTag::Int8), Little(static_cast<std::uint64_t>(N), 1);
                else if (N >= INT16_MIN && N <= INT16_MAX) Tag(TFormTag::Int16), Little(static_cast<std::uint64_t>(N), 2);
                else if (N >= INT32_MIN && N <= INT32_MAX) Tag(TFormTag::Int32), Little(static_cast<std::uint64_t>(N), 4);
                else Tag(TFormTag::Int64), Little(static_cast<std::uint64_t>(N), 8);
                return;
            }
            case TFormValueKind::String:
                if (!IsValidUtf8(V.Text)) throw EStreamError("Cannot write form: a string is not valid UTF-8");
                Tag(TFormTag::String);
                Long(V.Text);
                return;
            case TFormValueKind::Ident:
                Tag(TFormTag::Ident);
                Ident(V.Text, "identifier");
                return;
            case TFormValueKind::Set:
                Tag(TFormTag::Set);
                for (const std::string& E : V.Elements) Ident(E, "set element");
                Byte(0);
                return;
            case TFormValueKind::List:
                Tag(TFormTag::List);
                for (const TFormValue& Item : V.Items) Value(Item);
                Tag(TFormTag::End);
                return;
            case TFormValueKind::Binary:
                Tag(TFormTag::Binary);
                Long(V.Text);
                return;
            case TFormValueKind::Collection:
                Tag(TFormTag::Collection);
                for (const TFormItem& Item : V.Collection) {
                    Tag(TFormTag::Item);
                    Settings(Item.Settings);
                }
                Tag(TFormTag::End);
                return;
        }
        throw EStreamError("Cannot write form: unknown value kind");
    }

    void Object(const TFormObject& Obj) {
        Ident(Obj.ClassName, "class name");
        if (!Obj.Name.empty() && !IsFormIdent(Obj.Name))
            throw EStreamError("Cannot write form: object name \"" + Obj.Name + "\" is not an identifier");
        Short(Obj.Name, true, "object name");
        Settings(Obj.Settings);
        for (const TFormObject& Child : Obj.Children) Object(Child);
        Byte(0);
    }
};

// --- Reader ---------------------------------------------------------------------------------------

class TReader {
public:
    explicit TReader(std::span<const std::byte> Input) : FInput(Input) {}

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
        if (FInput.size() - FPos < static_cast<std::size_t>(Width))
            Fail(FPos, std::string("unexpected end of data inside ") + What);
        std::uint64_t V = 0;
        for (int I = 0; I < Width; ++I) V |= std::uint64_t{static_cast<std::uint8_t>(FInput[FPos++])} << (8 * I);
        return V;
    }
    std::string Raw(std::size_t Length, std::size_t LengthAt, const char* What) {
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
        if (Check != nullptr && !Check(Text)) Fail(At, std::string(What) + " \"" + Printable(Text) + "\" is not valid");
        return Text;
    }
    std::string Long(const char* What) {
        std::size_t At = FPos;
        auto Length = static_cast<std::size_t>(Little(4, What));
        return Raw(Length, At, What);
    }

    void Enter(std::size_t At, int& Depth) {
        if (++Depth > MaxFormNesting) Fail(At, "nesting deeper than " + std::to_string(MaxFormNesting) + " levels");
    }

    std::vector<TFormSetting> Settings(int Depth) {
        std::vector<TFormSetting> List;
        while (true) {
            std::size_t At = FPos;
            std::size_t Length = Byte("a property path or the end of the settings");
            if (Length == 0) return List;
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
        auto Int = [&](int Width, std::int64_t Least, std::int64_t Most) {
            std::uint64_t Bits = Little(Width, "an integer");
            // Sign-extend from Width bytes.
            int Shift = 64 - 8 * Width;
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
                    if (FPos < FInput.size() && FInput[FPos] == std::byte{0}) {
                        ++FPos;
                        break;
                    }
                    V.Items.push_back(Value(Depth));
                }
                break;
            case TFormTag::Binary:
                V.Kind = TFormValueKind::Binary;
                V.Text = Long("binary data");
                break;
            case TFormTag::Collection:
                V.Kind = TFormValueKind::Collection;
                Enter(At, Depth);
                while (true) {
                    std::size_t ItemAt = FPos;
                    std::uint8_t Marker = Byte("a collection item or the end of the collection");
                    if (Marker == static_cast<std::uint8_t>(TFormTag::End)) break;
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
        Enter(At, Depth);
        TFormObject Obj;
        Obj.ClassName = Short("class name", [](std::string_view T) { return IsFormIdent(T); });
        Obj.Name = Short("object name", [](std::string_view T) { return T.empty() || IsFormIdent(T); });
        Obj.Settings = Settings(Depth);
        while (true) {
            std::size_t Length = Byte("a child object or the end of the object");
            if (Length == 0) break;
            --FPos;
            Obj.Children.push_back(Object(Depth));
        }
        return Obj;
    }

    // Names in messages: printable ASCII kept, anything else as \xNN.
    static std::string Printable(std::string_view Text) {
        std::string Out;
        for (char C : Text) {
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

std::vector<std::byte> WriteBinaryForm(const TFormObject& Root) {
    TWriter W;
    W.Bytes.assign(std::begin(FormSignature), std::end(FormSignature));
    W.Byte(FormVersion);
    W.Object(Root);
    return std::move(W.Bytes);
}

TFormObject ReadBinaryForm(std::span<const std::byte> Binary) {
    TReader R(Binary);
    for (std::size_t I = 0; I < std::size(FormSignature); ++I) {
        std::size_t At = R.Offset();
        if (R.Byte("the form signature") != static_cast<std::uint8_t>(FormSignature[I]))
            R.Fail(At, "not a form description (wrong signature)");
    }
    std::size_t VersionAt = R.Offset();
    std::uint8_t Version = R.Byte("the format version");
    if (Version != FormVersion)
        R.Fail(VersionAt, "format version " + std::to_string(Version) + " is not supported (expected " +
                              std::to_string(FormVersion) + ")");
    TFormObject Root = R.Object(0);
    if (!R.AtEnd()) R.Fail(R.Offset(), "trailing data after the root object");
    return Root;
}

}  // namespace keel
