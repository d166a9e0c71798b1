// The seat's selection (see WaylandClipboard.h).
#include <keel/wayland/WaylandClipboard.h>  // first: see WaylandInternal.h

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <keel/linux/ClipboardText.h>

namespace keel::wayland {

namespace {

// What the program's text is offered as, and what it asks others for, in order of preference:
// UTF-8 under its MIME name and its X name, then names that do not say their encoding (taken as
// UTF-8) and, last, Latin-1.
constexpr std::array<const char*, 5> TextTypes = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT",
                                                  "STRING"};
constexpr std::string_view Latin1Type = "STRING";

TWaylandClipboard& Self(void* Data) { return *static_cast<TWaylandClipboard*>(Data); }

const wl_data_offer_listener OfferListener = {
    [](void* Data, wl_data_offer* Offer, const char* Mime) { Self(Data).OnOfferMime(Offer, Mime); },
    [](void*, wl_data_offer*, std::uint32_t) {},  // source_actions (drag and drop)
    [](void*, wl_data_offer*, std::uint32_t) {},  // action
};

const wl_data_device_listener DeviceListener = {
    [](void* Data, wl_data_device*, wl_data_offer* Offer) { Self(Data).OnDataOffer(Offer); },
    [](void* Data, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* Offer) {
        Self(Data).OnEnter(Offer);
    },
    [](void* Data, wl_data_device*) { Self(Data).OnLeave(); },
    [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},  // motion
    [](void* Data, wl_data_device*) { Self(Data).OnLeave(); },           // drop: not taken
    [](void* Data, wl_data_device*, wl_data_offer* Offer) { Self(Data).OnSelection(Offer); },
};

const wl_data_source_listener SourceListener = {
    [](void*, wl_data_source*, const char*) {},  // target (drag and drop)
    [](void* Data, wl_data_source* Source, const char* Mime, std::int32_t Fd) { Self(Data).OnSend(Source, Mime, Fd); },
    [](void* Data, wl_data_source* Source) { Self(Data).OnCancelled(Source); },
    [](void*, wl_data_source*) {},                 // dnd_drop_performed
    [](void*, wl_data_source*) {},                 // dnd_finished
    [](void*, wl_data_source*, std::uint32_t) {},  // action
};

}  // namespace

TWaylandClipboard::TWaylandClipboard(TWaylandDisplay& Display, wl_data_device_manager* Manager, wl_seat* Seat)
    : FDisplay(Display), FManager(Manager) {
    FDevice = wl_data_device_manager_get_data_device(FManager, Seat);
    wl_data_device_add_listener(FDevice, &DeviceListener, this);
}

