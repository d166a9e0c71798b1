/*
 * Follows the session bus over a non-blocking Unix socket of its own, to learn whether assistive
 * technology is on, where the accessibility bus is and, if FOnScheme or FOnInterface is set, what
 * the portal's settings say. Open connects and queues the authentication; the loop then calls
 * OnReady, which flushes FOut, reads into FIn and passes the bytes to ReadAuthentication, later to
 * ReadMessages and Handle. Answers are matched to calls by stored serials, 0 meaning none
 * outstanding. Sending or reading may end in Close, which resets the connection's state, so
 * callers look at Opened() before going on.
 */
#include <keel/accessibility/StatusWatch.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <keel/objects/System.h>

namespace keel::dbus {

namespace {

// The match rules in ReadAuthentication spell this name and the path below out literally, so a
// change here has to be made there too, or the signals stop arriving.
constexpr const char* StatusName = "org.a11y.Bus";
constexpr const char* StatusPath = "/org/a11y/bus";
constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* SettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* AppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* SchemeKey = "color-scheme";
constexpr const char* BusName = "org.freedesktop.DBus";
constexpr const char* BusPath = "/org/freedesktop/DBus";
// An authentication line is a few dozen bytes; a peer sending more is not a bus.
constexpr std::size_t MaxAuthLine = 512;
// Read at a time: the rest waits for the loop's next round, so the window is not kept waiting.
constexpr std::size_t ReadChunk = 64 * 1024;

// The value of a hex digit in either case, or -1 for any other character, which is how
// SocketOfAddress tells a real escape from a stray percent sign.
int Unhex(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// Whole seconds, with one truncated decimal if there is a remainder: 2000 ms gives "2 s", 2500 ms
// gives "2.5 s".
std::string Seconds(std::chrono::milliseconds D) {
    return std::to_string(D.count() / 1000) + (D.count() % 1000 ? "." + std::to_string(D.count() % 1000 / 100) : "") +
           " s";
}

// A line the peer sent, fit to be quoted: printable ASCII, cut short.
std::string Quoted(std::string_view Text) {
    std::string Out;
    // Bytes from 0x80 up become '?' whether char is signed or not: they are either negative, so
    // below 0x20, or not below 0x7F.
    for (char C : Text.substr(0, 60)) Out.push_back(C >= 0x20 && C < 0x7F ? C : '?');
    return "\"" + Out + (Text.size() > 60 ? "...\"" : "\"");
}

}  // namespace

// Gives the first usable Unix socket in a D-Bus address, a list of entries separated by ';', each
// a transport and comma-separated key=value pairs. Other transports, other keys and empty names
// are passed over, so "tcp:host=x;unix:guid=1,path=/tmp/a" gives the path "/tmp/a". If nothing
// fits, the Name returned is empty, which callers test for.
TSocketName SocketOfAddress(std::string_view Address) {
    while (!Address.empty()) {
        std::size_t End = Address.find(';');
        std::string_view Entry = Address.substr(0, End);
        Address = End == std::string_view::npos ? std::string_view{} : Address.substr(End + 1);
        if (!Entry.starts_with("unix:")) continue;
        Entry.remove_prefix(5);
        while (!Entry.empty()) {
            std::size_t Comma = Entry.find(',');
            std::string_view Pair = Entry.substr(0, Comma);
            Entry = Comma == std::string_view::npos ? std::string_view{} : Entry.substr(Comma + 1);
            std::size_t Equals = Pair.find('=');
            if (Equals == std::string_view::npos) continue;
            std::string_view Key = Pair.substr(0, Equals), Value = Pair.substr(Equals + 1);
            if (Key != "path" && Key != "abstract") continue;
            TSocketName Socket;
            Socket.Abstract = Key == "abstract";
            for (std::size_t I = 0; I < Value.size(); ++I) {
                // Only a percent sign followed by two hex digits is decoded: "%2d" becomes '-', as
                // 2 * 16 + 13 is 45. A malformed or cut-off escape is kept as it stands.
                if (Value[I] == '%' && I + 2 < Value.size() && Unhex(Value[I + 1]) >= 0 && Unhex(Value[I + 2]) >= 0) {
                    Socket.Name.push_back(static_cast<char>(Unhex(Value[I + 1]) * 16 + Unhex(Value[I + 2])));
                    I += 2;
                } else {
                    Socket.Name.push_back(Value[I]);
                }
            }
            if (!Socket.Name.empty()) return Socket;
        }
    }
    return {};
}

// Rewrites an address as a single entry holding only the socket, so
// "unix:path=/tmp/a,guid=1;tcp:host=x" gives "unix:path=/tmp/a". An address without a Unix socket
// gives an empty string.
std::string UnixAddress(std::string_view Address) {
    TSocketName Socket = SocketOfAddress(Address);
    if (Socket.Name.empty()) return {};
    std::string Out = Socket.Abstract ? "unix:abstract=" : "unix:path=";
    for (char C : Socket.Name) {
        auto U = static_cast<unsigned char>(C);
        // The test for 0 is needed because strchr also finds the string's terminator, so a zero
        // byte would otherwise be written raw instead of as "%00". A space, in neither set,
        // becomes "%20".
        if (std::isalnum(U) || (C != 0 && std::strchr("-_/.\\*", C))) {
            Out.push_back(C);
        } else {
            static constexpr char Digits[] = "0123456789abcdef";
            Out += {'%', Digits[U >> 4], Digits[U & 0xF]};
        }
    }
    return Out;
}

// The color scheme in the portal's answer to Read. An error answer or a body that is not a single
// variant gives nothing, which Handle takes as no change.
std::optional<std::uint32_t> ColorSchemeOfReply(const TMessage& M) {
    if (M.Header.Type != TMessageType::MethodReturn || M.Header.Signature != "v") return std::nullopt;
    TBodyReader Body(M);
    return Body.VariantU32();
}

namespace {

// The portal's SettingChanged (namespace, key, value) in namespace Namespace: its key, with
// Body left at the value; nothing for any other message.
std::optional<std::string> SettingChangedKey(const TMessage& M, std::string_view Namespace, TBodyReader& Body) {
    const THeader& H = M.Header;
    if (H.Type != TMessageType::Signal || H.Interface != SettingsInterface || H.Member != "SettingChanged" ||
        H.Signature != "ssv")
        return std::nullopt;
    // Declarators in one declaration are initialized left to right, so the namespace is read
    // before the key. As arguments of one function call the two reads would have no fixed order.
    std::string In = Body.String(), Key = Body.String();
    if (Body.Bad() || In != Namespace) return std::nullopt;
    return Key;
}

}  // namespace

// The color scheme a SettingChanged signal announces. SettingChangedKey has already read the two
// strings, so the same reader now stands at the variant.
std::optional<std::uint32_t> ColorSchemeOfSignal(const TMessage& M) {
    TBodyReader Body(M);
    std::optional<std::string> Key = SettingChangedKey(M, AppearanceNamespace, Body);
    if (!Key || *Key != SchemeKey) return std::nullopt;
    return Body.VariantU32();
}

// A changed interface setting, if its key is among InterfaceKeys. The bus filters these signals by
// namespace alone, so keys nobody asked about do arrive and are sorted out here.
std::optional<TInterfaceSetting> InterfaceSettingOfSignal(const TMessage& M) {
    TBodyReader Body(M);
    std::optional<std::string> Found = SettingChangedKey(M, InterfaceNamespace, Body);
    if (!Found) return std::nullopt;
    std::string Key = std::move(*Found);
    if (std::find(std::begin(InterfaceKeys), std::end(InterfaceKeys), Key) == std::end(InterfaceKeys)) return std::nullopt;
    std::optional<TBodyReader::TScalar> Value = Body.VariantScalar();
    if (!Value) return std::nullopt;
    return TInterfaceSetting{std::move(Key), std::move(*Value)};
}

TStatusWatch::~TStatusWatch() { Close(); }

// Starts a connection, closing the previous one first. True means only that the attempt is under
// way: a later refusal or timeout is told through FOnChange. False leaves the watch closed.
bool TStatusWatch::Open(std::string_view Address) {
    Close();
    TSocketName Socket = SocketOfAddress(Address);
    sockaddr_un Where{};
    Where.sun_family = AF_UNIX;
    // An abstract name follows a leading zero byte, which Where already holds from its zero
    // initialization; a path starts at once and ends with a zero byte.
    std::size_t Offset = Socket.Abstract ? 1 : 0;
    if (Socket.Name.empty() || Socket.Name.size() + Offset >= sizeof Where.sun_path) return false;
    std::memcpy(Where.sun_path + Offset, Socket.Name.data(), Socket.Name.size());
    // The kernel takes every byte counted here as part of an abstract name, so the length must
    // stop at its last byte. For a path the closing zero is counted instead. Either way it is the
    // name's size plus one, after the offset of sun_path.
    auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Offset + Socket.Name.size() +
                                         (Socket.Abstract ? 0 : 1));
    int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Fd < 0) return false;
    int Connected = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Where), Length);
    if (Connected != 0 && errno != EINPROGRESS) {  // nobody there, or a bus too busy to take us
        ::close(Fd);
        return false;
    }
    FFd = Fd;
    FBusAddress = Address;
    FState = Connected == 0 ? TState::Authenticating : TState::Connecting;
    FWatch = FLoop.Watch(Fd, TEventLoop::Readable | TEventLoop::Writable, [this](unsigned Found) { OnReady(Found); });
    // One timer spans connecting, authentication and Hello; it is not restarted between them, and
    // only Hello's answer or Close cancels it. FDeadline is zeroed first because the timer has
    // already fired. Changed is called here since this runs outside OnReady, which otherwise
    // reports changes.
    FDeadline = FLoop.AddTimer(ConnectDeadline, [this] {
        FDeadline = 0;
        Drop(FState == TState::Connecting       ? "did not take the connection within " + Seconds(ConnectDeadline)
             : FState == TState::Authenticating ? "did not complete the authentication within " + Seconds(ConnectDeadline)
                                                : "did not answer Hello within " + Seconds(ConnectDeadline));
        Changed();
    });
    // EXTERNAL: the bus knows who we are from the socket; we say the same user id, in hex.
    std::string Uid = std::to_string(::getuid()), Hex;
    // The hex is of the id's decimal digits as characters, not of the number: user 1000 is sent as
    // "31303030".
    for (char C : Uid) {
        static constexpr char Digits[] = "0123456789abcdef";
        Hex.push_back(Digits[(static_cast<unsigned char>(C) >> 4) & 0xF]);
        Hex.push_back(Digits[static_cast<unsigned char>(C) & 0xF]);
    }
    // The length is given because the text starts with a zero byte, which the protocol wants
    // before the first command and at which a plain C string would end: 1 byte and the 14 of "AUTH
    // EXTERNAL ". If still connecting, it waits in FOut until OnReady flushes it.
    Queue(std::string("\0AUTH EXTERNAL ", 15) + Hex + "\r\n");
    return Opened();
}

