// A selection, CLIPBOARD or PRIMARY (see X11Clipboard.h). Each has a window of its own, never
// mapped: it owns the selection, receives what owners send and sees the property changes that
// drive transfers in pieces (INCR). Requests that touch another client's window are checked
// and their errors dropped: a requestor may destroy its window at any time.
#include <keel/x11/X11Clipboard.h>

#include <poll.h>

#include <algorithm>
#include <cstring>

#include <keel/linux/ClipboardText.h>

namespace keel::x11 {

namespace {

using TClock = TEventLoop::TClock;

// Whether server time Time is at or after Since (times wrap around after 49 days).
bool NotBefore(xcb_timestamp_t Time, xcb_timestamp_t Since) {
    return Time == XCB_CURRENT_TIME || Since == XCB_CURRENT_TIME || static_cast<std::int32_t>(Time - Since) >= 0;
}

// A piece of a transfer in increments at most this long, whatever the server takes.
constexpr std::size_t MaxPiece = std::size_t{256} << 10;
// The conversions one MULTIPLE request may ask for (more are not read).
constexpr std::uint32_t MaxMultiple = 32;
// Transfers in pieces under way at once; a request past them is refused.
constexpr std::size_t MaxOutgoing = 64;

}  // namespace

TX11Clipboard::TX11Clipboard(TX11Backend& Backend, xcb_atom_t Selection) : FBackend(Backend), FSelection(Selection) {
    FWindow = xcb_generate_id(C());
    std::uint32_t Events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(C(), 0, FWindow, FBackend.Root(), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &Events);
}

TX11Clipboard::~TX11Clipboard() {
    TEventLoop& Loop = FBackend.Loop();
    for (TOutgoing& T : FOutgoing) Loop.CancelTimer(T.Deadline);
    Loop.CancelTimer(FIdleTimer);
    Loop.CancelTimer(FTotalTimer);
    // The server drops the selection with the window (or with the connection).
    if (!FBackend.Ending()) xcb_destroy_window(C(), FWindow);
}

xcb_connection_t* TX11Clipboard::C() const { return FBackend.Connection(); }
xcb_atom_t TX11Clipboard::A(TAtom Which) const { return FBackend.A(Which); }

// --- Owning ----------------------------------------------------------------------------------

void TX11Clipboard::Set(std::string_view Text) {
    FText = std::string(Text);
    FUtf8 = std::make_shared<const std::string>(*FText);
    FLatin1.reset();
    // The time of the input that copied: a request from before it is not for this text.
    FOwnTime = FBackend.LastUserTime();
    xcb_set_selection_owner(C(), FWindow, FSelection, FOwnTime);
    // The server ignores a take older than the current owner's: asked, and read when next needed.
    if (FOwnerCheck) xcb_discard_reply(C(), FOwnerCheck);
    FOwnerCheck = xcb_get_selection_owner(C(), FSelection).sequence;
    xcb_flush(C());
}

void TX11Clipboard::CheckOwner(bool Wait) {
    if (!FOwnerCheck) return;
    void* Answer = nullptr;
    if (Wait) {
        Answer = FBackend.AwaitReply(FOwnerCheck, TClock::now() + ClipboardDeadline);
    } else {
        xcb_generic_error_t* Error = nullptr;
        if (!xcb_poll_for_reply(C(), FOwnerCheck, &Answer, &Error)) return;
        std::free(Error);
    }
    FOwnerCheck = 0;
    TReply<xcb_get_selection_owner_reply_t> Reply(static_cast<xcb_get_selection_owner_reply_t*>(Answer));
    // No answer in time: taken as given, as before asking.
    if (Reply && Reply->owner != FWindow) Disown();
}

void TX11Clipboard::Disown() {
    FText.reset();
    FUtf8.reset();
    FLatin1.reset();
}

bool TX11Clipboard::StartSave() {
    CheckOwner(true);
    if (!FText || FSelection != A(TAtom::Clipboard)) return false;
    unsigned Sequence = xcb_get_selection_owner(C(), A(TAtom::ClipboardManager)).sequence;
    TReply<xcb_get_selection_owner_reply_t> Manager(static_cast<xcb_get_selection_owner_reply_t*>(
        FBackend.AwaitReply(Sequence, TClock::now() + ClipboardSaveIdle)));
    if (!Manager || Manager->owner == XCB_NONE) return false;
    // The targets worth keeping: the text's; the manager asks for them as it would paste.
    const xcb_atom_t Targets[] = {A(TAtom::Utf8String), A(TAtom::TextPlainUtf8), XCB_ATOM_STRING};
    xcb_change_property(C(), XCB_PROP_MODE_REPLACE, FWindow, A(TAtom::KeelSaveTargets), XCB_ATOM_ATOM, 32,
                        std::size(Targets), Targets);
    xcb_convert_selection(C(), FWindow, A(TAtom::ClipboardManager), A(TAtom::SaveTargets), A(TAtom::KeelSaveTargets),
                          XCB_CURRENT_TIME);
    xcb_flush(C());
    FSaving = true;
    return true;
}

bool TX11Clipboard::Event(const xcb_generic_event_t* E) {
    CheckOwner(false);
    switch (E->response_type & 0x7F) {
        case XCB_SELECTION_REQUEST: {
            const auto* R = reinterpret_cast<const xcb_selection_request_event_t*>(E);
            if (R->owner != FWindow) return false;
            Answer(*R);
            return true;
        }
        case XCB_SELECTION_CLEAR: {
            const auto* Clear = reinterpret_cast<const xcb_selection_clear_event_t*>(E);
            if (Clear->owner != FWindow) return false;
            // Another client copied: our text is no longer the clipboard's (transfers under way
            // keep theirs).
            if (Clear->selection == FSelection && NotBefore(Clear->time, FOwnTime)) Disown();
            return true;
        }
        case XCB_SELECTION_NOTIFY: {
            const auto* N = reinterpret_cast<const xcb_selection_notify_event_t*>(E);
            if (N->requestor != FWindow) return false;
            // The manager has the text (or refused it): either way there is no more to wait for.
            if (N->selection == A(TAtom::ClipboardManager) && N->target == A(TAtom::SaveTargets))
                FSaving = false;
            else
                OnNotify(*N);
            return true;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* P = reinterpret_cast<const xcb_property_notify_event_t*>(E);
            bool Mine = P->window == FWindow;
            for (TOutgoing& T : FOutgoing) {
                if (T.Requestor != P->window) continue;
                Mine = true;
                // The requestor took the last piece: the next one goes.
                if (T.Property == P->atom && P->state == XCB_PROPERTY_DELETE) {
                    SendPiece(T);
                    break;
                }
            }
            if (P->window == FWindow && FIncremental && P->atom == A(TAtom::KeelSelection) &&
                P->state == XCB_PROPERTY_NEW_VALUE)
                OnIncomingPiece();
            return Mine;
        }
        default: return false;
    }
}

void TX11Clipboard::Answer(const xcb_selection_request_event_t& R) {
    ++FActivity;
    xcb_selection_notify_event_t N{};
    N.response_type = XCB_SELECTION_NOTIFY;
    N.time = R.time;
    N.requestor = R.requestor;
    N.selection = R.selection;
    N.target = R.target;
    N.property = XCB_NONE;
    // A client of the oldest conventions names no property: the target is used.
    xcb_atom_t Property = R.property != XCB_NONE ? R.property : R.target;
    if (FText && R.selection == FSelection && NotBefore(R.time, FOwnTime)) {
        bool Given = R.target == A(TAtom::Multiple) ? R.property != XCB_NONE && ConvertMultiple(R.requestor, Property)
                                                    : Convert(R.requestor, R.target, Property, true);
        if (Given) N.property = Property;
    }
    // Events are sent as 32 bytes.
    alignas(4) char Event[32] = {};
    static_assert(sizeof N <= sizeof Event);
    std::memcpy(Event, &N, sizeof N);
    xcb_discard_reply(C(), xcb_send_event_checked(C(), 0, R.requestor, XCB_EVENT_MASK_NO_EVENT, Event).sequence);
    xcb_flush(C());
}

bool TX11Clipboard::Convert(xcb_window_t Requestor, xcb_atom_t Target, xcb_atom_t Property, bool MayIncrement) {
    auto Write = [&](xcb_atom_t Type, std::uint8_t Format, std::uint32_t Items, const void* Data) {
        xcb_discard_reply(C(), xcb_change_property_checked(C(), XCB_PROP_MODE_REPLACE, Requestor, Property, Type,
                                                           Format, Items, Data)
                                   .sequence);
    };
    if (Target == A(TAtom::Targets)) {
        const xcb_atom_t Targets[] = {A(TAtom::Targets),   A(TAtom::Timestamp),     A(TAtom::Multiple),
                                      A(TAtom::Utf8String), A(TAtom::TextPlainUtf8), A(TAtom::Text),
                                      XCB_ATOM_STRING};
        Write(XCB_ATOM_ATOM, 32, std::size(Targets), Targets);
        return true;
    }
    if (Target == A(TAtom::Timestamp)) {
        Write(XCB_ATOM_INTEGER, 32, 1, &FOwnTime);
        return true;
    }
    std::shared_ptr<const std::string> Data;
    xcb_atom_t Type = Target;
    if (Target == A(TAtom::Utf8String) || Target == A(TAtom::TextPlainUtf8) || Target == A(TAtom::Text)) {
        Data = FUtf8;
        if (Target == A(TAtom::Text)) Type = A(TAtom::Utf8String);
    } else if (Target == XCB_ATOM_STRING) {
        if (!FLatin1) FLatin1 = std::make_shared<const std::string>(Utf8ToLatin1(*FUtf8));
        Data = FLatin1;
    } else {
        return false;
    }
    // A request the server takes whole (its header is 24 bytes), else pieces.
    std::size_t Whole = FBackend.MaxRequestUnits() * 4 - 32;
    if (Data->size() <= Whole) {
        Write(Type, 8, static_cast<std::uint32_t>(Data->size()), Data->data());
        return true;
    }
    if (!MayIncrement || FOutgoing.size() >= MaxOutgoing) return false;
    // One transfer per requestor's property: a new request replaces an old one.
    for (std::size_t I = 0; I < FOutgoing.size(); ++I)
        if (FOutgoing[I].Requestor == Requestor && FOutgoing[I].Property == Property) {
            DropOutgoing(I);
            break;
        }
    // Its deletions of the property ask for the pieces: watched before it learns of the transfer.
    WatchRequestor(Requestor, true);
    auto Size = static_cast<std::uint32_t>(Data->size());
    Write(A(TAtom::Incr), 32, 1, &Size);
    FOutgoing.push_back(TOutgoing{Requestor, Property, Type, std::move(Data)});
    ArmOutgoingDeadline(FOutgoing.back());
    return true;
}

bool TX11Clipboard::ConvertMultiple(xcb_window_t Requestor, xcb_atom_t Property) {
    // The pairs of target and property the requestor asks for, on its window.
    unsigned Sequence =
        xcb_get_property(C(), 0, Requestor, Property, XCB_GET_PROPERTY_TYPE_ANY, 0, 2 * MaxMultiple).sequence;
    xcb_generic_error_t* Error = nullptr;
    TReply<xcb_get_property_reply_t> Reply(
        static_cast<xcb_get_property_reply_t*>(FBackend.AwaitReply(Sequence, TClock::now() + ClipboardDeadline, &Error)));
    std::free(Error);
    if (!Reply || Reply->format != 32) return false;
    auto* Items = static_cast<xcb_atom_t*>(xcb_get_property_value(Reply.get()));
    std::vector<xcb_atom_t> Pairs(Items, Items + (Reply->value_len & ~1u));
    // Several conversions at once are each given whole, or refused in the answer.
    for (std::size_t I = 0; I < Pairs.size(); I += 2)
        if (Pairs[I + 1] == XCB_NONE || Pairs[I] == A(TAtom::Multiple) ||
            !Convert(Requestor, Pairs[I], Pairs[I + 1], false))
            Pairs[I + 1] = XCB_NONE;
    xcb_discard_reply(C(), xcb_change_property_checked(C(), XCB_PROP_MODE_REPLACE, Requestor, Property,
                                                       A(TAtom::AtomPair), 32, static_cast<std::uint32_t>(Pairs.size()),
                                                       Pairs.data())
                               .sequence);
    return true;
}

void TX11Clipboard::SendPiece(TOutgoing& T) {
    ++FActivity;
    if (T.Done) {
        // The requestor took the empty piece: the transfer is over.
        DropOutgoing(static_cast<std::size_t>(&T - FOutgoing.data()));
        return;
    }
    std::size_t Piece = std::min({MaxPiece, FBackend.MaxRequestUnits() * 4 - 32, T.Data->size() - T.Offset});
    xcb_discard_reply(C(), xcb_change_property_checked(C(), XCB_PROP_MODE_REPLACE, T.Requestor, T.Property, T.Type, 8,
                                                       static_cast<std::uint32_t>(Piece), T.Data->data() + T.Offset)
                               .sequence);
    T.Offset += Piece;
    T.Done = Piece == 0;
    ArmOutgoingDeadline(T);
    xcb_flush(C());
}

void TX11Clipboard::ArmOutgoingDeadline(TOutgoing& T) {
    TEventLoop& Loop = FBackend.Loop();
    Loop.CancelTimer(T.Deadline);
    // A requestor that stops taking pieces is given up on; what it holds of the text is its own.
    T.Deadline = Loop.AddTimer(ClipboardDeadline, [this, Requestor = T.Requestor, Property = T.Property] {
        for (std::size_t I = 0; I < FOutgoing.size(); ++I)
            if (FOutgoing[I].Requestor == Requestor && FOutgoing[I].Property == Property) {
                FOutgoing[I].Deadline = 0;
                DropOutgoing(I);
                xcb_flush(C());
                return;
            }
    });
}

void TX11Clipboard::DropOutgoing(std::size_t Index) {
    xcb_window_t Requestor = FOutgoing[Index].Requestor;
    FBackend.Loop().CancelTimer(FOutgoing[Index].Deadline);
    FOutgoing.erase(FOutgoing.begin() + static_cast<std::ptrdiff_t>(Index));
    bool StillUsed = std::any_of(FOutgoing.begin(), FOutgoing.end(),
                                 [&](const TOutgoing& T) { return T.Requestor == Requestor; });
    if (!StillUsed) WatchRequestor(Requestor, false);
}

void TX11Clipboard::WatchRequestor(xcb_window_t Requestor, bool Watch) {
    if (Requestor == FWindow) return;  // its own events stay as they are
    std::uint32_t Events = Watch ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    xcb_discard_reply(C(), xcb_change_window_attributes_checked(C(), Requestor, XCB_CW_EVENT_MASK, &Events).sequence);
}

// --- Asking ----------------------------------------------------------------------------------

void TX11Clipboard::Request(INativeBackend::TClipboardTextHandler OnText) {
    CheckOwner(true);
    // Text the program holds is answered without a trip to the server (after those before it).
    if (FText && FIncoming.empty()) {
        OnText(FText);
        return;
    }
    FIncoming.push_back(TIncoming{std::move(OnText)});
    if (!FAsking) StartIncoming();
}

void TX11Clipboard::StartIncoming() {
    FAsking = true;
    FIncremental = false;
    FOverflow = false;
    FReceived.clear();
    FAskTime = FBackend.LastUserTime();
    FTotalTimer = FBackend.Loop().AddTimer(ClipboardTotalDeadline, [this] {
        FTotalTimer = 0;
        FinishIncoming(std::nullopt);
    });
    AskFor(A(TAtom::Utf8String));
}

void TX11Clipboard::AskFor(xcb_atom_t Target) {
    FTarget = Target;
    xcb_delete_property(C(), FWindow, A(TAtom::KeelSelection));
    xcb_convert_selection(C(), FWindow, FSelection, Target, A(TAtom::KeelSelection), FAskTime);
    xcb_flush(C());
    ArmIncomingDeadline();
}

void TX11Clipboard::ArmIncomingDeadline() {
    TEventLoop& Loop = FBackend.Loop();
    Loop.CancelTimer(FIdleTimer);
    // An owner silent this long (never answering, or stopping halfway) gives nothing.
    FIdleTimer = Loop.AddTimer(ClipboardDeadline, [this] {
        FIdleTimer = 0;
        FinishIncoming(std::nullopt);
    });
}

void TX11Clipboard::OnNotify(const xcb_selection_notify_event_t& N) {
    // An answer to a request given up on (or to another target) is not this one's.
    if (!FAsking || FIncremental || N.selection != FSelection || N.target != FTarget ||
        !(N.time == FAskTime || N.time == XCB_CURRENT_TIME))
        return;
    if (N.property == XCB_NONE) {
        // Refused: an owner without UTF-8 may still have Latin-1.
        if (FTarget == A(TAtom::Utf8String))
            AskFor(XCB_ATOM_STRING);
        else
            FinishIncoming(std::nullopt);
        return;
    }
    xcb_atom_t Type = 0;
    std::string Data;
    bool TooLarge = false;
    if (!ReadProperty(Type, Data, TooLarge) || TooLarge) {
        FinishIncoming(std::nullopt);
        return;
    }
    if (Type == A(TAtom::Incr)) {
        // Deleting the property (done by reading it) asks for the first piece.
        FIncremental = true;
        ArmIncomingDeadline();
        return;
    }
    FinishIncoming(Type == XCB_ATOM_STRING ? Latin1ToUtf8(Data) : ValidUtf8(Data));
}

void TX11Clipboard::OnIncomingPiece() {
    xcb_atom_t Type = 0;
    std::string Data;
    bool TooLarge = false;
    if (!ReadProperty(Type, Data, TooLarge)) {
        FinishIncoming(std::nullopt);
        return;
    }
    if (Data.empty() && !TooLarge) {
        // The empty piece ends the transfer.
        if (FOverflow) FinishIncoming(std::nullopt);
        else FinishIncoming(Type == XCB_ATOM_STRING ? Latin1ToUtf8(FReceived) : ValidUtf8(FReceived));
        return;
    }
    // Past the limit the pieces are still taken (so that the owner finishes) and dropped.
    if (TooLarge || FReceived.size() + Data.size() > ClipboardMaxBytes) {
        FOverflow = true;
        FReceived.clear();
        FReceived.shrink_to_fit();
    } else if (!FOverflow) {
        FReceived += Data;
    }
    ArmIncomingDeadline();
}

bool TX11Clipboard::ReadProperty(xcb_atom_t& Type, std::string& Data, bool& TooLarge) {
    auto Units = static_cast<std::uint32_t>(ClipboardMaxBytes / 4);
    unsigned Sequence =
        xcb_get_property(C(), 1, FWindow, A(TAtom::KeelSelection), XCB_GET_PROPERTY_TYPE_ANY, 0, Units).sequence;
    TReply<xcb_get_property_reply_t> Reply(
        static_cast<xcb_get_property_reply_t*>(FBackend.AwaitReply(Sequence, TClock::now() + ClipboardDeadline)));
    if (!Reply) return false;
    Type = Reply->type;
    TooLarge = Reply->bytes_after > 0;
    if (TooLarge) {
        // Not deleted by the read when it was not read whole.
        xcb_delete_property(C(), FWindow, A(TAtom::KeelSelection));
        xcb_flush(C());
        return true;
    }
    int Length = xcb_get_property_value_length(Reply.get());
    Data.assign(static_cast<const char*>(xcb_get_property_value(Reply.get())), static_cast<std::size_t>(std::max(Length, 0)));
    return true;
}

void TX11Clipboard::FinishIncoming(std::optional<std::string> Text) {
    TEventLoop& Loop = FBackend.Loop();
    Loop.CancelTimer(FIdleTimer);
    Loop.CancelTimer(FTotalTimer);
    FIdleTimer = FTotalTimer = 0;
    FAsking = FIncremental = false;
    FReceived.clear();
    FReceived.shrink_to_fit();
    xcb_delete_property(C(), FWindow, A(TAtom::KeelSelection));
    xcb_flush(C());
    if (FIncoming.empty()) return;
    INativeBackend::TClipboardTextHandler OnText = std::move(FIncoming.front().OnText);
    FIncoming.pop_front();
    OnText(std::move(Text));
    // The handler may have asked again: that request is already under way.
    if (FAsking || FIncoming.empty()) return;
    if (!FText) {
        StartIncoming();
        return;
    }
    // The program copied meanwhile: what is waiting gets its own text.
    while (!FIncoming.empty()) {
        INativeBackend::TClipboardTextHandler Next = std::move(FIncoming.front().OnText);
        FIncoming.pop_front();
        Next(FText);
    }
}

}  // namespace keel::x11

