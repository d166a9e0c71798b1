// The X11 connection: start-up in one batch of requests whose replies are collected against
// the deadline, error handling, the event loop and the application's leader window. Top-level
// windows are in X11Window.cpp.
#include <keel/x11/X11Internal.h>
#include <keel/x11/X11Backend.h>
#include <keel/x11/X11Clipboard.h>

#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <keel/backend/KeySyms.h>
#include <keel/linux/Text.h>
#include <keel/objects/Exceptions.h>
#include <keel/objects/System.h>

namespace keel {

namespace x11 {

namespace {

const char* const AtomNames[] = {
#define KEEL_X11_ATOM_NAME(Id_, Name_) Name_,
    KEEL_X11_ATOMS(KEEL_X11_ATOM_NAME)
#undef KEEL_X11_ATOM_NAME
};
static_assert(std::size(AtomNames) == static_cast<std::size_t>(TAtom::Count));

using TClock = std::chrono::steady_clock;

// How long a reply is waited for once the program runs: a server that takes longer is treated
// as not having answered (the caller goes on without it).
constexpr auto ReplyTimeout = std::chrono::milliseconds(1000);

// Event masks and modifier bits of the core protocol.
constexpr std::uint32_t RedirectAndNotify = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
constexpr std::uint32_t NumLockSym = 0xFF7F;

TClock::time_point Until(const TStartupDeadline& Deadline) {
    return TClock::now() + std::chrono::milliseconds(Deadline.RemainingMilliseconds());
}

}  // namespace

// --- Connection ------------------------------------------------------------------------------

TX11Backend::TX11Backend(std::string_view DisplayName) : FName(DisplayName) {
    TStartupDeadline Deadline;
    if (FName.empty()) {
        const char* Env = std::getenv("DISPLAY");
        if (!Env || !*Env) throw EWindowSystemError("No display: the DISPLAY environment variable is not set");
        FName = Env;
    }
    LoadXcb();
    // libxcb writes with writev: a server gone away would end the process with SIGPIPE
    // before the loss could be reported. Unless the program chose otherwise, the signal is
    // ignored and the write's error ends the program with its message instead.
    struct sigaction Pipe {};
    if (::sigaction(SIGPIPE, nullptr, &Pipe) == 0 && Pipe.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
    int ScreenNumber = 0;
    FConnection = ConnectX11(FName, Deadline, ScreenNumber, FWatch);
    try {
        FSetup = xcb_get_setup(FConnection);
        xcb_screen_iterator_t Screens = xcb_setup_roots_iterator(FSetup);
        for (int I = 0; I < ScreenNumber && Screens.rem > 0; ++I) xcb_screen_next(&Screens);
        if (Screens.rem <= 0) throw EWindowSystemError(Format("Cannot open display \"%s\"", {FName}));
        FScreen = Screens.data;
        FMaxUnits = FSetup->maximum_request_length;
        // The painter draws 0xAARRGGBB words: a TrueColor visual of that layout takes them as
        // they are.
        for (xcb_depth_iterator_t D = xcb_screen_allowed_depths_iterator(FScreen); D.rem > 0; xcb_depth_next(&D)) {
            for (xcb_visualtype_iterator_t V = xcb_depth_visuals_iterator(D.data); V.rem > 0; xcb_visualtype_next(&V)) {
                if (V.data->visual_id != FScreen->root_visual) continue;
                if (V.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                    FRedMask = V.data->red_mask;
                    FGreenMask = V.data->green_mask;
                    FBlueMask = V.data->blue_mask;
                }
            }
        }
        const xcb_format_t* Formats = xcb_setup_pixmap_formats(FSetup);
        for (int I = 0; I < xcb_setup_pixmap_formats_length(FSetup); ++I)
            if (Formats[I].depth == FScreen->root_depth)
                FCanDraw = Formats[I].bits_per_pixel == 32 && FRedMask == 0xFF0000 && FGreenMask == 0xFF00 &&
                           FBlueMask == 0xFF;
        const std::uint16_t Probe = 1;
        bool Little = *reinterpret_cast<const unsigned char*>(&Probe) == 1;
        FSwapBytes = (FSetup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != Little;

        // Everything start-up asks the server, in one batch: the atoms, the resource database
        // (Xft.dpi) and the keyboard mapping. Only then is anything waited for. First the XSETTINGS
        // manager's selection, so that who owns it can be asked while the rest is answered; and
        // the root's structure events: a new manager announces itself there.
        std::string Selection = "_XSETTINGS_S" + std::to_string(ScreenNumber);
        unsigned SettingsAtom =
            xcb_intern_atom(FConnection, 0, static_cast<std::uint16_t>(Selection.size()), Selection.c_str()).sequence;
        std::uint32_t RootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, Root(), XCB_CW_EVENT_MASK, &RootEvents);
        unsigned AtomsFirst = 0;
        for (std::size_t I = 0; I < std::size(AtomNames); ++I) {
            unsigned Sequence = xcb_intern_atom(FConnection, 0, static_cast<std::uint16_t>(std::strlen(AtomNames[I])),
                                                AtomNames[I])
                                    .sequence;
            if (I == 0) AtomsFirst = Sequence;
        }
        unsigned Resources = xcb_get_property(FConnection, 0, Root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                                              1 << 16)
                                 .sequence;
        unsigned Keyboard =
            xcb_get_keyboard_mapping(FConnection, FSetup->min_keycode,
                                     static_cast<std::uint8_t>(FSetup->max_keycode - FSetup->min_keycode + 1))
                .sequence;
        unsigned Modifiers = xcb_get_modifier_mapping(FConnection).sequence;
        // The SYNC extension, for the window manager's resize counters.
        unsigned Sync = xcb_query_extension(FConnection, 4, "SYNC").sequence;
        CollectStartupReplies(Deadline, AtomsFirst, Resources, Keyboard, Modifiers, SettingsAtom, Sync);
        // The manager's settings before the first frame: the windows are made at the
        // desktop's resolution, in its colours, without a second layout (see
        // docs/window-system.md for what it costs).
        AwaitSettings(Deadline);
        if (xcb_connection_has_error(FConnection))
            throw EWindowSystemError(Format("The X display \"%s\" %s", {FName, LostReason()}));
        SettingsChanged();
    } catch (...) {
        Disconnect();
        throw;
    }
    // From now on a server that stops reading ends the program as a lost one does.
    FWatch->SetOnLost([this] { ConnectionLost(); });
    // A launcher's startup id belongs to this launch only; children must not inherit it.
    if (const char* Id = std::getenv("DESKTOP_STARTUP_ID"); Id && *Id) {
        FStartupId = Id;
        FLaunchTime = StartupIdTime(FStartupId).value_or(0);
    }
    ::unsetenv("DESKTOP_STARTUP_ID");
}

void TX11Backend::CollectStartupReplies(const TStartupDeadline& Deadline, unsigned AtomsFirst, unsigned Resources,
                                        unsigned Keyboard, unsigned Modifiers, unsigned SettingsAtom, unsigned Sync) {
    auto Await = [&](unsigned Sequence, const char* What) {
        void* Reply = AwaitReply(Sequence, Until(Deadline));
        if (Reply) return TReply<void>(Reply);
        if (xcb_connection_has_error(FConnection))
            throw EWindowSystemError(Format("The X display \"%s\" %s", {FName, LostReason()}));
        throw EWindowSystemError(Format("The X display \"%s\" answered the connection set-up but did not answer %s within %s",
                                        {FName, What, TStartupDeadline::Text()}));
    };
    {
        // Who the settings manager is goes out now, while the rest of the batch is answered.
        auto Reply = Await(SettingsAtom, "the atoms it was asked for");
        FSettingsSelection = static_cast<xcb_intern_atom_reply_t*>(Reply.get())->atom;
        FindSettingsManager();
        xcb_flush(FConnection);
    }
    for (std::size_t I = 0; I < FAtoms.size(); ++I) {
        auto Reply = Await(AtomsFirst + static_cast<unsigned>(I), "the atoms it was asked for");
        FAtoms[I] = static_cast<xcb_intern_atom_reply_t*>(Reply.get())->atom;
    }
    {
        auto Reply = Await(Resources, "the request for its resource database");
        auto* P = static_cast<xcb_get_property_reply_t*>(Reply.get());
        std::string_view Text(static_cast<const char*>(xcb_get_property_value(P)),
                              static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(P))));
        FResources = ParseXftResources(P->format == 8 ? Text : std::string_view());
    }
    auto Mapping = Await(Keyboard, "the request for its keyboard mapping");
    auto Modifier = Await(Modifiers, "the request for its modifier mapping");
    ReadKeyboardMapping(Mapping.get(), Modifier.get());
    auto Extension = Await(Sync, "the request for its SYNC extension");
    if (auto* E = static_cast<xcb_query_extension_reply_t*>(Extension.get()); E->present) FSyncOpcode = E->major_opcode;
}

// --- SYNC counters ---------------------------------------------------------------------------

namespace {
// The SYNC extension's requests: minor opcodes and their layouts (value: high word, low word).
constexpr std::uint8_t SyncCreateCounter = 2, SyncSetCounter = 3, SyncDestroyCounter = 6;
struct TSyncCounterRequest {
    std::uint8_t Major, Minor;
    std::uint16_t Length;
    std::uint32_t Counter;
    std::int32_t High;
    std::uint32_t Low;
};
struct TSyncDestroyRequest {
    std::uint8_t Major, Minor;
    std::uint16_t Length;
    std::uint32_t Counter;
};

template <class TRequest>
void SendExtensionRequest(xcb_connection_t* C, std::uint8_t Major, TRequest& Request) {
    // With no extension named, libxcb writes the opcode given (the major one) and the length;
    // the minor opcode is the request's second byte, already in place.
    std::vector<iovec> Parts(3);
    Parts[2] = {&Request, sizeof Request};
    xcb_protocol_request_t Protocol{};
    Protocol.count = 1;
    Protocol.opcode = Major;
    Protocol.isvoid = 1;
    xcb_send_request(C, 0, Parts.data() + 2, &Protocol);
}
}  // namespace

std::uint32_t TX11Backend::CreateCounter() {
    if (!FSyncOpcode) return 0;
    std::uint32_t Counter = xcb_generate_id(FConnection);
    TSyncCounterRequest R{FSyncOpcode, SyncCreateCounter, 4, Counter, 0, 0};
    SendExtensionRequest(FConnection, FSyncOpcode, R);
    return Counter;
}

void TX11Backend::SetCounter(std::uint32_t Counter, std::uint64_t Value) {
    if (!FSyncOpcode || !Counter) return;
    TSyncCounterRequest R{FSyncOpcode, SyncSetCounter, 4, Counter, static_cast<std::int32_t>(Value >> 32),
                          static_cast<std::uint32_t>(Value)};
    SendExtensionRequest(FConnection, FSyncOpcode, R);
}

void TX11Backend::DestroyCounter(std::uint32_t Counter) {
    if (!FSyncOpcode || !Counter) return;
    TSyncDestroyRequest R{FSyncOpcode, SyncDestroyCounter, 2, Counter};
    SendExtensionRequest(FConnection, FSyncOpcode, R);
}

void TX11Backend::UserInput(TX11Window& W, xcb_timestamp_t Time) {
    if (Time == XCB_CURRENT_TIME) return;  // a synthetic event without a time says nothing
    FLastUserTime = Time;
    SetProperty32(W.XWindow(), A(TAtom::NetWmUserTime), XCB_ATOM_CARDINAL, std::span(&Time, 1));
}

void TX11Backend::ReadKeyboardMapping(void* Mapping, void* Modifiers) {
    auto* K = static_cast<xcb_get_keyboard_mapping_reply_t*>(Mapping);
    TKeyboardMap Map;
    Map.MinKeycode = FSetup->min_keycode;
    Map.PerKeycode = K->keysyms_per_keycode;
    const xcb_keysym_t* Syms = xcb_get_keyboard_mapping_keysyms(K);
    Map.Syms.assign(Syms, Syms + std::max(0, xcb_get_keyboard_mapping_keysyms_length(K)));
    if (auto* M = static_cast<xcb_get_modifier_mapping_reply_t*>(Modifiers)) {
        const xcb_keycode_t* Codes = xcb_get_modifier_mapping_keycodes(M);
        for (unsigned Bit = 0; Bit < 8; ++Bit)
            for (unsigned I = 0; I < M->keycodes_per_modifier; ++I) {
                xcb_keycode_t Code = Codes[Bit * M->keycodes_per_modifier + I];
                if (Code && (Map.At(Code, 0) == NumLockSym || Map.At(Code, 1) == NumLockSym))
                    Map.NumLockMask = 1U << Bit;
            }
    }
    FKeyboard = std::move(Map);
}

void TX11Backend::RefreshKeyboardMapping() {
    unsigned Keyboard =
        xcb_get_keyboard_mapping(FConnection, FSetup->min_keycode,
                                 static_cast<std::uint8_t>(FSetup->max_keycode - FSetup->min_keycode + 1))
            .sequence;
    unsigned Modifiers = xcb_get_modifier_mapping(FConnection).sequence;
    auto End = TClock::now() + ReplyTimeout;
    TReply<void> Mapping(AwaitReply(Keyboard, End));
    TReply<void> Modifier(AwaitReply(Modifiers, End));
    if (Mapping) ReadKeyboardMapping(Mapping.get(), Modifier.get());
}

void* TX11Backend::AwaitReply(unsigned Sequence, std::chrono::steady_clock::time_point End,
                              xcb_generic_error_t** Error) {
    xcb_flush(FConnection);
    for (;;) {
        void* Reply = nullptr;
        xcb_generic_error_t* Failed = nullptr;
        if (xcb_poll_for_reply(FConnection, Sequence, &Reply, &Failed)) {
            if (Error)
                *Error = Failed;
            else
                std::free(Failed);
            return Reply;
        }
        auto Left = std::chrono::ceil<std::chrono::milliseconds>(End - TClock::now()).count();
        if (Left <= 0) {
            xcb_discard_reply(FConnection, Sequence);
            return nullptr;
        }
        pollfd P{xcb_get_file_descriptor(FConnection), POLLIN, 0};
        if (::poll(&P, 1, static_cast<int>(Left)) < 0 && errno != EINTR) return nullptr;
    }
}

std::vector<std::uint32_t> TX11Backend::GetProperty32(xcb_window_t W, xcb_atom_t Property, xcb_atom_t Type,
                                                      std::uint32_t MaxItems) {
    unsigned Sequence = xcb_get_property(FConnection, 0, W, Property, Type, 0, MaxItems).sequence;
    TReply<xcb_get_property_reply_t> Reply(
        static_cast<xcb_get_property_reply_t*>(AwaitReply(Sequence, TClock::now() + ReplyTimeout)));
    if (!Reply) {
        if (xcb_connection_has_error(FConnection)) ConnectionLost();
        return {};
    }
    if (Reply->format != 32 || Reply->type != Type) return {};
    const auto* Items = static_cast<const std::uint32_t*>(xcb_get_property_value(Reply.get()));
    return std::vector<std::uint32_t>(Items, Items + Reply->value_len);
}

TX11Backend::~TX11Backend() {
    SaveClipboard();
    FClipboard.reset();
    FPrimary.reset();
    StopAccessibility(FLoop);
    // A preload still under way ends before the back end does: the process may end next.
    TTextRenderer::Finish();
    if (FFontsWatch) ::close(FFontsFd);
    // What the process made goes with the connection: the server frees it as the client leaves.
    if (!FEnding) {
        for (auto& [Shape, C] : FCursors) xcb_free_cursor(FConnection, C);
        if (FLeader) xcb_destroy_window(FConnection, FLeader);
    }
    Disconnect();
}

void TX11Backend::Disconnect() noexcept {
    if (FWatch) FWatch->Stop();
    xcb_disconnect(FConnection);
}

std::string TX11Backend::LostReason() const {
    if (FWatch && FWatch->Fired())
        return "did not read what it was sent within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(WriteLimit).count()) + " s";
    return "closed the connection";
}

void TX11Backend::ConnectionLost() const {
    // Nothing can be drawn or asked any more: the process ends here, with a line saying why.
    std::string Line = Format("lost the connection to the X display \"%s\"", {FName});
    if (FWatch && FWatch->Fired()) Line += ": it " + LostReason();
    ReportLine(Line);
    ::_exit(1);
}

void TX11Backend::ReportError(const xcb_generic_error_t* E) const {
    char Where[96] = {};
    std::snprintf(Where, sizeof Where, " (request %u.%u, resource 0x%x)", static_cast<unsigned>(E->major_code),
                  static_cast<unsigned>(E->minor_code), static_cast<unsigned>(E->resource_id));
    ReportLine("X error: " + X11ErrorText(E->error_code) + Where);
}

void TX11Backend::Beep() {
    xcb_bell(FConnection, 0);
    xcb_flush(FConnection);
}

std::uint32_t TX11Backend::PixelOf(std::uint32_t Rgb) const {
    if (!FRedMask) return (Rgb & 0xFFFFFF) > 0x7FFFFF ? FScreen->white_pixel : FScreen->black_pixel;
    unsigned R = (Rgb >> 16) & 0xFF, G = (Rgb >> 8) & 0xFF, B = Rgb & 0xFF;
    auto Scale = [](unsigned Value, std::uint32_t Mask) -> std::uint32_t {
        if (!Mask) return 0;
        int Shift = __builtin_ctz(Mask);
        std::uint32_t Max = Mask >> Shift;
        return ((Value * Max + 127) / 255) << Shift;
    };
    return Scale(R, FRedMask) | Scale(G, FGreenMask) | Scale(B, FBlueMask);
}

void TX11Backend::SetProperty(xcb_window_t W, xcb_atom_t Property, xcb_atom_t Type, int Format, const void* Data,
                              std::size_t Items) {
    xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, W, Property, Type, static_cast<std::uint8_t>(Format),
                        static_cast<std::uint32_t>(Items), Data);
}

