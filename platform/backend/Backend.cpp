/*
 * Chooses, creates and holds the one window-system back end a program runs, and derives the names
 * desktops know the program by. Backend() creates it on first use, from the factory if one is set,
 * else through MakeBackend over the linked entries. Install stores it and points the system colour
 * lookup at it, so creation and replacement both pass through there. The other queries read the
 * shared state without creating a back end.
 */
#include <keel/backend/Backend.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <keel/backend/NullBackend.h>
#include <keel/graphics/Graphics.h>
#include <keel/objects/Exceptions.h>
#include <keel/objects/System.h>
#include <keel/resources/Resources.h>
#include <keel/resources/VersionInfo.h>

namespace keel {

std::vector<int> PrefixTextOffsets(std::string_view Text, const std::function<int(std::string_view)>& Width) {
    std::vector<int> Result(Text.size() + 1, 0);
    int Start = 0;
    for (std::size_t P = 0; P <= Text.size(); ++P) {
        // The end test comes first so that Text[P] is not read past the view. For "aé", three
        // bytes, the results are the widths of "", "a", "a" again for the continuation byte, and
        // "aé". Each character costs a measurement of its whole prefix.
        if (P == Text.size() || (static_cast<unsigned char>(Text[P]) & 0xC0) != 0x80) Start = Width(Text.substr(0, P));
        Result[P] = Start;
    }
    return Result;
}

std::vector<int> INativeCanvas::TextOffsets(std::string_view Text, const TNativeFont& Font) {
    return PrefixTextOffsets(Text, [&](std::string_view Prefix) { return TextWidth(Prefix, Font); });
}

std::vector<int> INativeBackend::TextOffsets(std::string_view Text, const TNativeFont& Font) {
    return PrefixTextOffsets(Text, [&](std::string_view Prefix) { return TextWidth(Prefix, Font); });
}

namespace {

struct TBackendState {
    std::unique_ptr<INativeBackend> Current;
    TBackendFactory Factory;
};

// Made on first use and never destroyed: windows may still be alive while the program's
// static objects are torn down, and they must find their back end then.
TBackendState& State() {
    static TBackendState* S = new TBackendState;
    return *S;
}

// System colours come from the back end in use, when it has its own.
bool SystemColorOfBackend(std::uint32_t Index, std::uint32_t& Rgb) noexcept {
    // Reads Current rather than calling Backend(): a colour question must not create a back end,
    // and a failure to create one would throw out of a noexcept function.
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

// The entries in the order they are tried.
std::vector<const TBackendEntry*> InOrder(std::span<const TBackendEntry* const> Linked) {
    std::vector<const TBackendEntry*> Ordered(Linked.begin(), Linked.end());
    std::stable_sort(Ordered.begin(), Ordered.end(), [](const TBackendEntry* A, const TBackendEntry* B) {
        // Equal orders fall back to the name, so the link order does not decide between
        // differently named entries.
        return A->Order != B->Order ? A->Order < B->Order : A->Name < B->Name;
    });
    return Ordered;
}

std::unique_ptr<INativeBackend> Made(const TBackendEntry& Entry) {
    std::unique_ptr<INativeBackend> Result = Entry.Create();
    // Raising the same type as a failed connection lets MakeBackend treat an empty result as one
    // more reason to try the next entry.
    if (!Result) throw EWindowSystemError(Format("The %s back end made nothing", {Entry.Name}));
    return Result;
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

using TBackendEntryRef = const TBackendEntry*;
KEEL_LIST_DEFINE(TBackendEntryRef, backends, LinkedBackends)

std::unique_ptr<INativeBackend> MakeBackend(std::span<const TBackendEntry* const> Linked, std::string_view Override) {
    std::vector<const TBackendEntry*> Ordered = InOrder(Linked);
    if (!Override.empty()) {
        // Tested before the entries, so "null" works even in a program with no back end linked.
        if (Override == "null") return std::make_unique<TNullBackend>();
        std::string Names;
        for (const TBackendEntry* E : Ordered) {
            // Made runs outside any try block and Reachable is not asked, so the failure of a back
            // end chosen by name goes straight to the caller.
            if (E->Name == Override) return Made(*E);
            Names += std::string(E->Name) + ", ";
        }
        throw EWindowSystemError(Format("Unknown window-system back end \"%s\" in KEEL_BACKEND (this program has: %s)",
                                        {Override, Names + "null"}));
    }
    if (Ordered.empty()) throw EWindowSystemError("No display: this program has no window-system back end");
    std::string Said;
    for (const TBackendEntry* E : Ordered) {
        std::string Why;
        if (E->Reachable == nullptr || E->Reachable(Why)) {
            try {
                return Made(*E);
            } catch (const EWindowSystemError& Failure) {
                // Only EWindowSystemError moves on to the next entry; other exceptions leave
                // MakeBackend at once.
                Why = Failure.Message();
            }
        }
        if (Why.empty()) Why = Format("the %s back end cannot be used", {E->Name});
        Said += (Said.empty() ? "" : "; ") + Why;
    }
    throw EWindowSystemError("No display: " + Said);
}

int TStartupDeadline::RemainingMilliseconds() const noexcept {
    auto Left = FEnd - std::chrono::steady_clock::now();
    // Without this, a passed deadline could give a negative number, which poll() takes as a wait
    // without limit.
    if (Left <= Left.zero()) return 0;
    // Rounded up so that 0.4 ms left becomes 1, not a 0 that would read as already passed.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(Left).count());
}

std::string TStartupDeadline::Text() {
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(StartupDeadline).count()) + " s";
}

INativeBackend& Backend() {
    TBackendState& S = State();
    if (!S.Current) {
        // A failure raises from here and keeps nothing: a later call tries again.
        if (S.Factory) {
            Install(S.Factory());
        } else {
            const char* Override = std::getenv("KEEL_BACKEND");
            Install(MakeBackend(LinkedBackends(), Override != nullptr ? Override : ""));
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

std::string ApplicationDesktopId(std::string_view InternalName) {
    return "dev.keel." + ApplicationClassName(InternalName);
}

std::string ApplicationDesktopId() {
    static const std::string Id = [] {
        std::string Name;
        try {
            for (const TResourceEntry& R : Resources())
                if (R.Type == KResourceVersion) {
                    Name = ParseVersionInfo(R.Data).StringValue("InternalName");
                    break;
                }
        } catch (const Exception&) {
            // A malformed block names nothing: the program's name stands in, as without one.
        }
        // The view into Name is used only during this call, which returns a string of its own, so
        // Name may end with the lambda.
        return ApplicationDesktopId(Name.empty() ? ProgramName() : std::string_view(Name));
    }();
    return Id;
}

bool BackendCreated() noexcept { return State().Current != nullptr; }

void PrepareText(const TNativeFont& Font) noexcept {
    if (State().Factory) return;
    const char* Override = std::getenv("KEEL_BACKEND");
    std::string_view Name = Override != nullptr ? Override : "";
    for (const TBackendEntry* E : LinkedBackends()) {
        // With KEEL_BACKEND set, a name that matches no entry loads nothing and raises nothing
        // here; MakeBackend reports an unknown one later.
        if (!Name.empty() && E->Name != Name) continue;
        if (E->PrepareText) E->PrepareText(Font);
        return;
    }
}

void SetBackendFactory(TBackendFactory Factory) { State().Factory = std::move(Factory); }

std::unique_ptr<INativeBackend> ReplaceBackend(std::unique_ptr<INativeBackend> NewBackend) {
    // Moved out first, because the assignment in Install would otherwise destroy the old back end.
    // A null replacement leaves Current empty, and the next Backend() call makes a new one.
    std::unique_ptr<INativeBackend> Old = std::move(State().Current);
    Install(std::move(NewBackend));
    return Old;
}

TNullBackend* NullBackend() noexcept {
    TBackendState& S = State();
    // Gives null both when no back end exists yet and when another kind is in use. The state keeps
    // ownership of the object.
    return dynamic_cast<TNullBackend*>(S.Current.get());
}

}  // namespace keel
