// The D-Bus codec the status watch speaks (DBusWire.h): addresses, the replies and signals it
// reads (header fields from its table, unknown ones skipped, bodies of any signature read
// past), and input that is cut short or malformed: never a crash, never a message made up.
#include <gtest/gtest.h>

#include <functional>

#include <keel/accessibility/DBusWire.h>
#include <keel/accessibility/StatusWatch.h>

namespace {

using namespace keel::dbus;

// A name comes back with its percent escapes decoded, while UnixAddress keeps them as written:
// /a%20b gives the name "/a b" but the address unix:path=/a%20b. Entries on other transports are
// passed over until a unix one with a path or an abstract name turns up, and the other keys of
// that entry, such as guid, are left out of the result.
TEST(StatusWatch, SocketOfAddress) {
    struct Row {
        const char* Address;
        const char* Name;
        // In the abstract namespace, not a file: the same text names a different socket there, so
        // the flag has to travel with the name.
        bool Abstract;
        const char* Unix;  // the socket alone, as an address
    };
    const Row Rows[] = {
        {"unix:path=/run/user/1000/bus", "/run/user/1000/bus", false, "unix:path=/run/user/1000/bus"},
        {"unix:path=/tmp/dbus-Ab,guid=0123456789abcdef", "/tmp/dbus-Ab", false, "unix:path=/tmp/dbus-Ab"},
        {"unix:abstract=/tmp/dbus-xyz,guid=1", "/tmp/dbus-xyz", true, "unix:abstract=/tmp/dbus-xyz"},
        {"tcp:host=localhost,port=1;unix:path=/a%20b", "/a b", false, "unix:path=/a%20b"},
        {"autolaunch:;unix:path=/x%2c%3d%25", "/x,=%", false, "unix:path=/x%2c%3d%25"},
        {"unix:guid=1,path=/late", "/late", false, "unix:path=/late"},
        {"unix:tmpdir=/tmp", "", false, ""},
        {"tcp:host=localhost,port=1", "", false, ""},
        {"autolaunch:", "", false, ""},
        {"", "", false, ""},
    };
    for (const Row& R : Rows) {
        TSocketName S = SocketOfAddress(R.Address);
        EXPECT_EQ(S.Name, R.Name) << R.Address;
        // An empty name is how SocketOfAddress says there is no socket to connect to; the row then
        // makes no claim about the flag.
        if (*R.Name) {
            EXPECT_EQ(S.Abstract, R.Abstract) << R.Address;
        }
        // Checked for the empty rows too: an address without a usable unix socket must give the
        // empty string, not part of the input.
        EXPECT_EQ(UnixAddress(R.Address), R.Unix) << R.Address;
    }
}

// Fills in the fields that each message type has to carry, so that a row built from it is refused
// or accepted for its own content. A signal needs a path, an interface and a member, an error
// needs its name, and a reply or an error needs the serial it answers. Signals pass 0 for that,
// which stands for none.
THeader Header(TMessageType Type, std::uint32_t ReplySerial, std::string Member, std::string Signature) {
    THeader H;
    H.Type = Type;
    // Any number but 0, which ReadMessage refuses as a serial.
    H.Serial = 9;
    H.ReplySerial = ReplySerial;
    H.Sender = "org.freedesktop.DBus";
    if (Type == TMessageType::Signal) {
        H.Path = "/org/a11y/bus";
        H.Interface = "org.freedesktop.DBus.Properties";
    }
    if (Type == TMessageType::Error) H.ErrorName = "org.freedesktop.DBus.Error.ServiceUnknown";
    H.Member = std::move(Member);
    H.Signature = std::move(Signature);
    return H;
}

// The GetAll answer: two booleans among entries of other types, which are read past.
std::string StatusBody(bool Enabled) {
    // Builds an a{sv} body by hand. Each entry starts on an 8-byte boundary, hence the Pad before
    // every key, and is then a key string, the signature of its variant and the value. The nested
    // entry comes first, so a reader that misjudges its length never finds IsEnabled.
    TWriter B;
    auto A = B.BeginArray(8);
    B.Pad(8);
    B.String("Nested");
    B.Signature("a(sv)");
    // An array inside the first entry's variant: one struct of "x" and a variant holding a 64-bit
    // number. The inner array has to be ended before the outer one goes on, as its length covers
    // this struct alone.
    auto Inner = B.BeginArray(8);
    B.Pad(8);
    B.String("x");
    B.Signature("t");
    B.Pad(8);
    // The eight bytes of the 't' value, which starts on an 8-byte boundary; the Pad before it puts
    // it there.
    B.Data.append(8, '\1');
    B.EndArray(Inner);
    B.Pad(8);
    B.String("IsEnabled");
    B.Signature("b");
    B.Bool(Enabled);
    B.Pad(8);
    B.String("ScreenReaderEnabled");
    B.Signature("b");
    B.Bool(false);
    B.EndArray(A);
    return B.Data;
}

// The same message with a header field of code 42 (a later protocol's) in front of the others.
std::string WithUnknownField(const std::string& Message, const std::string& Signature, const std::string& Value) {
    // The value has to bring the padding it needs at its place. For "s" the code and signature
    // take 4 bytes, so the string's length follows directly. For "(yu)" they take 7, so the value
    // opens with one zero byte to put the struct at 8, and three more zeros follow the 7 to align
    // the number.
    TWriter F;
    F.Byte(42);
    F.Signature(Signature);
    F.Data += Value;
    // A whole multiple of 8 bytes goes in, so the fields after it and the body keep their
    // alignment and need no rewriting.
    F.Pad(8);
    std::string Out = Message;
    Out.insert(16, F.Data);
    // Bytes 12 to 15 hold the length of the header fields, lowest byte first. The message passed
    // in must have fewer than 256 bytes of them, as the lowest byte alone is read here; the sum
    // may be larger and is written back over all four bytes.
    auto Length = static_cast<std::uint32_t>(static_cast<unsigned char>(Out[12]) + F.Data.size());
    for (int I = 0; I < 4; ++I) Out[12 + static_cast<std::size_t>(I)] = static_cast<char>(Length >> (8 * I));
    return Out;
}

TEST(StatusWatch, RepliesAndSignalsAreRead) {
    TWriter Address, Owner;
    Address.String("unix:path=/tmp/at-spi");
    for (const char* S : {"org.a11y.Bus", ":1.4", ":1.9"}) Owner.String(S);
    // Shared by the first three rows: with an unknown field in front, the message must read
    // exactly as it does without one.
    std::string Reply = Encode(Header(TMessageType::MethodReturn, 5, "", "a{sv}"), StatusBody(true));
    struct Row {
        const char* Case;
        std::string Bytes;
        TMessageType Type;
        std::uint32_t ReplySerial;
        std::string Member;
        std::vector<std::pair<std::string, bool>> Booleans;  // read from an a{sv} body
        std::vector<std::string> Strings;                    // read from an s... body
    } Rows[] = {
        {"the status, with entries that are not booleans", Reply, TMessageType::MethodReturn, 5, "",
         {{"IsEnabled", true}, {"ScreenReaderEnabled", false}}, {}},
        {"a header field of a later protocol, a string", WithUnknownField(Reply, "s", std::string("\3\0\0\0new\0", 8)),
         TMessageType::MethodReturn, 5, "", {{"IsEnabled", true}, {"ScreenReaderEnabled", false}}, {}},
        {"a header field of a later protocol, a struct", WithUnknownField(Reply, "(yu)", std::string("\0\7\0\0\0\1\0\0\0", 9)),
         TMessageType::MethodReturn, 5, "", {{"IsEnabled", true}, {"ScreenReaderEnabled", false}}, {}},
        {"the address", Encode(Header(TMessageType::MethodReturn, 6, "", "s"), Address.Data), TMessageType::MethodReturn,
         6, "", {}, {"unix:path=/tmp/at-spi"}},
        {"an error", Encode(Header(TMessageType::Error, 6, "", ""), ""), TMessageType::Error, 6, "", {}, {}},
        {"the launcher's owner changed",
         Encode(Header(TMessageType::Signal, 0, "NameOwnerChanged", "sss"), Owner.Data), TMessageType::Signal, 0,
         "NameOwnerChanged", {}, {"org.a11y.Bus", ":1.4", ":1.9"}},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Case);
        // Two in a row, each read at its offset: the second must come out the same.
        std::string Twice = R.Bytes + R.Bytes;
        std::size_t At = 0;
        for (int Copy = 0; Copy < 2; ++Copy) {
            // The view starts at the message, so alignment counts from the message's own first
            // byte and not from the buffer's. The address row shows it: its body is 4 + 21 + 1 =
            // 26 bytes after a header padded to 8, so its second copy starts off an 8-byte
            // boundary.
            std::string_view Rest = std::string_view(Twice).substr(At);
            TFrame F = FrameOf(Rest);
            ASSERT_EQ(F.Status, TFrame::Complete);
            // For the first copy more bytes follow, so the length has to come from the header and
            // not from how much input there is.
            ASSERT_EQ(F.Length, R.Bytes.size());
            std::string Error;
            std::optional<TMessage> M = ReadMessage(Rest, Error);
            ASSERT_TRUE(M) << Error;
            EXPECT_EQ(M->Header.Type, R.Type);
            EXPECT_EQ(M->Header.ReplySerial, R.ReplySerial);
            EXPECT_EQ(M->Header.Member, R.Member);
            EXPECT_EQ(M->Header.Sender, "org.freedesktop.DBus");
            TBodyReader Body(*M);
            // Reading the entries uses up the body, so for these rows the string loop below finds
            // nothing left. The other rows skip this step and have their strings read from the
            // start.
            if (!R.Booleans.empty()) {
                EXPECT_EQ(Body.BooleanEntries(), R.Booleans);
            }
            std::vector<std::string> Strings;
            while (Body.Next() == 's') Strings.push_back(Body.String());
            EXPECT_EQ(Strings, R.Strings);
            EXPECT_FALSE(Body.Bad());
            // Proves that the nested entry and its padding were read past to the exact end, not
            // merely that the two booleans were found.
            EXPECT_TRUE(Body.AtEnd());
            At += F.Length;
        }
    }
}

