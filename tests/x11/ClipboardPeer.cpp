// Another X client on the CLIPBOARD selection, written on plain libxcb, for the clipboard tests:
//   clipboard_peer own FILE [TYPE]  owns the selection with FILE's bytes as TYPE (UTF8_STRING,
//                                   or STRING: then only STRING is offered); pieces (INCR) past
//                                   64 KiB. Prints "owned" once it owns it; exits 0 when
//                                   another client takes it.
//   clipboard_peer hostile          owns the selection and never answers; prints "owned".
//   clipboard_peer read TARGET FILE asks for TARGET, writes what it got to FILE (TARGETS: the
//                                   atoms' names, one a line) and prints "type NAME"; exits 3
//                                   when refused, 2 when nothing came within 10 s.
//   clipboard_peer stall            asks for UTF8_STRING and, told it comes in pieces, never
//                                   takes one; prints "stalled".
//   clipboard_peer manager          a clipboard manager: owns CLIPBOARD_MANAGER (prints "owned");
//                                   asked to save the clipboard (SAVE_TARGETS), prints the targets
//                                   it was given ("targets A B"), takes the owner's UTF8_STRING,
//                                   answers, prints "saved" and then owns the selection with that
//                                   text, as own does.
//   clipboard_peer silent-manager   owns CLIPBOARD_MANAGER and never answers; prints "asked".
// CLIPBOARD_PEER_SELECTION=PRIMARY: the same on another selection.
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The connection and the one window are set up by main before a mode runs, and the functions here
// share them. The window serves both as selection owner and as the requestor on which answers are
// stored.
xcb_connection_t* C = nullptr;
xcb_window_t Window = 0;

// An empty variable counts as unset, so both give CLIPBOARD.
const char* SelectionName() {
    const char* Name = std::getenv("CLIPBOARD_PEER_SELECTION");
    return Name && *Name ? Name : "CLIPBOARD";
}

// Makes the atom if the server has none by that name, and waits for the reply. XCB_NONE stands for
// a failed request. Replies are allocated with malloc, hence the free deleter here and below.
xcb_atom_t Atom(const char* Name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> R(
        xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name), nullptr),
        &std::free);
    return R ? R->atom : XCB_NONE;
}

std::string AtomName(xcb_atom_t A) {
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> R(
        xcb_get_atom_name_reply(C, xcb_get_atom_name(C, A), nullptr), &std::free);
    if (!R) return "?";
    // The name in the reply has no terminating null, so its length has to be passed along.
    return std::string(xcb_get_atom_name_name(R.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(R.get())));
}

// The next event, or null when none came within Milliseconds.
xcb_generic_event_t* NextEvent(int Milliseconds) {
    // The deadline is fixed once, so wake-ups that bring no event do not lengthen the wait. The
    // caller owns the event returned and frees it.
    auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    for (;;) {
        // The queue is looked at before sleeping: xcb may have read events from the socket
        // already, and poll would not wake for those.
        if (xcb_generic_event_t* E = xcb_poll_for_event(C)) return E;
        // A broken connection ends the program with status 4 from wherever the wait was called.
        if (xcb_connection_has_error(C)) std::exit(4);
        auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(End - std::chrono::steady_clock::now());
        if (Left.count() <= 0) return nullptr;
        pollfd P{xcb_get_file_descriptor(C), POLLIN, 0};
        ::poll(&P, 1, static_cast<int>(Left.count()));
    }
}

// Answers a selection request. Property names where the data was stored on the requestor's window,
// so it must be written before this call; XCB_NONE refuses the request.
void SendNotify(const xcb_selection_request_event_t& R, xcb_atom_t Property) {
    xcb_selection_notify_event_t N{};
    N.response_type = XCB_SELECTION_NOTIFY;
    N.time = R.time;
    N.requestor = R.requestor;
    N.selection = R.selection;
    N.target = R.target;
    N.property = Property;
    // An X event on the wire is 32 bytes and the notify structure is shorter, so it is copied into
    // a zeroed buffer of the full size.
    char Event[32] = {};
    std::memcpy(Event, &N, sizeof N);
    // With an empty event mask the server delivers the event to the client that created the
    // requestor's window.
    xcb_send_event(C, 0, R.requestor, XCB_EVENT_MASK_NO_EVENT, Event);
    xcb_flush(C);
}

