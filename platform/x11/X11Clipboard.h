// A selection (CLIPBOARD, PRIMARY): owning it (answering other clients' conversions, large text in
// increments) and asking its owner for text, every wait on the back end's loop with a deadline,
// so that an owner or a requestor that stops answering never holds the program up. Only this
// folder and its tests include this header.
#pragma once

#include <keel/x11/X11Internal.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keel::x11 {

// How long a program ending with the clipboard waits for a clipboard manager to take it: the
// manager may be silent this long between steps, and the whole hand-over takes at most
// ClipboardSaveTotal.
inline constexpr std::chrono::milliseconds ClipboardSaveIdle{1000};
inline constexpr std::chrono::milliseconds ClipboardSaveTotal{3000};

class TX11Clipboard {
public:
    TX11Clipboard(TX11Backend& Backend, xcb_atom_t Selection);
    ~TX11Clipboard();
    TX11Clipboard(const TX11Clipboard&) = delete;
    TX11Clipboard& operator=(const TX11Clipboard&) = delete;

    // Takes the selection with Text, as of the user's last input.
    void Set(std::string_view Text);
    // OnText gets the selection's text: at once when the program holds it, else once its owner
    // has sent it (or nothing, past the deadlines).
    void Request(INativeBackend::TClipboardTextHandler OnText);
    // Whether E is the clipboard's (selection events, property changes of its window and of the
    // windows it sends to); handled if so.
    bool Event(const xcb_generic_event_t* E);

    // Asks the clipboard manager to keep the text (SAVE_TARGETS), when the program holds the
    // selection and a manager runs; false when there is nothing to wait for. Saving() holds
    // until the manager has answered; Activity() changes whenever a requestor is served.
    bool StartSave();
    bool Saving() const { return FSaving; }
    unsigned Activity() const { return FActivity; }

private:
    // Text sent to a requestor in pieces (INCR): the next piece goes when it has deleted the last.
    struct TOutgoing {
        xcb_window_t Requestor;
        xcb_atom_t Property, Type;
        std::shared_ptr<const std::string> Data;
        std::size_t Offset = 0;
        bool Done = false;  // the empty piece that ends it is sent
        TEventLoop::TTimerId Deadline = 0;
    };
    // A request waiting for its answer (the first is the one asked for).
    struct TIncoming {
        INativeBackend::TClipboardTextHandler OnText;
    };

    xcb_connection_t* C() const;
    // Reads the answer to the GetSelectionOwner that follows taking the selection (waiting
    // for it when Wait): a server that did not give it us (an older time than the current
    // owner's) leaves the text unowned.
    void CheckOwner(bool Wait);
    void Disown();
    xcb_atom_t A(TAtom Which) const;
    void Answer(const xcb_selection_request_event_t& R);
    // Writes target Target to Property of Requestor; false when it cannot be given.
    bool Convert(xcb_window_t Requestor, xcb_atom_t Target, xcb_atom_t Property, bool MayIncrement);
    bool ConvertMultiple(xcb_window_t Requestor, xcb_atom_t Property);
    void SendPiece(TOutgoing& T);
    void DropOutgoing(std::size_t Index);
    void WatchRequestor(xcb_window_t Requestor, bool Watch);
    void ArmOutgoingDeadline(TOutgoing& T);

    void StartIncoming();
    void AskFor(xcb_atom_t Target);
    void OnNotify(const xcb_selection_notify_event_t& N);
    void OnIncomingPiece();
    // Reads and deletes our property; false when the server did not answer.
    bool ReadProperty(xcb_atom_t& Type, std::string& Data, bool& TooLarge);
    void ArmIncomingDeadline();
    void FinishIncoming(std::optional<std::string> Text);

    TX11Backend& FBackend;
    xcb_atom_t FSelection;
    xcb_window_t FWindow = 0;
    // Owning.
    std::optional<std::string> FText;
    std::shared_ptr<const std::string> FUtf8, FLatin1;  // shared by the transfers under way
    xcb_timestamp_t FOwnTime = 0;
    std::vector<TOutgoing> FOutgoing;
    unsigned FOwnerCheck = 0;  // the GetSelectionOwner not read yet (0: none)
    bool FSaving = false;
    unsigned FActivity = 0;
    // Asking.
    std::deque<TIncoming> FIncoming;
    bool FAsking = false;
    xcb_atom_t FTarget = 0;
    xcb_timestamp_t FAskTime = 0;
    bool FIncremental = false;
    std::string FReceived;
    bool FOverflow = false;
    TEventLoop::TTimerId FIdleTimer = 0, FTotalTimer = 0;
};

}  // namespace keel::x11
