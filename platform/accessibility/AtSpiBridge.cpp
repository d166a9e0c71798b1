// The AT-SPI 2 bridge (AtSpiBridge.h): two connections, both waited on by the
// back end's loop. The session bus one reads and follows org.a11y.Status; while it says that
// assistive technology is on, the accessibility bus one registers the program with the registry
// and passes the calls for its objects to the interface tables (AtSpiInterfaces.h), which say
// what to answer; the events it sends describe the objects as AtSpiObjects.h maps them.
// Nothing waits for the accessibility bus: libdbus's descriptors and timers are the loop's, and
// what is sent is written as the socket takes it, within a limit.
#include <keel/accessibility/AtSpiBridge.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keel/accessible/Accessible.h>
#include <keel/accessible/AccessibleText.h>
#include <keel/accessibility/AtSpiInterfaces.h>
#include <keel/accessibility/AtSpiObjects.h>
#include <keel/accessibility/DBusApi.h>
#include <keel/accessibility/DBusMarshal.h>
#include <keel/accessibility/StatusWatch.h>
#include <keel/objects/System.h>

namespace keel {

namespace {

using dbus::Bus;
using namespace atspi;

// --- The bridge -------------------------------------------------------------------------------

class TBridge final : public IAccessibleObserver {
public:
    explicit TBridge(TEventLoop& Loop)
        : FLoop(Loop), FWatch(Loop, [this] { OnStatus(); }),
          FKeys(Loop, [this](const TAccessibleKey& Key) { return SendKey(Key); }) {
        FContext.Later = Later();
    }
    ~TBridge() override { Stop(); }
    TBridge(const TBridge&) = delete;
    TBridge& operator=(const TBridge&) = delete;

    TEventLoop& Loop() const { return FLoop; }

    // Keys go to the registry once the application is in its desktop, and while any wait.
    void RouteKey(const TAccessibleKey& Key, std::function<void()> Deliver) {
        if (!FEmbedded && !FKeys.Queued())
            Deliver();
        else
            FKeys.Route(Key, std::move(Deliver));
    }

    void Start(std::string_view SessionBus, std::function<void(std::uint32_t)> OnColorScheme,
               std::function<void(const dbus::TInterfaceSetting&)> OnInterface) {
        if (OnColorScheme) FWatch.FollowColorScheme(std::move(OnColorScheme));
        if (OnInterface) FWatch.FollowInterface(std::move(OnInterface));
        FWatch.Open(SessionBus);
    }

    void Stop() noexcept {
        Disconnect();
        FWatch.Close();
    }

    // --- What the tree says -------------------------------------------------------------------

