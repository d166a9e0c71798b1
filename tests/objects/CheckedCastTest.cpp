// The checked cast with nothing but the exceptions' header included: a file that only
// raises and catches exceptions can use As<> on them.
#include <gtest/gtest.h>

#include <keel/objects/Exceptions.h>

namespace {

TEST(CheckedCast, FromExceptionsHeaderAlone) {
    keel::EReadError Read("bad form");
    keel::EParserError Parser("bad text");
    keel::TObject* ReadObj = &Read;
    keel::TObject* ParserObj = &Parser;

    EXPECT_EQ(keel::As<keel::EStreamError>(ReadObj), &Read);
    EXPECT_EQ(keel::As<keel::EStreamError>(static_cast<keel::TObject*>(nullptr)), nullptr);
    try {
        keel::As<keel::EStreamError>(ParserObj);
        FAIL() << "an EParserError is not an EStreamError";
    } catch (const keel::EInvalidCast& E) {
        EXPECT_EQ(E.Message(), "Invalid class typecast: EParserError is not EStreamError");
    }
}

}  // namespace
