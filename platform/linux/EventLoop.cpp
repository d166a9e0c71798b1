/*
 * Waits for descriptors and timers and runs their callbacks. Watch and the timer methods fill two
 * lists; Poll sleeps until something is ready or due and notes ready watches in FFound; Dispatch
 * empties FFound, runs those handlers and then the due timers. Entries are carried between the
 * steps by id, since handlers may alter the lists. Nothing is locked, so all calls belong on one
 * thread.
 */
#include <keel/linux/EventLoop.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace keel {

// Poll passes Events to the system and hands revents back without translation, which works only
// while these values are equal.
static_assert(TEventLoop::Readable == POLLIN && TEventLoop::Writable == POLLOUT && TEventLoop::Error == POLLERR &&
              TEventLoop::HangUp == POLLHUP && TEventLoop::Invalid == POLLNVAL);

TEventLoop::TWatchId TEventLoop::Watch(int Fd, unsigned Events, std::function<void(unsigned)> OnReady) {
    // Timers draw on the same counter, so an id from one list finds nothing in the other.
    TWatchId Id = ++FNextId;
    FWatches.push_back({Id, Fd, Events, std::move(OnReady)});
    return Id;
}

// Takes effect at the next Poll, which copies the events when it starts.
void TEventLoop::SetEvents(TWatchId Id, unsigned Events) noexcept {
    for (TWatch& W : FWatches)
        if (W.Id == Id) W.Events = Events;
}

void TEventLoop::Unwatch(TWatchId Id) noexcept {
    std::erase_if(FWatches, [Id](const TWatch& W) { return W.Id == Id; });
    // Keeps Ready from reporting a removed watch. Dispatch works on its own list, which this does
    // not reach, so it looks each id up again.
    std::erase_if(FFound, [Id](const TFound& F) { return F.Id == Id; });
}

// The pointer is good only until FWatches next changes.
const TEventLoop::TWatch* TEventLoop::FindWatch(TWatchId Id) const noexcept {
    auto It = std::find_if(FWatches.begin(), FWatches.end(), [Id](const TWatch& W) { return W.Id == Id; });
    return It == FWatches.end() ? nullptr : &*It;
}

// An Interval of zero marks a timer that runs once; Dispatch removes it before its callback.
TEventLoop::TTimerId TEventLoop::AddTimerAt(TClock::time_point Due, TClock::duration Interval,
                                            std::function<void()> OnDue) {
    TTimerId Id = ++FNextId;
    FTimers.push_back({Id, Due, Interval, std::move(OnDue)});
    return Id;
}

TEventLoop::TTimerId TEventLoop::AddTimer(TClock::duration Delay, std::function<void()> OnDue) {
    return AddTimerAt(TClock::now() + Delay, {}, std::move(OnDue));
}

TEventLoop::TTimerId TEventLoop::AddRepeatingTimer(TClock::duration Interval, std::function<void()> OnDue) {
    // A zero interval would make a timer that is always due and starves the descriptors.
    Interval = std::max<TClock::duration>(Interval, std::chrono::milliseconds(1));
    return AddTimerAt(TClock::now() + Interval, Interval, std::move(OnDue));
}

void TEventLoop::CancelTimer(TTimerId Id) noexcept {
    std::erase_if(FTimers, [Id](const TTimer& T) { return T.Id == Id; });
}

bool TEventLoop::HasTimer(TTimerId Id) const noexcept {
    return std::any_of(FTimers.begin(), FTimers.end(), [Id](const TTimer& T) { return T.Id == Id; });
}

std::optional<TEventLoop::TClock::duration> TEventLoop::TimeLeft(TTimerId Id) const noexcept {
    auto It = std::find_if(FTimers.begin(), FTimers.end(), [Id](const TTimer& T) { return T.Id == Id; });
    if (It == FTimers.end()) return std::nullopt;
    // An overdue timer gives zero, never a negative time.
    return std::max<TClock::duration>(It->Due - TClock::now(), TClock::duration::zero());
}

