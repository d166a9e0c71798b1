#include <keel/accessibility/StatusWatch.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace keel::dbus {

namespace {

constexpr const char* StatusName = "org.a11y.Bus";
constexpr const char* StatusPath = "/org/a11y/bus";
// Nothing this asks for is larger; a bigger message is a bus that is not what it seems.
constexpr std::uint32_t MaxPart = 1U << 20;

// Writing: little-endian, each value aligned to its size from the start of the message.
class TWire {
public:
    std::string Data;
    void Pad(std::size_t A) {
        while (Data.size() % A) Data.push_back('\0');
    }
    void Byte(std::uint8_t B) { Data.push_back(static_cast<char>(B)); }
    void U32(std::uint32_t V) {
        Pad(4);
        for (int I = 0; I < 4; ++I) Byte(static_cast<std::uint8_t>(V >> (8 * I)));
    }
    void String(std::string_view S) {
        U32(static_cast<std::uint32_t>(S.size()));
        Data.append(S);
        Data.push_back('\0');
    }
    void Signature(std::string_view S) {
        Byte(static_cast<std::uint8_t>(S.size()));
        Data.append(S);
        Data.push_back('\0');
    }
    void SetU32(std::size_t At, std::uint32_t V) {
        for (int I = 0; I < 4; ++I) Data[At + static_cast<std::size_t>(I)] = static_cast<char>(V >> (8 * I));
    }
};

// Reading, in the message's own byte order; any read past the end sets Bad.
class TRead {
public:
    TRead(std::string_view Data, bool BigEndian) : FData(Data), FBig(BigEndian) {}
    std::size_t P = 0;
    bool Bad = false;

    bool Align(std::size_t A) {
        P = (P + A - 1) / A * A;
        if (P > FData.size()) Bad = true;
        return !Bad;
    }
    std::uint8_t Byte() {
        if (P + 1 > FData.size()) return Fail();
        return static_cast<std::uint8_t>(FData[P++]);
    }
    std::uint32_t U32() {
        if (!Align(4) || P + 4 > FData.size()) return Fail();
        std::uint32_t V = 0;
        for (int I = 0; I < 4; ++I) {
            auto B = static_cast<std::uint32_t>(static_cast<unsigned char>(FData[P + static_cast<std::size_t>(I)]));
            V |= FBig ? B << (8 * (3 - I)) : B << (8 * I);
        }
        P += 4;
        return V;
    }
    std::string String() {
        std::uint32_t Length = U32();
        return Text(Length);
    }
    std::string Signature() { return Text(Byte()); }

private:
    std::uint8_t Fail() {
        Bad = true;
        return 0;
    }
    std::string Text(std::uint32_t Length) {
        if (Bad || Length > MaxPart || P + Length + 1 > FData.size()) {
            Bad = true;
            return {};
        }
        std::string S(FData.substr(P, Length));
        P += Length + 1;  // and its terminating NUL
        return S;
    }

