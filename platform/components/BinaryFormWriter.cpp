// The writer of the binary form format. Apart from the reader, so that a program that only
// reads descriptions does not carry it: it belongs with the text form tools (keel_formtext).
#include <keel/components/BinaryForm.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include <keel/objects/Exceptions.h>

namespace keel {

namespace {

// Appends the encoding of a tree to Bytes, in the order the reader expects. Checks throw midway
// and leave Bytes incomplete, so the writer is used once and dropped on failure, as
// WriteBinaryForm does with its local one.
class TWriter {
public:
    std::vector<std::byte> Bytes;

    void Byte(std::uint8_t B) { Bytes.push_back(static_cast<std::byte>(B)); }
    void Tag(TFormTag T) { Byte(static_cast<std::uint8_t>(T)); }
    // Writes the low Width bytes, least significant first: 300 in two bytes is 2C 01. Higher bits
    // are dropped, so the caller picks a width that fits.
    void Little(std::uint64_t V, int Width) {
        for (int I = 0; I < Width; ++I) Byte(static_cast<std::uint8_t>(V >> (8 * I)));
    }
    void Raw(std::string_view Text) {
        for (char C : Text) Byte(static_cast<std::uint8_t>(C));
    }
    void Short(std::string_view Text, bool AllowEmpty, const char* What) {
        // The length goes into one byte, hence 255. Empty text is refused where a zero length
        // would read as the end of a list.
        if (Text.size() > 255 || (!AllowEmpty && Text.empty()))
            throw EStreamError(std::string("Cannot write form: ") + What + " \"" + std::string(Text) +
                               "\" is empty or longer than 255 bytes");
        Byte(static_cast<std::uint8_t>(Text.size()));
        Raw(Text);
    }
    void Long(std::string_view Text) {
        // Must come before Little, which would silently cut a larger size to its low 32 bits.
        if (Text.size() > std::numeric_limits<std::uint32_t>::max())
            throw EStreamError("Cannot write form: a string or binary value is longer than 4 GiB");
        Little(Text.size(), 4);
        Raw(Text);
    }
    // Checks the form of the name only; the length limit comes from Short.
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
        // End is a zero byte, standing where the next path's length would be. Paths are never
        // empty, so the two cannot be confused.
        Tag(TFormTag::End);
    }

    void Value(const TFormValue& V) {
        switch (V.Kind) {
            case TFormValueKind::Nil: Tag(TFormTag::Nil); return;
            case TFormValueKind::False: Tag(TFormTag::False); return;
            case TFormValueKind::True: Tag(TFormTag::True); return;
            case TFormValueKind::Integer: {
                std::int64_t N = V.Number;
                // The narrowest width that holds the number is required, as the reader refuses
                // wider ones. -128 becomes 04 80, and 200, too large for Int8, becomes 05 C8 00.
                // The cast to unsigned keeps the two's complement bits.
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
                // Read as an element of length zero, which ends the set.
                Byte(0);
                return;
            case TFormValueKind::List:
                Tag(TFormTag::List);
                for (const TFormValue& Item : V.Items) Value(Item);
                Tag(TFormTag::End);
                return;
            case TFormValueKind::Binary:
                Tag(TFormTag::Binary);
                // Any bytes are allowed here, unlike in a string.
                Long(V.Text);
                return;
            case TFormValueKind::Collection:
                Tag(TFormTag::Collection);
                for (const TFormItem& Item : V.Collection) {
                    // Marks each item, since one without settings is just a zero byte. Two such
                    // items give 0D 0E 00 0E 00 00.
                    Tag(TFormTag::Item);
                    Settings(Item.Settings);
                }
                Tag(TFormTag::End);
                return;
        }
        // Reached only when Kind holds none of the values handled above, as each case returns.
        throw EStreamError("Cannot write form: unknown value kind");
    }

    void Object(const TFormObject& Obj) {
        Ident(Obj.ClassName, "class name");
        if (!Obj.Name.empty() && !IsFormIdent(Obj.Name))
            throw EStreamError("Cannot write form: object name \"" + Obj.Name + "\" is not an identifier");
        // An empty name is still written, as a zero length, because the reader expects a name
        // before the settings.
        Short(Obj.Name, true, "object name");
        Settings(Obj.Settings);
        for (const TFormObject& Child : Obj.Children) Object(Child);
        // Ends the children. An unnamed object of class "A" with no settings or children is 01 41
        // 00 00 00: class name, empty name, end of settings, end of children.
        Byte(0);
    }
};

}  // namespace

std::vector<std::byte> WriteBinaryForm(const TFormObject& Root) {
    TWriter W;
    W.Bytes.assign(std::begin(FormSignature), std::end(FormSignature));
    W.Byte(FormVersion);
    W.Object(Root);
    // Bytes is a member, which a plain return would copy; the move hands its buffer over.
    return std::move(W.Bytes);
}

}  // namespace keel