std::optional<TEventLoop::TClock::duration> TEventLoop::NextTimer() const noexcept {
    if (FTimers.empty()) return std::nullopt;
    auto First = std::min_element(FTimers.begin(), FTimers.end(),
                                  [](const TTimer& A, const TTimer& B) { return A.Due < B.Due; });
    return std::max<TClock::duration>(First->Due - TClock::now(), TClock::duration::zero());
}

void TEventLoop::Poll(std::optional<TClock::time_point> Until) {
    FFound.clear();
    std::vector<pollfd> Fds;
    Fds.reserve(FWatches.size());
    // Fds keeps the order of FWatches, which stays unchanged during the wait, so the same index
    // serves both afterwards.
    for (const TWatch& W : FWatches) Fds.push_back({W.Fd, static_cast<short>(W.Events), 0});
    // After a signal the timeout is worked out afresh, so repeated signals cannot stretch the wait
    // past its end.
    for (;;) {
        std::optional<TClock::time_point> End = Until;
        if (!FTimers.empty()) {
            TClock::time_point Timer = TClock::now() + *NextTimer();
            if (!End || Timer < *End) End = Timer;
        }
        // -1 waits without limit, when there is neither a timer nor an Until.
        int Timeout = -1;
        if (End) {
            // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin
            // until the timer is due. The clamp turns a time already past into 0.
            auto Left = std::chrono::ceil<std::chrono::milliseconds>(*End - TClock::now()).count();
            Timeout = static_cast<int>(std::clamp<decltype(Left)>(Left, 0, INT_MAX));
        }
        int Count = ::poll(Fds.data(), Fds.size(), Timeout);
        if (Count < 0 && errno == EINTR) continue;
        break;
    }
    for (std::size_t I = 0; I < Fds.size(); ++I)
        if (Fds[I].revents != 0) FFound.push_back({FWatches[I].Id, static_cast<unsigned>(Fds[I].revents)});
}

unsigned TEventLoop::Ready(TWatchId Id) const noexcept {
    for (const TFound& F : FFound)
        if (F.Id == Id) return F.Events;
    return 0;
}

bool TEventLoop::Dispatch() {
    bool Ran = false;
    // Handlers may change the watches and timers and run nested loops: work from copies and
    // run only what is still there.
    std::vector<TFound> Found;
    // The swap leaves FFound empty, so a nested loop cannot run these results a second time.
    Found.swap(FFound);
    for (const TFound& F : Found) {
        const TWatch* W = FindWatch(F.Id);
        if (!W) continue;
        // A copy, because the handler may remove its own watch and would otherwise destroy the
        // function while it runs.
        std::function<void(unsigned)> Handler = W->OnReady;
        Handler(F.Events);
        Ran = true;
    }
    // Taken after the descriptor handlers, so a zero-delay timer they add runs in this pass; one
    // added by a timer's callback waits for the next.
    TClock::time_point Now = TClock::now();
    std::vector<TTimerId> Due;
    for (const TTimer& T : FTimers)
        if (T.Due <= Now) Due.push_back(T.Id);
    for (TTimerId Id : Due) {
        auto It = std::find_if(FTimers.begin(), FTimers.end(), [Id](const TTimer& T) { return T.Id == Id; });
        // An earlier callback may have cancelled this timer.
        if (It == FTimers.end()) continue;
        std::function<void()> Handler = It->OnDue;
        if (It->Interval == TClock::duration::zero()) {
            FTimers.erase(It);
        } else {
            // The next one an interval after this one was due, or after now when the loop is late.
            It->Due += It->Interval;
            // Missed turns are dropped, not made up: due at 100 with an interval of 10 and now at
            // 135, the next is 145.
            if (It->Due <= Now) It->Due = Now + It->Interval;
        }
        Handler();
        Ran = true;
    }
    return Ran;
}

// False means the wait ended with nothing to run, as when Until passes first.
bool TEventLoop::RunOnce(std::optional<TClock::time_point> Until) {
    Poll(Until);
    return Dispatch();
}

}  // namespace keel
