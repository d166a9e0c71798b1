// Requests Xlib has no call for, built with its request macros.
#include <keel/x11/X11Internal.h>  // first: see there

#include <algorithm>

#include <X11/Xlibint.h>
// Xlibint.h defines min and max as macros.
#undef min
#undef max

namespace keel::x11 {

std::size_t MaxRequestUnits(Display* D) {
    long Big = XExtendedMaxRequestSize(D);
    return static_cast<std::size_t>(Big > 0 ? Big : XMaxRequestSize(D));
}

void ChangeProperty32InPieces(Display* dpy, Window W, Atom Property, Atom Type, std::size_t Count,
                              const std::function<void(const TLongSink&)>& Produce) {
    // What XChangeProperty does for format 32, with the data written piece by piece. Xlib's
    // macros name the display `dpy`.
    xChangePropertyReq* Req = nullptr;
    LockDisplay(dpy);
    GetReq(ChangeProperty, Req);
    Req->window = static_cast<CARD32>(W);
    Req->property = static_cast<CARD32>(Property);
    Req->type = static_cast<CARD32>(Type);
    Req->mode = PropModeReplace;
    Req->format = 32;
    Req->nUnits = static_cast<CARD32>(Count);
    long Length = static_cast<long>(Count);
    SetReqLen(Req, Length, Length);
    std::size_t Written = 0;
    // The server reads exactly Count items: a producer that comes up short, or throws, must
    // not leave half a request on the connection.
    auto Finish = [&] {
        static constexpr long Zeros[256] = {};
        while (Written < Count) {
            std::size_t Take = std::min<std::size_t>(std::size(Zeros), Count - Written);
            Data32(dpy, Zeros, static_cast<unsigned>(Take * 4));
            Written += Take;
        }
        UnlockDisplay(dpy);
    };
    try {
        Produce([&](std::span<const long> Items) {
            std::size_t Take = std::min(Items.size(), Count - Written);
            if (Take > 0) Data32(dpy, Items.data(), static_cast<unsigned>(Take * 4));
            Written += Take;
        });
    } catch (...) {
        Finish();
        throw;
    }
    Finish();
    SyncHandle();
}

}  // namespace keel::x11
