// An X server of the test's own, at a display's abstract socket, that accepts every client's
// connection set-up and answers each request that has a reply with an empty one, until the
// client maps a window: from then on it reads nothing more from that client and sends it an
// Expose of the window every 10 ms (a server that has stopped taking what it is sent, while
// the client is given reason to write). Told to refuse windows, it answers the creation of
// every window larger than 1x1 with BadAlloc instead, and goes on answering. Header-only, for
// test executables; one thread serves every client, and the destructor ends it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keel::test {

// An X server's reply to a connection set-up that accepts it (little-endian, as the client
// asks on this machine): one screen of 24-bit TrueColor, nothing else.
inline std::string X11SetupAccepted() {
    std::string Body;
    auto U8 = [&](std::uint8_t V) { Body.push_back(static_cast<char>(V)); };
    auto U16 = [&](std::uint16_t V) { Body.append(reinterpret_cast<const char*>(&V), 2); };
    auto U32 = [&](std::uint32_t V) { Body.append(reinterpret_cast<const char*>(&V), 4); };
    U32(1);           // release
    U32(0x00400000);  // resource id base
    U32(0x001FFFFF);  // resource id mask
    U32(0);           // motion buffer
    U16(4);           // vendor's length
    U16(65535);       // maximum request length
    U8(1);            // screens
    U8(1);            // pixmap formats
    U8(0);            // image byte order: least significant first
    U8(0);            // bitmap bit order
    U8(32);           // scanline unit
    U8(32);           // scanline pad
    U8(8);            // first keycode
    U8(255);          // last keycode
    U32(0);           // pad
    Body += "Hush";   // vendor
    for (std::uint8_t V : {24, 32, 32, 0, 0, 0, 0, 0}) U8(V);  // depth 24 in 32-bit pixels
    U32(0x100);       // root
    U32(0x20);        // colormap
    U32(0xFFFFFF);    // white
    U32(0);           // black
    U32(0);           // input masks
    for (std::uint16_t V : {1024, 768, 270, 203, 1, 1}) U16(V);
    U32(0x21);        // root visual
    U8(0);            // backing stores
    U8(0);            // save unders
    U8(24);           // root depth
    U8(1);            // depths
    U8(24);           // depth 24: one visual
    U8(0);
    U16(1);
    U32(0);
    U32(0x21);        // the visual: TrueColor, 8 bits per channel
    U8(4);
    U8(8);
    U16(256);
    U32(0xFF0000);
    U32(0xFF00);
    U32(0xFF);
    U32(0);
    std::string Reply;
    for (std::uint8_t V : {1, 0}) Reply.push_back(static_cast<char>(V));
    std::uint16_t Words[3] = {11, 0, static_cast<std::uint16_t>(Body.size() / 4)};
    Reply.append(reinterpret_cast<const char*>(Words), sizeof Words);
    return Reply + Body;
}

class TFakeXServer {
public:
    using TClock = std::chrono::steady_clock;

    // Serves display ":Number" (its abstract socket, which clients try first).
    explicit TFakeXServer(const std::string& Number, bool RefuseWindows = false) : FRefuseWindows(RefuseWindows) {
        std::string Name = "/tmp/.X11-unix/X" + Number;
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::memcpy(Address.sun_path + 1, Name.data(), Name.size());
        auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Name.size());
        FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::bind(FListener, reinterpret_cast<sockaddr*>(&Address), Length) != 0 || ::listen(FListener, 8) != 0) {
            ::close(FListener);
            FListener = -1;
            return;
        }
        FThread = std::thread([this] { Serve(); });
    }
    ~TFakeXServer() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        for (TClient& C : FClients)
            if (C.Fd >= 0) ::close(C.Fd);
        if (FListener >= 0) ::close(FListener);
    }
    TFakeXServer(const TFakeXServer&) = delete;
    TFakeXServer& operator=(const TFakeXServer&) = delete;

    bool Listening() const { return FListener >= 0; }
    // When the server stopped reading from a client (it had mapped a window); nothing before.
    std::optional<TClock::time_point> StoppedReading() const {
        std::lock_guard Lock(FMutex);
        return FStopped;
    }