    void Added(const TAccessible& A) noexcept override {
        TNode N{&A};
        ChildrenChanged(ParentOf(N).value_or(TNode{}), "add", IndexInParent(N), N);
        if (!A.Parent()) Event(N, "org.a11y.atspi.Event.Window", "Create", "", 0, A.Name());
        Flush();
    }
    void Removed(const TAccessible& A, const TAccessible* Parent, std::size_t Index) noexcept override {
        TNode N{&A};
        if (!Parent) {
            // A window destroyed while shown or active is first heard to lose the focus and go
            // from the screen, as one hidden first would be (a screen reader then follows the
            // next window).
            if (A.State(TAccessibleState::Active)) StateChanged(A, TAccessibleState::Active, false);
            if (A.State(TAccessibleState::Shown)) StateChanged(A, TAccessibleState::Shown, false);
            Event(N, "org.a11y.atspi.Event.Window", "Destroy", "", 0, A.Name());
        }
        ChildrenChanged(TNode{Parent}, "remove", static_cast<std::int32_t>(Index), N);
        Flush();
    }
    void NameChanged(const TAccessible& A) noexcept override {
        Event({&A}, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0, A.Name());
        Flush();
    }
    void RoleChanged(const TAccessible& A) noexcept override {
        Event({&A}, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-role", 0, std::nullopt,
              static_cast<std::int32_t>(RoleOf({&A})));
        Flush();
    }
    void StateChanged(const TAccessible& A, TAccessibleState State, bool Value) noexcept override {
        TNode N{&A};
        switch (State) {
            case TAccessibleState::Shown:
                StateEvent(N, "visible", Value);
                ShowingChanged(A);
                break;
            case TAccessibleState::Iconified:
                StateEvent(N, "iconified", Value);
                if (!A.Parent()) Event(N, "org.a11y.atspi.Event.Window", Value ? "Minimize" : "Restore", "", 0, A.Name());
                ShowingChanged(A);
                break;
            case TAccessibleState::Active:
                StateEvent(N, "active", Value);
                if (!A.Parent())
                    Event(N, "org.a11y.atspi.Event.Window", Value ? "Activate" : "Deactivate", "", 0, A.Name());
                break;
            case TAccessibleState::Focused:
                StateEvent(N, "focused", Value);
                if (Value) Event(N, "org.a11y.atspi.Event.Focus", "Focus", "", 0, std::nullopt);
                break;
            case TAccessibleState::Enabled:
                StateEvent(N, "enabled", Value);
                StateEvent(N, "sensitive", Value);
                break;
            case TAccessibleState::Resizable: StateEvent(N, "resizable", Value); break;
            case TAccessibleState::Focusable: StateEvent(N, "focusable", Value); break;
            case TAccessibleState::Checkable: StateEvent(N, "checkable", Value); break;
            case TAccessibleState::Checked: StateEvent(N, "checked", Value); break;
            case TAccessibleState::Editable:
                StateEvent(N, "editable", Value);
                StateEvent(N, "read-only", !Value);
                break;
            case TAccessibleState::SingleLine: StateEvent(N, "single-line", Value); break;
            case TAccessibleState::Default: StateEvent(N, "is-default", Value); break;
            case TAccessibleState::Modal: StateEvent(N, "modal", Value); break;
        }
        Flush();
    }
    void ExtentsChanged(const TAccessible&) noexcept override {
        // Extents are asked for when needed; nothing a screen reader acts on is announced.
    }
    void TextChanged(const TAccessible& A, bool Inserted, std::int32_t Offset, std::string_view Text) noexcept override {
        std::int32_t Length = TAccessibleText(Text).Count();
        Event({&A}, "org.a11y.atspi.Event.Object", "TextChanged", Inserted ? "insert" : "delete", Offset,
              std::string(Text), Length);
        Flush();
    }
    void CaretMoved(const TAccessible& A, std::int32_t Offset) noexcept override {
        Event({&A}, "org.a11y.atspi.Event.Object", "TextCaretMoved", "", Offset, std::nullopt);
        Flush();
    }
    void SelectionChanged(const TAccessible& A) noexcept override {
        Event({&A}, "org.a11y.atspi.Event.Object", "TextSelectionChanged", "", 0, std::nullopt);
        Flush();
    }

private:
    // --- The session bus: is assistive technology on? --------------------------------------

    void OnStatus() {
        if (!FWatch.Opened()) {
            // The session ended, or its bus was dropped: nothing more to follow.
            Stop();
            return;
        }
        if (!FWatch.Enabled()) {
            Disconnect();
        } else if (!FWatch.Address().empty() && FWatch.Address() != FConnectedAddress &&
                   FWatch.Address() != FDroppedAddress) {
            Disconnect();
            if (dbus::UnixAddress(FWatch.Address()).empty()) {
                ReportLine("the accessibility bus \"" + FWatch.Address() +
                           "\" is not on a unix socket: the program goes on without accessibility");
                FDroppedAddress = FWatch.Address();
                return;
            }
            Connect(FWatch.Address());
        }
    }

    // --- The accessibility bus ----------------------------------------------------------------
    // libdbus's descriptors and timers are the loop's (its watch and timeout functions); it
    // is dispatched from the loop when it says it has something, a little at a time; nothing
    // waits for an answer or for what is sent to be written. Hello goes as a pending call, and
    // the connection is made (authenticated and greeted) within a deadline.

    static constexpr std::chrono::milliseconds ConnectDeadline{5000};
    // What may wait to be written, or be read and not dispatched yet, and one message at most.
    static constexpr long OutgoingLimit = 1L << 20;
    static constexpr long ReceivedLimit = 1L << 20;
    static constexpr long MessageLimit = 1L << 20;
    // Messages dispatched in one round of the loop.
    static constexpr int DispatchBatch = 64;