// Encodes and decodes with the same codec: the signature "ss" follows from the two arguments, and
// the last argument, true, becomes the one flag expected.
TEST(StatusWatch, ACallReadsBack) {
    std::string Call = MethodCall(7, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
                                  {"org.a11y.Status", ""}, true);
    std::string Error;
    std::optional<TMessage> M = ReadMessage(Call, Error);
    ASSERT_TRUE(M) << Error;
    EXPECT_EQ(M->Header.Type, TMessageType::MethodCall);
    EXPECT_EQ(M->Header.Flags, FlagNoAutoStart);
    EXPECT_EQ(M->Header.Serial, 7u);
    EXPECT_EQ(M->Header.Destination, "org.a11y.Bus");
    EXPECT_EQ(M->Header.Path, "/org/a11y/bus");
    EXPECT_EQ(M->Header.Interface, "org.freedesktop.DBus.Properties");
    EXPECT_EQ(M->Header.Member, "GetAll");
    EXPECT_EQ(M->Header.Signature, "ss");
    TBodyReader Body(*M);
    EXPECT_EQ(Body.String(), "org.a11y.Status");
    // An empty argument is still a string in the body, with a length of 0 and its closing zero
    // byte; it must not be dropped.
    EXPECT_EQ(Body.String(), "");
    EXPECT_TRUE(Body.AtEnd());
}

