// The binary reader on untrusted input: every malformed description is an EReadError
// naming the byte offset, never a crash; truncation at any offset included.
#include <gtest/gtest.h>

#include <keel/components/BinaryForm.h>
#include <keel/components/FormText.h>
#include <keel/objects/Exceptions.h>

namespace {

using keel::DecompileForm;

// Lets the rows mix character literals and numbers, which std::byte does not accept without a
// cast.
std::vector<std::byte> Bytes(std::initializer_list<int> List) {
    std::vector<std::byte> Out;
    for (int B : List) Out.push_back(static_cast<std::byte>(B));
    return Out;
}

// Signature, version, then the record of an object `A: TB` whose settings follow.
std::vector<std::byte> Form(std::initializer_list<int> Settings) {
    // These are 10 bytes: signature 0..3, version 4, class name with its length 5..7, object name
    // with its length 8..9. Settings therefore start at offset 10, which is the base for the
    // offsets expected from rows built with Form.
    std::vector<std::byte> Out = Bytes({'K', 'F', 'R', 'M', 1, 2, 'T', 'B', 1, 'A'});
    for (int B : Settings) Out.push_back(static_cast<std::byte>(B));
    return Out;
}

// Runs the reader and turns the outcome into text, so that success and failure can be compared in
// the same way. Only EReadError is caught: another exception type escapes and fails the test,
// which holds the reader to its one error type.
std::string ReadError(const std::vector<std::byte>& Binary) {
    try {
        // The decoded text is dropped; only whether decoding throws matters here.
        DecompileForm(Binary);
    } catch (const keel::EReadError& E) {
        return E.Message();
    }
    return "no error";
}

struct TRow {
    const char* Name;
    std::vector<std::byte> Binary;
    const char* Message;
};

// The offset points at the item at fault, not at where reading stopped. For "unknown tag" the
// settings start at 10 with the path length, the path's one letter is at 11, and the bad tag is at
// 12. A name is reported at its length byte, so a bad object name gives 8 rather than 9.
TEST(BinaryForm, MalformedInputNamesTheOffset) {
    // The shared start of each message; the rows hold only the offset and what follows it.
    const std::string P = "Invalid form description at offset ";
    const TRow Rows[] = {
        {"empty", {}, "0: unexpected end of data, expected the form signature"},
        {"wrong signature", Bytes({'K', 'F', 'R', 'X', 1}), "3: not a form description (wrong signature)"},
        {"wrong version", Bytes({'K', 'F', 'R', 'M', 2}), "4: format version 2 is not supported (expected 1)"},
        {"empty class name", Bytes({'K', 'F', 'R', 'M', 1, 0, 0, 0, 0}), "5: class name \"\" is not valid"},
        {"class name past the end", Bytes({'K', 'F', 'R', 'M', 1, 9, 'T'}),
         "5: length 9 of class name runs past the end of data"},
        {"object name not an identifier", Bytes({'K', 'F', 'R', 'M', 1, 2, 'T', 'B', 2, '1', 'x'}),
         "8: object name \"1x\" is not valid"},
        {"reserved word as class", Bytes({'K', 'F', 'R', 'M', 1, 3, 'e', 'n', 'd', 0, 0, 0}),
         "5: class name \"end\" is not valid"},
        {"path with empty segment", Form({3, 'a', '.', '.', 1, 0, 0}), "10: property path \"a..\" is not valid"},
        {"unknown tag", Form({1, 'X', 0x7F, 0, 0}), "12: unknown value tag 0x7F"},
        {"end tag as value", Form({1, 'X', 0x00, 0, 0}), "12: unknown value tag 0x00"},
        {"integer cut short", Form({1, 'X', 0x06, 1, 2}), "13: unexpected end of data inside an integer"},
        {"integer wider than needed", Form({1, 'X', 0x05, 5, 0, 0, 0}),
         "12: integer 5 is not stored in the smallest width"},
        {"string length past the end", Form({1, 'S', 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
         "13: length 4294967295 of a string runs past the end of data"},
        {"string not UTF-8", Form({1, 'S', 0x08, 1, 0, 0, 0, 0xC3, 0, 0}), "12: string is not valid UTF-8"},
        {"binary length past the end", Form({1, 'D', 0x0C, 3, 0, 0, 0, 1}),
         "13: length 3 of binary data runs past the end of data"},
        {"identifier not valid", Form({1, 'X', 0x09, 2, 'a', '-', 0, 0}), "13: identifier \"a-\" is not valid"},
        {"identifier reserved", Form({1, 'X', 0x09, 4, 'T', 'r', 'u', 'e', 0, 0}),
         "13: identifier \"True\" is not valid"},
        {"set element not valid", Form({1, 'X', 0x0A, 1, '9', 0, 0, 0}), "13: set element \"9\" is not valid"},
        {"set never ends", Form({1, 'X', 0x0A, 1, 'a'}),
         "15: unexpected end of data, expected a set element or the end of the set"},
        {"list never ends", Form({1, 'X', 0x0B, 0x01}), "14: unexpected end of data, expected a value tag"},
        {"collection item marker wrong", Form({1, 'C', 0x0D, 0x05, 0, 0, 0}),
         "13: expected a collection item, found byte 0x05"},
        {"settings never end", Form({}), "10: unexpected end of data, expected a property path or the end of the settings"},
        {"children never end", Form({0}),
         "11: unexpected end of data, expected a child object or the end of the object"},
        {"trailing garbage", Form({0, 0, 0xAA}), "12: trailing data after the root object"},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(ReadError(Row.Binary), P + Row.Message);
    }
}

// Cuts a valid description at each possible length. The exact message depends on where the cut
// falls, so only the common start is checked.
TEST(BinaryForm, EveryTruncationIsAnErrorNamingAnOffset) {
    // The description mixes strings, a large integer, a set, a list inside a list, binary data, a
    // collection, a child object and a handler name, so the cuts fall inside many kinds of value
    // and not just between settings.
    std::vector<std::byte> Valid = keel::CompileTextForm(R"(object Form1: TForm1
  Caption = "Form1"
  Big = 4294967296
  Font.Style = [fsBold, fsItalic]
  L = (1, -300, nil, True, False, {0A 0B}, (x))
  C = <
    item
      Width = 70000
    end
  >
  object Button1: TButton
    OnClick = ButtonClick
  end
end
)");
    // The uncut form must decode first. Otherwise the loop could pass merely because the whole
    // description was already wrong.
    ASSERT_NO_THROW(DecompileForm(Valid));
    // Starts at the empty input and stops one byte short of the full size, since the full form is
    // valid.
    for (std::size_t Length = 0; Length < Valid.size(); ++Length) {
        // The prefix is copied into its own vector, so the reader gets the shortened size and the
        // bytes after the cut are not part of its input.
        std::vector<std::byte> Cut(Valid.begin(), Valid.begin() + static_cast<std::ptrdiff_t>(Length));
        std::string Message = ReadError(Cut);
        // A cut that decoded without a fault would return "no error" and fail here too, with its
        // length printed.
        EXPECT_TRUE(Message.starts_with("Invalid form description at offset ")) << Length << ": " << Message;
    }
}

// Objects and lists share one limit of 32 levels, and the root object takes the first. That is why
// 32 nested objects pass but only 31 lists do: the lists sit inside the root's setting.
TEST(BinaryForm, NestingDeeperThanTheLimitIsRejected) {
    // Builds N objects, each the only child of the one before. An object takes 4 bytes after the
    // 5-byte header, so the 33rd starts at 5 + 32 * 4 = 133, the offset expected below.
    auto Objects = [](int N) {
        std::vector<std::byte> Out = Bytes({'K', 'F', 'R', 'M', 1});
        for (int I = 0; I < N; ++I)
            for (std::byte B : Bytes({1, 'T', 0, 0})) Out.push_back(B);  // class T, unnamed, no settings
        // One zero per object ends its list of children, from the innermost outwards.
        for (int I = 0; I < N; ++I) Out.push_back(std::byte{0});
        return Out;
    };
    // Builds N lists, each inside the one before, as the value of a single setting. The settings
    // start at 10 and the path takes 2 bytes, so the first list tag is at 12 and the 32nd at 12 +
    // 31 = 43.
    auto Lists = [](int N) {
        std::vector<std::byte> Out = Form({1, 'L'});
        for (int I = 0; I < N; ++I) Out.push_back(std::byte{0x0B});
        for (int I = 0; I < N; ++I) Out.push_back(std::byte{0});
        // After the lists have ended, these two zeros end the root's settings and its children.
        for (std::byte B : Bytes({0, 0})) Out.push_back(B);
        return Out;
    };
    // The deepest accepted inputs are checked beside the first rejected ones, so a limit moved by
    // one level in either direction fails.
    EXPECT_EQ(ReadError(Objects(32)), "no error");
    EXPECT_EQ(ReadError(Lists(31)), "no error");
    EXPECT_EQ(ReadError(Objects(33)), "Invalid form description at offset 133: nesting deeper than 32 levels");
    EXPECT_EQ(ReadError(Lists(32)), "Invalid form description at offset 43: nesting deeper than 32 levels");
    // Far deeper input stops at the limit instead of exhausting the stack.
    EXPECT_EQ(ReadError(Lists(100000)), "Invalid form description at offset 43: nesting deeper than 32 levels");
}

// Tests both sides of each width's range: 127 still takes one byte, 128 takes two, and -129 takes
// two while -128 takes one. The reader rejects an integer stored wider than needed, so a writer
// that chose too large a width would produce forms that cannot be read back.
TEST(BinaryForm, IntegersTakeTheSmallestWidth) {
    struct TWidthRow {
        std::int64_t Value;
        keel::TFormTag Tag;
        // Bytes of the number itself, without its tag.
        std::size_t Size;
    };
    const TWidthRow Rows[] = {
        {0, keel::TFormTag::Int8, 1},          {-128, keel::TFormTag::Int8, 1},
        {127, keel::TFormTag::Int8, 1},        {128, keel::TFormTag::Int16, 2},
        {-129, keel::TFormTag::Int16, 2},      {32767, keel::TFormTag::Int16, 2},
        {32768, keel::TFormTag::Int32, 4},     {-2147483648LL, keel::TFormTag::Int32, 4},
        {2147483648LL, keel::TFormTag::Int64, 8}, {INT64_MIN, keel::TFormTag::Int64, 8},
    };
    for (const TWidthRow& Row : Rows) {
        SCOPED_TRACE(Row.Value);
        keel::TFormValue Value;
        Value.Kind = keel::TFormValueKind::Integer;
        Value.Number = Row.Value;
        // Class TB, name A, one setting X = the value, no children.
        const keel::TFormObject Obj{"TB", "A", {{"X", Value}}, {}};
        std::vector<std::byte> Binary = keel::WriteBinaryForm(Obj);
        // signature+version (5), class (3), name (2), path (2), then the tag.
        ASSERT_GT(Binary.size(), 12u);
        EXPECT_EQ(static_cast<keel::TFormTag>(Binary[12]), Row.Tag);
        // 13 bytes run up to and including the tag, then come the number and two zeros that end
        // the settings and the children. For 128 that is 13 + 2 + 2 = 17.
        EXPECT_EQ(Binary.size(), 13 + Row.Size + 2);
        // Reading back must give an equal object, which also checks the sign and byte order that
        // the size alone cannot show.
        EXPECT_EQ(keel::ReadBinaryForm(Binary), Obj);
    }
}

}  // namespace
