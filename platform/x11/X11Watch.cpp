// The connection's thread: libxcb's connection set-up under the caller's deadline, then the
// watch over the calls on the connection (see TWriteWatch in X11Internal.h).
#include <keel/x11/X11Internal.h>

#include <sys/socket.h>

#include <algorithm>
#include <system_error>

namespace keel::x11 {

namespace {

using TClock = std::chrono::steady_clock;

std::int64_t Now() noexcept {
    // Never 0, which means "no call inside".
    return std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         TClock::now().time_since_epoch())
                                         .count());
}

// The watched connections. A program has one; tests may have a few at once. A connection
// made while every slot is taken is not watched.
struct TSlot {
    std::atomic<xcb_connection_t*> Connection{nullptr};
    std::atomic<TWriteWatch*> Watch{nullptr};
};
TSlot Slots[8];

bool Register(xcb_connection_t* C, TWriteWatch* W) noexcept {
    for (TSlot& S : Slots) {
        TWriteWatch* Free = nullptr;
        if (S.Watch.compare_exchange_strong(Free, W)) {
            S.Connection.store(C, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void Unregister(TWriteWatch* W) noexcept {
    for (TSlot& S : Slots)
        if (S.Watch.load() == W) {
            S.Connection.store(nullptr);
            S.Watch.store(nullptr);
        }
}

}  // namespace

TInsideXcb::TInsideXcb(xcb_connection_t* C) noexcept : FWatch(TWriteWatch::Enter(C)) {}

TInsideXcb::~TInsideXcb() {
    if (FWatch) FWatch->Leave();
}

TWriteWatch* TWriteWatch::Enter(xcb_connection_t* C) noexcept {
    if (!C) return nullptr;
    for (TSlot& S : Slots) {
        if (S.Connection.load(std::memory_order_acquire) != C) continue;
        TWriteWatch* W = S.Watch.load(std::memory_order_acquire);
        if (!W) return nullptr;
        // Dekker's pairing with Watch(): either the thread sees the call's start, or this sees
        // the thread asleep and wakes it (under the mutex, so that it is already waiting).
        W->FSince.store(Now());
        if (W->FIdle.load()) {
            std::lock_guard Lock(W->FMutex);
            W->FWake.notify_all();
        }
        return W;
    }
    return nullptr;
}

void TWriteWatch::Leave() noexcept {
    FSince.store(0);
    if (FFired.load() && FOnLost) FOnLost();
}

xcb_connection_t* TWriteWatch::Connect(int Fd, xcb_auth_info_t* Auth, const TStartupDeadline& Deadline) {
    FFd = Fd;
    try {
        FThread = std::thread([this, Auth] { Run(Auth); });
    } catch (const std::system_error&) {
        return xcb_connect_to_fd(Fd, Auth);  // no thread to be had: the wait is libxcb's own
    }
    std::unique_lock Lock(FMutex);
    auto Until = TClock::now() + std::chrono::milliseconds(Deadline.RemainingMilliseconds());
    bool Answered = FWake.wait_until(Lock, Until, [this] { return FMade; });
    if (!Answered) {
        // libxcb is still waiting for the set-up reply: with the socket shut down its read
        // ends, and the connection comes back failed.
        ::shutdown(Fd, SHUT_RDWR);
        FWake.wait(Lock, [this] { return FMade; });
    }
    xcb_connection_t* C = FConnection;
    if (Answered && !xcb_connection_has_error(C)) {
        Lock.unlock();
        FRegistered = Register(C, this);
        return C;
    }
    // Nothing to watch: the thread ends.
    FStop = true;
    FWake.notify_all();
    Lock.unlock();
    FThread.join();
    if (Answered) return C;
    xcb_disconnect(C);
    return nullptr;
}

void TWriteWatch::Run(xcb_auth_info_t* Auth) {
    xcb_connection_t* C = xcb_connect_to_fd(FFd, Auth);
    std::unique_lock Lock(FMutex);
    FConnection = C;
    FMade = true;
    FWake.notify_all();
    Watch(Lock);
}

void TWriteWatch::Watch(std::unique_lock<std::mutex>& Lock) {
    while (!FStop) {
        std::int64_t Since = FSince.load();
        if (Since == 0) {
            FIdle.store(true);
            if (FSince.load() == 0) FWake.wait(Lock);
            FIdle.store(false);
            continue;
        }
        TClock::time_point Due{std::chrono::duration_cast<TClock::duration>(std::chrono::nanoseconds(Since) + FLimit)};
        if (TClock::now() < Due) {
            FWake.wait_until(Lock, Due);
            continue;
        }
        if (FSince.load() != Since) continue;  // that call has ended; another may be inside
        // The same call, past the limit: the server has not taken what it was sent.
        FFired.store(true);
        ::shutdown(FFd, SHUT_RDWR);
        return;
    }
}

void TWriteWatch::Stop() noexcept {
    if (FRegistered) Unregister(this);
    FRegistered = false;
    if (!FThread.joinable()) return;
    {
        std::lock_guard Lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

}  // namespace keel::x11