void TX11Backend::SendProperty32(std::uint8_t Mode, xcb_window_t W, xcb_atom_t Property, xcb_atom_t Type,
                                 std::span<const TItems> Pieces, std::size_t First, std::size_t Count) {
    xcb_change_property_request_t Request{};
    Request.mode = Mode;
    Request.window = W;
    Request.property = Property;
    Request.type = Type;
    Request.format = 32;
    Request.data_len = static_cast<std::uint32_t>(Count);
    // Two vectors before the request's own are libxcb's to use.
    std::vector<iovec> Parts(3);
    Parts[2] = {&Request, sizeof Request};
    std::size_t Skip = First, Left = Count;
    for (TItems Piece : Pieces) {
        if (Left == 0) break;
        if (Skip >= Piece.size()) {
            Skip -= Piece.size();
            continue;
        }
        std::size_t Take = std::min(Piece.size() - Skip, Left);
        Parts.push_back({const_cast<std::uint32_t*>(Piece.data() + Skip), Take * 4});
        Left -= Take;
        Skip = 0;
    }
    xcb_protocol_request_t Protocol{};
    Protocol.count = Parts.size() - 2;
    Protocol.opcode = XCB_CHANGE_PROPERTY;
    Protocol.isvoid = 1;
    Request.data_len = static_cast<std::uint32_t>(Count - Left);
    xcb_send_request(FConnection, 0, Parts.data() + 2, &Protocol);
}