namespace keel::x11 {

TX11Clipboard& TX11Backend::Selection(bool Primary) {
    std::unique_ptr<TX11Clipboard>& Which = Primary ? FPrimary : FClipboard;
    if (!Which) Which = std::make_unique<TX11Clipboard>(*this, Primary ? xcb_atom_t{XCB_ATOM_PRIMARY} : A(TAtom::Clipboard));
    return *Which;
}

void TX11Backend::SetClipboardText(std::string_view Text) { Selection(false).Set(Text); }

void TX11Backend::ProcessEnding() noexcept {
    SaveClipboard();
    FEnding = true;
}

void TX11Backend::SaveClipboard() noexcept {
    if (FClipboardSaved || !FClipboard || xcb_connection_has_error(FConnection)) return;
    FClipboardSaved = true;
    try {
        if (!FClipboard->StartSave()) return;
        // Only the selections' events matter now: the program is ending and the rest is let go.
        auto Start = TClock::now(), Active = Start;
        unsigned Seen = FClipboard->Activity();
        while (FClipboard->Saving()) {
            while (xcb_generic_event_t* E = xcb_poll_for_event(FConnection)) FQueue.emplace_back(E);
            if (xcb_connection_has_error(FConnection)) return;
            while (!FQueue.empty() && FClipboard->Saving()) {
                TEvent E = std::move(FQueue.front());
                FQueue.pop_front();
                if (!FClipboard->Event(E.get()) && FPrimary) FPrimary->Event(E.get());
            }
            xcb_flush(FConnection);
            if (!FClipboard->Saving() || !FQueue.empty()) continue;
            auto Now = TClock::now();
            if (FClipboard->Activity() != Seen) {
                Seen = FClipboard->Activity();
                Active = Now;
            }
            auto End = std::min(Active + ClipboardSaveIdle, Start + ClipboardSaveTotal);
            auto Left = std::chrono::ceil<std::chrono::milliseconds>(End - Now).count();
            if (Left <= 0) return;
            pollfd P{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            ::poll(&P, 1, static_cast<int>(Left));
        }
    } catch (...) {
        // Whatever failed, the program ends as it would without a manager.
    }
}
void TX11Backend::RequestClipboardText(TClipboardTextHandler OnText) { Selection(false).Request(std::move(OnText)); }
void TX11Backend::SetPrimarySelectionText(std::string_view Text) { Selection(true).Set(Text); }
void TX11Backend::RequestPrimarySelectionText(TClipboardTextHandler OnText) {
    Selection(true).Request(std::move(OnText));
}

}  // namespace keel::x11
