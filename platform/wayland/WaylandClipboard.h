// The seat's selections: the clipboard (wl_data_device) and the primary selection
// (zwp_primary_selection_device_v1), one code over both protocols. A source offering the
// program's text is written to each reader's pipe from the loop; the current selection's offer
// is read through a pipe from the loop; both with deadlines (PipeTransfer.h). Drag-and-drop
// offers are not taken: they are destroyed when the pointer leaves. Only this folder and its
// tests include this header.
#pragma once

#include <keel/wayland/WaylandInternal.h>  // first: see there

#include <cstdint>
#include <memory>
#include <string_view>

namespace keel::wayland {

class TWaylandSelection {
public:
    virtual ~TWaylandSelection() = default;
    // Offers Text as the selection, asked for with the serial of the input that selected or copied it.
    virtual void Set(std::string_view Text, std::uint32_t Serial) = 0;
    virtual void Request(INativeBackend::TClipboardTextHandler OnText) = 0;
};

std::unique_ptr<TWaylandSelection> MakeClipboard(TWaylandDisplay& Display, wl_data_device_manager* Manager,
                                                 wl_seat* Seat);
std::unique_ptr<TWaylandSelection> MakePrimarySelection(TWaylandDisplay& Display,
                                                        zwp_primary_selection_device_manager_v1* Manager,
                                                        wl_seat* Seat);

}  // namespace keel::wayland