void TStatusWatch::Changed() {
    if (FOnChange) FOnChange();  // last: it may close or destroy the watch
}

// Reports the reason and closes the watch without calling FOnChange; that is left to OnReady or
// the deadline's timer, once their own work is done.
void TStatusWatch::Drop(std::string_view Why) {
    ReportLine("the session bus \"" + FBusAddress + "\" " + std::string(Why) +
               ": dropped, the program goes on without accessibility");
    Close();
}

// Keeps the highest total the two buffers reached, counting bytes already consumed but not yet
// erased.
void TStatusWatch::Buffered() { FMostBuffered = std::max(FMostBuffered, FIn.size() + FOut.size()); }

// Appends Bytes to the output and tries to send at once, except while connecting. The watch may be
// closed on return, either for too much unsent output or because the send failed.
void TStatusWatch::Queue(std::string Bytes) {
    if (FFd < 0) return;
    if (FOut.size() - FOutAt + Bytes.size() > OutputLimit) {
        Drop("does not read what is sent to it (more than " + std::to_string(OutputLimit / 1024) + " KiB waiting)");
        return;
    }
    if (FOutAt > 0) {  // once per write that left something: what is kept is bounded
        FOut.erase(0, FOutAt);
        FOutAt = 0;
    }
    FOut += Bytes;
    Buffered();
    if (FState != TState::Connecting) Flush();
}

