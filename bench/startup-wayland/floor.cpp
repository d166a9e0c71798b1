// The floor for the Wayland start-up figures: the smallest honest Wayland window program with
// the same window as the program's main form. An xdg toplevel titled "Form1" with the program's
// app_id, one 243x109 wl_shm buffer (memfd) in the button face #F0F0F0 committed once the first
// configure has been acknowledged, the compositor's pings answered, and on the close request
// exit 0. No toolkit, no fonts, no decorations, no scale handling: it assumes a scale-1 output.
// Linked straight to libwayland-client.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int Width = 243, Height = 109;
constexpr std::uint32_t Face = 0xFFF0F0F0;  // XRGB8888, opaque

struct TFloor {
    wl_compositor* Compositor = nullptr;
    wl_shm* Shm = nullptr;
    xdg_wm_base* WmBase = nullptr;
    wl_surface* Surface = nullptr;
    wl_buffer* Buffer = nullptr;
    bool Configured = false, Drawn = false, Closed = false;
};

void Global(void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface, std::uint32_t) {
    auto* F = static_cast<TFloor*>(Data);
    if (std::strcmp(Interface, wl_compositor_interface.name) == 0)
        F->Compositor = static_cast<wl_compositor*>(wl_registry_bind(Registry, Name, &wl_compositor_interface, 1));
    else if (std::strcmp(Interface, wl_shm_interface.name) == 0)
        F->Shm = static_cast<wl_shm*>(wl_registry_bind(Registry, Name, &wl_shm_interface, 1));
    else if (std::strcmp(Interface, xdg_wm_base_interface.name) == 0)
        F->WmBase = static_cast<xdg_wm_base*>(wl_registry_bind(Registry, Name, &xdg_wm_base_interface, 1));
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener{Global, GlobalRemove};

void Ping(void*, xdg_wm_base* WmBase, std::uint32_t Serial) { xdg_wm_base_pong(WmBase, Serial); }
const xdg_wm_base_listener WmBaseListener{Ping};

void SurfaceConfigure(void* Data, xdg_surface* XdgSurface, std::uint32_t Serial) {
    auto* F = static_cast<TFloor*>(Data);
    xdg_surface_ack_configure(XdgSurface, Serial);
    F->Configured = true;
}
const xdg_surface_listener SurfaceListener{SurfaceConfigure};

void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void ToplevelClose(void* Data, xdg_toplevel*) { static_cast<TFloor*>(Data)->Closed = true; }
void ToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener ToplevelListener{ToplevelConfigure, ToplevelClose, ToplevelBounds, ToplevelCapabilities};

// One buffer of the face colour, from a memfd shared with the compositor.
wl_buffer* MakeBuffer(wl_shm* Shm) {
    constexpr int Stride = Width * 4, Size = Stride * Height;
    int Fd = memfd_create("floor", MFD_CLOEXEC);
    if (Fd < 0 || ftruncate(Fd, Size) != 0) return nullptr;
    void* Pixels = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    if (Pixels == MAP_FAILED) {
        close(Fd);
        return nullptr;
    }
    auto* P = static_cast<std::uint32_t*>(Pixels);
    for (int I = 0; I < Width * Height; ++I) P[I] = Face;
    munmap(Pixels, Size);
    wl_shm_pool* Pool = wl_shm_create_pool(Shm, Fd, Size);
    wl_buffer* Buffer = wl_shm_pool_create_buffer(Pool, 0, Width, Height, Stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(Pool);
    close(Fd);
    return Buffer;
}

}  // namespace

int main() {
    wl_display* Display = wl_display_connect(nullptr);
    if (!Display) {
        std::fprintf(stderr, "startup_wayland_floor: cannot connect to a Wayland compositor\n");
        return 1;
    }
    TFloor F;
    wl_registry* Registry = wl_display_get_registry(Display);
    wl_registry_add_listener(Registry, &RegistryListener, &F);
    wl_display_roundtrip(Display);
    if (!F.Compositor || !F.Shm || !F.WmBase) {
        std::fprintf(stderr, "startup_wayland_floor: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(F.WmBase, &WmBaseListener, &F);
    F.Surface = wl_compositor_create_surface(F.Compositor);
    xdg_surface* XdgSurface = xdg_wm_base_get_xdg_surface(F.WmBase, F.Surface);
    xdg_surface_add_listener(XdgSurface, &SurfaceListener, &F);
    xdg_toplevel* Toplevel = xdg_surface_get_toplevel(XdgSurface);
    xdg_toplevel_add_listener(Toplevel, &ToplevelListener, &F);
    xdg_toplevel_set_title(Toplevel, "Form1");
    xdg_toplevel_set_app_id(Toplevel, "dev.keel.Form1");
    wl_surface_commit(F.Surface);  // no buffer yet: asks for the first configure

    while (!F.Closed) {
        if (F.Configured && !F.Drawn) {
            F.Buffer = MakeBuffer(F.Shm);
            if (!F.Buffer) {
                std::perror("startup_wayland_floor: shared memory");
                return 1;
            }
            wl_surface_attach(F.Surface, F.Buffer, 0, 0);
            wl_surface_damage(F.Surface, 0, 0, Width, Height);
            wl_surface_commit(F.Surface);
            F.Drawn = true;
        }
        if (wl_display_dispatch(Display) < 0) {
            std::fprintf(stderr, "startup_wayland_floor: lost the connection to the compositor\n");
            return 1;
        }
    }
    xdg_toplevel_destroy(Toplevel);
    xdg_surface_destroy(XdgSurface);
    wl_surface_destroy(F.Surface);
    wl_buffer_destroy(F.Buffer);
    wl_display_disconnect(Display);
    return 0;
}
