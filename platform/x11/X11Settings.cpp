// The XSETTINGS manager: the client that owns the selection _XSETTINGS_S<screen> and keeps the
// desktop's settings (theme, resolution, font rendering, interface font) in the property
// _XSETTINGS_SETTINGS of its window. The back end asks who owns the selection, watches that
// window (PropertyChangeMask: a new value; StructureNotifyMask: it was destroyed) and the root
// (StructureNotifyMask: a new manager announces itself there with MANAGER), and reads the
// property. Nothing is waited for without a limit: replies are collected as they come in the
// event loop, and at start-up within its deadline. A manager that writes garbage, or vanishes
// between being asked for and being read, is passed over: its settings change nothing.
#include <keel/x11/X11Internal.h>

#include <algorithm>

namespace keel::x11 {

namespace {

// An XSETTINGS property is a few KiB; one much larger is not read (and not used).
constexpr std::uint32_t MaxSettingsUnits = 64 * 1024;  // 4-byte units: 256 KiB

}  // namespace

void TX11Backend::FindSettingsManager() {
    if (!FSettingsSelection) return;
    if (FOwnerQuery) xcb_discard_reply(FConnection, FOwnerQuery);
    FOwnerQuery = xcb_get_selection_owner(FConnection, FSettingsSelection).sequence;
}

void TX11Backend::WatchSettingsManager(xcb_window_t Owner) {
    if (FOwnerQuery) {
        // An announcement overtakes the question.
        xcb_discard_reply(FConnection, std::exchange(FOwnerQuery, 0U));
    }
    FSettingsOwner = Owner;
    // The manager's window may already be gone: the error is dropped (its DestroyNotify, or the
    // property's failed read, says so).
    std::uint32_t Events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_discard_reply(FConnection,
                      xcb_change_window_attributes_checked(FConnection, Owner, XCB_CW_EVENT_MASK, &Events).sequence);
    ReadSettings();
}

void TX11Backend::ReadSettings() {
    if (FSettingsQuery) xcb_discard_reply(FConnection, FSettingsQuery);
    xcb_atom_t Settings = A(TAtom::XSettingsSettings);
    FSettingsQuery = xcb_get_property(FConnection, 0, FSettingsOwner, Settings, Settings, 0, MaxSettingsUnits).sequence;
}

void TX11Backend::OnSettingsOwner(const xcb_get_selection_owner_reply_t* Reply) {
    xcb_window_t Owner = Reply ? Reply->owner : 0;
    if (Owner) {
        WatchSettingsManager(Owner);
        return;
    }
    // No manager (any more): the desktop's XSETTINGS say nothing.
    if (FSettingsQuery) xcb_discard_reply(FConnection, std::exchange(FSettingsQuery, 0U));
    bool Had = FSettingsOwner != 0;
    FSettingsOwner = 0;
    if (Had) ChangeSettings([](TDesktopSettings& S) { S = WithXSettings(S, {}); });
}

void TX11Backend::OnSettingsProperty(const xcb_get_property_reply_t* Reply) {
    // Not there (yet), of another type, cut short or unreadable: nothing changes.
    if (!Reply || Reply->format != 8 || Reply->type != A(TAtom::XSettingsSettings) || Reply->bytes_after != 0) return;
    const auto* Bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(Reply));
    int Length = xcb_get_property_value_length(Reply);
    std::optional<TXSettings> Settings =
        ParseXSettings(std::span<const std::uint8_t>(Bytes, static_cast<std::size_t>(std::max(0, Length))));
    if (!Settings) return;
    ChangeSettings([&](TDesktopSettings& S) { S = WithXSettings(S, *Settings); });
}

bool TX11Backend::PollSettings() {
    bool Handled = false;
    if (FOwnerQuery) {
        void* Reply = nullptr;
        xcb_generic_error_t* Error = nullptr;
        if (xcb_poll_for_reply(FConnection, FOwnerQuery, &Reply, &Error)) {
            FOwnerQuery = 0;
            TReply<xcb_get_selection_owner_reply_t> Owner(static_cast<xcb_get_selection_owner_reply_t*>(Reply));
            std::free(Error);
            OnSettingsOwner(Owner.get());
            Handled = true;
        }
    }
    if (FSettingsQuery) {
        void* Reply = nullptr;
        xcb_generic_error_t* Error = nullptr;
        if (xcb_poll_for_reply(FConnection, FSettingsQuery, &Reply, &Error)) {
            FSettingsQuery = 0;
            TReply<xcb_get_property_reply_t> Property(static_cast<xcb_get_property_reply_t*>(Reply));
            std::free(Error);  // BadWindow: the manager went away meanwhile
            OnSettingsProperty(Property.get());
            Handled = true;
        }
    }
    return Handled;
}

