// The AT-SPI 2 bridge (AtSpiBridge.h): two connections, both waited on by the
// back end's loop. The session bus one reads and follows org.a11y.Status; while it says that
// assistive technology is on, the accessibility bus one registers the program with the registry
// and answers for its objects:
//   /org/a11y/atspi/accessible/root      the application (Accessible, Application)
//   /org/a11y/atspi/accessible/<id>      a window: a frame or an alert (Accessible, Component)
//   /org/a11y/atspi/accessible/<id>/text an alert's text: a label (Accessible, Component)
//   /org/a11y/atspi/accessible/<id>/ok   an alert's OK button (Accessible, Component, Action)
// Nothing waits for the accessibility bus: libdbus's descriptors and timers are the loop's, and
// what is sent is written as the socket takes it, within a limit.
#include <keel/accessibility/AtSpiBridge.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <keel/accessibility/Accessible.h>
#include <keel/accessibility/DBusApi.h>
#include <keel/accessibility/StatusWatch.h>
#include <keel/objects/System.h>

#ifndef KEEL_TOOLKIT_VERSION
#define KEEL_TOOLKIT_VERSION "1.0"
#endif

namespace keel {

namespace {

using dbus::Bus;

constexpr const char* RootPath = "/org/a11y/atspi/accessible/root";
constexpr std::string_view ObjectPrefix = "/org/a11y/atspi/accessible/";
constexpr const char* NullPath = "/org/a11y/atspi/null";
constexpr const char* RegistryName = "org.a11y.atspi.Registry";
constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* AccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* ApplicationInterface = "org.a11y.atspi.Application";
constexpr const char* ComponentInterface = "org.a11y.atspi.Component";
constexpr const char* ActionInterface = "org.a11y.atspi.Action";

// Roles, states, coordinate types and layers as AT-SPI numbers them.
enum : std::uint32_t { RoleAlert = 2, RoleFrame = 23, RoleLabel = 29, RolePushButton = 43, RoleApplication = 75 };
enum : std::uint32_t {
    StateActive = 1,
    StateEnabled = 8,
    StateFocusable = 11,
    StateFocused = 12,
    StateIconified = 15,
    StateModal = 16,
    StateResizable = 21,
    StateSensitive = 24,
    StateShowing = 25,
    StateVisible = 30,
    StateIsDefault = 39,
};
enum : std::uint32_t { CoordScreen = 0, CoordWindow = 1, CoordParent = 2 };
enum : std::uint32_t { LayerWidget = 3, LayerWindow = 7 };

// D-Bus strings must be valid UTF-8 (libdbus refuses, or aborts on, anything else): invalid
// sequences become U+FFFD; a NUL ends the text.
std::string ValidUtf8(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    for (std::size_t I = 0; I < Text.size();) {
        unsigned char C = Byte(I);
        if (C == 0) break;
        std::size_t Length = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
        bool Ok = Length != 0 && I + Length <= Text.size();
        std::uint32_t Code = Length == 1 ? C : Length == 2 ? C & 0x1F : Length == 3 ? C & 0x0F : C & 0x07;
        for (std::size_t K = 1; Ok && K < Length; ++K) {
            Ok = (Byte(I + K) & 0xC0) == 0x80;
            Code = (Code << 6) | (Byte(I + K) & 0x3F);
        }
        constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        Ok = Ok && Code >= Least[Length] && Code <= 0x10FFFF && (Code < 0xD800 || Code > 0xDFFF);
        if (Ok) {
            Out.append(Text.substr(I, Length));
            I += Length;
        } else {
            Out.append("\xEF\xBF\xBD");
            ++I;
        }
    }
    return Out;
}

// --- Writing and reading message bodies -------------------------------------------------------

class TWriter {
public:
    explicit TWriter(DBusMessage* Message) { Bus()->dbus_message_iter_init_append(Message, &FIter); }
    TWriter(TWriter& Parent, int Type, const char* Signature) : FParent(&Parent) {
        Bus()->dbus_message_iter_open_container(&Parent.FIter, Type, Signature, &FIter);
    }
    ~TWriter() {
        if (FParent) Bus()->dbus_message_iter_close_container(&FParent->FIter, &FIter);
    }
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    void String(std::string_view Text) {
        std::string Valid = ValidUtf8(Text);
        const char* P = Valid.c_str();
        Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_STRING, &P);
    }
    void Path(const std::string& Path) {
        const char* P = Path.c_str();
        Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_OBJECT_PATH, &P);
    }
    void Int(std::int32_t Value) { Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_INT32, &Value); }
    void Uint(std::uint32_t Value) { Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_UINT32, &Value); }
    void Int16(std::int16_t Value) { Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_INT16, &Value); }
    void Bool(bool Value) {
        dbus_bool_t B = Value ? 1 : 0;
        Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_BOOLEAN, &B);
    }
    void Double(double Value) { Bus()->dbus_message_iter_append_basic(&FIter, DBUS_TYPE_DOUBLE, &Value); }
    // An object reference: (bus name, path).
    void Ref(std::string_view Name, const std::string& ObjectPath) {
        TWriter S(*this, DBUS_TYPE_STRUCT, nullptr);
        S.String(Name);
        S.Path(ObjectPath);
    }

