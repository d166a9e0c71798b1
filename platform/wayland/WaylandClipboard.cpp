// The seat's selections (see WaylandClipboard.h). TSelection holds the logic; a protocol's
// traits (TDataDevice, TPrimarySelection) name its requests and carry its listeners.
#include <keel/wayland/WaylandClipboard.h>  // first: see WaylandInternal.h

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <keel/linux/ClipboardText.h>
#include <keel/linux/PipeTransfer.h>

namespace keel::wayland {

namespace {

// What the program's text is offered as, and what it asks others for, in order of preference:
// UTF-8 under its MIME name and its X name, then names that do not say their encoding (taken as
// UTF-8) and, last, Latin-1.
constexpr std::array<const char*, 5> TextTypes = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT",
                                                  "STRING"};
// The one type carried as Latin-1: OnSend converts the text to it, and StartReading's callback
// converts what was read back to UTF-8.
constexpr std::string_view Latin1Type = "STRING";
// Counted for each selection by itself: the clipboard and the primary selection may have 64
// transfers each.
constexpr std::size_t MaxWriters = 64;

// One selection of one seat, for the protocol that P describes. Events arrive through P's
// listeners as the On... methods; Set makes the program the owner, while Request queues a handler
// that is answered from the program's own text or from a pipe. Both directions can run at once,
// with many writers but a single reader.
template <class P>
class TSelection final : public TWaylandSelection {
public:
    using TManager = typename P::TManager;
    using TDevice = typename P::TDevice;
    using TOfferProxy = typename P::TOffer;
    using TSource = typename P::TSource;

    // The listener is given this object's address, and so are the pipes' callbacks later; the
    // object therefore stays where it was built and is not copied.
    TSelection(TWaylandDisplay& Display, TManager* Manager, wl_seat* Seat)
        : FDisplay(Display), FManager(Manager), FDevice(P::GetDevice(Manager, Seat)) {
        P::Listen(FDevice, this);
    }
    ~TSelection() override {
        // The pipes go first, as their callbacks reach into this object; then the proxies. The
        // manager came from the caller and is not destroyed here.
        FReader.reset();
        FWriters.clear();
        for (TOffer& O : FOffers) P::DestroyOffer(O.Proxy);
        if (FSource) P::DestroySource(FSource);
        P::DestroyDevice(FDevice);
    }
    TSelection(const TSelection&) = delete;
    TSelection& operator=(const TSelection&) = delete;

    void Set(std::string_view Text, std::uint32_t Serial) override;
    void Request(INativeBackend::TClipboardTextHandler OnText) override;

    // Listener entry points.
    void OnDataOffer(TOfferProxy* Offer);
    void OnOfferMime(TOfferProxy* Offer, const char* Mime);
    void OnEnter(TOfferProxy* Offer);
    void OnLeave();
    void OnSelection(TOfferProxy* Offer);
    void OnSend(TSource* Source, const char* Mime, int Fd);
    void OnCancelled(TSource* Source);

private:
    // An offer announced by the compositor, with those of its types that are in TextTypes, each
    // once, in order of arrival.
    struct TOffer {
        TOfferProxy* Proxy;
        std::vector<std::string> Mimes;
    };
    TOffer* FindOffer(TOfferProxy* Proxy);
    // Destroys the offers that are neither the selection nor the one being dragged.
    void DropStaleOffers();
    void StartReading();
    void FinishReading(std::optional<std::string> Text);

    TWaylandDisplay& FDisplay;
    TManager* FManager;
    TDevice* FDevice;
    // Owns the proxies: one leaves the vector only when DropStaleOffers destroys it, or at the end
    // in the destructor.
    std::vector<TOffer> FOffers;
    TOfferProxy* FSelection = nullptr;
    TOfferProxy* FDragged = nullptr;
    // Offering.
    TSource* FSource = nullptr;
    // Shared with the writers, so a transfer under way keeps its text when Set or OnCancelled lets
    // go of it here. FLatin1 stays null until a reader first asks for that encoding.
    std::shared_ptr<const std::string> FUtf8, FLatin1;
    std::vector<std::unique_ptr<TPipeWriter>> FWriters;
    // Asking: the first is being read.
    std::deque<INativeBackend::TClipboardTextHandler> FWaiting;
    // Set only while a pipe is being read; that is how Request and StartReading tell that a read
    // is under way.
    std::unique_ptr<TPipeReader> FReader;
    bool FReadLatin1 = false;
};

// wl_data_device: the clipboard (and drag and drop, whose offers are only let go).
struct TDataDevice {
    using TManager = wl_data_device_manager;
    using TDevice = wl_data_device;
    using TOffer = wl_data_offer;
    using TSource = wl_data_source;
    using TSelf = TSelection<TDataDevice>;
    static TSelf& Self(void* Data) { return *static_cast<TSelf*>(Data); }