    std::string_view FData;
    bool FBig;
};

bool WriteAll(int Fd, std::string_view Data) {
    while (!Data.empty()) {
        ssize_t Sent = ::send(Fd, Data.data(), Data.size(), MSG_NOSIGNAL);
        if (Sent < 0 && errno == EINTR) continue;
        if (Sent <= 0) return false;
        Data.remove_prefix(static_cast<std::size_t>(Sent));
    }
    return true;
}

int Unhex(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

}  // namespace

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

std::string MethodCall(std::uint32_t Serial, std::string_view Destination, std::string_view Path,
                       std::string_view Interface, std::string_view Member, const std::vector<std::string>& Args,
                       bool NoAutoStart) {
    TWire Body;
    for (const std::string& A : Args) Body.String(A);
    TWire M;
    M.Byte('l');
    M.Byte(1);                       // a method call
    M.Byte(NoAutoStart ? 0x2 : 0x0);  // do not start the service for this
    M.Byte(1);                       // protocol version
    M.U32(static_cast<std::uint32_t>(Body.Data.size()));
    M.U32(Serial);
    std::size_t LengthAt = M.Data.size();
    M.U32(0);
    std::size_t Start = M.Data.size();
    auto Field = [&M](std::uint8_t Code, char Type, std::string_view Value) {
        M.Pad(8);
        M.Byte(Code);
        M.Signature(std::string(1, Type));
        if (Type == 'g')
            M.Signature(Value);
        else
            M.String(Value);
    };
    Field(1, 'o', Path);
    if (!Interface.empty()) Field(2, 's', Interface);
    Field(3, 's', Member);
    Field(6, 's', Destination);
    if (!Args.empty()) Field(8, 'g', std::string(Args.size(), 's'));
    M.SetU32(LengthAt, static_cast<std::uint32_t>(M.Data.size() - Start));
    M.Pad(8);
    M.Data += Body.Data;
    return M.Data;
}

std::optional<TIncoming> TakeMessage(std::string& Buffer, bool& Bad) {
    if (Buffer.size() < 16) return std::nullopt;
    if (Buffer[0] != 'l' && Buffer[0] != 'B') {
        Bad = true;
        return std::nullopt;
    }
    TRead Head(Buffer, Buffer[0] == 'B');
    Head.P = 4;
    std::uint32_t BodyLength = Head.U32();
    Head.U32();  // serial
    std::uint32_t FieldsLength = Head.U32();
    if (BodyLength > MaxPart || FieldsLength > MaxPart) {
        Bad = true;
        return std::nullopt;
    }
    std::size_t HeaderEnd = (16 + static_cast<std::size_t>(FieldsLength) + 7) / 8 * 8;
    std::size_t Total = HeaderEnd + BodyLength;
    if (Buffer.size() < Total) return std::nullopt;

    TIncoming M;
    M.Type = static_cast<std::uint8_t>(Buffer[1]);
    TRead R(std::string_view(Buffer).substr(0, Total), Buffer[0] == 'B');
    R.P = 16;
    while (!R.Bad && R.P < 16 + FieldsLength) {
        R.Align(8);
        std::uint8_t Code = R.Byte();
        std::string Type = R.Signature();
        if (Type == "s" || Type == "o") {
            std::string Value = R.String();
            if (Code == 3) M.Member = Value;
        } else if (Type == "g") {
            std::string Value = R.Signature();
            if (Code == 8) M.Signature = Value;
        } else if (Type == "u") {
            std::uint32_t Value = R.U32();
            if (Code == 5) M.ReplySerial = Value;
        } else {
            R.Bad = true;
        }
    }
    R.P = HeaderEnd;
    if (!R.Bad && !M.Signature.empty() && M.Signature.find_first_not_of('s') == std::string::npos) {
        for (std::size_t I = 0; I < M.Signature.size() && !R.Bad; ++I) M.Strings.push_back(R.String());
    } else if (!R.Bad && M.Signature == "a{sv}") {
        std::uint32_t Length = R.U32();
        R.Align(8);
        std::size_t End = R.P + Length;
        while (!R.Bad && R.P < End && R.P < Total) {
            R.Align(8);
            std::string Key = R.String();
            if (R.Signature() != "b") break;  // only the booleans matter; the rest is not read
            M.Booleans.emplace_back(Key, R.U32() != 0);
        }
    }
    if (R.Bad) {
        Bad = true;
        return std::nullopt;
    }
    Buffer.erase(0, Total);
    return M;
}

TStatusWatch::~TStatusWatch() { Close(); }

bool TStatusWatch::Open(std::string_view Address) {
    TSocketName Socket = SocketOfAddress(Address);
    sockaddr_un Where{};
    Where.sun_family = AF_UNIX;
    std::size_t Offset = Socket.Abstract ? 1 : 0;
    if (Socket.Name.empty() || Socket.Name.size() + Offset >= sizeof Where.sun_path) return false;
    std::memcpy(Where.sun_path + Offset, Socket.Name.data(), Socket.Name.size());
    auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Offset + Socket.Name.size() +
                                         (Socket.Abstract ? 0 : 1));
    int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return false;
    if (::connect(Fd, reinterpret_cast<const sockaddr*>(&Where), Length) != 0) {
        ::close(Fd);
        return false;
    }
    FFd = Fd;
    // EXTERNAL: the bus knows who we are from the socket; we say the same user id, in hex.
    std::string Uid = std::to_string(::getuid()), Hex;
    for (char C : Uid) {
        static constexpr char Digits[] = "0123456789abcdef";
        Hex.push_back(Digits[(static_cast<unsigned char>(C) >> 4) & 0xF]);
        Hex.push_back(Digits[static_cast<unsigned char>(C) & 0xF]);
    }
    std::string Greeting("\0AUTH EXTERNAL ", 15);
    if (!WriteAll(Fd, Greeting + Hex + "\r\n")) {
        Close();
        return false;
    }
    std::string Line;
    while (Line.find("\r\n") == std::string::npos && Line.size() < 512) {
        pollfd Poll{Fd, POLLIN, 0};
        int Ready = ::poll(&Poll, 1, 2000);
        if (Ready < 0 && errno == EINTR) continue;
        char Chunk[256];
        ssize_t Got = Ready > 0 ? ::recv(Fd, Chunk, sizeof Chunk, 0) : -1;
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) {
            Close();
            return false;
        }
        Line.append(Chunk, static_cast<std::size_t>(Got));
    }
    if (!Line.starts_with("OK ")) {
        Close();
        return false;
    }
    // The rest goes at once; the answers are read as they come.
    std::string Out = "BEGIN\r\n";
    Out += MethodCall(++FSerial, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", {},
                      false);
    Out += MethodCall(++FSerial, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                      {"type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                       "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                       "arg0='org.a11y.Status'"},
                      false);
    Out += MethodCall(++FSerial, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                      {"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                       "member='NameOwnerChanged',arg0='org.a11y.Bus'"},
                      false);
    if (!WriteAll(Fd, Out)) {
        Close();
        return false;
    }
    AskStatus();
    return Opened();
}