void TX11Backend::PutImage(xcb_window_t W, const TPixmap& Image, int Top, int Bottom) {
    if (!FCanDraw || Image.Width <= 0 || Top >= Bottom) return;
    if (!FGc) {
        FGc = xcb_generate_id(FConnection);
        std::uint32_t NoExposures = 0;
        xcb_create_gc(FConnection, FGc, Root(), XCB_GC_GRAPHICS_EXPOSURES, &NoExposures);
    }
    std::size_t RowBytes = static_cast<std::size_t>(Image.Width) * 4;
    // A PutImage request is 6 units of header, then the rows.
    std::size_t Room = (FMaxUnits - 6) * 4;
    int RowsPer = static_cast<int>(std::min<std::size_t>(Room / RowBytes, 0x7FFF));
    if (RowsPer <= 0) return;  // one row is more than the server takes
    std::vector<std::uint32_t> Swapped;
    for (int Y = Top; Y < Bottom; Y += RowsPer) {
        int Rows = std::min(RowsPer, Bottom - Y);
        const std::uint32_t* Data = Image.Row(Y);
        if (FSwapBytes) {
            Swapped.assign(Data, Data + static_cast<std::size_t>(Rows) * Image.Width);
            for (std::uint32_t& P : Swapped) P = __builtin_bswap32(P);
            Data = Swapped.data();
        }
        xcb_put_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, W, FGc, static_cast<std::uint16_t>(Image.Width),
                      static_cast<std::uint16_t>(Rows), 0, static_cast<std::int16_t>(Y), 0, FScreen->root_depth,
                      static_cast<std::uint32_t>(static_cast<std::size_t>(Rows) * RowBytes),
                      reinterpret_cast<const std::uint8_t*>(Data));
    }
}