void Own(xcb_atom_t Clipboard) {
    xcb_set_selection_owner(C, Window, Clipboard, XCB_CURRENT_TIME);
    // Setting the owner brings no reply, so the server is asked who owns the selection now.
    // "owned" is printed after that, and flushed because output to a pipe would otherwise sit in
    // the buffer.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> R(
        xcb_get_selection_owner_reply(C, xcb_get_selection_owner(C, Clipboard), nullptr), &std::free);
    if (!R || R->owner != Window) std::exit(5);
    std::puts("owned");
    std::fflush(stdout);
}

// Answers requests until another client takes the selection (0) or 60 s pass without an event (6).
// Several transfers in pieces can run side by side, each with its own entry in Sending.
int Serve(const std::string& Data, xcb_atom_t Type, bool Hostile) {
    xcb_atom_t Clipboard = Atom(SelectionName()), Targets = Atom("TARGETS"), Incr = Atom("INCR");
    Own(Clipboard);
    constexpr std::size_t Piece = 64 << 10;
    // Transfers in pieces under way: requestor, property, offset.
    struct TSend {
        xcb_window_t Requestor;
        xcb_atom_t Property;
        std::size_t Offset;
        bool Finished;
    };
    std::vector<TSend> Sending;
    for (;;) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> E(NextEvent(60000), &std::free);
        if (!E) return 6;
        // The top bit marks events sent by another client, so it is masked off before comparing
        // types.
        switch (E->response_type & 0x7F) {
            case XCB_SELECTION_CLEAR: return 0;
            case XCB_SELECTION_REQUEST: {
                // The request is noted but gets no notify, not even a refusal, so the requestor is
                // left to its own timeout.
                if (Hostile) {
                    std::puts("asked");
                    std::fflush(stdout);
                    break;
                }
                auto* R = reinterpret_cast<xcb_selection_request_event_t*>(E.get());
                if (R->target == Targets) {
                    // Just these two are offered, so with STRING as the type a request for
                    // UTF8_STRING ends in the refusal below.
                    xcb_atom_t List[] = {Targets, Type};
                    xcb_change_property(C, XCB_PROP_MODE_REPLACE, R->requestor, R->property, XCB_ATOM_ATOM, 32, 2, List);
                    SendNotify(*R, R->property);
                } else if (R->target != Type) {
                    SendNotify(*R, XCB_NONE);
                } else if (Data.size() <= Piece) {
                    xcb_change_property(C, XCB_PROP_MODE_REPLACE, R->requestor, R->property, Type, 8,
                                        static_cast<std::uint32_t>(Data.size()), Data.data());
                    SendNotify(*R, R->property);
                } else {
                    std::uint32_t Mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    // Property events on another client's window arrive only if asked for. This
                    // has to come before the property is written, or a quick deletion could be
                    // missed and the transfer would never start.
                    xcb_change_window_attributes(C, R->requestor, XCB_CW_EVENT_MASK, &Mask);
                    auto Size = static_cast<std::uint32_t>(Data.size());
                    // The INCR property holds the total size instead of data. The requestor
                    // deletes it to ask for the first piece.
                    xcb_change_property(C, XCB_PROP_MODE_REPLACE, R->requestor, R->property, Incr, 32, 1, &Size);
                    Sending.push_back({R->requestor, R->property, 0, false});
                    SendNotify(*R, R->property);
                }
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                auto* P = reinterpret_cast<xcb_property_notify_event_t*>(E.get());
                // Writing a piece raises an event too, with the new-value state. A deletion is
                // what tells that the requestor has taken the last piece.
                if (P->state != XCB_PROPERTY_DELETE) break;
                for (std::size_t I = 0; I < Sending.size(); ++I) {
                    TSend& S = Sending[I];
                    if (S.Requestor != P->window || S.Property != P->atom) continue;
                    if (S.Finished) {
                        Sending.erase(Sending.begin() + static_cast<std::ptrdiff_t>(I));
                        break;
                    }
                    // For 150000 bytes the deletions bring pieces of 65536, 65536 and 18928 bytes,
                    // then one of 0. The deletion of that empty piece finds Finished set and
                    // removes the entry.
                    std::size_t N = std::min(Piece, Data.size() - S.Offset);
                    xcb_change_property(C, XCB_PROP_MODE_REPLACE, S.Requestor, S.Property, Type, 8,
                                        static_cast<std::uint32_t>(N), Data.data() + S.Offset);
                    xcb_flush(C);
                    S.Offset += N;
                    S.Finished = N == 0;  // the empty piece ends it
                    break;
                }
                break;
            }
            default: break;
        }
    }
}

