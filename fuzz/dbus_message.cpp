// Fuzz target: arbitrary bytes as what a session bus sends the status watch. Messages are
// framed and read one after another at their offsets, as the watch reads its input; every
// body is read to its end value by value. What is read must encode again to a message that
// reads back with the same header. The settings portal's colour scheme is looked for in each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <keel/accessibility/DBusWire.h>
#include <keel/accessibility/StatusWatch.h>

using namespace keel::dbus;

namespace {

bool SameHeader(const THeader& A, const THeader& B) {
    for (const THeaderField& F : HeaderFields)
        if (F.Text ? A.*F.Text != B.*F.Text : A.*F.Number != B.*F.Number) return false;
    return A.Type == B.Type && A.Flags == B.Flags && A.Serial == B.Serial;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    std::size_t At = 0;
    while (At < Input.size()) {
        std::string_view Rest = Input.substr(At);
        TFrame Frame = FrameOf(Rest);
        if (Frame.Status != TFrame::Complete) break;
        if (Frame.Length < 16 || Frame.Length > Rest.size()) std::abort();
        std::string Error;
        std::optional<TMessage> M = ReadMessage(Rest, Error);
        if (!M) {
            if (Error.empty()) std::abort();  // a refusal always says why
            break;
        }
        if (M->Body.size() > Frame.Length) std::abort();
        TBodyReader Body(*M);
        if (M->Header.Signature == "a{sv}") Body.BooleanEntries();
        if (M->Header.Signature.starts_with("v")) Body.VariantU32();
        ColorSchemeOfReply(*M);  // the settings portal's answer and signal
        ColorSchemeOfSignal(*M);
        while (!Body.Bad() && !Body.AtEnd()) Body.Skip();
        std::string Again = Encode(M->Header, M->Body);
        std::optional<TMessage> Back = ReadMessage(Again, Error);
        if (!Back || !SameHeader(Back->Header, M->Header) || Back->Body != M->Body) std::abort();
        At += Frame.Length;
    }
    return 0;
}