void TStatusWatch::Send(std::string_view Destination, std::string_view Path, std::string_view Interface,
                        std::string_view Member, const std::vector<std::string>& Args, std::uint32_t* Serial) {
    if (FFd < 0) return;
    // A session without the accessibility bus's launcher has no assistive technology: it is
    // not started for us (a screen reader that starts brings it, and we hear of it).
    std::uint32_t This = ++FSerial;
    if (!WriteAll(FFd, MethodCall(This, Destination, Path, Interface, Member, Args, true))) {
        Close();
        return;
    }
    if (Serial) *Serial = This;
}

void TStatusWatch::AskStatus() {
    Send(StatusName, StatusPath, "org.freedesktop.DBus.Properties", "GetAll", {"org.a11y.Status"}, &FStatusSerial);
}

void TStatusWatch::OnReadable() {
    if (FFd < 0) return;
    for (;;) {
        char Chunk[4096];
        ssize_t Got = ::recv(FFd, Chunk, sizeof Chunk, MSG_DONTWAIT);
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (Got <= 0) {  // the session bus is gone: nothing more to follow
            Close();
            return;
        }
        FBuffer.append(Chunk, static_cast<std::size_t>(Got));
    }
    bool Bad = false;
    while (std::optional<TIncoming> M = TakeMessage(FBuffer, Bad)) Handle(*M);
    if (Bad) Close();
}

void TStatusWatch::Handle(const TIncoming& M) {
    bool Answer = M.Type == 2 || M.Type == 3;
    if (Answer && FStatusSerial != 0 && M.ReplySerial == FStatusSerial) {
        FStatusSerial = 0;
        bool On = false;
        for (const auto& [Name, Value] : M.Booleans)
            if (Name == "IsEnabled" || Name == "ScreenReaderEnabled") On = On || Value;
        if (On && (!FEnabled || FAddress.empty()) && FAddressSerial == 0)
            Send(StatusName, StatusPath, "org.a11y.Bus", "GetAddress", {}, &FAddressSerial);
        FEnabled = On;
        if (!On) FAddress.clear();
    } else if (Answer && FAddressSerial != 0 && M.ReplySerial == FAddressSerial) {
        FAddressSerial = 0;
        if (M.Type == 2 && !M.Strings.empty() && FEnabled) FAddress = M.Strings[0];
    } else if (M.Type == 4 && M.Member == "PropertiesChanged") {
        AskStatus();  // asking again reads both settings however the change was announced
    } else if (M.Type == 4 && M.Member == "NameOwnerChanged" && M.Strings.size() == 3 && M.Strings[0] == StatusName) {
        // The launcher went (assistive technology with it) or came (a new accessibility bus).
        FEnabled = false;
        FAddress.clear();
        if (!M.Strings[2].empty()) AskStatus();
    }
}

void TStatusWatch::Close() noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FEnabled = false;
    FAddress.clear();
    FBuffer.clear();
}

}  // namespace keel::dbus
