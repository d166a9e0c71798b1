// A D-Bus peer on a Unix socket of the test's own, playing a session bus (org.a11y.Bus and its
// status) or an accessibility bus, that misbehaves as its script says: answers the
// authentication slowly or never, leaves Hello unanswered, floods signals or calls, stops
// reading. Header-only, for test executables linked with keel_accessibility (it speaks with
// the platform's own codec, DBusWire.h). One connection is served, on a thread; everything it
// waits for is bounded and the destructor ends it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <keel/accessibility/DBusWire.h>

namespace keel::test {

struct TBusScript {
    enum TAfterHello { Nothing, FloodStatusChanges, IgnoredSignals, Calls, NotDBus };
    bool AnswerAuthentication = true;
    std::chrono::milliseconds AuthenticationByteDelay{0};  // the OK line one byte at a time
    bool AnswerHello = true;
    bool Enabled = false;             // what GetAll(org.a11y.Status) says
    std::string AccessibilityBus = {};  // what GetAddress says
    bool UnknownHeaderField = false;  // replies carry a header field of a later protocol
    TAfterHello After = Nothing;
    std::size_t Count = 0;   // signals or calls After sends; for IgnoredSignals, bytes
    std::size_t SignalSize = 0;  // IgnoredSignals: each one's string this long (0: 16 B to 32 KiB)
    bool ReadAfter = true;   // reads what comes once After has begun
};

class TBusPeer {
public:
    TBusPeer(std::string Path, TBusScript Script)
        : FPath(std::move(Path)), FScript(std::move(Script)), FEnabled(FScript.Enabled) {
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::memcpy(Address.sun_path, FPath.data(), std::min(FPath.size(), sizeof Address.sun_path - 1));
        FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
            ::listen(FListener, 8) != 0) {
            ::close(FListener);
            FListener = -1;
            return;
        }
        FThread = std::thread([this] { Serve(); });
    }
    ~TBusPeer() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FConnection >= 0) ::close(FConnection);
        if (FListener >= 0) ::close(FListener);
        ::unlink(FPath.c_str());
    }
    TBusPeer(const TBusPeer&) = delete;
    TBusPeer& operator=(const TBusPeer&) = delete;

    bool Listening() const { return FListener >= 0; }
    std::string Address() const { return "unix:path=" + FPath; }
    // Whether the client connected, what After has sent so far, and whether it is done.
    bool Accepted() const { return FAccepted; }
    bool Greeted() const { return FGreeted; }
    std::size_t Sent() const { return FSent; }
    std::size_t AuthenticationSent() const { return FAuthenticationSent; }
    bool AfterDone() const { return FAfterDone; }
    // GetAddress was answered (the answer is written before this says so).
    bool AddressGiven() const { return FAddressGiven; }
    // The client closed its end (or was found gone).
    bool Closed() const { return FClosed; }
    // Sends one PropertiesChanged of org.a11y.Status (then GetAll says Enabled as set here).
    void AnnounceStatus(bool Enabled) {
        FEnabled = Enabled;
        FAnnounce = true;
    }