private:
    struct TClient {
        int Fd = -1;
        std::string In;
        bool SetUp = false;
        std::uint16_t Sequence = 0;
        std::uint32_t Mapped = 0;  // the window mapped; from then on nothing is read
        std::uint16_t Width = 1, Height = 1;
        std::vector<std::pair<std::uint32_t, std::pair<std::uint16_t, std::uint16_t>>> Windows;
    };

    static std::uint16_t U16(const std::string& S, std::size_t At) {
        std::uint16_t V;
        std::memcpy(&V, S.data() + At, 2);
        return V;
    }
    static std::uint32_t U32(const std::string& S, std::size_t At) {
        std::uint32_t V;
        std::memcpy(&V, S.data() + At, 4);
        return V;
    }
    static void Send(const TClient& C, const std::string& Bytes) {
        (void)!::send(C.Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // The reply to request Opcode, empty when it has none. Replies are their 32 bytes and
    // nothing more, except the keyboard mapping's (one empty symbol per key asked for).
    static std::string ReplyTo(const TClient& C, std::uint8_t Opcode, const std::string& Request) {
        static constexpr std::uint8_t WithReply[] = {3,  14, 15, 16,  17,  20,  21,  23,  26,  31,  38,  39,  40,
                                                     43, 44, 47, 48,  49,  50,  52,  73,  83,  84,  85,  86,  87,
                                                     91, 92, 94, 97,  98,  99,  101, 103, 106, 108, 110, 116, 117,
                                                     119};
        bool Has = false;
        for (std::uint8_t O : WithReply) Has = Has || O == Opcode;
        if (!Has) return {};
        std::string R(32, '\0');
        R[0] = 1;
        std::memcpy(R.data() + 2, &C.Sequence, 2);
        if (Opcode == 16) {  // InternAtom: an atom of its own for each
            std::uint32_t Atom = 0x200u + C.Sequence;
            std::memcpy(R.data() + 8, &Atom, 4);
        } else if (Opcode == 101 && Request.size() >= 6) {  // GetKeyboardMapping
            std::uint32_t Keys = static_cast<unsigned char>(Request[5]);
            R[1] = 1;
            std::memcpy(R.data() + 4, &Keys, 4);
            R.append(Keys * 4, '\0');
        }
        return R;
    }

    // Takes the whole requests of what came (the set-up first), until the client maps a window.
    void Handle(TClient& C) {
        if (!C.SetUp) {
            if (C.In.size() < 12) return;
            std::size_t Name = U16(C.In, 6), Data = U16(C.In, 8);
            std::size_t Size = 12 + (Name + 3) / 4 * 4 + (Data + 3) / 4 * 4;
            if (C.In.size() < Size) return;
            C.In.erase(0, Size);
            C.SetUp = true;
            Send(C, X11SetupAccepted());
        }
        while (C.In.size() >= 4 && !C.Mapped) {
            std::size_t Units = U16(C.In, 2);
            if (Units == 0) {  // BIG-REQUESTS' length
                if (C.In.size() < 8) return;
                Units = U32(C.In, 4);
            }
            std::size_t Size = Units * 4;
            if (Size < 4 || C.In.size() < Size) return;
            std::string Request = C.In.substr(0, std::min<std::size_t>(Size, 64));
            C.In.erase(0, Size);
            ++C.Sequence;
            auto Opcode = static_cast<std::uint8_t>(Request[0]);
            if (Opcode == 1 && Request.size() >= 20) {  // CreateWindow: its id and size
                std::uint32_t Id = U32(Request, 4);
                if (FRefuseWindows && U16(Request, 16) > 1) {
                    std::string Error(32, '\0');  // BadAlloc on the window, from CreateWindow
                    Error[1] = 11;
                    std::memcpy(Error.data() + 2, &C.Sequence, 2);
                    std::memcpy(Error.data() + 4, &Id, 4);
                    Error[10] = 1;
                    Send(C, Error);
                } else {
                    C.Windows.push_back({Id, {U16(Request, 16), U16(Request, 18)}});
                }
            }
            if (Opcode == 8 && Request.size() >= 8) {  // MapWindow
                for (auto& [Id, Size] : C.Windows)
                    if (Id == U32(Request, 4)) {
                        C.Mapped = Id;
                        C.Width = Size.first;
                        C.Height = Size.second;
                    }
                if (C.Mapped) {
                    std::lock_guard Lock(FMutex);
                    if (!FStopped) FStopped = TClock::now();
                }
            }
            std::string Reply = ReplyTo(C, Opcode, Request);
            if (!Reply.empty()) Send(C, Reply);
        }
    }

    void Expose(const TClient& C) {
        std::string E(32, '\0');
        E[0] = 12;
        std::memcpy(E.data() + 2, &C.Sequence, 2);
        std::memcpy(E.data() + 4, &C.Mapped, 4);
        std::memcpy(E.data() + 12, &C.Width, 2);
        std::memcpy(E.data() + 14, &C.Height, 2);
        Send(C, E);
    }

    void Serve() {
        while (!FStop) {
            std::vector<pollfd> Polled{{FListener, POLLIN, 0}};
            for (const TClient& C : FClients)
                Polled.push_back({C.Fd, static_cast<short>(C.Mapped || C.Fd < 0 ? 0 : POLLIN), 0});
            ::poll(Polled.data(), Polled.size(), 10);
            if (Polled[0].revents & POLLIN) {
                int Fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
                if (Fd >= 0) {
                    FClients.emplace_back();
                    FClients.back().Fd = Fd;
                }
            }
            for (std::size_t I = 1; I < Polled.size() && I - 1 < FClients.size(); ++I) {
                TClient& C = FClients[I - 1];
                if (C.Mapped && C.Fd >= 0) {
                    Expose(C);
                    continue;
                }
                if (C.Fd < 0 || !(Polled[I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char Buffer[65536];
                ssize_t Got = ::recv(C.Fd, Buffer, sizeof Buffer, MSG_DONTWAIT);
                if (Got > 0) {
                    C.In.append(Buffer, static_cast<std::size_t>(Got));
                    Handle(C);
                } else if (Got == 0) {
                    ::close(C.Fd);  // the client left; its slot stays, unpolled
                    C.Fd = -1;
                }
            }
        }
    }

    bool FRefuseWindows;
    int FListener = -1;
    std::atomic<bool> FStop{false};
    mutable std::mutex FMutex;
    std::optional<TClock::time_point> FStopped;
    std::vector<TClient> FClients;
    std::thread FThread;
};

}  // namespace keel::test
