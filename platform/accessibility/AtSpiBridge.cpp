// The AT-SPI 2 bridge (AtSpiBridge.h): two connections, both waited on by the
// back end's loop. The session bus one reads and follows org.a11y.Status; while it says that
// assistive technology is on, the accessibility bus one registers the program with the registry
// and passes the calls for its objects to the interface tables (AtSpiInterfaces.h), which say
// what to answer; the events it sends describe the objects as AtSpiObjects.h maps them.
// Blocking calls are made only while connecting; everything else is answered as it comes.
#include <keel/accessibility/AtSpiBridge.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keel/accessibility/Accessible.h>
#include <keel/accessibility/AtSpiInterfaces.h>
#include <keel/accessibility/AtSpiObjects.h>
#include <keel/accessibility/DBusApi.h>
#include <keel/accessibility/DBusMarshal.h>
#include <keel/accessibility/StatusWatch.h>

namespace keel {

namespace {

using dbus::Bus;
using dbus::TMessage;
using dbus::TReader;
using dbus::TWriter;
using namespace atspi;

// --- The bridge -------------------------------------------------------------------------------

class TBridge final : public IAccessibleObserver {
public:
    explicit TBridge(TEventLoop& Loop)
        : FLoop(Loop), FKeys(Loop, [this](const TAccessibleKey& Key) { return SendKey(Key); }) {}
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

    void Start(std::string_view SessionBus) {
        if (!FWatch.Open(SessionBus)) return;
        FStatusWatch = FLoop.Watch(FWatch.Fd(), TEventLoop::Readable, [this](unsigned) { OnStatus(); });
    }

    void Stop() noexcept {
        Disconnect();
        FLoop.Unwatch(FStatusWatch);
        FStatusWatch = 0;
        FWatch.Close();
    }

    // --- What the windows say ------------------------------------------------------------------

    void WindowAdded(const TAccessibleWindow& W) noexcept override {
        TNode N{TPart::Window, &W};
        ChildrenChanged("add", IndexInParent(N), N);
        Event(N, "org.a11y.atspi.Event.Window", "Create", "", 0, W.Name());
        Flush();
    }
    void WindowRemoved(const TAccessibleWindow& W, std::size_t Index) noexcept override {
        TNode N{TPart::Window, &W};
        // A window destroyed while shown or active is first heard to lose the focus and go from
        // the screen, as one hidden first would be (a screen reader then follows the next window).
        if (W.State(TAccessibleState::Active)) StateChanged(W, TAccessibleState::Active, false);
        if (W.State(TAccessibleState::Shown)) StateChanged(W, TAccessibleState::Shown, false);
        Event(N, "org.a11y.atspi.Event.Window", "Destroy", "", 0, W.Name());
        ChildrenChanged("remove", static_cast<std::int32_t>(Index), N);
        Flush();
    }
    void NameChanged(const TAccessibleWindow& W) noexcept override {
        Event({TPart::Window, &W}, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0, W.Name());
        Flush();
    }
    void StateChanged(const TAccessibleWindow& W, TAccessibleState State, bool Value) noexcept override {
        TNode N{TPart::Window, &W};
        bool Alert = W.Role() == TAccessibleRole::Alert;
        switch (State) {
            case TAccessibleState::Shown:
                StateEvent(N, "visible", Value);
                if (!W.State(TAccessibleState::Iconified)) ShowingChanged(W, Value);
                break;
            case TAccessibleState::Iconified:
                StateEvent(N, "iconified", Value);
                Event(N, "org.a11y.atspi.Event.Window", Value ? "Minimize" : "Restore", "", 0, W.Name());
                if (W.State(TAccessibleState::Shown)) ShowingChanged(W, !Value);
                break;
            case TAccessibleState::Active: {
                StateEvent(N, "active", Value);
                Event(N, "org.a11y.atspi.Event.Window", Value ? "Activate" : "Deactivate", "", 0, W.Name());
                // The keyboard focus: on the form itself, or on the box's OK button.
                TNode Focus = Alert ? TNode{TPart::Ok, &W} : N;
                StateEvent(Focus, "focused", Value);
                if (Value) Event(Focus, "org.a11y.atspi.Event.Focus", "Focus", "", 0, std::nullopt);
                break;
            }
            case TAccessibleState::Enabled:
                StateEvent(N, "enabled", Value);
                StateEvent(N, "sensitive", Value);
                break;
            case TAccessibleState::Resizable: StateEvent(N, "resizable", Value); break;
        }
        Flush();
    }
    void ExtentsChanged(const TAccessibleWindow&) noexcept override {
        // Extents are asked for when needed; nothing a screen reader acts on is announced.
    }

private:
    // --- The session bus: is assistive technology on? --------------------------------------

    void OnStatus() {
        FWatch.OnReadable();
        if (!FWatch.Opened()) {
            // The session ended: nothing more to follow.
            Stop();
            return;
        }
        if (!FWatch.Enabled()) {
            Disconnect();
        } else if (!FWatch.Address().empty() && FWatch.Address() != FConnectedAddress) {
            Disconnect();
            Connect(FWatch.Address());
        }
    }

    // --- The accessibility bus ----------------------------------------------------------------