private:
    TWriter* FParent = nullptr;
    DBusMessageIter FIter{};
};

// The arguments of a message, read in order; a wrong type reads as nothing.
class TReader {
public:
    explicit TReader(DBusMessage* Message) { FValid = Bus()->dbus_message_iter_init(Message, &FIter); }
    TReader(TReader& Parent) {
        FValid = Parent.FValid && Parent.Type() != DBUS_TYPE_INVALID;
        if (FValid) Bus()->dbus_message_iter_recurse(&Parent.FIter, &FIter);
        Parent.Next();
    }
    int Type() { return FValid ? Bus()->dbus_message_iter_get_arg_type(&FIter) : DBUS_TYPE_INVALID; }
    void Next() {
        if (FValid) FValid = Bus()->dbus_message_iter_next(&FIter);
    }
    std::string String() {
        const char* P = nullptr;
        if (Type() == DBUS_TYPE_STRING || Type() == DBUS_TYPE_OBJECT_PATH) Bus()->dbus_message_iter_get_basic(&FIter, &P);
        Next();
        return P ? P : "";
    }
    std::int32_t Int() {
        std::int32_t V = 0;
        if (Type() == DBUS_TYPE_INT32) Bus()->dbus_message_iter_get_basic(&FIter, &V);
        Next();
        return V;
    }
    std::uint32_t Uint() {
        std::uint32_t V = 0;
        if (Type() == DBUS_TYPE_UINT32) Bus()->dbus_message_iter_get_basic(&FIter, &V);
        Next();
        return V;
    }
    bool Bool() {
        dbus_bool_t V = 0;
        if (Type() == DBUS_TYPE_BOOLEAN) Bus()->dbus_message_iter_get_basic(&FIter, &V);
        Next();
        return V != 0;
    }

private:
    DBusMessageIter FIter{};
    bool FValid = false;
};

// A message owned here, unreferenced when it goes.
class TMessage {
public:
    explicit TMessage(DBusMessage* M) : FMessage(M) {}
    ~TMessage() {
        if (FMessage) Bus()->dbus_message_unref(FMessage);
    }
    TMessage(const TMessage&) = delete;
    TMessage& operator=(const TMessage&) = delete;
    DBusMessage* get() const { return FMessage; }
    explicit operator bool() const { return FMessage != nullptr; }

private:
    DBusMessage* FMessage;
};

// --- The objects ------------------------------------------------------------------------------

enum class TPart : std::uint8_t { Application, Window, Text, Ok };

struct TNode {
    TPart Part = TPart::Application;
    const TAccessibleWindow* Window = nullptr;
};

std::string PathOf(const TNode& N) {
    if (N.Part == TPart::Application) return RootPath;
    std::string Path = std::string(ObjectPrefix) + std::to_string(N.Window->Id());
    if (N.Part == TPart::Text) Path += "/text";
    if (N.Part == TPart::Ok) Path += "/ok";
    return Path;
}

const TAccessibleWindow* FindWindow(std::uint32_t Id) {
    for (const TAccessibleWindow* W : TAccessibleWindow::All())
        if (W->Id() == Id) return W;
    return nullptr;
}

// The object a path names; false for a path that is not ours, or a window that is gone.
bool NodeOf(std::string_view Path, TNode& N) {
    if (Path == RootPath) {
        N = {};
        return true;
    }
    if (!Path.starts_with(ObjectPrefix)) return false;
    Path.remove_prefix(ObjectPrefix.size());
    std::uint32_t Id = 0;
    std::size_t Digits = 0;
    while (Digits < Path.size() && Path[Digits] >= '0' && Path[Digits] <= '9' && Digits < 9)
        Id = Id * 10 + static_cast<std::uint32_t>(Path[Digits++] - '0');
    if (Digits == 0) return false;
    std::string_view Rest = Path.substr(Digits);
    const TAccessibleWindow* W = FindWindow(Id);
    if (!W) return false;
    bool Alert = W->Role() == TAccessibleRole::Alert;
    if (Rest.empty())
        N = {TPart::Window, W};
    else if (Rest == "/text" && Alert)
        N = {TPart::Text, W};
    else if (Rest == "/ok" && Alert)
        N = {TPart::Ok, W};
    else
        return false;
    return true;
}

