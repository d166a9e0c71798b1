// The seat's selection (wl_data_device): a data source offering the program's text, written to
// each reader's pipe from the loop, and the current selection's offer read through a pipe from
// the loop, both with deadlines (PipeTransfer.h). Drag-and-drop offers are not taken: they are
// destroyed when the pointer leaves. Only this folder and its tests include this header.
#pragma once

#include <keel/wayland/WaylandInternal.h>  // first: see there

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keel/linux/PipeTransfer.h>

namespace keel::wayland {

class TWaylandClipboard {
public:
    TWaylandClipboard(TWaylandDisplay& Display, wl_data_device_manager* Manager, wl_seat* Seat);
    ~TWaylandClipboard();
    TWaylandClipboard(const TWaylandClipboard&) = delete;
    TWaylandClipboard& operator=(const TWaylandClipboard&) = delete;

    // Offers Text as the selection, asked for with the serial of the input that copied.
    void Set(std::string_view Text, std::uint32_t Serial);
    void Request(INativeBackend::TClipboardTextHandler OnText);

    // Listener entry points.
    void OnDataOffer(wl_data_offer* Offer);
    void OnOfferMime(wl_data_offer* Offer, const char* Mime);
    void OnEnter(wl_data_offer* Offer);
    void OnLeave();
    void OnSelection(wl_data_offer* Offer);
    void OnSend(wl_data_source* Source, const char* Mime, int Fd);
    void OnCancelled(wl_data_source* Source);

private:
    struct TOffer {
        wl_data_offer* Proxy;
        std::vector<std::string> Mimes;
    };
    TOffer* FindOffer(wl_data_offer* Proxy);
    // Destroys the offers that are neither the selection nor the one being dragged.
    void DropStaleOffers();
    void StartReading();
    void FinishReading(std::optional<std::string> Text);

    TWaylandDisplay& FDisplay;
    wl_data_device_manager* FManager;
    wl_data_device* FDevice = nullptr;
    std::vector<TOffer> FOffers;
    wl_data_offer* FSelection = nullptr;
    wl_data_offer* FDragged = nullptr;
    // Offering.
    wl_data_source* FSource = nullptr;
    std::shared_ptr<const std::string> FUtf8, FLatin1;
    std::vector<std::unique_ptr<TPipeWriter>> FWriters;
    // Asking: the first is being read.
    std::deque<INativeBackend::TClipboardTextHandler> FWaiting;
    std::unique_ptr<TPipeReader> FReader;
    bool FReadLatin1 = false;
};

}  // namespace keel::wayland