// --- Leader window ---------------------------------------------------------------------------

xcb_window_t TX11Backend::Leader() {
    if (FLeader) return FLeader;
    FLeader = xcb_generate_id(FConnection);
    std::uint32_t Events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FLeader, Root(), -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &Events);
    std::string Title = FAppTitle.empty() ? std::string(ProgramName()) : FAppTitle;
    std::string Instance(ProgramName());
    std::string Class = Instance + '\0' + ApplicationClassName(Instance) + '\0';  // as on every window
    SetString(FLeader, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, Class);
    SetProperty32(FLeader, A(TAtom::WmClientLeader), XCB_ATOM_WINDOW, std::span(&FLeader, 1));
    std::uint32_t Pid = static_cast<std::uint32_t>(::getpid());
    SetProperty32(FLeader, A(TAtom::NetWmPid), XCB_ATOM_CARDINAL, std::span(&Pid, 1));
    char Host[256] = {};
    ::gethostname(Host, sizeof Host - 1);
    SetString(FLeader, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, Host);
    // WM_HINTS: window group, input (no), state (iconic), then the group.
    std::uint32_t Hints[9] = {1 | 2 | 64, 0, 3, 0, 0, 0, 0, 0, FLeader};
    SetProperty32(FLeader, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, Hints);
    // It never takes input itself: when the window manager gives it the focus (its taskbar
    // button was activated), WM_TAKE_FOCUS hands it on to a form.
    std::uint32_t Protocols[] = {A(TAtom::WmDeleteWindow), A(TAtom::NetWmPing), A(TAtom::WmTakeFocus)};
    SetProperty32(FLeader, A(TAtom::WmProtocols), XCB_ATOM_ATOM, Protocols);
    std::uint32_t Type = A(TAtom::NetWmWindowTypeNormal);
    SetProperty32(FLeader, A(TAtom::NetWmWindowType), XCB_ATOM_ATOM, std::span(&Type, 1));
    // When it is mapped to carry the taskbar button it must not show up anywhere else.
    std::uint32_t State = A(TAtom::NetWmStateSkipPager);
    SetProperty32(FLeader, A(TAtom::NetWmState), XCB_ATOM_ATOM, std::span(&State, 1));
    std::uint32_t Motif[5] = {2, 0, 0, 0, 0};  // decorations: none
    SetProperty32(FLeader, A(TAtom::MotifWmHints), A(TAtom::MotifWmHints), Motif);
    FAppTitle = Title;
    // No flush here: the leader is made while the first window is being created, and its
    // requests go out in the same write as that window's.
    WriteApplicationTitle();
    return FLeader;
}

void TX11Backend::SetApplicationTitle(std::string_view Title) {
    // The application sets its title again as it starts running; the leader has it already.
    if (FLeader && Title == FAppTitle) return;
    FAppTitle = Title;
    if (!FLeader) return;  // made with the first window
    WriteApplicationTitle();
    xcb_flush(FConnection);
}

void TX11Backend::WriteApplicationTitle() {
    SetString(FLeader, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, FAppTitle);
    SetString(FLeader, A(TAtom::NetWmName), A(TAtom::Utf8String), FAppTitle);
}

void TX11Backend::SetApplicationTaskbarButton(bool TaskbarButton) {
    FAppTaskbar = TaskbarButton;
    UpdateLeader();
}