private:
    bool Stopped() const { return FStop; }

    // Writes all of Data unless stopped or the client is gone; waits for room in small steps.
    // What is answered meanwhile goes after it, never into the middle of a message.
    bool Write(std::string_view Data) {
        if (FWriting) {
            FDeferred.append(Data);
            return true;
        }
        FWriting = true;
        bool Ok = WriteNow(Data);
        while (Ok && !FDeferred.empty()) {
            std::string More = std::move(FDeferred);
            FDeferred.clear();
            Ok = WriteNow(More);
        }
        FWriting = false;
        return Ok;
    }
    bool WriteNow(std::string_view Data) {
        while (!Data.empty()) {
            if (FStop) return false;
            ssize_t N = ::send(FConnection, Data.data(), Data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (N > 0) {
                Data.remove_prefix(static_cast<std::size_t>(N));
                continue;
            }
            if (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                FClosed = true;
                return false;
            }
            // Until there is room again, reading meanwhile (which keeps a reading client going).
            pollfd P{FConnection, static_cast<short>(POLLOUT | (FReading ? POLLIN : 0)), 0};
            ::poll(&P, 1, 20);
            if ((P.revents & POLLIN) && !ReadAvailable(0)) return false;
            if ((P.revents & (POLLHUP | POLLERR)) && !(P.revents & POLLIN)) {
                FClosed = true;
                return false;
            }
        }
        return true;
    }

    // Reads what has come (waiting up to Ms for it) and answers it; false once the client is gone.
    bool ReadAvailable(int Ms) {
        if (!FReading) {
            pollfd P{FConnection, 0, 0};
            ::poll(&P, 1, Ms);
            if (P.revents & (POLLHUP | POLLERR)) FClosed = true;
            return !FClosed;
        }
        pollfd P{FConnection, POLLIN, 0};
        if (::poll(&P, 1, Ms) <= 0) return true;
        char Chunk[65536];
        ssize_t N = ::recv(FConnection, Chunk, sizeof Chunk, MSG_DONTWAIT);
        if (N == 0 || (N < 0 && errno != EAGAIN && errno != EINTR)) {
            FClosed = true;
            return false;
        }
        if (N > 0) FIn.append(Chunk, static_cast<std::size_t>(N));
        return Answer();
    }

    bool Answer() {
        while (!FBinary) {
            std::size_t End = FIn.find("\r\n");
            if (End == std::string::npos) return true;
            std::string Line = FIn.substr(0, End);
            FIn.erase(0, End + 2);
            if (!Line.empty() && Line[0] == '\0') Line.erase(0, 1);
            if (Line.starts_with("AUTH")) {
                if (!FScript.AnswerAuthentication) continue;
                std::string Ok = "OK 0123456789abcdef0123456789abcdef\r\n";
                if (FScript.AuthenticationByteDelay.count() == 0) {
                    if (!Write(Ok)) return false;
                } else {
                    for (char C : Ok) {
                        if (!Write(std::string_view(&C, 1))) return false;
                        ++FAuthenticationSent;
                        auto Until = std::chrono::steady_clock::now() + FScript.AuthenticationByteDelay;
                        while (std::chrono::steady_clock::now() < Until)
                            if (!ReadAvailable(20)) return false;
                    }
                }
            } else if (Line.starts_with("NEGOTIATE_UNIX_FD")) {
                if (!Write("ERROR\r\n")) return false;
            } else if (Line.starts_with("BEGIN")) {
                FBinary = true;
            } else {
                if (!Write("ERROR\r\n")) return false;
            }
        }
        for (;;) {
            dbus::TFrame F = dbus::FrameOf(FIn);
            if (F.Status != dbus::TFrame::Complete) return F.Status != dbus::TFrame::Malformed;
            std::string Error;
            std::optional<dbus::TMessage> M = dbus::ReadMessage(FIn, Error);
            if (!M) return false;
            dbus::THeader Call = M->Header;
            FIn.erase(0, F.Length);
            if (Call.Type != dbus::TMessageType::MethodCall) continue;
            dbus::TWriter Body;
            std::string Signature;
            if (Call.Member == "Hello") {
                if (!FScript.AnswerHello) continue;
                Body.String(":1.7");
                Signature = "s";
                FGreeted = true;
            } else if (Call.Member == "GetAll") {
                auto A = Body.BeginArray(8);
                for (auto [Name, Value] : {std::pair{"IsEnabled", FEnabled.load()}, {"ScreenReaderEnabled", false}}) {
                    Body.Pad(8);
                    Body.String(Name);
                    Body.Signature("b");
                    Body.Bool(Value);
                }
                Body.Pad(8);
                Body.String("Version");  // not a boolean: read past
                Body.Signature("as");
                auto Words = Body.BeginArray(4);
                Body.String("two");
                Body.EndArray(Words);
                Body.EndArray(A);
                Signature = "a{sv}";
            } else if (Call.Member == "GetAddress") {
                Body.String(FScript.AccessibilityBus);
                Signature = "s";
                if (!Write(Reply(Call, Signature, Body.Data))) return false;
                FAddressGiven = true;
                continue;
            } else if (Call.Member != "AddMatch" && Call.Member != "Embed") {
                continue;  // what an application is asked by a client is not answered here
            }
            if (!Write(Reply(Call, Signature, Body.Data))) return false;
        }
    }

    std::string Reply(const dbus::THeader& Call, const std::string& Signature, const std::string& Body) {
        dbus::THeader R;
        R.Type = dbus::TMessageType::MethodReturn;
        R.Serial = ++FSerial;
        R.ReplySerial = Call.Serial;
        R.Sender = "org.freedesktop.DBus";
        R.Destination = ":1.7";
        R.Signature = Signature;
        std::string Bytes = dbus::Encode(R, Body);
        if (FScript.UnknownHeaderField) Bytes = WithUnknownField(Bytes);
        return Bytes;
    }

    // The same message with a header field of code 42, a variant holding (su), added in front.
    static std::string WithUnknownField(const std::string& Message) {
        dbus::TWriter Field;
        Field.Byte(42);
        Field.Signature("(su)");
        Field.Pad(8);
        Field.String("later");
        Field.U32(7);
        Field.Pad(8);
        std::uint32_t Old = 0, Body = 0;
        std::memcpy(&Old, Message.data() + 12, 4);
        std::memcpy(&Body, Message.data() + 4, 4);
        std::uint32_t New = Old + static_cast<std::uint32_t>(Field.Data.size());
        std::string Out = Message.substr(0, 12);
        Out.append(reinterpret_cast<const char*>(&New), 4);
        Out += Field.Data;
        Out += Message.substr(16);
        return Out;
    }

    std::string Signal(const char* Path, const char* Interface, const char* Member, const std::string& Signature,
                       const std::string& Body) {
        dbus::THeader S;
        S.Type = dbus::TMessageType::Signal;
        S.Serial = ++FSerial;
        S.Path = Path;
        S.Interface = Interface;
        S.Member = Member;
        S.Sender = ":1.1";
        S.Signature = Signature;
        return dbus::Encode(S, Body);
    }

    std::string StatusChanged() {
        dbus::TWriter Body;
        Body.String("org.a11y.Status");
        Body.EndArray(Body.BeginArray(8));
        Body.EndArray(Body.BeginArray(4));
        return Signal("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as", Body.Data);
    }

    void RunAfter() {
        FReading = FScript.ReadAfter;
        switch (FScript.After) {
            case TBusScript::Nothing: break;
            case TBusScript::FloodStatusChanges: {
                std::string One = StatusChanged();
                for (std::size_t I = 0; I < FScript.Count && Write(One); ++I) FSent += One.size();
                break;
            }
            case TBusScript::IgnoredSignals: {
                // Signals of every size up to one longer than anything the client keeps.
                dbus::TWriter Big;
                Big.U32(0);
                Big.Data.append(2 << 20, 'x');
                std::uint32_t Length = 2 << 20;
                std::memcpy(Big.Data.data(), &Length, 4);
                if (Write(Signal("/x", "org.example.Noise", "Large", "ay", Big.Data))) FSent += Big.Data.size();
                // One batch made ahead and written again and again, as fast as the socket takes it.
                std::string Batch;
                for (std::size_t Size = FScript.SignalSize ? FScript.SignalSize : 16; Batch.size() < (256u << 10);
                     Size = FScript.SignalSize ? Size : Size >= 32768 ? 16 : Size * 2) {
                    dbus::TWriter Body;
                    Body.String(std::string(Size, 'n'));
                    Batch += Signal("/x", "org.example.Noise", "Ignored", "s", Body.Data);
                }
                while (FSent < FScript.Count && Write(Batch)) FSent += Batch.size();
                break;
            }
            case TBusScript::NotDBus: Write(std::string(64, 'x')); break;
            case TBusScript::Calls: {
                for (std::size_t I = 0; I < FScript.Count && !FStop; ++I) {
                    dbus::THeader C;
                    C.Type = dbus::TMessageType::MethodCall;
                    C.Serial = ++FSerial;
                    C.Path = "/org/a11y/atspi/accessible/root";
                    C.Interface = "org.freedesktop.DBus.Properties";
                    C.Member = "GetAll";
                    C.Destination = ":1.7";
                    C.Sender = ":1.2";
                    C.Signature = "s";
                    dbus::TWriter Body;
                    Body.String("org.a11y.atspi.Application");
                    std::string One = dbus::Encode(C, Body.Data);
                    if (!Write(One)) break;
                    FSent += One.size();
                }
                break;
            }
        }
        FAfterDone = true;
    }

    void Serve() {
        while (!FStop && FConnection < 0) {
            pollfd P{FListener, POLLIN, 0};
            if (::poll(&P, 1, 20) > 0) FConnection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        FAccepted = FConnection >= 0;
        bool After = false;
        while (!FStop && !FClosed) {
            if (!ReadAvailable(20)) break;
            if (FGreeted && !After) {
                After = true;
                RunAfter();
            }
            if (FAnnounce.exchange(false) && !Write(StatusChanged())) break;
        }
        // Whatever happens, wait to be told to stop: the test reads the counters meanwhile.
        while (!FStop) {
            pollfd P{FConnection, 0, 0};
            ::poll(&P, 1, 20);
            if (P.revents & (POLLHUP | POLLERR)) FClosed = true;
        }
    }

    std::string FPath;
    TBusScript FScript;
    int FListener = -1, FConnection = -1;
    std::string FIn;
    bool FBinary = false;
    bool FWriting = false;
    std::string FDeferred;
    bool FReading = true;
    std::uint32_t FSerial = 0;
    std::atomic<bool> FStop{false}, FAccepted{false}, FGreeted{false}, FAfterDone{false}, FClosed{false},
        FAnnounce{false}, FAddressGiven{false};
    std::atomic<bool> FEnabled;
    std::atomic<std::size_t> FSent{0}, FAuthenticationSent{0};
    std::thread FThread;
};

}  // namespace keel::test