std::vector<TNode> ChildrenOf(const TNode& N) {
    std::vector<TNode> Children;
    if (N.Part == TPart::Application) {
        for (const TAccessibleWindow* W : TAccessibleWindow::All()) Children.push_back({TPart::Window, W});
    } else if (N.Part == TPart::Window && N.Window->Role() == TAccessibleRole::Alert) {
        Children.push_back({TPart::Text, N.Window});
        Children.push_back({TPart::Ok, N.Window});
    }
    return Children;
}

std::int32_t IndexInParent(const TNode& N) {
    switch (N.Part) {
        case TPart::Application: return -1;
        case TPart::Text: return 0;
        case TPart::Ok: return 1;
        case TPart::Window: break;
    }
    std::span<TAccessibleWindow* const> All = TAccessibleWindow::All();
    for (std::size_t I = 0; I < All.size(); ++I)
        if (All[I] == N.Window) return static_cast<std::int32_t>(I);
    return -1;
}

std::uint32_t RoleOf(const TNode& N) {
    switch (N.Part) {
        case TPart::Application: return RoleApplication;
        case TPart::Text: return RoleLabel;
        case TPart::Ok: return RolePushButton;
        case TPart::Window: break;
    }
    return N.Window->Role() == TAccessibleRole::Alert ? RoleAlert : RoleFrame;
}

const char* RoleName(std::uint32_t Role) {
    switch (Role) {
        case RoleApplication: return "application";
        case RoleAlert: return "alert";
        case RoleFrame: return "frame";
        case RoleLabel: return "label";
        case RolePushButton: return "push button";
        default: return "unknown";
    }
}

std::string NameOf(const TNode& N) {
    switch (N.Part) {
        case TPart::Application: return std::string(ProgramName());
        case TPart::Window: return N.Window->Name();
        case TPart::Text: return N.Window->Text();
        case TPart::Ok: return "OK";
    }
    return {};
}

bool Showing(const TAccessibleWindow& W) {
    return W.State(TAccessibleState::Shown) && !W.State(TAccessibleState::Iconified);
}

std::vector<std::uint32_t> StatesOf(const TNode& N) {
    std::vector<std::uint32_t> States;
    if (N.Part == TPart::Application) return States;
    const TAccessibleWindow& W = *N.Window;
    bool Enabled = W.State(TAccessibleState::Enabled);
    if (W.State(TAccessibleState::Shown)) States.push_back(StateVisible);
    if (Showing(W)) States.push_back(StateShowing);
    if (Enabled) {
        States.push_back(StateEnabled);
        States.push_back(StateSensitive);
    }
    bool Active = W.State(TAccessibleState::Active);
    switch (N.Part) {
        case TPart::Window:
            if (Active) States.push_back(StateActive);
            if (W.State(TAccessibleState::Iconified)) States.push_back(StateIconified);
            if (W.State(TAccessibleState::Resizable)) States.push_back(StateResizable);
            if (W.Role() == TAccessibleRole::Alert) {
                States.push_back(StateModal);
            } else {
                // A form without controls has the keyboard focus itself.
                States.push_back(StateFocusable);
                if (Active) States.push_back(StateFocused);
            }
            break;
        case TPart::Ok:
            States.push_back(StateFocusable);
            States.push_back(StateIsDefault);
            if (Active) States.push_back(StateFocused);
            break;
        case TPart::Text:
        case TPart::Application: break;
    }
    return States;
}

std::vector<const char*> InterfacesOf(const TNode& N) {
    switch (N.Part) {
        case TPart::Application: return {AccessibleInterface, ApplicationInterface};
        case TPart::Window:
        case TPart::Text: return {AccessibleInterface, ComponentInterface};
        case TPart::Ok: return {AccessibleInterface, ComponentInterface, ActionInterface};
    }
    return {};
}

bool Implements(const TNode& N, std::string_view Interface) {
    for (const char* I : InterfacesOf(N))
        if (Interface == I) return true;
    return false;
}