// The taskbar shows mapped top-level windows that do not skip it. To let the application,
// not its forms, carry the button, the leader window is mapped iconified: a taskbar entry
// with the application's title and nothing on the screen. Activating it brings the main
// window forward and iconifies the leader again.
void TX11Backend::UpdateLeader() {
    bool AnyShown = false;
    for (auto& [Handle, W] : FWindows) AnyShown = AnyShown || W->Shown();
    bool Want = FAppTaskbar && AnyShown;
    if (Want == FLeaderMapped) return;
    xcb_window_t L = Leader();
    if (Want)
        xcb_map_window(FConnection, L);
    else
        Withdraw(L);
    FLeaderMapped = Want;
    xcb_flush(FConnection);
}

void TX11Backend::Withdraw(xcb_window_t W) {
    // Unmapped, and a synthetic UnmapNotify to the root: the window manager forgets it.
    xcb_unmap_window(FConnection, W);
    xcb_unmap_notify_event_t E{};
    E.response_type = XCB_UNMAP_NOTIFY;
    E.event = Root();
    E.window = W;
    E.from_configure = 0;
    xcb_send_event(FConnection, 0, Root(), RedirectAndNotify, reinterpret_cast<const char*>(&E));
}

void TX11Backend::Iconify(xcb_window_t W) { SendToRoot(W, A(TAtom::WmChangeState), {3, 0, 0, 0, 0}); }

void TX11Backend::SendToRoot(xcb_window_t W, xcb_atom_t Type, std::array<std::uint32_t, 5> Data) {
    xcb_client_message_event_t E{};
    E.response_type = XCB_CLIENT_MESSAGE;
    E.format = 32;
    E.window = W;
    E.type = Type;
    std::copy(Data.begin(), Data.end(), E.data.data32);
    xcb_send_event(FConnection, 0, Root(), RedirectAndNotify, reinterpret_cast<const char*>(&E));
}

void TX11Backend::DispatchLeader(xcb_generic_event_t* E) {
    int Type = E->response_type & 0x7F;
    if (Type == XCB_CLIENT_MESSAGE) {
        auto* M = reinterpret_cast<xcb_client_message_event_t*>(E);
        if (M->type != A(TAtom::WmProtocols)) return;
        xcb_atom_t Protocol = M->data.data32[0];
        if (Protocol == A(TAtom::NetWmPing)) {
            M->response_type = XCB_CLIENT_MESSAGE;
            M->window = Root();
            xcb_send_event(FConnection, 0, Root(), RedirectAndNotify, reinterpret_cast<const char*>(M));
        } else if (Protocol == A(TAtom::WmDeleteWindow) && !FOrder.empty()) {
            // Closing the application's button closes its main window.
            if (TX11Window* Main = Find(FOrder.front())) Main->Events().NativeCloseRequested();
        } else if (Protocol == A(TAtom::WmTakeFocus)) {
            FocusApplication(M->data.data32[1]);  // data: the protocol, the time
        }
        return;
    }
    if (Type == XCB_PROPERTY_NOTIFY) {
        auto* P = reinterpret_cast<xcb_property_notify_event_t*>(E);
        if (P->atom == A(TAtom::WmState) && FLeaderMapped && P->state == XCB_PROPERTY_NEW_VALUE &&
            WindowManagerState(FLeader) == 1) {
            // The user restored the application from the taskbar: show its main window instead,
            // for that click (the window manager's change of the state carries its time).
            Iconify(FLeader);
            for (xcb_window_t Handle : FOrder)
                if (TX11Window* W = Find(Handle); W && W->Mapped()) {
                    W->BringToFront(P->time != XCB_CURRENT_TIME ? P->time : UserActionTime());
                    break;
                }
        }
    }
}

void TX11Backend::SetFocus(xcb_window_t W, xcb_timestamp_t Time) {
    xcb_discard_reply(FConnection, xcb_set_input_focus_checked(FConnection, XCB_INPUT_FOCUS_PARENT, W, Time).sequence);
    xcb_flush(FConnection);
}

void TX11Backend::FocusApplication(xcb_timestamp_t Time, xcb_window_t Except) {
    TX11Window* Target = nullptr;
    for (xcb_window_t Handle : {FModal, FLastActive})
        if (TX11Window* W = Handle != Except ? Find(Handle) : nullptr; W && W->Shown() && W->Enabled()) {
            Target = W;
            break;
        }
    for (auto It = FOrder.begin(); !Target && It != FOrder.end(); ++It)
        if (TX11Window* W = *It != Except ? Find(*It) : nullptr; W && W->Shown() && W->Enabled() && !W->Dialog())
            Target = W;
    if (Target) Target->TakeFocus(Time);
}

// --- Windows ---------------------------------------------------------------------------------

void TX11Backend::Register(TX11Window* W) {
    FWindows[W->XWindow()] = W;
    FOrder.push_back(W->XWindow());
}

void TX11Backend::Unregister(xcb_window_t Handle) noexcept {
    FWindows.erase(Handle);
    std::erase(FOrder, Handle);
    if (FActive == Handle) FActive = 0;
    if (FLastActive == Handle) FLastActive = 0;
    if (FClickWindow == Handle) FClickWindow = 0;
    UpdateLeader();
}

std::uint32_t TX11Backend::WindowManagerState(xcb_window_t W) {
    std::vector<std::uint32_t> State = GetProperty32(W, A(TAtom::WmState), A(TAtom::WmState), 2);
    return State.empty() ? 0 : State.front();
}

TX11Window* TX11Backend::Find(xcb_window_t Handle) const {
    auto It = FWindows.find(Handle);
    return It == FWindows.end() ? nullptr : It->second;
}

std::string TX11Backend::TakeStartupId() { return std::exchange(FStartupId, {}); }

void TX11Backend::SendStartupComplete(xcb_window_t From, const std::string& Id) {
    std::string Message = StartupRemoveMessage(Id);
    Message.push_back('\0');  // the terminating byte is part of the message
    xcb_client_message_event_t E{};
    E.response_type = XCB_CLIENT_MESSAGE;
    E.window = From;
    E.format = 8;
    for (std::size_t Offset = 0; Offset < Message.size(); Offset += 20) {
        E.type = A(Offset == 0 ? TAtom::NetStartupInfoBegin : TAtom::NetStartupInfo);
        std::memset(E.data.data8, 0, sizeof E.data.data8);
        std::memcpy(E.data.data8, Message.data() + Offset, std::min<std::size_t>(20, Message.size() - Offset));
        xcb_send_event(FConnection, 0, Root(), XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&E));
    }
    xcb_flush(FConnection);
}

