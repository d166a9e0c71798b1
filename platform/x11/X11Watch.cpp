// The connection's thread: a watch over libxcb's connection set-up until the caller's deadline,
// then over the calls on the connection (see TWriteWatch in X11Internal.h).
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
    // The set-up is watched as one call that may last until the deadline: the thread shuts the
    // socket down then. It runs here, on the caller's thread, so that start-up neither hands
    // the work over and back nor has the thread allocate (a thread's first allocation makes a
    // heap of its own).
    auto Due = TClock::now() + std::chrono::milliseconds(Deadline.RemainingMilliseconds());
    auto Since = std::chrono::duration_cast<std::chrono::nanoseconds>((Due - FLimit).time_since_epoch()).count();
    FSince.store(std::max<std::int64_t>(1, Since));
    try {
        FThread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        FSince.store(0);
        return xcb_connect_to_fd(Fd, Auth);  // no thread to be had: the wait is libxcb's own
    }
    xcb_connection_t* C = xcb_connect_to_fd(Fd, Auth);
    bool Late;
    {
        // Under the mutex: the thread either shut the socket down already or sees no call.
        std::lock_guard Lock(FMutex);
        FSince.store(0);
        Late = FFired.load();
    }
    // The thread waits for the deadline: woken, it goes idle, and the calls from now on wake it.
    FWake.notify_all();
    if (!Late && !xcb_connection_has_error(C)) {
        FRegistered = Register(C, this);
        return C;
    }
    // Nothing to watch: the thread ends.
    {
        std::lock_guard Lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    if (!Late) return C;
    xcb_disconnect(C);
    return nullptr;
}

void TWriteWatch::Run() {
    std::unique_lock Lock(FMutex);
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
