// Pipe transfers on the loop (see PipeTransfer.h).
#include <keel/linux/PipeTransfer.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace keel {

namespace {

void MakeNonBlocking(int Fd) {
    int Flags = ::fcntl(Fd, F_GETFL);
    if (Flags >= 0) ::fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
}

// write() without SIGPIPE: a socket is told so; for a pipe, the signal is held blocked over the
// call and a SIGPIPE it raised taken back before it is unblocked.
ssize_t WriteQuietly(int Fd, const char* Data, std::size_t Size) {
    // On a pipe send() fails with ENOTSOCK before anything is written, and only then is the longer
    // way below needed.
    ssize_t Sent = ::send(Fd, Data, Size, MSG_NOSIGNAL);
    if (Sent >= 0 || errno != ENOTSOCK) return Sent;
    sigset_t Pipe, Old;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    sigset_t Pending;
    sigpending(&Pending);
    // A SIGPIPE that was pending before the write is not this call's to take back. Signals of this
    // kind do not queue, so removing it would lose the earlier one.
    bool WasPending = sigismember(&Pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &Pipe, &Old);
    ssize_t Written = ::write(Fd, Data, Size);
    int Error = errno;
    if (Written < 0 && Error == EPIPE && !WasPending) {
        // With a zero timeout sigtimedwait takes a pending signal or returns at once; it is
        // repeated only when interrupted.
        timespec Now{0, 0};
        while (sigtimedwait(&Pipe, nullptr, &Now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    // The calls since write() may have changed errno, and OnWritable decides by it.
    errno = Error;
    return Written;
}

// Pieces a turn of the loop moves at most, so that a fast peer does not hold the loop.
constexpr std::size_t TurnBytes = std::size_t{1} << 20;

}  // namespace

// --- Writing ---------------------------------------------------------------------------------

TPipeWriter::TPipeWriter(TEventLoop& Loop, int Fd, std::shared_ptr<const std::string> Data,
                         TEventLoop::TClock::duration Idle, std::function<void(bool)> OnDone)
    : FLoop(Loop), FFd(Fd), FData(std::move(Data)), FIdle(Idle), FOnDone(std::move(OnDone)) {
    MakeNonBlocking(FFd);
    FWatch = FLoop.Watch(FFd, TEventLoop::Writable, [this](unsigned) { OnWritable(); });
    FTimer = FLoop.AddTimer(FIdle, [this] {
        FTimer = 0;
        Finish(false);
    });
}

// The loop's handlers hold this, so they are removed before the object goes. After Finish the ids
// are 0 and FFd is -1, so the descriptor is not closed twice.
TPipeWriter::~TPipeWriter() {
    FLoop.Unwatch(FWatch);
    FLoop.CancelTimer(FTimer);
    if (FFd >= 0) ::close(FFd);
}

// Writes until the data is out, the descriptor takes no more, or 1 MiB has moved in this turn.
// poll() reports the descriptor again while it is writable, so 3 MiB needs at least three calls.
// Empty data skips the loop and finishes as complete.
void TPipeWriter::OnWritable() {
    std::size_t Moved = 0;
    while (FOffset < FData->size() && Moved < TurnBytes) {
        std::size_t Size = std::min(FData->size() - FOffset, TurnBytes - Moved);
        ssize_t Written = WriteQuietly(FFd, FData->data() + FOffset, Size);
        if (Written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            Finish(false);  // the reader has gone
            return;
        }
        FOffset += static_cast<std::size_t>(Written);
        Moved += static_cast<std::size_t>(Written);
    }
    if (FOffset >= FData->size()) {
        Finish(true);
        return;
    }
    // Only progress restarts the idle time; a wake-up that moved nothing leaves the old deadline
    // running.
    if (Moved > 0) {
        FLoop.CancelTimer(FTimer);
        FTimer = FLoop.AddTimer(FIdle, [this] {
            FTimer = 0;
            Finish(false);
        });
    }
}

void TPipeWriter::Finish(bool Complete) {
    FLoop.Unwatch(FWatch);
    FLoop.CancelTimer(FTimer);
    FWatch = FTimer = 0;
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    // Everything is released first and the callback moved to a local, because it may destroy the
    // writer and FOnDone with it. No member may be touched after this call, which is why
    // OnWritable returns straight after Finish.
    if (auto Done = std::move(FOnDone)) Done(Complete);
}

// --- Reading ---------------------------------------------------------------------------------

TPipeReader::TPipeReader(TEventLoop& Loop, int Fd, TEventLoop::TClock::duration Idle,
                         TEventLoop::TClock::duration Total, std::size_t MaxBytes,
                         std::function<void(std::optional<std::string>)> OnDone)
    : FLoop(Loop), FFd(Fd), FIdle(Idle), FMaxBytes(MaxBytes), FOnDone(std::move(OnDone)) {
    MakeNonBlocking(FFd);
    FWatch = FLoop.Watch(FFd, TEventLoop::Readable, [this](unsigned) { OnReadable(); });
    ArmIdle();
    // Unlike the idle timer this one is not restarted by arriving data, so a writer that trickles
    // bytes still ends at Total.
    FTotalTimer = FLoop.AddTimer(Total, [this] {
        FTotalTimer = 0;
        Finish(std::nullopt);
    });
}

TPipeReader::~TPipeReader() {
    FLoop.Unwatch(FWatch);
    FLoop.CancelTimer(FIdleTimer);
    FLoop.CancelTimer(FTotalTimer);
    if (FFd >= 0) ::close(FFd);
}

void TPipeReader::ArmIdle() {
    FLoop.CancelTimer(FIdleTimer);
    FIdleTimer = FLoop.AddTimer(FIdle, [this] {
        FIdleTimer = 0;
        Finish(std::nullopt);
    });
}

void TPipeReader::OnReadable() {
    char Buffer[64 * 1024];
    std::size_t Moved = 0;
    // Checked before each read, so a turn can pass TurnBytes by less than one 64 KiB buffer.
    while (Moved < TurnBytes) {
        ssize_t Got = ::read(FFd, Buffer, sizeof Buffer);
        if (Got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            Finish(std::nullopt);
            return;
        }
        if (Got == 0) {
            Finish(std::move(FData));
            return;
        }
        // Tested before the append, so FData never holds more than FMaxBytes; exactly that many
        // bytes are accepted.
        if (FData.size() + static_cast<std::size_t>(Got) > FMaxBytes) {
            Finish(std::nullopt);
            return;
        }
        FData.append(Buffer, static_cast<std::size_t>(Got));
        Moved += static_cast<std::size_t>(Got);
    }
    if (Moved > 0) ArmIdle();
}

// At the end of the data the text was already moved from FData into the parameter, so clearing
// FData loses nothing. As in the writer, the callback comes last because it may destroy this
// object.
void TPipeReader::Finish(std::optional<std::string> Data) {
    FLoop.Unwatch(FWatch);
    FLoop.CancelTimer(FIdleTimer);
    FLoop.CancelTimer(FTotalTimer);
    FWatch = FIdleTimer = FTotalTimer = 0;
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FData.clear();
    FData.shrink_to_fit();
    if (auto Done = std::move(FOnDone)) Done(std::move(Data));
}

}  // namespace keel