void TX11Backend::SendNetWmState(xcb_window_t W, bool Add, TAtom First, TAtom Second) {
    // The last 1: a normal application asks.
    SendToRoot(W, A(TAtom::NetWmState), {Add ? 1U : 0U, A(First), Second == TAtom::Count ? 0 : A(Second), 1, 0});
}

std::unique_ptr<TX11Window> TX11Backend::MakeWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events,
                                                    bool Dialog, xcb_window_t TransientFor) {
    Leader();
    auto W = std::make_unique<TX11Window>(*this, Desc, Events, Dialog, TransientFor);
    Register(W.get());
    return W;
}

std::unique_ptr<INativeWindow> TX11Backend::OpenWindow(const TNativeWindowDesc& Desc, INativeWindowEvents& Events) {
    return MakeWindow(Desc, Events, false, 0);
}

// --- Events ----------------------------------------------------------------------------------

namespace {
TNativeShift ShiftOf(unsigned State) {
    TNativeShift Shift;
    Shift.Shift = State & XCB_MOD_MASK_SHIFT;
    Shift.Ctrl = State & XCB_MOD_MASK_CONTROL;
    Shift.Alt = State & XCB_MOD_MASK_1;
    Shift.Left = State & XCB_BUTTON_MASK_1;
    Shift.Middle = State & XCB_BUTTON_MASK_2;
    Shift.Right = State & XCB_BUTTON_MASK_3;
    return Shift;
}

constexpr xcb_timestamp_t DoubleClickTime = 500;  // ms
constexpr int DoubleClickDistance = 4;            // pixels either way

// The window an event is about (0 for those about none of ours).
xcb_window_t WindowOf(const xcb_generic_event_t* E) {
    switch (E->response_type & 0x7F) {
        case XCB_EXPOSE: return reinterpret_cast<const xcb_expose_event_t*>(E)->window;
        case XCB_VISIBILITY_NOTIFY: return reinterpret_cast<const xcb_visibility_notify_event_t*>(E)->window;
        case XCB_MAP_NOTIFY: return reinterpret_cast<const xcb_map_notify_event_t*>(E)->window;
        case XCB_UNMAP_NOTIFY: return reinterpret_cast<const xcb_unmap_notify_event_t*>(E)->window;
        case XCB_REPARENT_NOTIFY: return reinterpret_cast<const xcb_reparent_notify_event_t*>(E)->window;
        case XCB_CONFIGURE_NOTIFY: return reinterpret_cast<const xcb_configure_notify_event_t*>(E)->window;
        case XCB_PROPERTY_NOTIFY: return reinterpret_cast<const xcb_property_notify_event_t*>(E)->window;
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: return reinterpret_cast<const xcb_focus_in_event_t*>(E)->event;
        case XCB_CLIENT_MESSAGE: return reinterpret_cast<const xcb_client_message_event_t*>(E)->window;
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY: return reinterpret_cast<const xcb_button_press_event_t*>(E)->event;
        default: return 0;
    }
}
}  // namespace

void TX11Backend::ReadEvents() {
    while (xcb_generic_event_t* E = xcb_poll_for_event(FConnection)) FQueue.emplace_back(E);
    if (xcb_connection_has_error(FConnection)) ConnectionLost();
    CheckCreations();
}

void TX11Backend::CheckCreations() {
    for (xcb_window_t Handle : FOrder) {
        std::string Error;
        if (TX11Window* W = Find(Handle); W && W->CreationChecked(Error) && !Error.empty())
            throw EWindowSystemError(Error);
    }
}

void TX11Backend::ProcessMessages(bool Wait) {
    xcb_flush(FConnection);
    bool Dispatched = false;
    for (;;) {
        ReadEvents();
        if (PollSettings()) Dispatched = true;
        while (!FQueue.empty()) {
            TEvent E = std::move(FQueue.front());
            FQueue.pop_front();
            Dispatch(E.get());
            Dispatched = true;
            if (FQueue.empty()) ReadEvents();
        }
        // What else the loop has that is ready or due (timers, the buses) runs too, without
        // waiting: a server that keeps sending does not hold it up.
        if (FLoop.RunOnce(TEventLoop::TClock::now())) Dispatched = true;
        PaintDamaged();
        xcb_flush(FConnection);
        if (!Wait || Dispatched) return;
        // The first time the program has nothing to do once a window has painted: what
        // assistive technology needs is looked for now, off the way to the first frame, and
        // the desktop's settings are read (kdeglobals on the loop's next turn).
        if (!FAccessibilityStarted && FPainted) {
            FAccessibilityStarted = true;
            StartAccessibility(FLoop, [this](std::uint32_t Scheme) {
                if (FDesktop) FDesktop->Update([Scheme](TDesktopSettings& S) { S.Scheme = ColorSchemeOfPortal(Scheme); });
            });
            FDesktop = std::make_unique<TDesktopWatch>(
                FLoop, TDesktopWatch::ConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")), [this] {
                    if (!FQuietColors) SystemColorsChanged();
                });
            // What XSETTINGS said is what the windows show already.
            FQuietColors = true;
            FDesktop->Update([this](TDesktopSettings& S) { S = FEarlySettings; });
            FQuietColors = false;
        }
        Dispatched = this->Wait();
    }
}

bool TX11Backend::Wait() {
    // Sleep in the kernel until the server or another source of the loop says something; the
    // display's own handler does nothing, as the loop then reads what the server sent.
    if (!FDisplayWatch)
        FDisplayWatch = FLoop.Watch(xcb_get_file_descriptor(FConnection), TEventLoop::Readable, [](unsigned) {});
    // What libxcb read while waiting for a reply is already in: no need to sleep for it.
    if (xcb_generic_event_t* E = xcb_poll_for_queued_event(FConnection)) {
        FQueue.emplace_back(E);
        return true;
    }
    if (PollSettings()) return true;
    return FLoop.RunOnce(std::nullopt);
}