// Reads our property (deleting it); the type in Type.
std::string ReadProperty(xcb_atom_t Property, xcb_atom_t& Type, int& Format) {
    // The 1 asks the server to delete the property once it is read to its end, which is also the
    // signal for an owner sending pieces to write the next. The limit counts 4-byte units: 1 << 26
    // of them are 256 MiB. A property that is not there gives an empty string with type XCB_NONE
    // and format 0.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> R(
        xcb_get_property_reply(C, xcb_get_property(C, 1, Window, Property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 26),
                               nullptr),
        &std::free);
    if (!R) std::exit(4);
    Type = R->type;
    Format = R->format;
    return std::string(static_cast<const char*>(xcb_get_property_value(R.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(R.get())));
}

// Waits for a save request, fetches the text while the requestor still waits for its answer, and
// then goes over to Serve for good. Returns 2 when the text does not come, 3 when it is refused
// and 6 after 60 s without an event.
int Manage(bool Silent) {
    xcb_atom_t Manager = Atom("CLIPBOARD_MANAGER"), Save = Atom("SAVE_TARGETS"), Clipboard = Atom(SelectionName()),
               Utf8 = Atom("UTF8_STRING"), Property = Atom("PEER_SELECTION");
    Own(Manager);
    for (;;) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> E(NextEvent(60000), &std::free);
        if (!E) return 6;
        if ((E->response_type & 0x7F) != XCB_SELECTION_REQUEST) continue;
        auto R = *reinterpret_cast<xcb_selection_request_event_t*>(E.get());
        if (R.selection != Manager) continue;
        // A silent manager leaves each request unanswered; the other one refuses targets that are
        // not SAVE_TARGETS and keeps waiting.
        if (Silent || R.target != Save) {
            std::puts("asked");
            std::fflush(stdout);
            if (!Silent) SendNotify(R, XCB_NONE);
            continue;
        }
        // The targets the owner wants kept, on its window.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> Listed(
            xcb_get_property_reply(C, xcb_get_property(C, 0, R.requestor, R.property, XCB_ATOM_ATOM, 0, 64), nullptr),
            &std::free);
        std::string Said = "targets";
        // Without a list in 32-bit items the line printed is the bare word "targets".
        if (Listed && Listed->format == 32) {
            auto* Items = static_cast<xcb_atom_t*>(xcb_get_property_value(Listed.get()));
            for (std::uint32_t I = 0; I < Listed->value_len; ++I) Said += " " + AtomName(Items[I]);
        }
        std::puts(Said.c_str());
        std::fflush(stdout);
        // Asks for the text with the time of the save request, to be stored on the peer's own
        // window.
        xcb_convert_selection(C, Window, Clipboard, Utf8, Property, R.time);
        xcb_flush(C);
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> N(NextEvent(10000), &std::free);
            if (!N) return 2;
            // Other events can come first, such as property changes on the peer's own window,
            // which main selects; they are skipped until the answer arrives.
            if ((N->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
            if (reinterpret_cast<xcb_selection_notify_event_t*>(N.get())->property == XCB_NONE) {
                SendNotify(R, XCB_NONE);
                return 3;
            }
            break;
        }
        xcb_atom_t Type = XCB_NONE;
        int Format = 0;
        std::string Data = ReadProperty(Property, Type, Format);
        // The answer goes out only after the text has been read, since the owner may quit as soon
        // as it hears that the save is done.
        SendNotify(R, R.property);
        std::puts("saved");
        std::fflush(stdout);
        // Serve claims the clipboard selection itself, so "owned" is printed a second time, after
        // "saved".
        return Serve(Data, Utf8, false);
    }
}

