// CompareNames, which reads eight letters at a step, against rtti::NameLess, the plain
// letter-by-letter order the name indexes are sorted by: every lookup by name relies on
// the two agreeing, including on the bytes next to the letters, where a fold of eight
// bytes at once goes wrong first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include <keel/resources/Bytes.h>
#include <keel/typeinfo/TypeInfo.h>

using namespace keel;

namespace {

// The bytes either side of each letter range, letters and their high-bit twins
// (0xC1..0xDA, 0xE1..0xFA), and the extremes.
constexpr unsigned char Probes[] = {0x00, 0x01, '0',  '@',  'A',  'M',  'Z',  '[',  '_',  '`',  'a',
                                    'm',  'z',  '{',  0x7F, 0x80, 0xC0, 0xC1, 0xDA, 0xE1, 0xFA, 0xFF};

int Expected(std::string_view A, std::string_view B) {
    if (rtti::NameLess(A, B)) return -1;
    if (rtti::NameLess(B, A)) return 1;
    return 0;
}

int Sign(int Order) { return (Order > 0) - (Order < 0); }

// A copy in storage of exactly its size, so a read past either end is a fault the
// sanitizer build reports.
class TExact {
public:
    explicit TExact(std::string_view Text) : FSize(Text.size()), FData(new char[Text.size()]) {
        Text.copy(FData.get(), Text.size());
    }
    std::string_view View() const { return {FData.get(), FSize}; }

private:
    std::size_t FSize;
    std::unique_ptr<char[]> FData;
};

// Mixed-case letters; the other name of a pair has the same letters in the other case.
std::string Base(std::size_t Length, bool Upper) {
    std::string Text;
    for (std::size_t I = 0; I < Length; ++I) {
        char C = static_cast<char>('a' + (I * 7) % 26);
        if (Upper == (I % 2 == 0)) C = static_cast<char>(C - 'a' + 'A');
        Text += C;
    }
    return Text;
}

std::string Show(std::string_view Text) {
    std::string Out = "\"";
    for (char C : Text) {
        auto B = static_cast<unsigned char>(C);
        Out += B >= 0x20 && B < 0x7F ? std::string(1, C) : bytes::Hex(B, 2, "\\x");
    }
    return Out + "\"";
}

void Check(std::string_view A, std::string_view B) {
    TExact X(A), Y(B);
    int Want = Expected(A, B);
    ASSERT_EQ(Sign(CompareNames(X.View(), Y.View())), Want) << Show(A) << " against " << Show(B);
    ASSERT_EQ(SameText(X.View(), Y.View()), Want == 0) << Show(A) << " against " << Show(B);
}

TEST(NameCompare, AgreesWithThePlainOrderForEveryByteAtEveryPositionUpTo24Letters) {
    for (std::size_t Length = 1; Length <= 24; ++Length) {
        const std::string Lower = Base(Length, false), Upper = Base(Length, true);
        for (std::size_t At = 0; At < Length; ++At)
            for (unsigned char P : Probes)
                for (unsigned char Q : Probes) {
                    std::string A = Lower, B = Upper;
                    A[At] = static_cast<char>(P);
                    B[At] = static_cast<char>(Q);
                    ASSERT_NO_FATAL_FAILURE(Check(A, B));
                }
    }
}

// The first difference decides, whatever a later one says: the word order must put the
// first letter highest, in each word and across the words of a long name.
TEST(NameCompare, TheFirstDifferenceDecides) {
    const struct {
        unsigned char First[2], Later[2];
    } Pairs[] = {{{'a', 'b'}, {'z', 'a'}}, {{'[', 'a'}, {'a', '['}}, {{0x80, 'A'}, {'A', 0x80}}, {{'B', 'a'}, {'a', 'b'}}};
    for (std::size_t Length = 2; Length <= 24; ++Length)
        for (std::size_t At = 0; At + 1 < Length; ++At)
            for (std::size_t Later = At + 1; Later < Length; ++Later)
                for (const auto& Pair : Pairs) {
                    std::string A = Base(Length, false), B = Base(Length, true);
                    A[At] = static_cast<char>(Pair.First[0]);
                    B[At] = static_cast<char>(Pair.First[1]);
                    A[Later] = static_cast<char>(Pair.Later[0]);
                    B[Later] = static_cast<char>(Pair.Later[1]);
                    ASSERT_NO_FATAL_FAILURE(Check(A, B));
                    ASSERT_NO_FATAL_FAILURE(Check(B, A));
                }
}

TEST(NameCompare, LengthComesFirstAndEmptyNamesAreEqual) {
    const struct {
        const char* A;
        const char* B;
    } Rows[] = {{"", ""}, {"", "a"}, {"z", "aa"}, {"TClassA", "tclassa"}, {"Name", "Names"}, {"abcdefgh", "ABCDEFGHi"}};
    for (const auto& Row : Rows) {
        ASSERT_NO_FATAL_FAILURE(Check(Row.A, Row.B));
        ASSERT_NO_FATAL_FAILURE(Check(Row.B, Row.A));
    }
}

}  // namespace