    static TDevice* GetDevice(TManager* M, wl_seat* Seat) { return wl_data_device_manager_get_data_device(M, Seat); }
    // The release request tells the compositor to forget the device, but it came with a later
    // version of the interface; sending it to an older object would be a protocol error and end
    // the connection. An older one is only dropped on this side.
    static void DestroyDevice(TDevice* D) {
        if (wl_data_device_get_version(D) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
            wl_data_device_release(D);
        else
            wl_data_device_destroy(D);
    }
    static TSource* CreateSource(TManager* M) { return wl_data_device_manager_create_data_source(M); }
    static void Offer(TSource* S, const char* Mime) { wl_data_source_offer(S, Mime); }
    static void DestroySource(TSource* S) { wl_data_source_destroy(S); }
    static void SetSelection(TDevice* D, TSource* S, std::uint32_t Serial) { wl_data_device_set_selection(D, S, Serial); }
    static void Receive(TOffer* O, const char* Mime, int Fd) { wl_data_offer_receive(O, Mime, Fd); }
    static void DestroyOffer(TOffer* O) { wl_data_offer_destroy(O); }

    // The three Listen overloads are told apart by the proxy's type. The library keeps the
    // listener's address and not a copy, hence the static tables, and the entries have to stand in
    // the order of the protocol's events.
    static void Listen(TDevice* D, TSelf* Selection) {
        static const wl_data_device_listener Listener = {
            [](void* Data, wl_data_device*, wl_data_offer* Offer) { Self(Data).OnDataOffer(Offer); },
            [](void* Data, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* Offer) {
                Self(Data).OnEnter(Offer);
            },
            [](void* Data, wl_data_device*) { Self(Data).OnLeave(); },
            [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},  // motion
            [](void* Data, wl_data_device*) { Self(Data).OnLeave(); },           // drop: not taken
            [](void* Data, wl_data_device*, wl_data_offer* Offer) { Self(Data).OnSelection(Offer); },
        };
        wl_data_device_add_listener(D, &Listener, Selection);
    }
    static void Listen(TOffer* O, TSelf* Selection) {
        static const wl_data_offer_listener Listener = {
            [](void* Data, wl_data_offer* Offer, const char* Mime) { Self(Data).OnOfferMime(Offer, Mime); },
            [](void*, wl_data_offer*, std::uint32_t) {},  // source_actions (drag and drop)
            [](void*, wl_data_offer*, std::uint32_t) {},  // action
        };
        wl_data_offer_add_listener(O, &Listener, Selection);
    }
    static void Listen(TSource* S, TSelf* Selection) {
        static const wl_data_source_listener Listener = {
            [](void*, wl_data_source*, const char*) {},  // target (drag and drop)
            [](void* Data, wl_data_source* Source, const char* Mime, std::int32_t Fd) {
                Self(Data).OnSend(Source, Mime, Fd);
            },
            [](void* Data, wl_data_source* Source) { Self(Data).OnCancelled(Source); },
            [](void*, wl_data_source*) {},                 // dnd_drop_performed
            [](void*, wl_data_source*) {},                 // dnd_finished
            [](void*, wl_data_source*, std::uint32_t) {},  // action
        };
        wl_data_source_add_listener(S, &Listener, Selection);
    }
};

// zwp_primary_selection_device_v1: what the user selected, pasted with the middle button.
struct TPrimarySelection {
    using TManager = zwp_primary_selection_device_manager_v1;
    using TDevice = zwp_primary_selection_device_v1;
    using TOffer = zwp_primary_selection_offer_v1;
    using TSource = zwp_primary_selection_source_v1;
    using TSelf = TSelection<TPrimarySelection>;
    static TSelf& Self(void* Data) { return *static_cast<TSelf*>(Data); }

