// Text syntax: canonical round trips through the binary format, the exact bytes of a small
// description, normalisation of free-form text, and parser errors with line:column.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <keel/components/BinaryForm.h>
#include <keel/components/FormText.h>
#include <keel/components/TextForm.h>
#include <keel/objects/Exceptions.h>

namespace {

using keel::CompileTextForm;
using keel::DecompileForm;

// Takes ints so that character literals and numbers can share one list. Each is cast to a single
// byte, so a value above 255 would lose its high bits.
std::vector<std::byte> Bytes(std::initializer_list<int> List) {
    std::vector<std::byte> Out;
    for (int B : List) Out.push_back(static_cast<std::byte>(B));
    return Out;
}

struct TCanonicalRow {
    const char* Name;
    const char* Text;
};

// The integer row steps over the edge of each width: 127 still fits one byte, -129 needs two,
// 32768 needs four and 2147483648 needs eight. The long binary value has 33 bytes, one more than
// the 32 written on a line, so it must wrap.
const TCanonicalRow CanonicalRows[] = {
    {"main form", R"(object Form1: TForm1
  Left = 0
  Top = 0
  Caption = "Form1"
  ClientHeight = 109
  ClientWidth = 243
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = "Tahoma"
  Font.Style = []
  OldCreateOrder = False
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
end
)"},
    {"unnamed object, no settings", "object TThing\nend\n"},
    {"integer widths and limits",
     "object A: TB\n  I8 = -128\n  I8b = 127\n  I16 = -129\n  I16b = 32767\n  I32 = 32768\n  I32b = -2147483648\n"
     "  I64 = 2147483648\n  I64min = -9223372036854775808\n  I64max = 9223372036854775807\nend\n"},
    {"strings with escapes and UTF-8",
     "object A: TB\n  S = \"quote \\\" backslash \\\\ nl \\n tab \\t cr \\r bell \\u{7} del \\u{7F} \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"\n"
     "  Empty = \"\"\nend\n"},
    {"booleans, nil, identifiers", "object A: TB\n  T = True\n  F = False\n  N = nil\n  I = clBtnFace\nend\n"},
    {"sets", "object A: TB\n  Empty = []\n  One = [fsBold]\n  Two = [fsBold, fsItalic]\nend\n"},
    {"lists, nested", "object A: TB\n  L = ()\n  M = (1, \"a\", x, (True, nil), [a])\nend\n"},
    {"binary data, short and wrapped",
     "object A: TB\n  Empty = {}\n  Short = {00 0A FF}\n  Long = {\n"
     "    00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n"
     "    20\n  }\nend\n"},
    {"collections",
     "object A: TB\n  None = <>\n  Items = <\n    item\n      Caption = \"one\"\n      Width = 10\n    end\n"
     "    item\n    end\n  >\n  After = 1\nend\n"},
    {"nested children",
     "object Form1: TForm1\n  Caption = \"x\"\n  object Panel1: TPanel\n    Align = alClient\n"
     "    object Button1: TButton\n      Caption = \"OK\"\n    end\n  end\n  object Label1: TLabel\n  end\nend\n"},
};

TEST(FormText, CanonicalTextSurvivesBinaryAndBack) {
    for (const TCanonicalRow& Row : CanonicalRows) {
        SCOPED_TRACE(Row.Name);
        // The row's name is passed as the source name here, while the second compile below uses
        // the default one. Equal bytes therefore also show that the source name does not get into
        // the binary form.
        std::vector<std::byte> Binary = CompileTextForm(Row.Text, Row.Name);
        std::string Text = DecompileForm(Binary);
        EXPECT_EQ(Text, Row.Text);
        EXPECT_EQ(CompileTextForm(Text), Binary) << "binary -> text -> binary must be byte-identical";
    }
}

// Numbers are stored low byte first, so 256 is 00 01 and the length of "hi" is 02 00 00 00, while
// names have a one-byte length. A zero length ends the settings, the set elements and the
// children, so none of these lists carries a count. A Boolean is its type byte alone, with no
// value after it.
TEST(FormText, SmallDescriptionHasTheDocumentedBytes) {
    // Pins the layout described in docs/form-format.md.
    std::vector<std::byte> Expected = Bytes({
        'K', 'F', 'R', 'M', 1,                      // signature, version
        2, 'T', 'B', 1, 'A',                        // class name, object name
        1, 'X', 0x04, 0xFF,                         // X = -1 (Int8)
        1, 'Y', 0x05, 0x00, 0x01,                   // Y = 256 (Int16)
        1, 'S', 0x08, 2, 0, 0, 0, 'h', 'i',         // S = "hi"
        1, 'I', 0x09, 2, 'i', 'd',                  // I = id
        1, 'Z', 0x0A, 1, 'a', 0,                    // Z = [a]
        1, 'B', 0x03,                               // B = True
        0,                                          // end of settings
        2, 'T', 'C', 0, 0, 0,                       // unnamed child TC, no settings, no children
        0,                                          // end of children
    });
    // Everything stands on one line, since the parser does not need line ends between settings or
    // objects.
    EXPECT_EQ(CompileTextForm("object A: TB X = -1 Y = 256 S = \"hi\" I = id Z = [a] B = True object TC end end"),
              Expected);
}

TEST(FormText, MainFormSourceIsCanonicalWithItsSettingsInOrder) {
    // Binary mode keeps the file's line ends as they are, so the comparison below is with the real
    // bytes of the file.
    std::ifstream File(KEEL_UNIT1_FORM, std::ios::binary);
    // Stops here if the file did not open. The text would then be empty, and compiling empty text
    // throws a parser error that hides the real cause.
    ASSERT_TRUE(File) << KEEL_UNIT1_FORM;
    std::string Text(std::istreambuf_iterator<char>(File), {});
    EXPECT_EQ(DecompileForm(CompileTextForm(Text, "Unit1.form")), Text);
    keel::TFormObject Form = keel::ParseTextForm(Text, "Unit1.form");
    EXPECT_EQ(Form.ClassName, "TForm1");
    EXPECT_EQ(Form.Name, "Form1");
    EXPECT_TRUE(Form.Children.empty());
    std::string Paths;
    // A space follows each path, the last one included, which is why the expected string ends in a
    // space.
    for (const keel::TFormSetting& S : Form.Settings) Paths += S.Path + " ";
    EXPECT_EQ(Paths,
              "Left Top Caption ClientHeight ClientWidth Color Font.Charset Font.Color Font.Height Font.Name "
              "Font.Style OldCreateOrder OnCreate PixelsPerInch TextHeight ");
}

struct TNormaliseRow {
    const char* Name;
    const char* Text;
    const char* Canonical;
};

TEST(FormText, FreeFormTextBecomesCanonical) {
    const TNormaliseRow Rows[] = {
        {"comments and spacing", "// heading\nobject   A :TB // trailing\n\tX=1\n\n end", "object A: TB\n  X = 1\nend\n"},
        {"case of words kept for names, words in any case",
         "OBJECT A: TB\n  B = TRUE\n  C = nil\n  D = [ x ,y ]\nEnd\n", "object A: TB\n  B = True\n  C = nil\n  D = [x, y]\nend\n"},
        {"leading zeros, lower-case hex, split binary", "object A: TB\n  N = 007\n  H = { 0a\n ff }\nend",
         "object A: TB\n  N = 7\n  H = {0A FF}\nend\n"},
        {"escaped letters come back raw", "object A: TB\n  S = \"\\u{41}\\u{e9}\"\nend", "object A: TB\n  S = \"A\xC3\xA9\"\nend\n"},
        {"CRLF line ends", "object A: TB\r\n  X = 1\r\nend\r\n", "object A: TB\n  X = 1\nend\n"},
    };
    for (const TNormaliseRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(DecompileForm(CompileTextForm(Row.Text)), Row.Canonical);
    }
}

struct TErrorRow {
    const char* Name;
    const char* Text;
    const char* Message;
};

// A position is that of the offending token, counted from 1: in "  X 1" the X is at column 3 and
// the 1, found in place of '=', at column 5. Unterminated strings and binary data are reported
// where they start. Columns count characters, so after two accented letters the '?' is at column
// 12, although it is the fourteenth byte.
TEST(FormText, BadTextNamesSourceLineAndColumn) {
    const TErrorRow Rows[] = {
        {"empty text", "", "Unit9.form(1:1): Expected 'object' but found end of text"},
        {"missing end", "object A: TB\n  X = 1\n", "Unit9.form(3:1): Expected 'end' but found end of text"},
        {"missing class", "object A:\nend", "Unit9.form(2:1): Expected a class name but found reserved word 'end'"},
        {"missing equals", "object A: TB\n  X 1\nend", "Unit9.form(2:5): Expected '=' but found integer 1"},
        {"missing value", "object A: TB\n  X =\nend", "Unit9.form(3:1): Expected a value but found reserved word 'end'"},
        {"reserved word as value", "object A: TB\n  X = object\nend",
         "Unit9.form(2:7): Expected a value but found reserved word 'object'"},
        {"dangling dot", "object A: TB\n  Font. = 1\nend",
         "Unit9.form(2:9): Expected a property name after '.' but found '='"},
        {"unterminated string", "object A: TB\n  S = \"abc\nend", "Unit9.form(2:7): Unterminated string"},
        {"unknown escape", "object A: TB\n  S = \"a\\qb\"\nend",
         "Unit9.form(2:9): Unknown escape sequence; use \\\" \\\\ \\n \\t \\r or \\u{...}"},
        {"surrogate escape", "object A: TB\n  S = \"\\u{D800}\"\nend",
         "Unit9.form(2:8): \\u{...} is not a Unicode scalar value"},
        {"escape without digits", "object A: TB\n  S = \"\\u{}\"\nend",
         "Unit9.form(2:8): Expected 1 to 6 hexadecimal digits and '}' in \\u{...}"},
        {"raw control character", "object A: TB\n  S = \"a\x01\"\nend",
         "Unit9.form(2:9): Control character in a string; write it as \\u{...}"},
        {"integer too large", "object A: TB\n  N = 9223372036854775808\nend",
         "Unit9.form(2:7): Integer is out of the 64-bit range"},
        {"integer too small", "object A: TB\n  N = -9223372036854775809\nend",
         "Unit9.form(2:7): Integer is out of the 64-bit range"},
        {"minus without digits", "object A: TB\n  N = -x\nend", "Unit9.form(2:7): A digit must follow '-'"},
        {"letter after number", "object A: TB\n  N = 12ab\nend", "Unit9.form(2:9): A letter cannot follow a number"},
        {"odd hex digits", "object A: TB\n  H = {0A F}\nend",
         "Unit9.form(2:11): Binary data takes pairs of hexadecimal digits"},
        {"unterminated binary", "object A: TB\n  H = {0A", "Unit9.form(2:7): Unterminated binary data"},
        {"set element not identifier", "object A: TB\n  S = [a, 1]\nend",
         "Unit9.form(2:11): Expected a set element but found integer 1"},
        {"unclosed list", "object A: TB\n  L = (1 2)\nend", "Unit9.form(2:10): Expected ',' or ')' but found integer 2"},
        {"collection without item", "object A: TB\n  C = < X = 1 >\nend",
         "Unit9.form(2:9): Expected 'item' or '>' but found identifier 'X'"},
        {"setting after child", "object A: TB\n  object B: TC\n  end\n  X = 1\nend",
         "Unit9.form(4:3): Property settings must come before the child objects"},
        {"trailing text", "object A: TB\nend\nend", "Unit9.form(3:1): Expected the end of the text after the root object"},
        {"stray character", "object A: TB\n  X = 1 ;\nend", "Unit9.form(2:9): Unexpected ';'"},
        {"columns count characters", "object A: TB\n  S = \"\xC3\xA9\xC3\xA9\" ?\nend", "Unit9.form(2:12): Unexpected '?'"},
        {"invalid UTF-8", "object A: TB\n  S = \"a\xC3\"\nend", "Unit9.form(2:9): Invalid UTF-8 in the source text"},
    };
    for (const TErrorRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        try {
            CompileTextForm(Row.Text, "Unit9.form");
            // Reached only if the compiler accepted the bad text. An exception of another type is
            // not caught here and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const keel::EParserError& E) {
            EXPECT_EQ(E.Message(), Row.Message);
        }
    }
}

TEST(FormText, NestingBeyondTheLimitIsRejected) {
    // Each "object TA " is 10 characters long, so the 33rd object starts at column 32 * 10 + 1 =
    // 321, the position in the expected message.
    auto Objects = [](int N) {
        std::string Text;
        for (int I = 0; I < N; ++I) Text += "object TA ";
        for (int I = 0; I < N; ++I) Text += "end ";
        return Text;
    };
    // The text before the first bracket is 14 characters long, so the 32nd bracket is at column 14
    // + 32 = 46.
    auto Lists = [](int N) {
        return "object TA X = " + std::string(static_cast<std::size_t>(N), '(') +
               std::string(static_cast<std::size_t>(N), ')') + " end";
    };
    // 32 nested objects are the deepest allowed. The object around the lists counts as a level
    // too, so only 31 lists fit inside it, and the rows below go one level further in each case.
    EXPECT_NO_THROW(CompileTextForm(Objects(32)));
    EXPECT_NO_THROW(CompileTextForm(Lists(31)));
    const std::pair<std::string, const char*> Rows[] = {
        {Objects(33), "form(1:321): Nesting deeper than 32 levels"},
        {Lists(32), "form(1:46): Nesting deeper than 32 levels"},
    };
    for (const auto& [Text, Message] : Rows) {
        try {
            CompileTextForm(Text);
            ADD_FAILURE() << "no error";
        } catch (const keel::EParserError& E) {
            EXPECT_EQ(E.Message(), Message);
        }
    }
}

}  // namespace