TEST(StatusWatch, PartialAndMalformedInput) {
    const std::string Whole =
        MethodCall(1, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch", {"x"}, false);
    // Every prefix is simply not a message yet.
    for (std::size_t Length = 0; Length < Whole.size(); ++Length) {
        // Starts at length 0: an empty buffer is also a message still to come, not an error, so a
        // reader waits for more.
        TFrame F = FrameOf(std::string_view(Whole).substr(0, Length));
        EXPECT_EQ(F.Status, TFrame::Incomplete) << Length;
    }
    // Works on a copy and overwrites as many bytes as it is given, so nothing after them shifts
    // and each row differs from a valid call in that one place.
    auto Set = [](std::string M, std::size_t At, std::string_view Bytes) { return M.replace(At, Bytes.size(), Bytes); };
    // The call's header fields start at 16 with its path: code 1, signature "o", length at 20.
    struct Row {
        const char* Case;
        std::string Bytes;
        // The exact text, since it ends up in the line the user sees. In the row on the protocol's
        // limit, bytes 4 to 7 become 0x10000000, a body of 268435456 bytes; with the padded header
        // of 144 that makes the 268435600 named. In the row on the long string, the path's length
        // goes from 21 to 127, and starting 8 bytes into at most 128 bytes of fields it would run
        // past their end.
        const char* Error;
    } Rows[] = {
        {"an unknown byte order", Set(Whole, 0, "x"), "an unknown byte order"},
        {"protocol version 2", Set(Whole, 3, "\2"), "protocol version 2"},
        {"a body beyond the protocol's limit", Set(Whole, 4, std::string_view("\0\0\0\x10", 4)), "a message of 268435600 bytes, beyond the protocol's limit"},
        {"serial 0", Set(Whole, 8, std::string(4, '\0')), "serial 0"},
        {"a known field of another type", Set(Whole, 18, "s"), "header field 1 of type 's', not 'o'"},
        {"a field of no single type", Set(Whole, 17, "\2"), "header fields cut short or malformed"},
        {"a string longer than the header", Set(Whole, 20, "\x7f"), "header fields cut short or malformed"},
        {"header field 0", Set(Whole, 16, std::string(1, '\0')), "header field 0"},
        {"a method call without a member", [] {
             // Serial and path are set so that the missing member is the one thing wrong; Encode
             // writes the message without objecting.
             THeader H;
             H.Type = TMessageType::MethodCall;
             H.Serial = 1;
             H.Path = "/x";
             return Encode(H, "");
         }(), "a method call without a path or member"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Case);
        std::string Error;
        // The 64 bytes behind the message mean that a read past its end would still find input, so
        // the refusal has to come from the message's own lengths.
        EXPECT_FALSE(ReadMessage(R.Bytes + std::string(64, '\0'), Error));
        EXPECT_EQ(Error, R.Error);
    }
    // Values nested past the limit in a header field of a later protocol: refused, not recursed.
    std::string Deep = WithUnknownField(Whole, "v", [] {
        std::string V;
        // One level is a signature of length 1, "v" and a zero byte: 3 bytes without padding. With
        // the field's own variant this makes 201 levels, the innermost holding a single byte. The
        // lengths are given explicitly because the literals contain zero bytes.
        for (int I = 0; I < 200; ++I) V += std::string("\1v\0", 3);
        return V + std::string("\1y\0\0", 4);
    }());
    std::string Error;
    EXPECT_FALSE(ReadMessage(Deep, Error));
    EXPECT_EQ(Error, "header fields cut short or malformed");
    // In turn: an array without an element type, an empty struct, a dictionary whose key is not a
    // basic type, and 33 nested arrays where the protocol allows 32.
    EXPECT_FALSE(ValidSignature("a"));
    EXPECT_FALSE(ValidSignature("()"));
    EXPECT_FALSE(ValidSignature("a{vs}"));
    EXPECT_FALSE(ValidSignature(std::string(33, 'a') + "y"));
    EXPECT_TRUE(ValidSignature("a{sv}(ii)as"));
}


// The settings portal's colour scheme: Read answers 'v' holding 'u' or, from older portals,
// 'v' holding 'v' holding 'u'; SettingChanged says "ssv". Any other shape gives nothing.
TEST(StatusWatch, PortalColorScheme) {
    using TValue = std::function<void(TWriter&)>;
    auto VU = [](std::uint32_t Value) -> TValue {
        return [Value](TWriter& W) {
            W.Signature("u");
            W.U32(Value);
        };
    };
    auto VVU = [](std::uint32_t Value) -> TValue {
        return [Value](TWriter& W) {
            W.Signature("v");
            W.Signature("u");
            W.U32(Value);
        };
    };
    TValue VS = [](TWriter& W) {
        W.Signature("s");
        W.String("dark");
    };
    // Three variants deep, counting the one that the body's signature "v" stands for.
    TValue VVVb = [](TWriter& W) {
        W.Signature("v");
        W.Signature("v");
        W.Signature("b");
        W.Bool(true);
    };
    auto Body = [](const TValue& Value) {
        TWriter W;
        Value(W);
        return W.Data;
    };
    // A SettingChanged body written as one, so that the variant's value aligns as in the message.
    auto Setting = [](const char* Namespace, const char* Key, const TValue& Value) {
        // For example, the namespace and the key end at 49 and the signature "u" at 52, where the
        // number follows without padding. Written on its own, the variant would have one byte of
        // padding after its signature, and appending it here would shift the number.
        TWriter W;
        W.String(Namespace);
        W.String(Key);
        // An empty function stands for no value at all, for the row whose signature is "ss".
        if (Value) Value(W);
        return W.Data;
    };
    auto Reply = [](const std::string& Signature, const std::string& B) {
        return Encode(Header(TMessageType::MethodReturn, 5, "", Signature), B);
    };
    auto Signal = [](const char* Interface, const std::string& Signature, const std::string& B) {
        THeader H = Header(TMessageType::Signal, 0, "SettingChanged", Signature);
        // Replaces the path and interface that Header gives every signal.
        H.Path = "/org/freedesktop/portal/desktop";
        H.Interface = Interface;
        return Encode(H, B);
    };
    const char* Settings = "org.freedesktop.portal.Settings";
    const char* Appearance = "org.freedesktop.appearance";
    struct Row {
        const char* Case;
        std::string Bytes;
        bool IsSignal;
        std::optional<std::uint32_t> Scheme;
    } Rows[] = {
        {"Read: v holding u", Reply("v", Body(VU(1))), false, 1u},
        {"Read: v holding v holding u", Reply("v", Body(VVU(2))), false, 2u},
        {"Read: a string", Reply("v", Body(VS)), false, std::nullopt},
        {"Read: a boolean deep down", Reply("v", Body(VVVb)), false, std::nullopt},
        {"Read: u, not in a variant", Reply("u", std::string("\1\0\0\0", 4)), false, std::nullopt},
        {"Read: an error", Encode(Header(TMessageType::Error, 5, "", ""), ""), false, std::nullopt},
        {"SettingChanged to 1", Signal(Settings, "ssv", Setting(Appearance, "color-scheme", VU(1))), true, 1u},
        {"SettingChanged to 2, v in v", Signal(Settings, "ssv", Setting(Appearance, "color-scheme", VVU(2))), true, 2u},
        {"SettingChanged of another key", Signal(Settings, "ssv", Setting(Appearance, "accent-color", VU(1))), true,
         std::nullopt},
        {"SettingChanged of another namespace",
         Signal(Settings, "ssv", Setting("org.gnome.desktop.interface", "color-scheme", VU(1))), true, std::nullopt},
        {"SettingChanged on another interface",
         Signal("org.example.Settings", "ssv", Setting(Appearance, "color-scheme", VU(1))), true, std::nullopt},
        {"SettingChanged of a string", Signal(Settings, "ssv", Setting(Appearance, "color-scheme", VS)), true,
         std::nullopt},
        {"SettingChanged without the value", Signal(Settings, "ss", Setting(Appearance, "color-scheme", {})), true,
         std::nullopt},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Case);
        std::string Error;
        std::optional<TMessage> M = ReadMessage(R.Bytes, Error);
        // Every row is a well-formed message, the unwanted shapes included; turning those down is
        // left to the two functions below.
        ASSERT_TRUE(M) << Error;
        EXPECT_EQ(R.IsSignal ? ColorSchemeOfSignal(*M) : ColorSchemeOfReply(*M), R.Scheme);
        // A message of the one kind is never taken for the other.
        EXPECT_EQ(R.IsSignal ? ColorSchemeOfReply(*M) : ColorSchemeOfSignal(*M), std::nullopt);
    }
    // The desktop interface's settings in SettingChanged: the keys followed, their strings and
    // numbers (nested or not); other namespaces, keys and types give nothing.
    TValue VFont = [](TWriter& W) {
        W.Signature("s");
        W.String("Cantarell 11");
    };
    TValue VVI = [](TWriter& W) {
        W.Signature("v");
        W.Signature("i");
        // Written as unsigned under the signature "i": for 48 the four bytes are the same, and the
        // reader gives it back as a 64-bit signed number.
        W.U32(48);
    };
    const char* Interface = "org.gnome.desktop.interface";
    struct TInterfaceRow {
        const char* Case;
        std::string Bytes;
        std::optional<std::string> Key;
        std::optional<TBodyReader::TScalar> Value;
    } InterfaceRows[] = {
        {"font-name", Signal(Settings, "ssv", Setting(Interface, "font-name", VFont)), "font-name",
         std::string("Cantarell 11")},
        {"cursor-size, v in v", Signal(Settings, "ssv", Setting(Interface, "cursor-size", VVI)), "cursor-size",
         std::int64_t{48}},
        {"a key not followed", Signal(Settings, "ssv", Setting(Interface, "clock-format", VFont)), {}, {}},
        {"another namespace", Signal(Settings, "ssv", Setting(Appearance, "font-name", VFont)), {}, {}},
        {"a boolean deep down", Signal(Settings, "ssv", Setting(Interface, "font-hinting", VVVb)), "font-hinting",
         true},
        {"another interface", Signal("org.example.Settings", "ssv", Setting(Interface, "font-name", VFont)), {}, {}},
    };
    for (const TInterfaceRow& R : InterfaceRows) {
        SCOPED_TRACE(R.Case);
        std::string Error;
        std::optional<TMessage> M = ReadMessage(R.Bytes, Error);
        ASSERT_TRUE(M) << Error;
        std::optional<TInterfaceSetting> Got = InterfaceSettingOfSignal(*M);
        // Stops the test on a mismatch, so that below both sides hold a setting or neither does.
        ASSERT_EQ(Got.has_value(), R.Key.has_value());
        if (!Got) continue;
        EXPECT_EQ(Got->Key, *R.Key);
        // The value keeps the type it was sent with. The boolean three variants deep, which gives
        // no colour scheme above, is a valid result here.
        EXPECT_EQ(Got->Value, *R.Value);
    }
    // Cut short inside the variant: nothing.
    std::string Whole = Body(VVU(1));
    // The whole body is 12 bytes: two signatures of 3, two of padding and the number. Encode
    // states the length of the shortened body, so the message itself is complete and ReadMessage
    // accepts it; the cut shows only once the variant is read.
    for (std::size_t Length = 0; Length < Whole.size(); ++Length) {
        std::string Bytes = Reply("v", Whole.substr(0, Length)), Error;
        std::optional<TMessage> M = ReadMessage(Bytes, Error);
        ASSERT_TRUE(M) << Error;
        EXPECT_EQ(ColorSchemeOfReply(*M), std::nullopt) << Length;
    }
    // Variants nested past the protocol's limit are refused, not followed.
    TWriter Deep;
    // Together with the variant of the body's own signature this makes MaxDepth + 3 levels.
    for (int I = 0; I < MaxDepth + 2; ++I) Deep.Signature("v");
    Deep.Signature("u");
    Deep.U32(1);
    std::string Bytes = Reply("v", Deep.Data), Error;
    std::optional<TMessage> M = ReadMessage(Bytes, Error);
    // Accepted, because the nesting is in the body, which is not followed until a reader asks for
    // the value.
    ASSERT_TRUE(M) << Error;
    TBodyReader Reader(*M);
    EXPECT_EQ(Reader.VariantU32(), std::nullopt);
    // Tells a refusal apart from a value that is merely of another type: the reader is marked as
    // failed as well as giving nothing.
    EXPECT_TRUE(Reader.Bad());
}

}  // namespace