int Stall() {
    xcb_atom_t Clipboard = Atom(SelectionName()), Property = Atom("PEER_SELECTION");
    xcb_convert_selection(C, Window, Clipboard, Atom("UTF8_STRING"), Property, XCB_CURRENT_TIME);
    xcb_flush(C);
    for (;;) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> E(NextEvent(60000), &std::free);
        if (!E) return 6;
        if ((E->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
        std::puts(reinterpret_cast<xcb_selection_notify_event_t*>(E.get())->property != XCB_NONE ? "stalled" : "refused");
        std::fflush(stdout);
        // The property (INCR) stays: the owner waits for a deletion that never comes.
        while (NextEvent(60000)) {
        }
        return 0;
    }
}

// Fetches one target, whole or in pieces, and writes the file only once everything has arrived.
// The 10 s limit applies to each event, not to the transfer as a whole.
int Read(const char* TargetName, const char* OutPath) {
    xcb_atom_t Clipboard = Atom(SelectionName()), Target = Atom(TargetName), Property = Atom("PEER_SELECTION"),
               Incr = Atom("INCR");
    xcb_convert_selection(C, Window, Clipboard, Target, Property, XCB_CURRENT_TIME);
    xcb_flush(C);
    std::string Data;
    xcb_atom_t Type = XCB_NONE;
    int Format = 0;
    bool Incremental = false;
    for (;;) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> E(NextEvent(10000), &std::free);
        if (!E) return 2;
        int Kind = E->response_type & 0x7F;
        // Until the answer comes, property events are ignored. The owner's write of the INCR
        // property raises one before the notify, and it must not be taken for a piece.
        if (Kind == XCB_SELECTION_NOTIFY && !Incremental) {
            auto* N = reinterpret_cast<xcb_selection_notify_event_t*>(E.get());
            if (N->property == XCB_NONE) return 3;
            Data = ReadProperty(Property, Type, Format);
            // With any other type the data is complete. For INCR the read has deleted the
            // property, which starts the transfer, and Data holds the size rather than text, so it
            // is cleared.
            if (Type != Incr) break;
            Incremental = true;
            Data.clear();
        } else if (Kind == XCB_PROPERTY_NOTIFY && Incremental) {
            auto* P = reinterpret_cast<xcb_property_notify_event_t*>(E.get());
            // The peer's own deletions come back as events as well, so only new values of this
            // property count as pieces.
            if (P->atom != Property || P->state != XCB_PROPERTY_NEW_VALUE) continue;
            std::string Piece = ReadProperty(Property, Type, Format);
            // An empty piece ends the transfer. Reading it deleted it too, which lets the owner
            // drop its side.
            if (Piece.empty()) break;
            Data += Piece;
        }
    }
    std::ofstream Out(OutPath, std::ios::binary);
    // A list of atoms comes as raw 4-byte items, so 12 bytes become three lines of names. memcpy
    // avoids relying on how the string's bytes are aligned.
    if (Format == 32 && Type == XCB_ATOM_ATOM) {
        for (std::size_t I = 0; I + 4 <= Data.size(); I += 4) {
            xcb_atom_t A = 0;
            std::memcpy(&A, Data.data() + I, 4);
            Out << AtomName(A) << '\n';
        }
    } else {
        Out << Data;
    }
    std::printf("type %s\n", AtomName(Type).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    C = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(C)) return 4;
    xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
    Window = xcb_generate_id(C);
    // Selects property changes on the peer's own window; without them Read would not learn that a
    // piece had arrived.
    std::uint32_t Mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(C, 0, Window, Screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &Mask);
    std::string Mode = argc > 1 ? argv[1] : "";
    // Exit statuses: 1 for wrong arguments, 2 when no answer came in time, 3 for a refusal, 4 for
    // a failed connection or property read, 5 when the selection could not be owned, 6 for 60 s
    // without an event.
    int Status = 1;
    if (Mode == "own" && (argc == 3 || argc == 4)) {
        std::ifstream In(argv[2], std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        Status = Serve(Text.str(), Atom(argc == 4 ? argv[3] : "UTF8_STRING"), false);
    } else if (Mode == "hostile" && argc == 2) {
        // The data and type are placeholders here: a hostile owner stops before either is used.
        Status = Serve({}, XCB_ATOM_STRING, true);
    } else if ((Mode == "manager" || Mode == "silent-manager") && argc == 2) {
        Status = Manage(Mode == "silent-manager");
    } else if (Mode == "stall" && argc == 2) {
        Status = Stall();
    } else if (Mode == "read" && argc == 4) {
        Status = Read(argv[2], argv[3]);
    } else {
        std::fputs("usage: clipboard_peer own FILE [TYPE] | hostile | read TARGET FILE | stall | manager | silent-manager\n", stderr);
    }
    std::fflush(stdout);
    xcb_disconnect(C);
    return Status;
}