    void Connect(const std::string& Address) {
        // libdbus is loaded now, for the accessibility bus, and stays.
        if (!Bus()) return;
        DBusError Error;
        Bus()->dbus_error_init(&Error);
        DBusConnection* C = Bus()->dbus_connection_open_private(dbus::UnixAddress(Address).c_str(), &Error);
        Bus()->dbus_error_free(&Error);
        if (!C) return;
        FAccessibility = C;
        FConnectedAddress = Address;
        Bus()->dbus_connection_set_exit_on_disconnect(C, 0);
        Bus()->dbus_connection_set_max_message_size(C, MessageLimit);
        Bus()->dbus_connection_set_max_received_size(C, ReceivedLimit);
        bool Ok = Bus()->dbus_connection_set_watch_functions(C, &TBridge::AddWatch, &TBridge::RemoveWatch,
                                                             &TBridge::ToggleWatch, this, nullptr) &&
                  Bus()->dbus_connection_set_timeout_functions(C, &TBridge::AddTimeout, &TBridge::RemoveTimeout,
                                                               &TBridge::ToggleTimeout, this, nullptr) &&
                  Bus()->dbus_connection_add_filter(C, &TBridge::OnAccessibilityMessage, this, nullptr);
        Bus()->dbus_connection_set_wakeup_main_function(C, &TBridge::Wakeup, this, nullptr);
        Bus()->dbus_connection_set_dispatch_status_function(C, &TBridge::DispatchStatusChanged, this, nullptr);
        // Hello: the bus's name for us comes in its answer.
        TMessage Hello(Bus()->dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus", "Hello"));
        Ok = Ok && Hello &&
             Bus()->dbus_connection_send_with_reply(C, Hello.get(), &FHello,
                                                    static_cast<int>(ConnectDeadline.count())) &&
             FHello && Bus()->dbus_pending_call_set_notify(FHello, &TBridge::OnHello, this, nullptr);
        if (!Ok) {  // out of memory, or the connection already gone
            Disconnect();
            return;
        }
        FDeadline = FLoop.AddTimer(ConnectDeadline, [this] {
            FDeadline = 0;
            Drop("did not complete the authentication and answer Hello within " +
                 std::to_string(ConnectDeadline.count() / 1000) + " s");
        });
        CheckOutgoing();
    }

    static void OnHello(DBusPendingCall* Pending, void* Data) {
        auto* Self = static_cast<TBridge*>(Data);
        DBusMessage* Raw = Bus()->dbus_pending_call_steal_reply(Pending);
        TMessage Reply(Raw);
        if (Pending == Self->FHello) {
            Bus()->dbus_pending_call_unref(Pending);
            Self->FHello = nullptr;
        }
        Self->FLoop.CancelTimer(Self->FDeadline);
        Self->FDeadline = 0;
        std::string Unique;
        if (Reply && Bus()->dbus_message_get_type(Reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            TReader Args(Reply.get());
            Unique = Args.String();
        }
        if (Unique.empty()) {
            const char* Name = Reply ? Bus()->dbus_message_get_error_name(Reply.get()) : nullptr;
            std::string What = Name ? Name : "no name";
            Self->Drop(What == "org.freedesktop.DBus.Error.NoReply"
                           ? "did not complete the authentication and answer Hello within " +
                                 std::to_string(ConnectDeadline.count() / 1000) + " s"
                           : "did not give the program a name (" + What + ")");
            return;
        }
        Self->FContext.Unique = Unique;
        Bus()->dbus_bus_set_unique_name(Self->FAccessibility, Unique.c_str());
        Self->Registered();
    }

    // Named: the registry takes the application into the desktop's children; its answer names
    // the desktop, our root's parent (answered as it comes: the registry may ask us first).
    void Registered() {
        TMessage Embed(Bus()->dbus_message_new_method_call(RegistryName, RootPath, "org.a11y.atspi.Socket", "Embed"));
        if (Embed) {
            TWriter(Embed.get()).Ref(FContext.Unique, RootPath);
            dbus_uint32_t Serial = 0;
            if (Bus()->dbus_connection_send(FAccessibility, Embed.get(), &Serial)) FEmbedSerial = Serial;
        }
        SetAccessibleObserver(this);
    }

    // A peer that broke a limit or a deadline: said once, and the connection closed after the
    // call that found it returns (it may be libdbus's own). Not connected to again.
    void Drop(std::string Why) {
        if (FDropTimer || !FAccessibility) return;
        FDropTimer = FLoop.AddTimer(TEventLoop::TClock::duration::zero(), [this, Why = std::move(Why)] {
            FDropTimer = 0;
            ReportLine("the accessibility bus \"" + FConnectedAddress + "\" " + Why +
                       ": dropped, the program goes on without accessibility");
            FDroppedAddress = FConnectedAddress;
            Disconnect();
        });
    }

    void CheckOutgoing() noexcept {
        if (!FAccessibility) return;
        long Waiting = Bus()->dbus_connection_get_outgoing_size(FAccessibility);
        if (Waiting > OutgoingLimit) {
            try {
                Drop("does not read what is sent to it (more than " + std::to_string(OutgoingLimit / 1024) +
                     " KiB waiting)");
            } catch (...) {  // out of memory: closed without a word
                Disconnect();
            }
        }
    }

    void Disconnect() noexcept {
        if (!FAccessibility) return;
        SetAccessibleObserver(nullptr);
        for (TEventLoop::TTimerId* T : {&FDeadline, &FDispatch, &FDropTimer}) {
            FLoop.CancelTimer(*T);
            *T = 0;
        }
        DBusConnection* C = FAccessibility;
        FAccessibility = nullptr;
        if (FHello) {
            Bus()->dbus_pending_call_cancel(FHello);
            Bus()->dbus_pending_call_unref(FHello);
            FHello = nullptr;
        }
        // Closing the connection is leaving: the registry drops an application whose bus name goes.
        Bus()->dbus_connection_close(C);
        Bus()->dbus_connection_set_watch_functions(C, nullptr, nullptr, nullptr, nullptr, nullptr);
        Bus()->dbus_connection_set_timeout_functions(C, nullptr, nullptr, nullptr, nullptr, nullptr);
        Bus()->dbus_connection_set_dispatch_status_function(C, nullptr, nullptr, nullptr);
        Bus()->dbus_connection_set_wakeup_main_function(C, nullptr, nullptr, nullptr);
        Bus()->dbus_connection_unref(C);
        for (const auto& [W, Id] : FWatches) FLoop.Unwatch(Id);
        for (const auto& [T, Id] : FTimeouts) FLoop.CancelTimer(Id);
        FWatches.clear();
        FTimeouts.clear();
        FConnectedAddress.clear();
        FEmbedSerial = 0;
        FContext = TContext{};
        FContext.Later = Later();
        FEmbedded = false;
        FKeys.Release();  // what waits for the registry's answer goes on without it
    }

    // libdbus's watches: one loop watch each while enabled.
    static dbus_bool_t AddWatch(DBusWatch* W, void* Data) {
        auto* Self = static_cast<TBridge*>(Data);
        try {
            Self->FWatches.emplace_back(W, 0);
        } catch (...) {
            return false;
        }
        ToggleWatch(W, Data);
        return true;
    }
    static void RemoveWatch(DBusWatch* W, void* Data) {
        auto* Self = static_cast<TBridge*>(Data);
        std::erase_if(Self->FWatches, [&](const auto& E) {
            if (E.first != W) return false;
            Self->FLoop.Unwatch(E.second);
            return true;
        });
    }
    static void ToggleWatch(DBusWatch* W, void* Data) {
        auto* Self = static_cast<TBridge*>(Data);
        for (auto& [Watch, Id] : Self->FWatches) {
            if (Watch != W) continue;
            unsigned Flags = Bus()->dbus_watch_get_flags(W);
            unsigned Events = (Flags & DBUS_WATCH_READABLE ? TEventLoop::Readable : 0U) |
                              (Flags & DBUS_WATCH_WRITABLE ? TEventLoop::Writable : 0U);
            if (!Bus()->dbus_watch_get_enabled(W)) {
                Self->FLoop.Unwatch(Id);
                Id = 0;
            } else if (Id) {
                Self->FLoop.SetEvents(Id, Events);
            } else {
                try {
                    Id = Self->FLoop.Watch(Bus()->dbus_watch_get_unix_fd(W), Events,
                                           [Self, W](unsigned Found) { Self->OnWatch(W, Found); });
                } catch (...) {  // out of memory: the connection is not served
                }
            }
        }
    }
    void OnWatch(DBusWatch* W, unsigned Found) {
        unsigned Flags = (Found & TEventLoop::Readable ? unsigned{DBUS_WATCH_READABLE} : 0U) |
                         (Found & TEventLoop::Writable ? unsigned{DBUS_WATCH_WRITABLE} : 0U) |
                         (Found & TEventLoop::Error ? unsigned{DBUS_WATCH_ERROR} : 0U) |
                         (Found & TEventLoop::HangUp ? unsigned{DBUS_WATCH_HANGUP} : 0U);
        Bus()->dbus_watch_handle(W, Flags);
        ScheduleDispatch();
    }

    // libdbus's timeouts (a pending call's): loop timers while enabled.
    static dbus_bool_t AddTimeout(DBusTimeout* T, void* Data) {
        auto* Self = static_cast<TBridge*>(Data);
        try {
            Self->FTimeouts.emplace_back(T, 0);
        } catch (...) {
            return false;
        }
        ToggleTimeout(T, Data);
        return true;
    }
    static void RemoveTimeout(DBusTimeout* T, void* Data) {
        auto* Self = static_cast<TBridge*>(Data);
        std::erase_if(Self->FTimeouts, [&](const auto& E) {
            if (E.first != T) return false;
            Self->FLoop.CancelTimer(E.second);
            return true;
        });
    }
    static void ToggleTimeout(DBusTimeout* T, void* Data) {
        auto* Self = static_cast<TBridge*>(Data);
        for (auto& [Timeout, Id] : Self->FTimeouts) {
            if (Timeout != T) continue;
            Self->FLoop.CancelTimer(Id);
            Id = 0;
            if (!Bus()->dbus_timeout_get_enabled(T)) continue;
            try {
                Id = Self->FLoop.AddRepeatingTimer(std::chrono::milliseconds(Bus()->dbus_timeout_get_interval(T)),
                                                   [Self, T] {
                                                       Bus()->dbus_timeout_handle(T);
                                                       Self->ScheduleDispatch();
                                                   });
            } catch (...) {  // out of memory: the call's answer is waited for without its limit
            }
        }
    }

    // Dispatching is never done from inside libdbus: a timer of no delay runs it from the loop.
    static void Wakeup(void* Data) { static_cast<TBridge*>(Data)->ScheduleDispatch(); }
    static void DispatchStatusChanged(DBusConnection*, DBusDispatchStatus Status, void* Data) {
        if (Status == DBUS_DISPATCH_DATA_REMAINS) static_cast<TBridge*>(Data)->ScheduleDispatch();
    }
    void ScheduleDispatch() noexcept {
        if (FDispatch || !FAccessibility) return;
        try {
            FDispatch = FLoop.AddTimer(TEventLoop::TClock::duration::zero(), [this] {
                FDispatch = 0;
                DispatchSome();
            });
        } catch (...) {  // out of memory: the next descriptor event tries again
        }
    }

    // Handles what libdbus has read, a batch at a time so that the window is not kept waiting.
    void DispatchSome() {
        DBusConnection* C = FAccessibility;
        if (!C) return;
        for (int I = 0; I < DispatchBatch && C == FAccessibility &&
                        Bus()->dbus_connection_get_dispatch_status(C) == DBUS_DISPATCH_DATA_REMAINS;
             ++I)
            Bus()->dbus_connection_dispatch(C);
        if (C != FAccessibility) return;
        if (!Bus()->dbus_connection_get_is_connected(C)) {
            // The bus closed the connection, or libdbus did on reading what it refuses: said
            // once, and not connected to again at this address; the launcher says what comes next.
            ReportLine("the accessibility bus \"" + FConnectedAddress +
                       "\" closed the connection or sent what libdbus refuses (not D-Bus, or a message over " +
                       std::to_string(MessageLimit / 1024) + " KiB): the program goes on without accessibility");
            FDroppedAddress = FConnectedAddress;
            Disconnect();
            return;
        }
        if (Bus()->dbus_connection_get_dispatch_status(C) == DBUS_DISPATCH_DATA_REMAINS) ScheduleDispatch();
        CheckOutgoing();
    }

    // What a call asks done runs from the loop once the call is answered, outside libdbus's
    // dispatch: a button's handler may show a modal box, whose loop dispatches the bus again.
    std::function<void(std::function<void()>)> Later() {
        return [this](std::function<void()> Work) {
            try {
                FLoop.AddTimer(TEventLoop::TClock::duration::zero(), std::move(Work));
            } catch (...) {  // out of memory: not done, as if the call had not come
            }
        };
    }

    // What the tree said is queued; it is written as the socket takes it.
    void Flush() noexcept { CheckOutgoing(); }

    // --- Keys ---------------------------------------------------------------------------------

    // NotifyListenersSync((uinnisb)): the registry hands the key to the listeners (a screen
    // reader's) and answers whether one consumed it. The serial of the call; 0 when not sent.
    std::uint32_t SendKey(const TAccessibleKey& Key) {
        if (!FAccessibility || !FEmbedded) return 0;
        TMessage Call(Bus()->dbus_message_new_method_call(RegistryName, "/org/a11y/atspi/registry/deviceeventcontroller",
                                                          "org.a11y.atspi.DeviceEventController",
                                                          "NotifyListenersSync"));
        if (!Call) return 0;
        {
            TWriter Args(Call.get());
            TWriter Event(Args, DBUS_TYPE_STRUCT, nullptr);
            Event.Uint(Key.Pressed ? 0 : 1);  // ATSPI_KEY_PRESSED_EVENT, ATSPI_KEY_RELEASED_EVENT
            Event.Int(static_cast<std::int32_t>(Key.Keysym));
            Event.Int16(static_cast<std::int16_t>(Key.Keycode));
            Event.Int16(static_cast<std::int16_t>(Key.Modifiers));
            Event.Int(static_cast<std::int32_t>(Key.Time));
            Event.String(Key.Text);
            Event.Bool(Key.IsText);
        }
        dbus_uint32_t Serial = 0;
        if (!Bus()->dbus_connection_send(FAccessibility, Call.get(), &Serial)) return 0;
        CheckOutgoing();
        return Serial;
    }

    // --- Events -------------------------------------------------------------------------------

    // A signal in the event form: kind, two numbers, a value, and properties (none).
    void Event(const TNode& N, const char* Interface, const char* Member, const char* Kind, std::int32_t Detail1,
               const std::optional<std::string>& Text, std::int32_t Detail2 = 0, const TNode* Child = nullptr) {
        if (!FAccessibility) return;
        TMessage Signal(Bus()->dbus_message_new_signal(PathOf(N).c_str(), Interface, Member));
        if (!Signal) return;
        {
            TWriter Args(Signal.get());
            Args.String(Kind);
            Args.Int(Detail1);
            Args.Int(Detail2);
            if (Child) {
                TWriter V(Args, DBUS_TYPE_VARIANT, "(so)");
                V.Ref(FContext.Unique, PathOf(*Child));
            } else if (Text) {
                TWriter V(Args, DBUS_TYPE_VARIANT, "s");
                V.String(*Text);
            } else {
                TWriter V(Args, DBUS_TYPE_VARIANT, "i");
                V.Int(0);
            }
            TWriter Properties(Args, DBUS_TYPE_ARRAY, "{sv}");
        }
        Bus()->dbus_connection_send(FAccessibility, Signal.get(), nullptr);
    }
    // Once registered, a screen reader hears of the windows that are already there as it would
    // have heard had it been listening: each one's creation, which one is active, and the focus.
    void AnnounceWindows() {
        for (const TAccessible* W : TAccessible::Windows()) {
            Event({W}, "org.a11y.atspi.Event.Window", "Create", "", 0, W->Name());
            if (!W->State(TAccessibleState::Active)) continue;
            StateChanged(*W, TAccessibleState::Active, true);
            std::vector<const TAccessible*> Pending{W};
            while (!Pending.empty()) {
                const TAccessible* A = Pending.back();
                Pending.pop_back();
                if (A->State(TAccessibleState::Focused)) StateChanged(*A, TAccessibleState::Focused, true);
                for (const TAccessible* C : A->Children()) Pending.push_back(C);
            }
        }
    }
    void StateEvent(const TNode& N, const char* State, bool Value) {
        Event(N, "org.a11y.atspi.Event.Object", "StateChanged", State, Value ? 1 : 0, std::nullopt);
    }
    // Whether A and the parts on it show changes with A's own states: each shown one says so.
    void ShowingChanged(const TAccessible& A) {
        std::vector<const TAccessible*> Pending{&A};
        while (!Pending.empty()) {
            const TAccessible* P = Pending.back();
            Pending.pop_back();
            if (P != &A && !P->State(TAccessibleState::Shown)) continue;
            StateEvent({P}, "showing", atspi::Showing(*P));
            for (const TAccessible* C : P->Children()) Pending.push_back(C);
        }
    }
    void ChildrenChanged(const TNode& Parent, const char* Kind, std::int32_t Index, const TNode& Child) {
        Event(Parent, "org.a11y.atspi.Event.Object", "ChildrenChanged", Kind, Index, std::nullopt, 0, &Child);
    }

    // --- Calls ---------------------------------------------------------------------------------

    static DBusHandlerResult OnAccessibilityMessage(DBusConnection*, DBusMessage* M, void* Data) {
        auto* Self = static_cast<TBridge*>(Data);
        int Type = Bus()->dbus_message_get_type(M);
        if (Type == DBUS_MESSAGE_TYPE_METHOD_RETURN && Self->FEmbedSerial != 0 &&
            Bus()->dbus_message_get_reply_serial(M) == Self->FEmbedSerial) {
            Self->FEmbedSerial = 0;
            TReader Args(M);
            TReader Desktop(Args);
            std::string Name = Desktop.String(), Path = Desktop.String();
            if (!Name.empty() && !Path.empty()) {
                Self->FContext.DesktopName = Name;
                Self->FContext.DesktopPath = Path;
            }
            Self->FEmbedded = true;
            Self->AnnounceWindows();
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if ((Type == DBUS_MESSAGE_TYPE_METHOD_RETURN || Type == DBUS_MESSAGE_TYPE_ERROR) &&
            Self->FKeys.Outstanding() != 0 && Bus()->dbus_message_get_reply_serial(M) == Self->FKeys.Outstanding()) {
            // Whether a listener consumed the key; an error is a no. The key is delivered from
            // the loop, not from inside libdbus's dispatch (its handling may run a nested loop).
            bool Consumed = false;
            if (Type == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                TReader Args(M);
                Consumed = Args.Type() == DBUS_TYPE_BOOLEAN && Args.Bool();
            }
            Self->FKeys.Answered(Self->FKeys.Outstanding(), Consumed);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (Type != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        TAnswer A = Answer(Self->FContext, M);
        if (!A.Ours) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        if (!A.Reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
        Bus()->dbus_connection_send(Self->FAccessibility, A.Reply.get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    TEventLoop& FLoop;
    dbus::TStatusWatch FWatch;
    std::string FConnectedAddress, FDroppedAddress;
    DBusConnection* FAccessibility = nullptr;
    DBusPendingCall* FHello = nullptr;
    std::vector<std::pair<DBusWatch*, TEventLoop::TWatchId>> FWatches;
    std::vector<std::pair<DBusTimeout*, TEventLoop::TTimerId>> FTimeouts;
    TEventLoop::TTimerId FDeadline = 0, FDispatch = 0, FDropTimer = 0;
    dbus_uint32_t FEmbedSerial = 0;
    TContext FContext;  // our bus name, the desktop and the registry's number for us
    bool FEmbedded = false;  // the registry answered Embed: the application is in its desktop
    TKeyRouter FKeys;        // keys waiting for the registry's answer
};

// The one bridge of the process, or null. A function static, so it exists whenever it is first
// asked for.
TBridge*& Current() {
    static TBridge* B = nullptr;
    return B;
}

// The session bus's address: its variable, or the usual socket where it exists.
std::string SessionBusAddress() {
    // A variable that is set but empty counts as not set.
    if (const char* Address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); Address && *Address) return Address;
    const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!Runtime || !*Runtime) return {};
    struct stat Info{};
    std::string Socket = std::string(Runtime) + "/bus";
    // Tests for a socket and not merely for a file, so no address is given when no bus can be
    // listening there. Empty text tells StartAccessibility that there is nothing to follow.
    if (::stat(Socket.c_str(), &Info) != 0 || !S_ISSOCK(Info.st_mode)) return {};
    return "unix:path=" + Socket;
}

}  // namespace

void StartAccessibility(TEventLoop& Loop, std::function<void(std::uint32_t)> OnColorScheme,
                        std::function<void(const dbus::TInterfaceSetting&)> OnInterface) noexcept {
    if (Current()) return;
    try {
        std::string Address = SessionBusAddress();
        if (Address.empty()) return;
        auto* B = new TBridge(Loop);
        Current() = B;
        B->Start(Address, std::move(OnColorScheme), std::move(OnInterface));
    } catch (...) {
        // Out of memory: the program goes on without the bridge.
    }
}

void RouteKey(const TAccessibleKey& Key, std::function<void()> Deliver) {
    if (TBridge* B = Current())
        B->RouteKey(Key, std::move(Deliver));
    else
        Deliver();
}

void StopAccessibility(TEventLoop& Loop) noexcept {
    TBridge* B = Current();
    if (!B || &B->Loop() != &Loop) return;
    Current() = nullptr;
    delete B;
}

}  // namespace keel
