#include <keel/accessibility/KeyRouter.h>

#include <utility>

namespace keel {

TKeyRouter::TKeyRouter(TEventLoop& Loop, TSend Send, TClock::duration Deadline)
    : FLoop(Loop), FSend(std::move(Send)), FDeadline(Deadline) {}

TKeyRouter::~TKeyRouter() { FLoop.CancelTimer(FTimer); }

void TKeyRouter::Route(const TAccessibleKey& Key, std::function<void()> Deliver) {
    FKeys.push_back({Key, std::move(Deliver)});
    if (!FSerial && !FTimer) SendNext();
}

void TKeyRouter::SendNext() {
    while (!FSerial && !FKeys.empty()) {
        std::uint32_t Serial = FSend(FKeys.front().Key);
        if (Serial) {
            FSerial = Serial;
            FTimer = FLoop.AddTimer(FDeadline, [this] {
                // No answer in time: this key and those queued behind it go on as if no screen
                // reader listened, so that typing is not held up a deadline a key.
                FTimer = 0;
                FSerial = 0;
                DeliverAll();
            });
            return;
        }
        Finish(false);  // not sent (no memory, connection closing): handled as usual
    }
}

bool TKeyRouter::Answered(std::uint32_t Serial, bool Consumed) {
    if (!Serial || Serial != FSerial) return false;
    FLoop.CancelTimer(FTimer);
    FSerial = 0;
    FTimer = FLoop.AddTimer(TClock::duration::zero(), [this, Consumed] {
        FTimer = 0;
        Finish(Consumed);
        SendNext();
    });
    return true;
}

void TKeyRouter::Finish(bool Consumed) {
    if (FKeys.empty()) return;
    TQueued Key = std::move(FKeys.front());
    FKeys.pop_front();
    if (!Consumed && Key.Deliver) Key.Deliver();
}

void TKeyRouter::DeliverAll() {
    // Those routed while these are delivered (a nested loop) queue behind and are asked about.
    std::deque<TQueued> Keys;
    Keys.swap(FKeys);
    for (TQueued& Key : Keys)
        if (Key.Deliver) Key.Deliver();
    SendNext();
}

void TKeyRouter::Release() {
    FLoop.CancelTimer(FTimer);
    FSerial = 0;
    if (FKeys.empty()) {
        FTimer = 0;
        return;
    }
    FTimer = FLoop.AddTimer(TClock::duration::zero(), [this] {
        FTimer = 0;
        DeliverAll();
    });
}

}  // namespace keel