    void Connect(const std::string& Address) {
        // libdbus is loaded now, for the accessibility bus, and stays.
        if (!Bus()) return;
        DBusError Error;
        Bus()->dbus_error_init(&Error);
        DBusConnection* C = Bus()->dbus_connection_open_private(Address.c_str(), &Error);
        if (C) Bus()->dbus_connection_set_exit_on_disconnect(C, 0);
        if (C && !Bus()->dbus_bus_register(C, &Error)) {
            Bus()->dbus_connection_close(C);
            Bus()->dbus_connection_unref(C);
            C = nullptr;
        }
        Bus()->dbus_error_free(&Error);
        if (!C) return;
        FAccessibility = C;
        FConnectedAddress = Address;
        const char* Unique = Bus()->dbus_bus_get_unique_name(C);
        FContext.Unique = Unique ? Unique : "";
        Bus()->dbus_connection_add_filter(C, &TBridge::OnAccessibilityMessage, this, nullptr);
        int Fd = -1;
        if (Bus()->dbus_connection_get_unix_fd(C, &Fd)) {
            FAccessibilityWatch = FLoop.Watch(Fd, TEventLoop::Readable, [this](unsigned) { Pump(); });
        }
        // The registry takes the application into the desktop's children; its answer names
        // the desktop, our root's parent (answered as it comes: the registry may ask us first).
        TMessage Embed(Bus()->dbus_message_new_method_call(RegistryName, RootPath, "org.a11y.atspi.Socket", "Embed"));
        if (Embed) {
            TWriter(Embed.get()).Ref(FContext.Unique, RootPath);
            dbus_uint32_t Serial = 0;
            if (Bus()->dbus_connection_send(C, Embed.get(), &Serial)) FEmbedSerial = Serial;
        }
        SetAccessibleObserver(this);
        Bus()->dbus_connection_flush(C);
        // Hello's round trip may have brought calls in already.
        Pump();
    }

    void Disconnect() noexcept {
        if (!FAccessibility) return;
        SetAccessibleObserver(nullptr);
        FLoop.Unwatch(FAccessibilityWatch);
        FAccessibilityWatch = 0;
        // Closing the connection is leaving: the registry drops an application whose bus name goes.
        Bus()->dbus_connection_close(FAccessibility);
        Bus()->dbus_connection_unref(FAccessibility);
        FAccessibility = nullptr;
        FConnectedAddress.clear();
        FEmbedSerial = 0;
        FContext = TContext{};
        FEmbedded = false;
        FKeys.Release();  // what waits for the registry's answer goes on without it
    }

    // Reads what the accessibility bus sent, then handles every message libdbus has queued.
    void Pump() {
        DBusConnection* C = FAccessibility;
        if (!C) return;
        Bus()->dbus_connection_read_write(C, 0);
        // A handler may not close the connection, but look again each time all the same.
        while (C == FAccessibility && Bus()->dbus_connection_get_dispatch_status(C) == DBUS_DISPATCH_DATA_REMAINS)
            Bus()->dbus_connection_dispatch(C);
        if (C != FAccessibility) return;
        if (Bus()->dbus_connection_get_is_connected(C))
            Bus()->dbus_connection_flush(C);
        else
            Disconnect();  // the accessibility bus went: its launcher says what comes next
    }

    void Flush() noexcept {
        if (FAccessibility) Bus()->dbus_connection_flush(FAccessibility);
    }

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
        Bus()->dbus_connection_flush(FAccessibility);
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
    // have heard had it been listening: each one's creation, and which one has the focus.
    void AnnounceWindows() {
        for (const TAccessibleWindow* W : TAccessibleWindow::All()) {
            Event({TPart::Window, W}, "org.a11y.atspi.Event.Window", "Create", "", 0, W->Name());
            if (W->State(TAccessibleState::Active)) StateChanged(*W, TAccessibleState::Active, true);
        }
    }
    void StateEvent(const TNode& N, const char* State, bool Value) {
        Event(N, "org.a11y.atspi.Event.Object", "StateChanged", State, Value ? 1 : 0, std::nullopt);
    }
    void ShowingChanged(const TAccessibleWindow& W, bool Value) {
        StateEvent({TPart::Window, &W}, "showing", Value);
        if (W.Role() != TAccessibleRole::Alert) return;
        for (TPart Part : {TPart::Text, TPart::Ok}) {
            StateEvent({Part, &W}, "visible", Value);
            StateEvent({Part, &W}, "showing", Value);
        }
    }
    void ChildrenChanged(const char* Kind, std::int32_t Index, const TNode& Child) {
        Event({}, "org.a11y.atspi.Event.Object", "ChildrenChanged", Kind, Index, std::nullopt, 0, &Child);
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
    TEventLoop::TWatchId FStatusWatch = 0;
    std::string FConnectedAddress;
    DBusConnection* FAccessibility = nullptr;
    TEventLoop::TWatchId FAccessibilityWatch = 0;
    dbus_uint32_t FEmbedSerial = 0;
    TContext FContext;  // our bus name, the desktop and the registry's number for us
    bool FEmbedded = false;  // the registry answered Embed: the application is in its desktop
    TKeyRouter FKeys;        // keys waiting for the registry's answer
};

TBridge*& Current() {
    static TBridge* B = nullptr;
    return B;
}

// The session bus's address: its variable, or the usual socket where it exists.
std::string SessionBusAddress() {
    if (const char* Address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); Address && *Address) return Address;
    const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!Runtime || !*Runtime) return {};
    struct stat Info{};
    std::string Socket = std::string(Runtime) + "/bus";
    if (::stat(Socket.c_str(), &Info) != 0 || !S_ISSOCK(Info.st_mode)) return {};
    return "unix:path=" + Socket;
}

}  // namespace

void StartAccessibility(TEventLoop& Loop) noexcept {
    if (Current()) return;
    try {
        std::string Address = SessionBusAddress();
        if (Address.empty()) return;
        auto* B = new TBridge(Loop);
        Current() = B;
        B->Start(Address);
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