void TX11Backend::AwaitSettings(const TStartupDeadline& Deadline) {
    auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Deadline.RemainingMilliseconds());
    // At most two turns: who the manager is, then its property.
    for (int Turn = 0; Turn < 2 && (FOwnerQuery || FSettingsQuery); ++Turn) {
        unsigned Sequence = FOwnerQuery ? FOwnerQuery : FSettingsQuery;
        xcb_generic_error_t* Error = nullptr;
        void* Reply = AwaitReply(Sequence, End, &Error);
        bool Failed = Error != nullptr;
        std::free(Error);
        bool Owner = Sequence == FOwnerQuery;
        (Owner ? FOwnerQuery : FSettingsQuery) = 0;
        if (!Reply && !Failed && xcb_connection_has_error(FConnection)) return;  // the caller reports it
        if (Owner) {
            TReply<xcb_get_selection_owner_reply_t> R(static_cast<xcb_get_selection_owner_reply_t*>(Reply));
            OnSettingsOwner(R.get());
        } else {
            TReply<xcb_get_property_reply_t> R(static_cast<xcb_get_property_reply_t*>(Reply));
            OnSettingsProperty(R.get());
        }
    }
}

bool TX11Backend::SettingsEvent(xcb_generic_event_t* E) {
    int Type = E->response_type & 0x7F;
    if (Type == XCB_CLIENT_MESSAGE) {
        auto* M = reinterpret_cast<xcb_client_message_event_t*>(E);
        if (M->window != Root() || M->type != A(TAtom::Manager) || M->format != 32) return false;
        // data: time, the selection, the new owner's window.
        if (FSettingsSelection && M->data.data32[1] == FSettingsSelection && M->data.data32[2])
            WatchSettingsManager(M->data.data32[2]);
        return true;
    }
    if (!FSettingsOwner) return false;
    if (Type == XCB_PROPERTY_NOTIFY) {
        auto* P = reinterpret_cast<xcb_property_notify_event_t*>(E);
        if (P->window != FSettingsOwner) return false;
        if (P->atom == A(TAtom::XSettingsSettings)) ReadSettings();
        return true;
    }
    if (Type == XCB_DESTROY_NOTIFY) {
        auto* D = reinterpret_cast<xcb_destroy_notify_event_t*>(E);
        if (D->window != FSettingsOwner) return false;
        // The manager ended: another may have taken over already; if none has, its settings go.
        if (FSettingsQuery) xcb_discard_reply(FConnection, std::exchange(FSettingsQuery, 0U));
        FindSettingsManager();
        return true;
    }
    return false;
}

void TX11Backend::ChangeSettings(const std::function<void(TDesktopSettings&)>& Change) {
    std::optional<std::string> Theme = Desktop().CursorTheme;
    std::optional<int> Size = Desktop().CursorSize;
    if (FDesktop) {
        FDesktop->Update(Change);  // tells of other colours itself
    } else {
        TDesktopSettings Before = FEarlySettings;
        Change(FEarlySettings);
        bool Other = false;
        for (int I = 0; I < SystemColorCount; ++I) Other = Other || Before.SystemColor(I) != FEarlySettings.SystemColor(I);
        if (Other) SystemColorsChanged();
    }
    if (Theme != Desktop().CursorTheme || Size != Desktop().CursorSize) CursorThemeChanged();
    SettingsChanged();
}

void TX11Backend::SettingsChanged() {
    // Text renders by the new settings; what is on the screen is drawn again.
    bool Text = TTextRenderer::SetDesktopOptions(EffectiveTextOptions(FResources, Desktop()));
    int Dpi = EffectiveDpi(FResources, Desktop());
    bool Rescale = Dpi != FDpi;
    FDpi = Dpi;
    if (Rescale && !FCursors.empty()) CursorThemeChanged();  // cursors are made at the scale
    for (xcb_window_t Handle : std::vector<xcb_window_t>(FOrder)) {
        TX11Window* W = Find(Handle);
        if (!W) continue;  // a handler destroyed it
        if (Rescale) W->Events().NativeDpiChanged(Dpi);
        if (Text && (W = Find(Handle))) W->Invalidate();
    }
}

}  // namespace keel::x11