// Where an object is in the coordinates asked for. A window's own position is 0, 0 where the
// window system does not tell it (then screen and window coordinates are the same).
TAccessibleRect ExtentsOf(const TNode& N, std::uint32_t CoordType) {
    TAccessibleRect Window = N.Window->Extents();
    if (N.Part == TPart::Window) {
        if (CoordType == CoordWindow) Window.Left = Window.Top = 0;
        return Window;
    }
    TAccessibleRect R = N.Part == TPart::Text ? N.Window->TextRect() : N.Window->Button();
    if (CoordType == CoordScreen) {
        R.Left += Window.Left;
        R.Top += Window.Top;
    }
    return R;
}

// --- The bridge -------------------------------------------------------------------------------

class TBridge final : public IAccessibleObserver {
public:
    explicit TBridge(TEventLoop& Loop) : FLoop(Loop), FWatch(Loop, [this] { OnStatus(); }) {}
    ~TBridge() override { Stop(); }
    TBridge(const TBridge&) = delete;
    TBridge& operator=(const TBridge&) = delete;

    TEventLoop& Loop() const { return FLoop; }

    void Start(std::string_view SessionBus) { FWatch.Open(SessionBus); }

    void Stop() noexcept {
        Disconnect();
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
        Self->FUnique = Unique;
        Bus()->dbus_bus_set_unique_name(Self->FAccessibility, Unique.c_str());
        Self->Registered();
    }

    // Named: the registry takes the application into the desktop's children; its answer names
    // the desktop, our root's parent (answered as it comes: the registry may ask us first).
    void Registered() {
        TMessage Embed(Bus()->dbus_message_new_method_call(RegistryName, RootPath, "org.a11y.atspi.Socket", "Embed"));
        if (Embed) {
            TWriter(Embed.get()).Ref(FUnique, RootPath);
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
        FUnique.clear();
        FDesktopName = RegistryName;
        FDesktopPath = RootPath;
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
            Disconnect();  // the accessibility bus went: its launcher says what comes next
            return;
        }
        if (Bus()->dbus_connection_get_dispatch_status(C) == DBUS_DISPATCH_DATA_REMAINS) ScheduleDispatch();
        CheckOutgoing();
    }

    // What the windows said is queued; it is written as the socket takes it.
    void Flush() noexcept { CheckOutgoing(); }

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
                V.Ref(FUnique, PathOf(*Child));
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