    static TDevice* GetDevice(TManager* M, wl_seat* Seat) { return zwp_primary_selection_device_manager_v1_get_device(M, Seat); }
    static void DestroyDevice(TDevice* D) { zwp_primary_selection_device_v1_destroy(D); }
    static TSource* CreateSource(TManager* M) { return zwp_primary_selection_device_manager_v1_create_source(M); }
    static void Offer(TSource* S, const char* Mime) { zwp_primary_selection_source_v1_offer(S, Mime); }
    static void DestroySource(TSource* S) { zwp_primary_selection_source_v1_destroy(S); }
    static void SetSelection(TDevice* D, TSource* S, std::uint32_t Serial) {
        zwp_primary_selection_device_v1_set_selection(D, S, Serial);
    }
    static void Receive(TOffer* O, const char* Mime, int Fd) { zwp_primary_selection_offer_v1_receive(O, Mime, Fd); }
    static void DestroyOffer(TOffer* O) { zwp_primary_selection_offer_v1_destroy(O); }

    // This protocol has no drag and drop, so OnEnter and OnLeave are not reached and FDragged
    // stays null.
    static void Listen(TDevice* D, TSelf* Selection) {
        static const zwp_primary_selection_device_v1_listener Listener = {
            [](void* Data, TDevice*, TOffer* Offer) { Self(Data).OnDataOffer(Offer); },
            [](void* Data, TDevice*, TOffer* Offer) { Self(Data).OnSelection(Offer); },
        };
        zwp_primary_selection_device_v1_add_listener(D, &Listener, Selection);
    }
    static void Listen(TOffer* O, TSelf* Selection) {
        static const zwp_primary_selection_offer_v1_listener Listener = {
            [](void* Data, TOffer* Offer, const char* Mime) { Self(Data).OnOfferMime(Offer, Mime); },
        };
        zwp_primary_selection_offer_v1_add_listener(O, &Listener, Selection);
    }
    static void Listen(TSource* S, TSelf* Selection) {
        static const zwp_primary_selection_source_v1_listener Listener = {
            [](void* Data, TSource* Source, const char* Mime, std::int32_t Fd) { Self(Data).OnSend(Source, Mime, Fd); },
            [](void* Data, TSource* Source) { Self(Data).OnCancelled(Source); },
        };
        zwp_primary_selection_source_v1_add_listener(S, &Listener, Selection);
    }
};

// --- Offers ------------------------------------------------------------------------------------

template <class P>
typename TSelection<P>::TOffer* TSelection<P>::FindOffer(TOfferProxy* Proxy) {
    for (TOffer& O : FOffers)
        if (O.Proxy == Proxy) return &O;
    return nullptr;
}

template <class P>
void TSelection<P>::OnDataOffer(TOfferProxy* Offer) {
    // The listener has to be in place before this handler returns: the offer's types follow as
    // events of their own, and would be lost without it.
    FOffers.push_back({Offer, {}});
    P::Listen(Offer, this);
}

template <class P>
void TSelection<P>::OnOfferMime(TOfferProxy* Offer, const char* Mime) {
    // A program may offer many types; only the few text ones matter here.
    TOffer* O = FindOffer(Offer);
    if (!O || !Mime) return;
    // Kept at most once each, so Mimes holds five entries at the most; a type such as text/html is
    // passed over.
    for (const char* Type : TextTypes)
        if (std::strcmp(Type, Mime) == 0 && std::find(O->Mimes.begin(), O->Mimes.end(), Mime) == O->Mimes.end())
            O->Mimes.emplace_back(Mime);
}

template <class P>
void TSelection<P>::OnEnter(TOfferProxy* Offer) {
    // Recorded before the sweep, which would otherwise destroy the offer just announced.
    FDragged = Offer;
    DropStaleOffers();
}

template <class P>
void TSelection<P>::OnLeave() {
    FDragged = nullptr;
    DropStaleOffers();
}

template <class P>
void TSelection<P>::OnSelection(TOfferProxy* Offer) {
    // The previous selection's offer is stale now (a paste reading it keeps its pipe).
    FSelection = Offer;
    DropStaleOffers();
}

// With A as the selection and B announced for a drag, entering keeps both; leaving clears
// FDragged, so B is destroyed and A remains. A selection event with no offer clears FSelection,
// and A goes too.
template <class P>
void TSelection<P>::DropStaleOffers() {
    // Offers are announced just before the event that says what they are for (this one): any
    // other is stale.
    std::erase_if(FOffers, [&](const TOffer& O) {
        if (O.Proxy == FSelection || O.Proxy == FDragged) return false;
        P::DestroyOffer(O.Proxy);
        return true;
    });
}

// --- Offering ----------------------------------------------------------------------------------

template <class P>
void TSelection<P>::Set(std::string_view Text, std::uint32_t Serial) {
    // Without an input event's serial the compositor ignores the request and never says so:
    // nothing is offered, and the selection stays whosever it was.
    if (Serial == 0) return;
    if (FSource) P::DestroySource(FSource);  // its readers under way keep their text
    FUtf8 = std::make_shared<const std::string>(Text);
    FLatin1.reset();
    FSource = P::CreateSource(FManager);
    P::Listen(FSource, this);
    // The types are announced before the source becomes the selection, so that readers are shown
    // the whole list.
    for (const char* Type : TextTypes) P::Offer(FSource, Type);
    P::SetSelection(FDevice, FSource, Serial);
    wl_display_flush(FDisplay.Display());
}

template <class P>
void TSelection<P>::OnSend(TSource* Source, const char* Mime, int Fd) {
    // Readers beyond a few at once are refused (their pipe closed): each holds a descriptor.
    if (Source != FSource || !FUtf8 || FWriters.size() >= MaxWriters) {
        ::close(Fd);
        return;
    }
    std::shared_ptr<const std::string> Data = FUtf8;
    if (Mime && Latin1Type == Mime) {
        if (!FLatin1) FLatin1 = std::make_shared<const std::string>(Utf8ToLatin1(*FUtf8));
        Data = FLatin1;
    }
    // Written as the reader takes it; a reader that stops is dropped after the deadline.
    auto Self = std::make_shared<TPipeWriter*>(nullptr);
    // The callback needs the writer's address to find it in FWriters, yet is made before the
    // writer exists; Self is a shared cell filled in just after. When the transfer ends, well or
    // not, the writer is removed and its place among the 64 is free again.
    auto Writer = std::make_unique<TPipeWriter>(FDisplay.Loop(), Fd, std::move(Data), ClipboardDeadline, [this, Self](bool) {
        std::erase_if(FWriters, [&](const std::unique_ptr<TPipeWriter>& W) { return W.get() == *Self; });
    });
    *Self = Writer.get();
    FWriters.push_back(std::move(Writer));
}

template <class P>
void TSelection<P>::OnCancelled(TSource* Source) {
    // Another program's selection now: the text is no longer ours to give.
    if (Source == FSource) {
        // Request stops answering from our own text from here on and turns to the compositor's
        // offer. Writers under way hold their own reference to the text.
        FSource = nullptr;
        FUtf8.reset();
        FLatin1.reset();
    }
    P::DestroySource(Source);
}

// --- Asking ------------------------------------------------------------------------------------

template <class P>
void TSelection<P>::Request(INativeBackend::TClipboardTextHandler OnText) {
    // The program's own text needs no pipe (after the requests before it).
    if (FSource && FUtf8 && FWaiting.empty()) {
        // Called before Request returns. While others wait, the new handler queues behind them
        // instead, so answers come in the order asked.
        OnText(*FUtf8);
        return;
    }
    FWaiting.push_back(std::move(OnText));
    if (!FReader) StartReading();
}

template <class P>
void TSelection<P>::StartReading() {
    // Goes on until the queue is empty or a read is under way. Requests that need no pipe are
    // answered inside the loop; a handler may call Request and so start a reader itself, which is
    // why FReader is looked at again each time round.
    while (!FWaiting.empty() && !FReader) {
        if (FSource && FUtf8) {
            FinishReading(*FUtf8);
            continue;
        }
        const TOffer* Offer = FSelection ? FindOffer(FSelection) : nullptr;
        const std::string* Mime = nullptr;
        if (Offer)
            for (const char* Type : TextTypes) {
                // TextTypes decides, not the order of arrival: an offer of STRING and then
                // text/plain is read as text/plain, hence as UTF-8.
                auto It = std::find(Offer->Mimes.begin(), Offer->Mimes.end(), Type);
                if (It != Offer->Mimes.end()) {
                    Mime = &*It;
                    break;
                }
            }
        int Fds[2];
        // A failed pipe is answered like a clipboard without text: the handler gets no value and
        // is not left waiting.
        if (!Mime || ::pipe2(Fds, O_CLOEXEC) != 0) {
            FinishReading(std::nullopt);  // no text on the clipboard
            continue;
        }
        FReadLatin1 = *Mime == Latin1Type;
        // Asks the source to write into the pipe; the flush below sends the request, without which
        // the reader would wait for data nobody was told to send.
        P::Receive(FSelection, Mime->c_str(), Fds[1]);
        ::close(Fds[1]);  // the request carries a copy; the writer's end is the source's alone
        wl_display_flush(FDisplay.Display());
        FReader = std::make_unique<TPipeReader>(FDisplay.Loop(), Fds[0], ClipboardDeadline, ClipboardTotalDeadline,
                                                ClipboardMaxBytes, [this](std::optional<std::string> Data) {
                                                    // Cleared first, as StartReading does nothing while
                                                    // a reader is set. FReadLatin1 is used before the
                                                    // next handler runs, since a Request made there can
                                                    // start another read and change it.
                                                    FReader.reset();
                                                    if (Data) Data = FReadLatin1 ? Latin1ToUtf8(*Data) : ValidUtf8(*Data);
                                                    FinishReading(std::move(Data));
                                                    StartReading();
                                                });
    }
}

template <class P>
void TSelection<P>::FinishReading(std::optional<std::string> Text) {
    if (FWaiting.empty()) return;
    // Taken out of the queue before the call: a handler that calls Request then finds the queue
    // without itself in it, and is not answered twice.
    INativeBackend::TClipboardTextHandler OnText = std::move(FWaiting.front());
    FWaiting.pop_front();
    OnText(std::move(Text));
}

}  // namespace

// Manager must outlive the result, as each Set may create a source from it.
std::unique_ptr<TWaylandSelection> MakeClipboard(TWaylandDisplay& Display, wl_data_device_manager* Manager,
                                                 wl_seat* Seat) {
    return std::make_unique<TSelection<TDataDevice>>(Display, Manager, Seat);
}

std::unique_ptr<TWaylandSelection> MakePrimarySelection(TWaylandDisplay& Display,
                                                        zwp_primary_selection_device_manager_v1* Manager,
                                                        wl_seat* Seat) {
    return std::make_unique<TSelection<TPrimarySelection>>(Display, Manager, Seat);
}

void TWaylandDisplay::SetClipboardText(std::string_view Text) {
    if (!FClipboard) {
        INativeBackend::SetClipboardText(Text);  // a compositor without a data device: the process's own
        return;
    }
    // Without FInput the serial is 0, and Set then does nothing.
    FClipboard->Set(Text, FInput ? FInput->LastSerial() : 0);
}

void TWaylandDisplay::RequestClipboardText(TClipboardTextHandler OnText) {
    if (!FClipboard) {
        INativeBackend::RequestClipboardText(std::move(OnText));
        return;
    }
    FClipboard->Request(std::move(OnText));
}

// No fallback here, unlike the clipboard: without FPrimary the text is dropped.
void TWaylandDisplay::SetPrimarySelectionText(std::string_view Text) {
    if (FPrimary) FPrimary->Set(Text, FInput ? FInput->LastSerial() : 0);
}

void TWaylandDisplay::RequestPrimarySelectionText(TClipboardTextHandler OnText) {
    if (!FPrimary) {
        // Answered at once with no value, so that the caller still gets its reply.
        OnText(std::nullopt);
        return;
    }
    FPrimary->Request(std::move(OnText));
}

}  // namespace keel::wayland