TWaylandClipboard::~TWaylandClipboard() {
    FReader.reset();
    FWriters.clear();
    for (TOffer& O : FOffers) wl_data_offer_destroy(O.Proxy);
    if (FSource) wl_data_source_destroy(FSource);
    if (wl_data_device_get_version(FDevice) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
        wl_data_device_release(FDevice);
    else
        wl_data_device_destroy(FDevice);
}

// --- Offers ------------------------------------------------------------------------------------

TWaylandClipboard::TOffer* TWaylandClipboard::FindOffer(wl_data_offer* Proxy) {
    for (TOffer& O : FOffers)
        if (O.Proxy == Proxy) return &O;
    return nullptr;
}

void TWaylandClipboard::OnDataOffer(wl_data_offer* Offer) {
    FOffers.push_back({Offer, {}});
    wl_data_offer_add_listener(Offer, &OfferListener, this);
}

void TWaylandClipboard::OnOfferMime(wl_data_offer* Offer, const char* Mime) {
    // A program may offer many types; only the few text ones matter here.
    TOffer* O = FindOffer(Offer);
    if (!O || !Mime) return;
    for (const char* Type : TextTypes)
        if (std::strcmp(Type, Mime) == 0 && std::find(O->Mimes.begin(), O->Mimes.end(), Mime) == O->Mimes.end())
            O->Mimes.emplace_back(Mime);
}

void TWaylandClipboard::OnEnter(wl_data_offer* Offer) {
    FDragged = Offer;
    DropStaleOffers();
}

void TWaylandClipboard::OnLeave() {
    FDragged = nullptr;
    DropStaleOffers();
}

void TWaylandClipboard::OnSelection(wl_data_offer* Offer) {
    // The previous selection's offer is stale now (a paste reading it keeps its pipe).
    FSelection = Offer;
    DropStaleOffers();
}

void TWaylandClipboard::DropStaleOffers() {
    // Offers are announced just before the event that says what they are for (this one): any
    // other is stale.
    std::erase_if(FOffers, [&](const TOffer& O) {
        if (O.Proxy == FSelection || O.Proxy == FDragged) return false;
        wl_data_offer_destroy(O.Proxy);
        return true;
    });
}

// --- Offering ----------------------------------------------------------------------------------

void TWaylandClipboard::Set(std::string_view Text, std::uint32_t Serial) {
    if (FSource) wl_data_source_destroy(FSource);  // its readers under way keep their text
    FUtf8 = std::make_shared<const std::string>(Text);
    FLatin1.reset();
    FSource = wl_data_device_manager_create_data_source(FManager);
    wl_data_source_add_listener(FSource, &SourceListener, this);
    for (const char* Type : TextTypes) wl_data_source_offer(FSource, Type);
    wl_data_device_set_selection(FDevice, FSource, Serial);
    wl_display_flush(FDisplay.Display());
}

void TWaylandClipboard::OnSend(wl_data_source* Source, const char* Mime, int Fd) {
    if (Source != FSource || !FUtf8) {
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
    auto Writer = std::make_unique<TPipeWriter>(FDisplay.Loop(), Fd, std::move(Data), ClipboardDeadline, [this, Self](bool) {
        std::erase_if(FWriters, [&](const std::unique_ptr<TPipeWriter>& W) { return W.get() == *Self; });
    });
    *Self = Writer.get();
    FWriters.push_back(std::move(Writer));
}

void TWaylandClipboard::OnCancelled(wl_data_source* Source) {
    // Another program's selection now: the text is no longer ours to give.
    if (Source == FSource) {
        FSource = nullptr;
        FUtf8.reset();
        FLatin1.reset();
    }
    wl_data_source_destroy(Source);
}

// --- Asking ------------------------------------------------------------------------------------

void TWaylandClipboard::Request(INativeBackend::TClipboardTextHandler OnText) {
    // The program's own text needs no pipe (after the requests before it).
    if (FSource && FUtf8 && FWaiting.empty()) {
        OnText(*FUtf8);
        return;
    }
    FWaiting.push_back(std::move(OnText));
    if (!FReader) StartReading();
}

void TWaylandClipboard::StartReading() {
    while (!FWaiting.empty() && !FReader) {
        if (FSource && FUtf8) {
            FinishReading(*FUtf8);
            continue;
        }
        const TOffer* Offer = FSelection ? FindOffer(FSelection) : nullptr;
        const std::string* Mime = nullptr;
        if (Offer)
            for (const char* Type : TextTypes) {
                auto It = std::find(Offer->Mimes.begin(), Offer->Mimes.end(), Type);
                if (It != Offer->Mimes.end()) {
                    Mime = &*It;
                    break;
                }
            }
        int Fds[2];
        if (!Mime || ::pipe2(Fds, O_CLOEXEC) != 0) {
            FinishReading(std::nullopt);  // no text on the clipboard
            continue;
        }
        FReadLatin1 = *Mime == Latin1Type;
        wl_data_offer_receive(FSelection, Mime->c_str(), Fds[1]);
        ::close(Fds[1]);  // the request carries a copy; the writer's end is the source's alone
        wl_display_flush(FDisplay.Display());
        FReader = std::make_unique<TPipeReader>(FDisplay.Loop(), Fds[0], ClipboardDeadline, ClipboardTotalDeadline,
                                                ClipboardMaxBytes, [this](std::optional<std::string> Data) {
                                                    FReader.reset();
                                                    if (Data) Data = FReadLatin1 ? Latin1ToUtf8(*Data) : ValidUtf8(*Data);
                                                    FinishReading(std::move(Data));
                                                    StartReading();
                                                });
    }
}

void TWaylandClipboard::FinishReading(std::optional<std::string> Text) {
    if (FWaiting.empty()) return;
    INativeBackend::TClipboardTextHandler OnText = std::move(FWaiting.front());
    FWaiting.pop_front();
    OnText(std::move(Text));
}

}  // namespace keel::wayland

namespace keel::wayland {

void TWaylandDisplay::SetClipboardText(std::string_view Text) {
    if (!FClipboard) {
        INativeBackend::SetClipboardText(Text);  // a compositor without a data device: the process's own
        return;
    }
    FClipboard->Set(Text, FInput ? FInput->LastSerial() : 0);
}

void TWaylandDisplay::RequestClipboardText(TClipboardTextHandler OnText) {
    if (!FClipboard) {
        INativeBackend::RequestClipboardText(std::move(OnText));
        return;
    }
    FClipboard->Request(std::move(OnText));
}

}  // namespace keel::wayland
