// A pointer for the end-to-end input tests: a virtual pointer (zwlr_virtual_pointer_v1) that
// takes steps through the compositor's output layout, each a motion to a point there and, as
// asked, a press and release of a button at it.
//
//   wayland_virtual_pointer LAYOUT_WIDTH LAYOUT_HEIGHT STEP...
//   STEP: move:X,Y | left:X,Y | right:X,Y | middle:X,Y
//
// The new pointer makes the seat announce a pointer: clients bind theirs in answer, so the
// pointer waits a moment before its first step, and each step moves twice (the second motion
// reaches a client whose wl_pointer came after the first). Exit 0 when everything was sent,
// 1 with a message when the compositor lacks the protocol or an argument is wrong.
#include <wayland-client.h>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

constexpr std::uint32_t ButtonLeft = 0x110, ButtonRight = 0x111, ButtonMiddle = 0x112;  // evdev

struct TGlobals {
    wl_seat* Seat = nullptr;
    zwlr_virtual_pointer_manager_v1* Manager = nullptr;
};

void OnGlobal(void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface, std::uint32_t) {
    auto* G = static_cast<TGlobals*>(Data);
    if (std::strcmp(Interface, wl_seat_interface.name) == 0 && !G->Seat)
        G->Seat = static_cast<wl_seat*>(wl_registry_bind(Registry, Name, &wl_seat_interface, 1));
    else if (std::strcmp(Interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        G->Manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(Registry, Name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

std::uint32_t Now() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<std::uint32_t>(T.tv_sec * 1000 + T.tv_nsec / 1000000);
}

bool Number(const char* Text, std::uint32_t& Value) {
    char* End = nullptr;
    unsigned long N = std::strtoul(Text, &End, 10);
    if (!*Text || *End || N > 100000) return false;
    Value = static_cast<std::uint32_t>(N);
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: wayland_virtual_pointer LAYOUT_WIDTH LAYOUT_HEIGHT move|left|right|middle:X,Y...\n");
    return 1;
}

struct TStep {
    std::uint32_t Button = 0;  // 0: only move
    std::uint32_t X = 0, Y = 0;
};

bool ParseStep(std::string_view Text, TStep& Step) {
    std::size_t Colon = Text.find(':'), Comma = Text.find(',');
    if (Colon == std::string_view::npos || Comma == std::string_view::npos || Comma < Colon) return false;
    std::string_view Action = Text.substr(0, Colon);
    if (Action == "left") Step.Button = ButtonLeft;
    else if (Action == "right") Step.Button = ButtonRight;
    else if (Action == "middle") Step.Button = ButtonMiddle;
    else if (Action != "move") return false;
    std::string X(Text.substr(Colon + 1, Comma - Colon - 1)), Y(Text.substr(Comma + 1));
    return Number(X.c_str(), Step.X) && Number(Y.c_str(), Step.Y);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t Width = 0, Height = 0;
    if (argc < 4 || !Number(argv[1], Width) || !Number(argv[2], Height) || Width == 0 || Height == 0) return Usage();
    std::vector<TStep> Steps(static_cast<std::size_t>(argc - 3));
    for (std::size_t I = 0; I < Steps.size(); ++I)
        if (!ParseStep(argv[I + 3], Steps[I]) || Steps[I].X >= Width || Steps[I].Y >= Height) return Usage();
    alarm(20);  // a compositor that stops answering ends this tool, not the test run

    wl_display* Display = wl_display_connect(nullptr);
    if (!Display) {
        std::fprintf(stderr, "wayland_virtual_pointer: cannot connect to the compositor\n");
        return 1;
    }
    TGlobals G;
    wl_registry* Registry = wl_display_get_registry(Display);
    wl_registry_add_listener(Registry, &RegistryListener, &G);
    wl_display_roundtrip(Display);
    if (!G.Manager) {
        std::fprintf(stderr, "wayland_virtual_pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* Pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(G.Manager, G.Seat);
    wl_display_roundtrip(Display);
    usleep(300 * 1000);  // the clients bind the seat's new pointer
    for (const TStep& Step : Steps) {
        for (std::uint32_t Dx : {1u, 0u}) {
            // The pixel's centre (on a grid twice as fine): a compositor rounding either way
            // lands in the pixel.
            std::uint32_t X = Step.X + Dx < Width ? Step.X + Dx : Step.X;
            zwlr_virtual_pointer_v1_motion_absolute(Pointer, Now(), 2 * X + 1, 2 * Step.Y + 1, 2 * Width, 2 * Height);
            zwlr_virtual_pointer_v1_frame(Pointer);
            wl_display_roundtrip(Display);
            usleep(100 * 1000);
        }
        if (!Step.Button) continue;
        for (auto State : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
            zwlr_virtual_pointer_v1_button(Pointer, Now(), Step.Button, State);
            zwlr_virtual_pointer_v1_frame(Pointer);
            wl_display_roundtrip(Display);
            usleep(100 * 1000);  // the client takes it before the next (or the pointer goes)
        }
    }
    zwlr_virtual_pointer_v1_destroy(Pointer);
    zwlr_virtual_pointer_manager_v1_destroy(G.Manager);
    if (G.Seat) wl_seat_destroy(G.Seat);
    wl_registry_destroy(Registry);
    int Failed = wl_display_roundtrip(Display) < 0;
    wl_display_disconnect(Display);
    return Failed;
}