void TX11Backend::SystemColorsChanged() {
    for (xcb_window_t Handle : std::vector<xcb_window_t>(FOrder))
        // A handler may destroy windows: tell only those still registered.
        if (TX11Window* W = Find(Handle)) W->Events().NativeSystemColorsChanged();
}

void TX11Backend::WatchFonts() {
    // The first paint may draw with faces from the font cache while fontconfig loads: when it
    // is in, those it answers otherwise are opened again and the windows drawn again.
    if (FFontsWatch || !TTextRenderer::Preloading()) return;
    int Fd = TTextRenderer::Preload(TNativeFont{});
    if (Fd < 0) return;
    FFontsFd = Fd;
    FFontsWatch = FLoop.Watch(Fd, TEventLoop::Readable, [this](unsigned) {
        FLoop.Unwatch(FFontsWatch);
        FFontsWatch = 0;
        ::close(FFontsFd);
        if (!TTextRenderer::Settle()) return;
        for (xcb_window_t Handle : std::vector<xcb_window_t>(FOrder))
            if (TX11Window* W = Find(Handle)) W->Invalidate();
    });
}

void TX11Backend::PaintDamaged() {
    WatchFonts();
    std::vector<xcb_window_t> Handles = FOrder;
    for (xcb_window_t Handle : Handles) {
        TX11Window* W = Find(Handle);
        TPixRect Damage;
        if (!W || !W->TakeDamage(Damage)) continue;
        TPixmap Image = W->Image();
        Image.Clip = TPixRect{std::max(Damage.Left, 0), std::max(Damage.Top, 0), std::min(Damage.Right, Image.Width),
                              std::min(Damage.Bottom, Image.Height)};
        if (Image.Clip.Empty()) continue;
        keel::FillRect(Image, Image.Clip, W->Background());
        FPainted = true;
        TPixmapCanvas Canvas(Image);
        W->Events().NativePaint(Canvas, Image.Clip.Left, Image.Clip.Top, Image.Clip.Right, Image.Clip.Bottom);
        if (!Find(Handle)) continue;  // the handler destroyed it
        PutImage(Handle, Image, Image.Clip.Top, Image.Clip.Bottom);
    }
    // Windows the window manager resized with a sync request have painted at their new size.
    for (xcb_window_t Handle : FOrder)
        if (TX11Window* W = Find(Handle)) W->SyncPainted();
}

