// The few D-Bus messages the status watch writes and reads itself: addresses, a call read back,
// and input that is cut short or malformed (never a crash, never a message made up).
#include <gtest/gtest.h>

#include <keel/accessibility/StatusWatch.h>

namespace {

using keel::dbus::MethodCall;
using keel::dbus::SocketOfAddress;
using keel::dbus::TakeMessage;

TEST(StatusWatch, SocketOfAddress) {
    struct Row {
        const char* Address;
        const char* Name;
        bool Abstract;
    };
    const Row Rows[] = {
        {"unix:path=/run/user/1000/bus", "/run/user/1000/bus", false},
        {"unix:path=/tmp/dbus-Ab,guid=0123456789abcdef", "/tmp/dbus-Ab", false},
        {"unix:abstract=/tmp/dbus-xyz,guid=1", "/tmp/dbus-xyz", true},
        {"tcp:host=localhost,port=1;unix:path=/a%20b", "/a b", false},
        {"unix:guid=1,path=/late", "/late", false},
        {"unix:tmpdir=/tmp", "", false},
        {"tcp:host=localhost,port=1", "", false},
        {"", "", false},
    };
    for (const Row& R : Rows) {
        keel::dbus::TSocketName S = SocketOfAddress(R.Address);
        EXPECT_EQ(S.Name, R.Name) << R.Address;
        if (*R.Name) {
            EXPECT_EQ(S.Abstract, R.Abstract) << R.Address;
        }
    }
}

TEST(StatusWatch, CallReadsBack) {
    std::string Buffer = MethodCall(7, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
                                    {"org.a11y.Status", ""}, true);
    Buffer += MethodCall(8, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", {}, true);
    bool Bad = false;
    auto First = TakeMessage(Buffer, Bad);
    ASSERT_TRUE(First);
    EXPECT_EQ(First->Type, 1);
    EXPECT_EQ(First->Member, "GetAll");
    EXPECT_EQ(First->Signature, "ss");
    EXPECT_EQ(First->Strings, (std::vector<std::string>{"org.a11y.Status", ""}));
    auto Second = TakeMessage(Buffer, Bad);
    ASSERT_TRUE(Second);
    EXPECT_EQ(Second->Member, "GetAddress");
    EXPECT_TRUE(Second->Strings.empty());
    EXPECT_TRUE(Buffer.empty());
    EXPECT_FALSE(Bad);
}

TEST(StatusWatch, PartialAndMalformedInput) {
    const std::string Whole =
        MethodCall(1, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch", {"x"}, false);
    // Every prefix is simply not a message yet.
    for (std::size_t Length = 0; Length < Whole.size(); ++Length) {
        std::string Part = Whole.substr(0, Length);
        bool Bad = false;
        EXPECT_FALSE(TakeMessage(Part, Bad)) << Length;
        EXPECT_FALSE(Bad) << Length;
        EXPECT_EQ(Part.size(), Length);
    }
    struct Row {
        const char* Name;
        std::size_t At;
        char Value;
    };
    const Row Rows[] = {
        {"unknown byte order", 0, 'x'},
        {"body length beyond any message", 7, '\x7f'},
        {"header length beyond any message", 15, '\x7f'},
        {"header field of an unknown type", 18, 'v'},
        {"string longer than the message", 23, '\x7f'},
    };
    for (const Row& R : Rows) {
        std::string Broken = Whole + std::string(256, '\0');
        Broken[R.At] = R.Value;
        bool Bad = false;
        EXPECT_FALSE(TakeMessage(Broken, Bad)) << R.Name;
        EXPECT_TRUE(Bad) << R.Name;
    }
}

}  // namespace