    // --- Calls --------------------------------------------------------------------------------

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
                Self->FDesktopName = Name;
                Self->FDesktopPath = Path;
            }
            Self->AnnounceWindows();
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (Type != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        const char* Path = Bus()->dbus_message_get_path(M);
        const char* Interface = Bus()->dbus_message_get_interface(M);
        const char* Member = Bus()->dbus_message_get_member(M);
        if (!Path || !Member) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        if (std::strcmp(Path, "/org/a11y/atspi/cache") == 0 && std::strcmp(Member, "GetItems") == 0) {
            // Nothing is cached ahead: a client asks for what it reads, and always hears the truth.
            TMessage Reply(Bus()->dbus_message_new_method_return(M));
            if (!Reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
            {
                TWriter Out(Reply.get());
                TWriter Items(Out, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)");
            }
            Bus()->dbus_connection_send(Self->FAccessibility, Reply.get(), nullptr);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        TNode N;
        if (!NodeOf(Path, N)) {
            if (!std::string_view(Path).starts_with(ObjectPrefix)) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
            Self->ReplyError(M, "org.freedesktop.DBus.Error.UnknownObject", "The object is gone");
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        std::string_view I = Interface ? Interface : "";
        TMessage Reply(Bus()->dbus_message_new_method_return(M));
        if (!Reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
        bool Answered = false;
        {
            TWriter Out(Reply.get());
            if (I == PropertiesInterface)
                Answered = Self->Properties(M, Member, N, Out);
            else if (Implements(N, I))
                Answered = Self->Method(M, I, Member, N, Out);
        }
        if (!Answered) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        Bus()->dbus_connection_send(Self->FAccessibility, Reply.get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    void ReplyError(DBusMessage* M, const char* Name, const char* Text) {
        TMessage Reply(Bus()->dbus_message_new_error(M, Name, Text));
        if (Reply) Bus()->dbus_connection_send(FAccessibility, Reply.get(), nullptr);
    }

    // The value of property Name of Interface as a variant; false when there is none.
    bool Property(const TNode& N, std::string_view Interface, std::string_view Name, TWriter& Out) {
        if (!Implements(N, Interface)) return false;
        if (Interface == AccessibleInterface) {
            if (Name == "Name") {
                TWriter(Out, DBUS_TYPE_VARIANT, "s").String(NameOf(N));
            } else if (Name == "Description" || Name == "Locale" || Name == "AccessibleId") {
                TWriter(Out, DBUS_TYPE_VARIANT, "s").String(Name == "Locale" ? "C" : "");
            } else if (Name == "Parent") {
                TWriter V(Out, DBUS_TYPE_VARIANT, "(so)");
                WriteParent(N, V);
            } else if (Name == "ChildCount") {
                TWriter(Out, DBUS_TYPE_VARIANT, "i").Int(static_cast<std::int32_t>(ChildrenOf(N).size()));
            } else {
                return false;
            }
            return true;
        }
        if (Interface == ApplicationInterface) {
            if (Name == "ToolkitName")
                TWriter(Out, DBUS_TYPE_VARIANT, "s").String("keel");
            else if (Name == "Version")
                TWriter(Out, DBUS_TYPE_VARIANT, "s").String(KEEL_TOOLKIT_VERSION);
            else if (Name == "AtspiVersion")
                TWriter(Out, DBUS_TYPE_VARIANT, "s").String("2.1");
            else if (Name == "Id")
                TWriter(Out, DBUS_TYPE_VARIANT, "i").Int(FApplicationId);
            else
                return false;
            return true;
        }
        if (Interface == ActionInterface && Name == "NActions") {
            TWriter(Out, DBUS_TYPE_VARIANT, "i").Int(1);
            return true;
        }
        return false;
    }

    bool Properties(DBusMessage* M, std::string_view Member, const TNode& N, TWriter& Out) {
        TReader Args(M);
        std::string Interface = Args.String();
        if (Member == "Get") {
            return Property(N, Interface, Args.String(), Out);
        }
        if (Member == "GetAll") {
            static constexpr std::pair<const char*, const char*> Names[] = {
                {AccessibleInterface, "Name"},        {AccessibleInterface, "Description"},
                {AccessibleInterface, "Parent"},      {AccessibleInterface, "ChildCount"},
                {AccessibleInterface, "Locale"},      {AccessibleInterface, "AccessibleId"},
                {ApplicationInterface, "ToolkitName"}, {ApplicationInterface, "Version"},
                {ApplicationInterface, "AtspiVersion"}, {ApplicationInterface, "Id"},
                {ActionInterface, "NActions"}};
            TWriter Dict(Out, DBUS_TYPE_ARRAY, "{sv}");
            for (auto [Owner, Name] : Names) {
                if (Interface != Owner || !Implements(N, Owner)) continue;
                TWriter Entry(Dict, DBUS_TYPE_DICT_ENTRY, nullptr);
                Entry.String(Name);
                Property(N, Owner, Name, Entry);
            }
            return true;
        }
        if (Member == "Set" && Interface == ApplicationInterface && N.Part == TPart::Application) {
            // The registry numbers the application.
            if (Args.String() != "Id") return false;
            TReader Value(Args);
            FApplicationId = Value.Int();
            return true;
        }
        return false;
    }

    void WriteParent(const TNode& N, TWriter& Out) {
        switch (N.Part) {
            case TPart::Application: Out.Ref(FDesktopName, FDesktopPath); break;
            case TPart::Window: Out.Ref(FUnique, RootPath); break;
            case TPart::Text:
            case TPart::Ok: Out.Ref(FUnique, PathOf({TPart::Window, N.Window})); break;
        }
    }

    bool Method(DBusMessage* M, std::string_view Interface, std::string_view Member, const TNode& N, TWriter& Out) {
        TReader Args(M);
        if (Interface == AccessibleInterface) {
            if (Member == "GetChildAtIndex") {
                std::int32_t Index = Args.Int();
                std::vector<TNode> Children = ChildrenOf(N);
                if (Index >= 0 && static_cast<std::size_t>(Index) < Children.size())
                    Out.Ref(FUnique, PathOf(Children[static_cast<std::size_t>(Index)]));
                else
                    Out.Ref("", NullPath);
            } else if (Member == "GetChildren") {
                TWriter List(Out, DBUS_TYPE_ARRAY, "(so)");
                for (const TNode& C : ChildrenOf(N)) List.Ref(FUnique, PathOf(C));
            } else if (Member == "GetIndexInParent") {
                Out.Int(IndexInParent(N));
            } else if (Member == "GetRelationSet") {
                TWriter(Out, DBUS_TYPE_ARRAY, "(ua(so))");
            } else if (Member == "GetRole") {
                Out.Uint(RoleOf(N));
            } else if (Member == "GetRoleName" || Member == "GetLocalizedRoleName") {
                Out.String(RoleName(RoleOf(N)));
            } else if (Member == "GetState") {
                std::uint32_t Bits[2] = {0, 0};
                for (std::uint32_t S : StatesOf(N)) Bits[S / 32] |= 1U << (S % 32);
                TWriter List(Out, DBUS_TYPE_ARRAY, "u");
                List.Uint(Bits[0]);
                List.Uint(Bits[1]);
            } else if (Member == "GetAttributes") {
                TWriter Dict(Out, DBUS_TYPE_ARRAY, "{ss}");
                if (N.Part == TPart::Application) {
                    TWriter Entry(Dict, DBUS_TYPE_DICT_ENTRY, nullptr);
                    Entry.String("toolkit");
                    Entry.String("keel");
                }
            } else if (Member == "GetApplication") {
                Out.Ref(FUnique, RootPath);
            } else if (Member == "GetInterfaces") {
                TWriter List(Out, DBUS_TYPE_ARRAY, "s");
                for (const char* I : InterfacesOf(N)) List.String(I);
            } else {
                return false;
            }
            return true;
        }
        if (Interface == ApplicationInterface) {
            if (Member != "GetLocale") return false;
            Out.String("C");
            return true;
        }
        if (Interface == ComponentInterface) {
            if (Member == "GetExtents" || Member == "GetPosition" || Member == "GetSize") {
                std::uint32_t Coords = Member == "GetSize" ? CoordWindow : Args.Uint();
                TAccessibleRect R = ExtentsOf(N, Coords);
                TWriter S(Out, DBUS_TYPE_STRUCT, nullptr);
                if (Member != "GetSize") {
                    S.Int(R.Left);
                    S.Int(R.Top);
                }
                if (Member != "GetPosition") {
                    S.Int(R.Width);
                    S.Int(R.Height);
                }
            } else if (Member == "Contains" || Member == "GetAccessibleAtPoint") {
                std::int32_t X = Args.Int(), Y = Args.Int();
                std::uint32_t Coords = Args.Uint();
                bool Inside = ExtentsOf(N, Coords).Contains(X, Y);
                if (Member == "Contains") {
                    Out.Bool(Inside);
                } else {
                    TNode Hit = N;
                    for (const TNode& C : ChildrenOf(N))
                        if (ExtentsOf(C, Coords).Contains(X, Y)) Hit = C;
                    if (Inside)
                        Out.Ref(FUnique, PathOf(Hit));
                    else
                        Out.Ref("", NullPath);
                }
            } else if (Member == "GetLayer") {
                Out.Uint(N.Part == TPart::Window ? LayerWindow : LayerWidget);
            } else if (Member == "GetMDIZOrder") {
                Out.Int16(-1);
            } else if (Member == "GrabFocus") {
                Out.Bool(false);
            } else if (Member == "GetAlpha") {
                Out.Double(1.0);
            } else {
                return false;
            }
            return true;
        }
        if (Interface == ActionInterface) {
            bool First = Member != "GetActions" && Args.Int() == 0;
            if (Member == "GetActions") {
                TWriter List(Out, DBUS_TYPE_ARRAY, "(sss)");
                TWriter Action(List, DBUS_TYPE_STRUCT, nullptr);
                Action.String("click");
                Action.String("Closes the message box");
                Action.String("Return");
            } else if (Member == "DoAction") {
                // Dismissed as by a click on OK: the box's loop ends once this call is handled.
                Out.Bool(First && N.Window->Click());
            } else if (Member == "GetName" || Member == "GetLocalizedName") {
                Out.String(First ? "click" : "");
            } else if (Member == "GetDescription") {
                Out.String(First ? "Closes the message box" : "");
            } else if (Member == "GetKeyBinding") {
                Out.String(First ? "Return" : "");
            } else {
                return false;
            }
            return true;
        }
        return false;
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
    std::string FUnique;
    std::string FDesktopName = RegistryName;
    std::string FDesktopPath = RootPath;
    std::int32_t FApplicationId = 0;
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

void StopAccessibility(TEventLoop& Loop) noexcept {
    TBridge* B = Current();
    if (!B || &B->Loop() != &Loop) return;
    Current() = nullptr;
    delete B;
}

}  // namespace keel