void TX11Backend::Dispatch(xcb_generic_event_t* E) {
    int Type = E->response_type & 0x7F;
    if (Type == 0) {
        ReportError(reinterpret_cast<const xcb_generic_error_t*>(E));
        return;
    }
    if (Type == XCB_MAPPING_NOTIFY) {
        if (reinterpret_cast<xcb_mapping_notify_event_t*>(E)->request != XCB_MAPPING_POINTER) RefreshKeyboardMapping();
        return;
    }
    if (SettingsEvent(E)) return;
    if ((FClipboard && FClipboard->Event(E)) || (FPrimary && FPrimary->Event(E))) return;
    xcb_window_t Handle = WindowOf(E);
    if (FLeader && Handle == FLeader) {
        DispatchLeader(E);
        return;
    }
    TX11Window* W = Find(Handle);
    if (!W) return;  // a window already destroyed, or not ours
    INativeWindowEvents& Events = W->Events();
    // Callbacks may destroy the window; after each one, look it up again before going on.
    auto Alive = [&] { return Find(Handle) != nullptr; };
    switch (Type) {
        case XCB_EXPOSE: {
            auto* X = reinterpret_cast<xcb_expose_event_t*>(E);
            W->AddDamage(X->x, X->y, X->x + X->width, X->y + X->height);
            break;
        }
        case XCB_MAP_NOTIFY: {
            W->OnMapped(true);
            if (!W->PendingStartupId().empty()) {
                std::string Id = W->PendingStartupId();
                W->ClearStartupId();
                SendStartupComplete(Handle, Id);
            }
            Events.NativeShown();
            break;
        }
        case XCB_VISIBILITY_NOTIFY:
            // Only a viewable window is told how much of it shows: it can have the focus now.
            W->OnViewable(true);
            break;
        case XCB_UNMAP_NOTIFY:
            W->OnMapped(false);
            W->OnViewable(false);
            Events.NativeHidden();
            break;
        case XCB_REPARENT_NOTIFY:
            W->OnReparented(reinterpret_cast<xcb_reparent_notify_event_t*>(E)->parent == Root());
            break;
        case XCB_CONFIGURE_NOTIFY: {
            W->Configured();
            int Left = 0, Top = 0;
            auto [Moved, Resized] = W->OnConfigure(*reinterpret_cast<xcb_configure_notify_event_t*>(E), Left, Top);
            if (Resized) Events.NativeResized(W->ClientWidth(), W->ClientHeight());
            if (Moved && Alive()) Events.NativeMoved(Left, Top);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            xcb_atom_t Atom = reinterpret_cast<xcb_property_notify_event_t*>(E)->atom;
            if (Atom == A(TAtom::NetWmState) || Atom == A(TAtom::WmState)) {
                TNativeState State;
                if (W->RefreshState(State)) Events.NativeStateChanged(State);
            } else if (Atom == A(TAtom::NetFrameExtents)) {
                W->RefreshFrameExtents();
            }
            break;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            auto* F = reinterpret_cast<xcb_focus_in_event_t*>(E);
            if (F->mode == XCB_NOTIFY_MODE_GRAB || F->mode == XCB_NOTIFY_MODE_UNGRAB) break;
            if (F->detail == XCB_NOTIFY_DETAIL_INFERIOR || F->detail == XCB_NOTIFY_DETAIL_POINTER) break;
            bool Active = Type == XCB_FOCUS_IN;
            if (Active) {
                FActive = Handle;
                if (!W->Dialog()) FLastActive = Handle;
            } else if (FActive == Handle)
                FActive = 0;
            FCompose.Reset();  // a sequence does not go on in another window
            Events.NativeActivated(Active);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            auto* M = reinterpret_cast<xcb_client_message_event_t*>(E);
            if (M->type != A(TAtom::WmProtocols)) break;
            xcb_atom_t Protocol = M->data.data32[0];
            if (Protocol == A(TAtom::NetWmPing)) {
                // Answering pings tells the window manager the program is not hung.
                M->response_type = XCB_CLIENT_MESSAGE;
                M->window = Root();
                xcb_send_event(FConnection, 0, Root(), RedirectAndNotify, reinterpret_cast<const char*>(M));
            } else if (Protocol == A(TAtom::WmDeleteWindow)) {
                Events.NativeCloseRequested();
            } else if (Protocol == A(TAtom::NetWmSyncRequest)) {
                // data: the protocol, a time, the value's low and high words.
                W->SyncRequested(M->data.data32[2] | static_cast<std::uint64_t>(M->data.data32[3]) << 32);
            }
            break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            auto* B = reinterpret_cast<xcb_button_press_event_t*>(E);
            if (Type == XCB_BUTTON_PRESS) UserInput(*W, B->time);
            if (!W->AcceptsInput()) break;
            TNativeShift Shift = ShiftOf(B->state);
            int X = B->event_x, Y = B->event_y;
            if (B->detail == 4 || B->detail == 5) {
                if (Type == XCB_BUTTON_PRESS) Events.NativeMouseWheel(Shift, B->detail == 4 ? 120 : -120, X, Y);
                break;
            }
            TNativeMouseButton Button;
            if (B->detail == 1)
                Button = TNativeMouseButton::Left;
            else if (B->detail == 2)
                Button = TNativeMouseButton::Middle;
            else if (B->detail == 3)
                Button = TNativeMouseButton::Right;
            else
                break;  // extra buttons (horizontal scrolling, back/forward) are not reported
            if (Type == XCB_BUTTON_RELEASE) {
                Events.NativeMouseUp(Button, Shift, X, Y);
                break;
            }
            bool Double = false;
            if (Button == TNativeMouseButton::Left) {
                Double = FClickWindow == Handle && B->time - FClickTime <= DoubleClickTime &&
                         std::abs(X - FClickX) <= DoubleClickDistance && std::abs(Y - FClickY) <= DoubleClickDistance;
                // A third click starts over instead of making a second double click.
                FClickWindow = Double ? 0 : Handle;
                FClickTime = B->time;
                FClickX = X;
                FClickY = Y;
            }
            Shift.Double = Double;
            Events.NativeMouseDown(Button, Shift, X, Y);
            if (Double && Alive()) Events.NativeDoubleClick(Shift, X, Y);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            if (!W->AcceptsInput()) break;
            // Only the latest position of a burst of motion matters.
            auto* M = reinterpret_cast<xcb_motion_notify_event_t*>(E);
            TEvent Latest;
            while (!FQueue.empty() && (FQueue.front()->response_type & 0x7F) == XCB_MOTION_NOTIFY &&
                   WindowOf(FQueue.front().get()) == Handle) {
                Latest = std::move(FQueue.front());
                FQueue.pop_front();
                M = reinterpret_cast<xcb_motion_notify_event_t*>(Latest.get());
            }
            Events.NativeMouseMove(ShiftOf(M->state), M->event_x, M->event_y);
            break;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            auto* K = reinterpret_cast<xcb_key_press_event_t*>(E);
            bool Pressed = Type == XCB_KEY_PRESS;
            if (Pressed) UserInput(*W, K->time);
            if (!W->AcceptsInput()) break;
            std::uint32_t Sym = FKeyboard.Lookup(K->detail, K->state);
            std::uint32_t Base = IsKeypadKeysym(Sym) ? Sym : FKeyboard.At(K->detail, 0);
            std::uint16_t Key = VirtualKeyFromKeySym(Base);
            if (!Key) Key = VirtualKeyFromKeySym(Sym);
            TNativeShift Shift = ShiftOf(K->state);
            std::string Text = Pressed && !Shift.Alt ? KeyText(Sym, K->state) : std::string();  // Alt+key is a command
            TAccessibleKey Offered;
            Offered.Pressed = Pressed;
            Offered.Keysym = Sym;
            Offered.Keycode = K->detail;
            Offered.Modifiers = K->state & 0xFFu;
            Offered.Time = K->time;
            Offered.IsText = !Text.empty() && static_cast<unsigned char>(Text[0]) >= 0x20 && Text[0] != 0x7F;
            Offered.Text = Offered.IsText ? Text : std::string(KeysymName(Sym));
            try {
                // A screen reader hears the key first (and may keep it as its command); the
                // window is looked up again when it comes back, which may be after others.
                RouteKey(Offered, [this, Handle, Key, Sym, Shift, Pressed, Text = std::move(Text)] {
                    TX11Window* Target = Find(Handle);
                    if (!Target || !Target->AcceptsInput()) return;
                    if (!Pressed) {
                        if (Key) Target->Events().NativeKeyUp(Key, Shift);
                        return;
                    }
                    // Compose sees the keys the form is given, once a screen reader has let them by.
                    TComposer::TPress Typed = FCompose.Press(Sym, Text, Shift.Ctrl || Shift.Alt);
                    if (Typed.Consumed) return;
                    if (Key) Target->Events().NativeKeyDown(Key, Shift);
                    // KeyDown's handler may have closed the window.
                    if (!Typed.Text.empty() && (Target = Find(Handle))) Target->Events().NativeKeyPress(Typed.Text);
                });
            } catch (...) {
                // Out of memory: the key is lost, as one the server could not send.
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace x11

std::unique_ptr<INativeBackend> CreateX11Backend(std::string_view DisplayName) {
    return std::make_unique<x11::TX11Backend>(DisplayName);
}

}  // namespace keel

namespace {

bool X11Reachable(std::string& Why) {
    const char* Display = std::getenv("DISPLAY");
    if (Display != nullptr && *Display != '\0') return true;
    Why = "the DISPLAY environment variable is not set";
    return false;
}

std::unique_ptr<keel::INativeBackend> MakeX11Backend() { return keel::CreateX11Backend(); }

void PrepareX11Text(const keel::TNativeFont& Font) { keel::TTextRenderer::StartLoading(Font); }

}  // namespace

// Tried after Wayland, where both are there: an X server under a Wayland session is its
// compatibility layer.
KEEL_BACKEND_ENTRY(X11, {.Name = "x11",
                         .Order = 20,
                         .Reachable = &X11Reachable,
                         .Create = &MakeX11Backend,
                         .PrepareText = &PrepareX11Text});
