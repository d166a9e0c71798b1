#include "backend/Backend.h"

#include <cstdlib>
#include <vector>

#include "backend/NullBackend.h"
#include "graphics/Graphics.h"
#include "objects/Exceptions.h"

namespace keel {

namespace {

struct TBackendState {
    std::unique_ptr<INativeBackend> Current;
    TBackendFactory Factory;
    std::vector<TBackendEntry> Linked;
};

// Made on first use and never destroyed: windows may still be alive while the program's
// static objects are torn down, and they must find their back end then.
TBackendState& State() {
    static TBackendState* S = new TBackendState;
    return *S;
}

// The window systems in the order they are preferred when several are reachable.
constexpr std::string_view Preference[] = {"wayland", "x11", "win32"};

const TBackendEntry* Find(std::span<const TBackendEntry> Linked, std::string_view Name) {
    for (const TBackendEntry& E : Linked)
        if (E.Name == Name) return &E;
    return nullptr;
}

// System colours come from the back end in use, when it has its own.
bool SystemColorOfBackend(std::uint32_t Index, std::uint32_t& Rgb) noexcept {
    INativeBackend* B = State().Current.get();
    if (B == nullptr) return false;
    std::optional<std::uint32_t> Value = B->SystemColor(static_cast<int>(Index));
    if (!Value) return false;
    Rgb = *Value;
    return true;
}

void Install(std::unique_ptr<INativeBackend> NewBackend) {
    State().Current = std::move(NewBackend);
    SetSystemColorSource(&SystemColorOfBackend);
}

// Makes the chosen back end. When it was chosen for want of a reachable one (X11, to say why)
// and WAYLAND_DISPLAY names a compositor that could not be reached, a failure names both:
// the user has set up one of them and should hear about it.
std::unique_ptr<INativeBackend> Create(const TBackendEntry& Chosen, std::span<const TBackendEntry> Linked,
                                       bool Overridden) {
    const char* Compositor = std::getenv("WAYLAND_DISPLAY");
    const TBackendEntry* Wayland = Find(Linked, "wayland");
    bool Fallback = !Overridden && Wayland != nullptr && Wayland != &Chosen && Chosen.Reachable != nullptr &&
                    !Chosen.Reachable();
    if (!Fallback || Compositor == nullptr || *Compositor == '\0') return Chosen.Create();
    try {
        return Chosen.Create();
    } catch (const EWindowSystemError&) {
        const char* Display = std::getenv("DISPLAY");
        if (Display != nullptr && *Display != '\0') throw;
        throw EWindowSystemError(
            Format("No display: the Wayland compositor \"%s\" cannot be reached and DISPLAY is not set",
                   {std::string(Compositor)}));
    }
}

}  // namespace

TNativeFrame TypicalFrameSize(TNativeBorder Border) noexcept {
    switch (Border) {
        case TNativeBorder::None: return {0, 0};
        case TNativeBorder::Single:
        case TNativeBorder::Dialog: return {6, 29};
        case TNativeBorder::ToolWindow: return {6, 25};
        case TNativeBorder::SizeToolWin: return {16, 35};
        case TNativeBorder::Sizeable: break;
    }
    return {16, 39};
}

void RegisterBackend(const TBackendEntry& Entry) {
    std::vector<TBackendEntry>& Linked = State().Linked;
    for (TBackendEntry& E : Linked)
        if (E.Name == Entry.Name) {
            E = Entry;
            return;
        }
    Linked.push_back(Entry);
}

const TBackendEntry* ChooseBackend(std::span<const TBackendEntry> Linked, std::string_view Override) {
    if (!Override.empty()) {
        if (Override == "null") return nullptr;
        if (const TBackendEntry* E = Find(Linked, Override)) return E;
        std::string Names;
        for (std::string_view Name : Preference)
            if (Find(Linked, Name)) Names += std::string(Name) + ", ";
        Names += "null";
        throw EWindowSystemError(Format("Unknown window-system back end \"%s\" in KEEL_BACKEND (this program has: %s)",
                                        {std::string(Override), Names}));
    }
    for (std::string_view Name : Preference)
        if (const TBackendEntry* E = Find(Linked, Name); E && E->Reachable && E->Reachable()) return E;
    return Find(Linked, "x11");
}

INativeBackend& Backend() {
    TBackendState& S = State();
    if (!S.Current) {
        // A failure raises from here and keeps nothing: a later call tries again.
        if (S.Factory) {
            Install(S.Factory());
        } else {
            const char* Override = std::getenv("KEEL_BACKEND");
            const TBackendEntry* Chosen = ChooseBackend(S.Linked, Override != nullptr ? Override : "");
            if (Chosen != nullptr) Install(Create(*Chosen, S.Linked, Override != nullptr && *Override));
            else Install(std::make_unique<TNullBackend>());
        }
    }
    return *S.Current;
}

std::string ApplicationClassName(std::string_view ProgramName) {
    std::string Class(ProgramName);
    // ASCII only: a leading byte of a multi-byte character stays as it is.
    if (!Class.empty() && Class[0] >= 'a' && Class[0] <= 'z') Class[0] = static_cast<char>(Class[0] - 'a' + 'A');
    return Class;
}

std::string ApplicationDesktopId(std::string_view ProgramName) {
    return "dev.keel." + ApplicationClassName(ProgramName);
}

bool BackendCreated() noexcept { return State().Current != nullptr; }

void SetBackendFactory(TBackendFactory Factory) { State().Factory = std::move(Factory); }

std::unique_ptr<INativeBackend> ReplaceBackend(std::unique_ptr<INativeBackend> NewBackend) {
    std::unique_ptr<INativeBackend> Old = std::move(State().Current);
    Install(std::move(NewBackend));
    return Old;
}

TNullBackend* NullBackend() noexcept {
    TBackendState& S = State();
    return dynamic_cast<TNullBackend*>(S.Current.get());
}

}  // namespace keel