// Sends until FOut is empty or the socket takes no more; a partial send only moves FOutAt. False
// means the connection failed and Close has run. MSG_NOSIGNAL turns a broken connection into an
// error instead of a SIGPIPE, which by default would end the program.
bool TStatusWatch::Flush() {
    while (FOutAt < FOut.size()) {
        ssize_t Sent = ::send(FFd, FOut.data() + FOutAt, FOut.size() - FOutAt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (Sent < 0 && errno == EINTR) continue;
        if (Sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (Sent <= 0) {  // the bus is gone
            Close();
            return false;
        }
        FOutAt += static_cast<std::size_t>(Sent);
    }
    if (FOutAt == FOut.size()) {
        FOut.clear();
        FOutAt = 0;
    }
    // Writability is watched only while output is left: an idle socket is nearly always writable,
    // and the loop would wake for it again and again.
    FLoop.SetEvents(FWatch, TEventLoop::Readable | (FOut.empty() ? 0 : TEventLoop::Writable));
    return true;
}

// Compares the state before and after the whole round, so several messages that change it cause
// one FOnChange call. That call comes last because the handler may destroy the watch.
void TStatusWatch::OnReady(unsigned Found) {
    bool WasOpened = Opened(), WasEnabled = FEnabled;
    std::string WasAddress = FAddress;
    if (FState == TState::Connecting && Found) {
        int Error = 0;
        socklen_t Size = sizeof Error;
        // Once a non-blocking connect has finished, SO_ERROR holds its result; the socket becoming
        // ready does not by itself mean that it succeeded.
        if (::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0 || Error != 0) {
            Close();
        } else {
            FState = TState::Authenticating;
        }
    }
    if (Opened() && (Found & TEventLoop::Writable)) Flush();
    // A hang-up or error also leads to a read, so bytes sent before it are still taken in; recv
    // then reports the end and ReadSome closes.
    if (Opened() && (Found & (TEventLoop::Readable | TEventLoop::HangUp | TEventLoop::Error)) && ReadSome()) {
        if (FState == TState::Authenticating) ReadAuthentication();
        // Tested again after ReadAuthentication, since bytes behind the OK line may already be
        // messages and the socket might not become readable again for them.
        if (Opened() && FState != TState::Authenticating) ReadMessages();
    }
    if (Opened() != WasOpened || FEnabled != WasEnabled || FAddress != WasAddress) Changed();
}

// Adds at most one chunk to FIn. True with nothing new is possible, when the socket had no data
// after all; false means the connection ended and Close has run.
bool TStatusWatch::ReadSome() {
    if (FInAt > 0) {  // once per read: what is kept is less than a message, so this is linear
        FIn.erase(0, FInAt);
        FInAt = 0;
    }
    std::size_t Had = FIn.size();
    FIn.resize(Had + ReadChunk);
    ssize_t Got;
    do {
        Got = ::recv(FFd, FIn.data() + Had, ReadChunk, MSG_DONTWAIT);
    } while (Got < 0 && errno == EINTR);
    // The buffer was grown by a full chunk and is cut back to what arrived; the max keeps a result
    // of -1 from becoming a huge size.
    FIn.resize(Had + static_cast<std::size_t>(std::max<ssize_t>(Got, 0)));
    if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (Got <= 0) {  // the session bus is gone: nothing more to follow
        Close();
        return false;
    }
    if (FSkip > 0) {  // the rest of a message too long to be kept
        std::size_t Drop = std::min(FSkip, FIn.size() - Had);
        FIn.erase(Had, Drop);
        FSkip -= Drop;
    }
    Buffered();
    return true;
}

// Waits for the bus's one authentication line. Without a full line it returns false and keeps the
// bytes for the next read, unless they already exceed MaxAuthLine. Anything but "OK " drops the
// bus.
bool TStatusWatch::ReadAuthentication() {
    std::string_view Rest(FIn.data() + FInAt, FIn.size() - FInAt);
    std::size_t End = Rest.find("\r\n");
    if (End == std::string_view::npos) {
        if (Rest.size() > MaxAuthLine)
            Drop("sent an authentication line longer than " + std::to_string(MaxAuthLine) + " bytes");
        return false;
    }
    std::string_view Line = Rest.substr(0, End);
    if (!Line.starts_with("OK ")) {
        Drop("refused the authentication (" + Quoted(Line) + ")");
        return false;
    }
    FInAt += End + 2;
    FState = TState::Greeting;
    // The rest goes at once; the answers are read as they come.
    std::string Out = "BEGIN\r\n";
    // Hello has to be the first message on a new connection. Its serial is kept, as its answer
    // ends the greeting; those of the AddMatch calls are not, so Handle ignores their answers.
    FHelloSerial = ++FSerial;
    Out += MethodCall(FHelloSerial, BusName, BusPath, BusName, "Hello", {}, false);
    Out += MethodCall(++FSerial, BusName, BusPath, BusName, "AddMatch",
                      {"type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                       "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                       "arg0='org.a11y.Status'"},
                      false);
    Out += MethodCall(++FSerial, BusName, BusPath, BusName, "AddMatch",
                      {"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                       "member='NameOwnerChanged',arg0='org.a11y.Bus'"},
                      false);
    if (FOnScheme)
        Out += MethodCall(++FSerial, BusName, BusPath, BusName, "AddMatch",
                          {std::string("type='signal',sender='") + PortalName + "',path='" + PortalPath +
                           "',interface='" + SettingsInterface + "',member='SettingChanged',arg0='" +
                           AppearanceNamespace + "',arg1='" + SchemeKey + "'"},
                          false);
    if (FOnInterface)
        Out += MethodCall(++FSerial, BusName, BusPath, BusName, "AddMatch",
                          {std::string("type='signal',sender='") + PortalName + "',path='" + PortalPath +
                           "',interface='" + SettingsInterface + "',member='SettingChanged',arg0='" +
                           std::string(InterfaceNamespace) + "'"},
                          false);
    if (FollowsPortal()) {
        Out += MethodCall(++FSerial, BusName, BusPath, BusName, "AddMatch",
                          {std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                       "member='NameOwnerChanged',arg0='") +
                           PortalName + "'"},
                          false);
    }
    Queue(std::move(Out));
    // The questions follow the match rules, so a change made after the bus has answered is
    // announced by a signal instead of falling between the two.
    AskStatus();
    AskScheme();
    return Opened();
}

// Handles each complete message in FIn and leaves a partial one for the next read. The loop tests
// Opened() each time because handling a message may close the watch and empty FIn.
bool TStatusWatch::ReadMessages() {
    while (Opened()) {
        std::string_view Rest(FIn.data() + FInAt, FIn.size() - FInAt);
        TFrame Frame = FrameOf(Rest);
        if (Frame.Status == TFrame::Malformed) {
            Drop("sent what is not D-Bus (" + Frame.Error + ")");
            return false;
        }
        // This comes before the test for Incomplete, so an overlong message is discarded as soon
        // as its length is known instead of being collected. If 70000 of its bytes are still to
        // come, FSkip is 70000, and ReadSome discards 65536 from one full read and 4464 from the
        // next.
        if (Frame.Length > InputLimit) {  // nothing asked for is this long: read past it, unkept
            std::size_t Here = std::min(Frame.Length, Rest.size());
            FSkip = Frame.Length - Here;
            FInAt += Here;
            continue;
        }
        if (Frame.Status == TFrame::Incomplete) break;
        std::string Error;
        std::optional<TMessage> M = ReadMessage(Rest, Error);
        if (!M) {
            Drop("sent what is not D-Bus (" + Error + ")");
            return false;
        }
        FInAt += Frame.Length;
        Handle(*M);
    }
    if (FInAt == FIn.size()) {
        FIn.clear();
        FInAt = 0;
    }
    return Opened();
}

void TStatusWatch::Send(std::string_view Destination, std::string_view Path, std::string_view Interface,
                        std::string_view Member, const std::vector<std::string>& Args, std::uint32_t* Serial) {
    if (FFd < 0) return;
    // A session without the accessibility bus's launcher has no assistive technology: it is
    // not started for us (a screen reader that starts brings it, and we hear of it).
    std::uint32_t This = ++FSerial;
    Queue(MethodCall(This, Destination, Path, Interface, Member, Args, true));
    // Queue may have dropped the connection, and Close has then zeroed the stored serials; writing
    // one now would leave a serial from the dead connection to be matched in the next.
    if (Serial && Opened()) *Serial = This;
}

// Asking again before the answer has come replaces FStatusSerial, so the earlier answer no longer
// matches and the latest one counts.
void TStatusWatch::AskStatus() {
    Send(StatusName, StatusPath, "org.freedesktop.DBus.Properties", "GetAll", {"org.a11y.Status"}, &FStatusSerial);
}

void TStatusWatch::AskScheme() {
    // Not started for us either: a desktop without the portal running has nothing to say.
    if (FOnScheme)
        Send(PortalName, PortalPath, SettingsInterface, "Read", {AppearanceNamespace, SchemeKey}, &FSchemeSerial);
    if (!FOnInterface) return;
    // Answers to an earlier round are no longer matched once its serials are gone. Each serial is
    // stored with its key because the answer to Read carries only the value.
    FInterfaceSerials.clear();
    for (std::string_view Key : InterfaceKeys) {
        std::uint32_t Serial = 0;
        Send(PortalName, PortalPath, SettingsInterface, "Read", {std::string(InterfaceNamespace), std::string(Key)},
             &Serial);
        if (!Opened()) return;  // dropped: past the output limit
        FInterfaceSerials.emplace_back(Serial, Key);
    }
}

// Acts on one message. A matched serial is cleared before its answer is used, so it is taken once;
// answers that match nothing and other signals are ignored.
void TStatusWatch::Handle(const TMessage& M) {
    const THeader& H = M.Header;
    bool Answer = H.Type == TMessageType::MethodReturn || H.Type == TMessageType::Error;
    if (Answer && FHelloSerial != 0 && H.ReplySerial == FHelloSerial) {
        FHelloSerial = 0;
        if (H.Type == TMessageType::Error) {
            Drop("refused Hello (" + Quoted(H.ErrorName) + ")");
            return;
        }
        FState = TState::Running;
        FLoop.CancelTimer(FDeadline);
        FDeadline = 0;
    } else if (Answer && FStatusSerial != 0 && H.ReplySerial == FStatusSerial) {
        FStatusSerial = 0;
        // Either property being true counts as on: IsEnabled false with ScreenReaderEnabled true
        // gives true. An error answer leaves this false, the same as being switched off.
        bool On = false;
        if (H.Type == TMessageType::MethodReturn) {
            TBodyReader Body(M);
            for (const auto& [Name, Value] : Body.BooleanEntries())
                if (Name == "IsEnabled" || Name == "ScreenReaderEnabled") On = On || Value;
        }
        // FEnabled still holds the previous answer here, so this test must stay ahead of the
        // assignment. The address is asked for when accessibility was just switched on or no
        // address is known, but not while an earlier question is outstanding.
        if (On && (!FEnabled || FAddress.empty()) && FAddressSerial == 0)
            Send(StatusName, StatusPath, "org.a11y.Bus", "GetAddress", {}, &FAddressSerial);
        FEnabled = On;
        if (!On) FAddress.clear();
    } else if (Answer && FAddressSerial != 0 && H.ReplySerial == FAddressSerial) {
        FAddressSerial = 0;
        TBodyReader Body(M);
        // An error or an answer that is not a string gives an empty address, so the next status
        // answer that says on asks for it again. If accessibility was switched off meanwhile, the
        // answer is discarded.
        std::string Address = H.Type == TMessageType::MethodReturn && Body.Next() == 's' ? Body.String() : "";
        if (!Body.Bad() && FEnabled) FAddress = Address;
    } else if (Answer && FSchemeSerial != 0 && H.ReplySerial == FSchemeSerial) {
        FSchemeSerial = 0;
        // An error (no portal, no such setting) or an answer of another shape changes nothing;
        // a portal that answered is heard from again, whatever it said.
        if (H.Type == TMessageType::MethodReturn) FPortal = H.Sender;
        if (std::optional<std::uint32_t> Scheme = ColorSchemeOfReply(M)) FOnScheme(*Scheme);
    } else if (auto Asked = std::find_if(FInterfaceSerials.begin(), FInterfaceSerials.end(),
                                         [&](const auto& A) { return A.first == H.ReplySerial; });
               Answer && H.ReplySerial != 0 && Asked != FInterfaceSerials.end()) {
        // The key is copied before the erase, which invalidates Asked. An error answer still uses
        // up its entry but reports nothing.
        std::string Key(Asked->second);
        FInterfaceSerials.erase(Asked);
        if (H.Type != TMessageType::MethodReturn || H.Signature != "v") return;
        FPortal = H.Sender;
        TBodyReader Body(M);
        if (std::optional<TBodyReader::TScalar> Value = Body.VariantScalar()) FOnInterface({std::move(Key), std::move(*Value)});
    } else if (H.Type == TMessageType::Signal && H.Member == "SettingChanged") {
        // Only the portal's own: anyone on the bus may send us a signal of that name.
        if (FPortal.empty() || H.Sender != FPortal) return;
        // Both readers are tried on the signal; they look for different namespaces, and one that
        // does not fit gives nothing.
        std::optional<std::uint32_t> Scheme = ColorSchemeOfSignal(M);
        if (Scheme && FOnScheme) FOnScheme(*Scheme);
        std::optional<TInterfaceSetting> Setting = InterfaceSettingOfSignal(M);
        if (Setting && FOnInterface) FOnInterface(*Setting);
    } else if (H.Type == TMessageType::Signal && H.Member == "PropertiesChanged") {
        AskStatus();  // asking again reads both settings however the change was announced
    } else if (H.Type == TMessageType::Signal && H.Member == "NameOwnerChanged" && H.Signature == "sss") {
        TBodyReader Body(M);
        // The three strings are the name, its old owner and its new one. An empty new owner means
        // that the name was given up.
        std::string Name = Body.String(), Old = Body.String(), New = Body.String();
        if (!Body.Bad() && Name == PortalName && FollowsPortal()) {
            // The portal came (its scheme is read) or went (the last scheme it gave stays).
            FPortal = New;
            if (!New.empty()) AskScheme();
            return;
        }
        if (Body.Bad() || Name != StatusName) return;
        // The launcher went (assistive technology with it) or came (a new accessibility bus).
        FEnabled = false;
        FAddress.clear();
        if (!New.empty()) AskStatus();
    }
}

// Returns the watch to its unopened state, ready for another Open. The loop stops watching before
// the descriptor is closed, since its number may be reused at once. FSerial is not reset, so a
// later connection goes on counting.
void TStatusWatch::Close() noexcept {
    FLoop.Unwatch(FWatch);
    FLoop.CancelTimer(FDeadline);
    FWatch = 0;
    FDeadline = 0;
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FState = TState::Connecting;
    FEnabled = false;
    FAddress.clear();
    FHelloSerial = FStatusSerial = FAddressSerial = FSchemeSerial = 0;
    FInterfaceSerials.clear();
    FPortal.clear();
    FIn = {};
    FOut = {};
    FInAt = FOutAt = FSkip = 0;
}

}  // namespace keel::dbus
