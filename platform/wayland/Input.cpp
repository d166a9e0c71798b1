// Placeholder until the seat's pointer and keyboard land: no input.
#include "wayland/WaylandInternal.h"

namespace keel::wayland {

namespace {

class TNoInput final : public TInput {
public:
    std::uint32_t LastSerial() const override { return 0; }
    void WindowGone(TWaylandWindow&) override {}
    void CursorChanged(TWaylandWindow&) override {}
};

}  // namespace

std::unique_ptr<TInput> MakeInput(TWaylandDisplay&, wl_seat*, std::uint32_t) { return std::make_unique<TNoInput>(); }

}  // namespace keel::wayland
