// The X11 back end against a private X server: what a window carries, what it shows, what it
// reports, and how the back end fails. The window-manager suite runs openbox as well.
#include <gtest/gtest.h>

#include <keel/x11/X11Internal.h>
#include <keel/x11/X11Backend.h>
#include <keel/objects/Exceptions.h>
#include "support/EventRecorder.h"
#include "support/SkipPolicy.h"
#include "support/TestDisplay.h"

#include <X11/extensions/sync.h>

#include <algorithm>
#include <stdexcept>

namespace keel::x11 {
namespace {

using test::TEventRecorder;
using test::TTestDisplay;
using namespace std::chrono_literals;

// Runs the back end's loop without blocking until Condition holds (or 10 s pass).
bool Pump(INativeBackend& Backend, const std::function<bool()>& Condition) {
    // The loop runs on the test's own thread, so nothing is dispatched between calls. Messages are
    // processed before Condition is asked, which lets it see the events of that same pass. The
    // result is false on a timeout, and callers that drop it check the outcome themselves
    // afterwards.
    return test::WaitUntil([&] {
        Backend.ProcessMessages(false);
        return Condition();
    });
}

// The size is relied on by literal value elsewhere: the geometry and minimum width checks expect
// 243 and 109, and the colour test reads the pixel at (240, 100), just inside the far corner.
// Change them together.
TNativeWindowDesc Form1Desc() {
    TNativeWindowDesc Desc;
    Desc.Caption = "Form1";
    Desc.ClientWidth = 243;
    Desc.ClientHeight = 109;
    return Desc;
}

// One server serves the whole suite, so whatever a test leaves on it (resources, the event mask on
// the root, the focus) is there for the next one. Tests that touch these put them back before they
// end. Each test makes its own back end, on a connection separate from the one the server object
// uses for checking.
class X11Display : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Server = new TTestDisplay(); }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }
    // A server that did not start is reported here, ahead of each test, with the reason it gives;
    // the bodies can then use Server->Connection() without asking again.
    void SetUp() override {
        if (!Server->Started()) KEEL_SKIP(Server->SkipReason());
    }
    // The caller owns the result. Tests declare the back end first, then the recorder, then the
    // window, so destruction runs the other way: the window goes while its recorder and its
    // connection still exist.
    std::unique_ptr<INativeBackend> Connect() { return CreateX11Backend(Server->Name()); }
    static TTestDisplay* Server;
};
TTestDisplay* X11Display::Server = nullptr;

// Waits until the server has handled every request the back end has sent so far (a round trip
// on its connection): what the test then reads on its own connection shows them. Opening a
// window does not wait for the server.
void Sync(INativeBackend& Backend) {
    // The cast is unchecked: it holds because the back ends passed in come from CreateX11Backend.
    // Another implementation of INativeBackend here would be undefined behaviour.
    auto& X = static_cast<TX11Backend&>(Backend);
    // The focus itself is of no interest. This is a small request that has a reply, and the server
    // handles the requests of one connection in order, so the reply proves that the earlier ones
    // were handled.
    unsigned Sequence = xcb_get_input_focus(X.Connection()).sequence;
    // A reply from xcb is allocated with malloc and belongs to the caller, hence free, which also
    // accepts null. The result is not looked at: if no reply comes within 5 s the test goes on,
    // and its own checks show what is missing.
    std::free(X.AwaitReply(Sequence, std::chrono::steady_clock::now() + 5s));
}

// The buffer starts zeroed and its last byte is kept out of the call, so the name ends in a NUL
// even if it is cut short, where gethostname itself need not write one.
std::string HostName() {
    char Host[256] = {};
    ::gethostname(Host, sizeof Host - 1);
    return Host;
}

// Opens a window without showing it, then reads its properties back over the test's connection and
// compares them as text, one row per property. The hints, the leader and the geometry need
// structures of their own and follow the table.
TEST_F(X11Display, TopLevelWindowCarriesTheDesktopProperties) {
    auto Backend = Connect();
    TNativeWindowDesc Desc = Form1Desc();
    // The _NET_WM_STATE row below depends on this: a window without a taskbar button is expected
    // to ask to be left out of both taskbar and pager.
    Desc.TaskbarButton = false;
    // The last pixel has zero alpha and still a colour value; it must come back as plain 4, so
    // pixels are passed on as they are, not cleared or premultiplied.
    TArgbImage Icon16{2, 2, {0xFF000001u, 0xFF000002u, 0xFF000003u, 0x00000004u}};
    TArgbImage Icon32{1, 1, {0xFFF0F0F0u}};
    TArgbImage Icons[] = {Icon16, Icon32};
    Desc.Icons = Icons;
    TEventRecorder Events;
    auto Win = Backend->OpenWindow(Desc, Events);
    Window W = static_cast<Window>(Win->Handle());
    Backend->ProcessMessages(false);
    Sync(*Backend);
    // With at(0) a missing property throws and fails the test here, instead of reading past the
    // end of an empty vector.
    long Leader = Server->GetProperty(W, "WM_CLIENT_LEADER").Items.at(0);

    // Turns a property into one comparable string. Bytes are taken as text with each NUL shown as
    // a bar, so the two terminated parts of WM_CLASS read "test_x11|Test_x11|". Wider items are
    // joined with commas, atoms by name and the rest as numbers. A property without items gives an
    // empty string.
    auto Render = [&](const test::TProperty& P) {
        if (P.Format == 8) {
            std::string Text = P.Text();
            std::replace(Text.begin(), Text.end(), '\0', '|');
            return Text;
        }
        std::string Text;
        for (long Item : P.Items) {
            if (!Text.empty()) Text += ",";
            // Xlib sign-extends 32-bit items into longs; the protocol value is the low half.
            Text += P.Type == "ATOM" ? Server->AtomName(static_cast<Atom>(Item)) : std::to_string(Item & 0xFFFFFFFFL);
        }
        return Text;
    };
    // An empty Type stands for a property that must not exist, as for _NET_STARTUP_ID when the
    // program was started without an id. The icon row is the flat layout of the property: width,
    // height and pixels of the first image, then the same for the second, with nothing between
    // them.
    struct TRow {
        const char* Property;
        std::string Type, Value;
    } Rows[] = {
        {"WM_NAME", "STRING", "Form1"},
        {"_NET_WM_NAME", "UTF8_STRING", "Form1"},
        {"WM_CLASS", "STRING", "test_x11|Test_x11|"},
        {"WM_CLIENT_MACHINE", "STRING", HostName()},
        {"_NET_WM_PID", "CARDINAL", std::to_string(::getpid())},
        {"WM_PROTOCOLS", "ATOM", "WM_DELETE_WINDOW,_NET_WM_PING,_NET_WM_SYNC_REQUEST"},
        {"_NET_WM_WINDOW_TYPE", "ATOM", "_NET_WM_WINDOW_TYPE_NORMAL"},
        {"_NET_WM_STATE", "ATOM", "_NET_WM_STATE_SKIP_TASKBAR,_NET_WM_STATE_SKIP_PAGER"},
        {"_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", "3,62,126,0,0"},
        {"_NET_WM_ICON", "CARDINAL",
         "2,2," + std::to_string(0xFF000001L) + "," + std::to_string(0xFF000002L) + "," +
             std::to_string(0xFF000003L) + ",4,1,1," + std::to_string(0xFFF0F0F0L)},
        {"_NET_STARTUP_ID", "", ""},
    };
    for (const TRow& Row : Rows) {
        test::TProperty P = Server->GetProperty(W, Row.Property);
        EXPECT_EQ(P.Type, Row.Type) << Row.Property;
        EXPECT_EQ(Render(P), Row.Value) << Row.Property;
    }

    // Xlib allocates the hints and the test frees them with XFree. The assertion leaves the test
    // when they are missing, so the fields below are not read through null.
    XWMHints* Hints = XGetWMHints(Server->Connection(), W);
    ASSERT_NE(Hints, nullptr) << "WM_HINTS missing";
    // A field of WM_HINTS counts only if its flag is set, so each value is checked together with
    // its flag.
    EXPECT_TRUE(Hints->flags & InputHint);
    EXPECT_TRUE(Hints->input);
    EXPECT_TRUE(Hints->flags & WindowGroupHint);
    EXPECT_EQ(static_cast<long>(Hints->window_group), Leader) << "the group is the application's leader";
    XFree(Hints);

    // The leader is the application's own window: unmapped, its own client leader.
    EXPECT_EQ(Server->GetProperty(static_cast<Window>(Leader), "WM_CLIENT_LEADER").Items, std::vector<long>{Leader});
    // An unmapped leader is what keeps the application's own window off the screen while forms
    // still refer to it through WM_CLIENT_LEADER.
    XWindowAttributes LeaderAttributes;
    ASSERT_TRUE(XGetWindowAttributes(Server->Connection(), static_cast<Window>(Leader), &LeaderAttributes));
    EXPECT_EQ(LeaderAttributes.map_state, IsUnmapped);

    test::TGeometry G = Server->ClientGeometry(W);
    EXPECT_EQ(G.Width, 243);
    EXPECT_EQ(G.Height, 109);
}

// Compares the flags of WM_NORMAL_HINTS rather than the numbers. A position flag tells the window
// manager that somebody chose the place, so setting one unasked would stop it from placing the
// window itself.
TEST_F(X11Display, NormalHintsCarryPositionOnlyWhenAsked) {
    struct TRow {
        const char* Name;
        bool UsePosition;
        TNativeBorder Border;
        // Bits in neither mask are left open: the row with a program position, for instance, says
        // nothing about minimum and maximum size.
        long MustHave, MustNotHave;
    } Rows[] = {
        {"window manager places it", false, TNativeBorder::Sizeable, PSize, USPosition | PPosition | PMinSize | PMaxSize},
        {"program places it", true, TNativeBorder::Sizeable, PSize | USPosition | PPosition, 0},
        {"fixed border pins the size", false, TNativeBorder::Single, PSize | PMinSize | PMaxSize, USPosition | PPosition},
    };
    auto Backend = Connect();
    for (const TRow& Row : Rows) {
        TNativeWindowDesc Desc = Form1Desc();
        Desc.UsePosition = Row.UsePosition;
        Desc.Border = Row.Border;
        TEventRecorder Events;
        auto Win = Backend->OpenWindow(Desc, Events);
        // The hints are read on another connection, so the requests that set them must have been
        // handled first.
        Sync(*Backend);
        XSizeHints Hints{};
        long Supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(Server->Connection(), static_cast<::Window>(Win->Handle()), &Hints, &Supplied))
            << Row.Name;
        // Masking and comparing with the mask demands every required bit, while the next line's
        // comparison with 0 rejects even one of the forbidden ones.
        EXPECT_EQ(Hints.flags & Row.MustHave, Row.MustHave) << Row.Name;
        EXPECT_EQ(Hints.flags & Row.MustNotHave, 0) << Row.Name;
        // The minimum is meaningful only with its flag. For the fixed border it must equal the
        // client width asked for, which is what pins the size.
        if (Hints.flags & PMinSize) {
            EXPECT_EQ(Hints.min_width, 243) << Row.Name;
        }
    }
}

// Reads pixels back from the server, so this covers the whole way from the description through
// mapping and painting to the screen.
TEST_F(X11Display, MappedWindowShowsItsBackgroundColour) {
    struct TRow {
        const char* Name;
        std::uint32_t Background;
    } Rows[] = {{"button face", 0xF0F0F0}, {"another colour", 0x336699}};
    auto Backend = Connect();
    for (const TRow& Row : Rows) {
        TNativeWindowDesc Desc = Form1Desc();
        Desc.Background = Row.Background;
        TEventRecorder Events;
        auto Win = Backend->OpenWindow(Desc, Events);
        Win->Show();
        // Being shown is not enough: until the first paint has run, the pixels need not hold what
        // the recorder draws.
        ASSERT_TRUE(Pump(*Backend, [&] { return Events.Has("Shown") && Events.Paints > 0; }))
            << Row.Name << ": " << Events.Joined();
        ::Window W = static_cast<::Window>(Win->Handle());
        // Both points lie well away from the text near the top left corner, one close to the far
        // corner and one near the middle, so a fill that covers only part of the client area is
        // noticed.
        EXPECT_EQ(Server->PixelAt(W, 240, 100), Row.Background) << Row.Name;
        EXPECT_EQ(Server->PixelAt(W, 120, 60), Row.Background) << Row.Name;
        // The recorder writes "Paint" at (4, 4) in black: text reaches the screen.
        int Dark = 0;
        for (int Y = 4; Y < 18; ++Y)
            for (int X = 4; X < 40; ++X) Dark += Server->PixelAt(W, X, Y).value_or(0xFFFFFF) < 0x404040 ? 1 : 0;
        EXPECT_GT(Dark, 10) << Row.Name << ": no text drawn";
    }
}

TEST_F(X11Display, IconSetOnAShownWindowArrivesWholeAndReplacesTheLastOne) {
    auto Backend = Connect();
    TEventRecorder Events;
    auto Win = Backend->OpenWindow(Form1Desc(), Events);
    Win->Show();
    ASSERT_TRUE(Pump(*Backend, [&] { return Events.Has("Shown"); })) << Events.Joined();
    ::Window W = static_cast<::Window>(Win->Handle());
    // Every pixel gets a different value, so a lost, repeated or shifted piece of the property
    // cannot go unnoticed. The index stays below 10000 and leaves the alpha byte alone.
    TArgbImage Large{100, 100, std::vector<std::uint32_t>(100 * 100)};
    for (std::size_t I = 0; I < Large.Pixels.size(); ++I) Large.Pixels[I] = 0xFF000000u | static_cast<std::uint32_t>(I);
    // 256x256 is more items than one request of the core protocol holds: staged, then swapped in.
    TArgbImage Huge{256, 256, std::vector<std::uint32_t>(256 * 256)};
    // The factor 7 gives this image other values than the large one. The biggest is 65535 * 7 =
    // 458745, which still fits in the 24 colour bits below the alpha.
    for (std::size_t I = 0; I < Huge.Pixels.size(); ++I) Huge.Pixels[I] = 0xFF000000u | static_cast<std::uint32_t>(I * 7);
    TArgbImage Small{1, 1, {0xFFF0F0F0u}};
    // With two items of size ahead of each image, this list makes 3 + 10002 = 10005 items, and the
    // next one 65538 + 3 = 65541.
    TArgbImage Both[] = {Small, Large};
    TArgbImage Biggest[] = {Huge, Small};
    TArgbImage OnlySmall[] = {Small};
    // The order matters: each row starts from the icon the one before it left on the window, so
    // the third and fourth show that old items are replaced and removed rather than added to. The
    // spans only refer to the arrays above, which must live as long as the rows.
    struct TRow {
        const char* Name;
        std::span<const TArgbImage> Icons;
    } Rows[] = {
        {"two images in one request", Both},
        {"more than one request holds", Biggest},
        {"replaced by one image", OnlySmall},
        {"removed", {}},
    };
    for (const TRow& Row : Rows) {
        Win->SetIcons(Row.Icons);
        Backend->ProcessMessages(false);
        // The expected items come from the back end's own packing function, so this test is about
        // delivery in one piece. The layout itself is pinned by the literal values in
        // TopLevelWindowCarriesTheDesktopProperties.
        std::vector<std::uint32_t> Data = NetWmIconData(Row.Icons);
        std::vector<long> Expected(Data.begin(), Data.end());
        auto Read = [&] {
            std::vector<long> Items = Server->GetProperty(W, "_NET_WM_ICON").Items;
            for (long& Item : Items) Item &= 0xFFFFFFFFL;  // Xlib sign-extends 32-bit items
            return Items;
        };
        // Another connection: the requests reach the server in their own time.
        test::WaitUntil([&] { return Read() == Expected; }, 5s);
        // Read once more after the wait, whose result is dropped, so that a timeout is reported as
        // a difference in size or content of what the window carries now.
        std::vector<long> Got = Read();
        EXPECT_EQ(Got.size(), Expected.size()) << Row.Name;
        // Compared as a bool, since EXPECT_EQ would print items of two vectors that can hold more
        // than 65000 each.
        EXPECT_TRUE(Got == Expected) << Row.Name << ": items differ";
        // An empty type means the property does not exist. The staging property has to be gone
        // after every row, including those that fit in one request.
        EXPECT_EQ(Server->GetProperty(W, "_KEEL_NET_WM_ICON_PENDING").Type, "") << Row.Name << ": staging left behind";
    }
}

TEST_F(X11Display, PixelsPerInchComesFromXftDpi) {
    struct TRow {
        const char* Name;
        std::string_view Resources;
        int Dpi;
    } Rows[] = {{"Xft.dpi 144", "Xft.dpi:\t144\n", 144}, {"no setting", "", 96}};
    for (const TRow& Row : Rows) {
        // Set before connecting, because each row looks at what a new back end reports, not at
        // whether a running one follows a change. Without the resource, 96 is expected.
        Server->SetResources(Row.Resources);
        // The back end is a temporary that ends with this statement, so the next row starts from a
        // new connection.
        EXPECT_EQ(Connect()->PixelsPerInch(), Row.Dpi) << Row.Name;
    }
    // The resources belong to the shared server, and a leftover 144 would reach the back ends of
    // later tests.
    Server->SetResources("");
}

// The close is a request: the test expects it to be passed to the window's event sink and asks
// nothing about the window going away.
TEST_F(X11Display, CloseRequestFromTheWindowManagerIsDelivered) {
    auto Backend = Connect();
    TEventRecorder Events;
    auto Win = Backend->OpenWindow(Form1Desc(), Events);
    Win->Show();
    ASSERT_TRUE(Pump(*Backend, [&] { return Events.Has("Shown"); })) << Events.Joined();
    Server->SendDeleteWindow(static_cast<::Window>(Win->Handle()));
    EXPECT_TRUE(Pump(*Backend, [&] { return Events.Has("CloseRequested"); })) << Events.Joined();
}

// The leader never takes input: given the focus (WM_TAKE_FOCUS, as a window manager sends when
// the application's taskbar button is activated), it hands it to a form.
TEST_F(X11Display, LeaderHandsTheFocusOnToAForm) {
    struct TRow {
        const char* Name;
        int FocusedBefore;  // the form (0 main, 1 second) that had the focus, -1 none
        int Expected;
    } Rows[] = {{"none had it: the main form", -1, 0}, {"the form that had it last", 1, 1}};
    Display* D = Server->Connection();
    // Asks the server rather than the back end, so a focus change counts only when it has really
    // happened.
    auto Focused = [&] {
        ::Window W = None;
        int Revert = 0;
        XGetInputFocus(D, &W, &Revert);
        return W;
    };
    // A new back end for each row: the form that last had the focus is remembered from events, and
    // the first row needs one where no form has had it.
    for (const TRow& Row : Rows) {
        auto Backend = Connect();
        Backend->SetApplicationTaskbarButton(true);
        // Declared ahead of the forms, so that the recorders outlive the windows that report to
        // them.
        TEventRecorder Events[2];
        std::unique_ptr<INativeWindow> Forms[2];
        for (int I = 0; I < 2; ++I) {
            Forms[I] = Backend->OpenWindow(Form1Desc(), Events[I]);
            Forms[I]->Show();
        }
        ::Window Handles[2] = {static_cast<::Window>(Forms[0]->Handle()), static_cast<::Window>(Forms[1]->Handle())};
        ASSERT_TRUE(Pump(*Backend, [&] { return Events[0].Has("Shown") && Events[1].Has("Shown"); })) << Row.Name;
        // Without waiting for Activated, the back end might meet the WM_TAKE_FOCUS message before
        // it knows that this form had the focus.
        if (Row.FocusedBefore >= 0) {
            XSetInputFocus(D, Handles[Row.FocusedBefore], RevertToParent, CurrentTime);
            XFlush(D);
            ASSERT_TRUE(Pump(*Backend, [&] { return Events[Row.FocusedBefore].Has("Activated"); })) << Row.Name;
        }
        // Takes the focus away from the forms. Otherwise, in the second row, the wait at the end
        // would be satisfied by the focus set just above, without the leader having done anything.
        XSetInputFocus(D, PointerRoot, RevertToPointerRoot, CurrentTime);
        XFlush(D);
        ::Window Leader = static_cast<::Window>(Server->GetProperty(Handles[0], "WM_CLIENT_LEADER").Items.at(0));
        // WM_TAKE_FOCUS travels as a WM_PROTOCOLS client message: the protocol's atom in the first
        // item, the time in the second.
        XEvent E{};
        E.xclient.type = ClientMessage;
        E.xclient.window = Leader;
        E.xclient.message_type = Server->Intern("WM_PROTOCOLS");
        E.xclient.format = 32;
        E.xclient.data.l[0] = static_cast<long>(Server->Intern("WM_TAKE_FOCUS"));
        E.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server sends the event to the client that created the
        // window, here the back end, whatever that client has selected.
        XSendEvent(D, Leader, False, NoEventMask, &E);
        XFlush(D);
        EXPECT_TRUE(Pump(*Backend, [&] { return Focused() == Handles[Row.Expected]; }))
            << Row.Name << ": the focus is on " << Focused();
        // Put back while the windows still exist, and synchronised, so the next row or test starts
        // with no form focused.
        XSetInputFocus(D, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(D, False);
    }
}

// A window manager pings a window to learn whether its program still responds. The answer is the
// same message sent to the root window, with the root in its window field and the time and window
// items unchanged.
TEST_F(X11Display, PingIsAnsweredToTheRoot) {
    auto Backend = Connect();
    TEventRecorder Events;
    auto Win = Backend->OpenWindow(Form1Desc(), Events);
    Sync(*Backend);  // the window exists before the test sends it anything
    ::Window W = static_cast<::Window>(Win->Handle());
    Display* D = Server->Connection();
    // The reply goes to the root, so the test has to listen there as a window manager would.
    XSelectInput(D, Server->Root(), SubstructureNotifyMask);
    XEvent Ping{};
    Ping.xclient.type = ClientMessage;
    Ping.xclient.window = W;
    Ping.xclient.message_type = Server->Intern("WM_PROTOCOLS");
    Ping.xclient.format = 32;
    Ping.xclient.data.l[0] = static_cast<long>(Server->Intern("_NET_WM_PING"));
    // Any recognisable number will do as the time; it comes back in the reply and tells this
    // answer from other messages.
    Ping.xclient.data.l[1] = 4242;
    Ping.xclient.data.l[2] = static_cast<long>(W);
    XSendEvent(D, W, False, NoEventMask, &Ping);
    XFlush(D);
    bool Answered = false;
    // The result is dropped because Answered holds it. That way the event mask is taken off the
    // root before anything is checked.
    Pump(*Backend, [&] {
        // Other events under the root arrive through the same mask, so the queue is emptied on
        // each pass, and once the reply has been seen Answered stays true.
        while (XPending(D)) {
            XEvent E;
            XNextEvent(D, &E);
            Answered = Answered || (E.type == ClientMessage && E.xclient.window == Server->Root() &&
                                    E.xclient.data.l[1] == 4242 && E.xclient.data.l[2] == static_cast<long>(W));
        }
        return Answered;
    });
    XSelectInput(D, Server->Root(), NoEventMask);
    EXPECT_TRUE(Answered) << "no _NET_WM_PING reply on the root window";
}

// Sends made-up key and button events and compares the recorder's whole log with the expected
// lines, so an extra or misplaced event fails as well as a missing one.
TEST_F(X11Display, InputEventsBecomeNativeEvents) {
    auto Backend = Connect();
    TEventRecorder Events;
    auto Win = Backend->OpenWindow(Form1Desc(), Events);
    Win->Show();
    ASSERT_TRUE(Pump(*Backend, [&] { return Events.Has("Shown"); }));
    ::Window W = static_cast<::Window>(Win->Handle());
    Display* D = Server->Connection();
    // The time is set by the caller, which makes double clicks repeatable: they depend on the
    // times and positions in the events, not on how fast the test runs.
    auto Button = [&](int Type, unsigned Number, Time When, int X, int Y) {
        XEvent E{};
        E.xbutton.type = Type;
        E.xbutton.window = W;
        E.xbutton.root = Server->Root();
        E.xbutton.button = Number;
        E.xbutton.time = When;
        E.xbutton.x = X;
        E.xbutton.y = Y;
        E.xbutton.same_screen = True;
        XSendEvent(D, W, False, NoEventMask, &E);
    };
    // The rows share one window, and their click times keep rising with wide gaps, so a press
    // cannot pair up with one from the row before. In the log, button 0 is the left and 1 the
    // right, and a D marks the second press of a double click.
    struct TRow {
        const char* Name;
        std::function<void()> Send;
        std::vector<std::string> Expected;
    } Rows[] = {
        {"letter key", [&] { Server->SendKey(W, XK_a); }, {"KeyDown 65", "KeyPress a", "KeyUp 65"}},
        {"Return", [&] { Server->SendKey(W, XK_Return); }, {"KeyDown 13", "KeyPress \r", "KeyUp 13"}},
        {"F1 types nothing", [&] { Server->SendKey(W, XK_F1); }, {"KeyDown 112", "KeyUp 112"}},
        {"click",
         [&] {
             Button(ButtonPress, Button1, 1000, 10, 20);
             Button(ButtonRelease, Button1, 1050, 10, 20);
         },
         {"Down 0  10,20", "Up 0 10,20"}},
        {"double click",
         [&] {
             Button(ButtonPress, Button1, 5000, 30, 30);
             Button(ButtonRelease, Button1, 5050, 30, 30);
             // This press comes 200 ms after the first and (2, 1) pixels away, which still counts
             // as a double click. It is reported as a press of its own and then as DoubleClick.
             Button(ButtonPress, Button1, 5200, 32, 31);
         },
         {"Down 0  30,30", "Up 0 30,30", "Down 0 D 32,31", "DoubleClick 32,31"}},
        {"second press too late",
         [&] {
             Button(ButtonPress, Button1, 9000, 30, 30);
             // Here the same spot is pressed 900 ms after the first time, which is too late, so
             // two plain presses are expected.
             Button(ButtonPress, Button1, 9900, 30, 30);
         },
         {"Down 0  30,30", "Down 0  30,30"}},
        {"right button", [&] { Button(ButtonPress, Button3, 12000, 5, 6); }, {"Down 1  5,6"}},
        {"wheel up and down",
         [&] {
             // Wheel steps arrive as presses of buttons 4 and 5. The release of button 4 must add
             // nothing: three events go in and two lines are expected.
             Button(ButtonPress, Button4, 13000, 5, 6);
             Button(ButtonRelease, Button4, 13000, 5, 6);
             Button(ButtonPress, Button5, 13100, 5, 6);
         },
         {"Wheel 120", "Wheel -120"}},
    };
    for (const TRow& Row : Rows) {
        Events.Log.clear();
        Row.Send();
        XFlush(D);
        // Stops as soon as enough lines are there. The extra pass after it gives surplus events a
        // chance to show before the logs are compared, and a timeout needs no check of its own
        // because the comparison fails.
        Pump(*Backend, [&] { return Events.Log.size() >= Row.Expected.size(); });
        Backend->ProcessMessages(false);
        EXPECT_EQ(Events.Log, Row.Expected) << Row.Name;
    }
}

// The error must surface from OpenWindow itself, as an EWindowSystemError that names the window
// and the X error, not later from the message loop.
TEST_F(X11Display, WindowCreationErrorBecomesAnException) {
    auto Backend = Connect();
    TNativeWindowDesc Desc = Form1Desc();
    Desc.ClientWidth = 0;  // a window without area is refused (BadValue), at once
    TEventRecorder Events;
    try {
        Backend->OpenWindow(Desc, Events);
        FAIL() << "a zero-width window was created";
    } catch (const EWindowSystemError& E) {
        // A search from the end that may only match at position 0 is a test for the beginning:
        // what follows BadValue in the message is left open.
        EXPECT_EQ(E.Message().rfind("Cannot create the window \"Form1\": BadValue", 0), 0u) << E.Message();
    }
}

TEST_F(X11Display, StartupNotificationIsCompletedOnceMapped) {
    Display* D = Server->Connection();
    // Startup messages are broadcast to the clients that select property changes on the root,
    // hence this mask and not the substructure one used for the ping.
    XSelectInput(D, Server->Root(), PropertyChangeMask);
    // The quotes and the space are there on purpose: the id is stored on the window as it is, but
    // inside the final message each quote must be preceded by a backslash.
    const std::string Id = "keel-test \"1\"_TIME42";
    ::setenv("DESKTOP_STARTUP_ID", Id.c_str(), 1);
    auto Backend = Connect();
    // Connecting takes the id out of the environment, so it must be set before Connect, and a
    // second back end in this process would not find it.
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr) << "children would inherit the startup id";
    TEventRecorder First, Second;
    auto Win = Backend->OpenWindow(Form1Desc(), First);
    auto Other = Backend->OpenWindow(Form1Desc(), Second);
    Sync(*Backend);
    ::Window W = static_cast<::Window>(Win->Handle());
    EXPECT_EQ(Server->GetProperty(W, "_NET_STARTUP_ID").Text(), Id);
    EXPECT_FALSE(Server->GetProperty(static_cast<::Window>(Other->Handle()), "_NET_STARTUP_ID").Exists())
        << "only the first window completes the launch";
    Win->Show();
    ASSERT_TRUE(Pump(*Backend, [&] { return First.Has("Shown"); }));
    std::string Message;
    bool Complete = false;
    Atom Begin = Server->Intern("_NET_STARTUP_INFO_BEGIN"), More = Server->Intern("_NET_STARTUP_INFO");
    // The back end's loop is not run here: what it had to send must have gone out by the time the
    // window was reported as shown.
    test::WaitUntil([&] {
        while (XPending(D)) {
            XEvent E;
            XNextEvent(D, &E);
            // The mask also brings property changes on the root, which are passed over.
            if (E.type != ClientMessage || (E.xclient.message_type != Begin && E.xclient.message_type != More))
                continue;
            // The text comes in pieces of 20 bytes, the first under its own message type, and a
            // NUL ends it. The 35 characters expected here take two: 20 in the first, 15 and the
            // NUL in the second. Starting again on the first type drops the rest of any earlier
            // message.
            if (E.xclient.message_type == Begin) Message.clear();
            for (char C : E.xclient.data.b) {
                if (C == '\0') {
                    Complete = true;
                    break;
                }
                Message.push_back(C);
            }
        }
        return Complete;
    });
    XSelectInput(D, Server->Root(), NoEventMask);
    EXPECT_TRUE(Complete) << "message so far: " << Message;
    EXPECT_EQ(Message, "remove: ID=\"keel-test \\\"1\\\"_TIME42\"");
}

// Follows _NET_WM_USER_TIME through its sources in turn: the number after _TIME in the startup id,
// then a click, then a key press, and finally a second window that takes over the latest of them.
TEST_F(X11Display, UserTimeComesFromTheLaunchAndEachInput) {
    ::setenv("DESKTOP_STARTUP_ID", "keel-test_TIME4242", 1);
    auto Backend = Connect();
    TEventRecorder First, Second;
    auto Win = Backend->OpenWindow(Form1Desc(), First);
    Sync(*Backend);
    ::Window W = static_cast<::Window>(Win->Handle());
    // Absence is given as -1 because 0 is a value the property can hold, with a meaning of its own
    // to window managers.
    auto UserTime = [&](::Window Of) {
        test::TProperty P = Server->GetProperty(Of, "_NET_WM_USER_TIME");
        return P.Items.empty() ? -1L : P.Items.front();
    };
    EXPECT_EQ(UserTime(W), -1L) << "set before the window is shown";
    Win->Show();
    // Set with the map request, so the window manager reads it when it manages the window (the
    // server may take our request for it before the back end's: waited for).
    EXPECT_TRUE(Pump(*Backend, [&] { return UserTime(W) == 4242L; })) << UserTime(W);
    ASSERT_TRUE(Pump(*Backend, [&] { return First.Has("Shown"); }));
    // A click and a key press: each one's time.
    XEvent E{};
    E.xbutton.type = ButtonPress;
    E.xbutton.window = W;
    E.xbutton.root = Server->Root();
    E.xbutton.button = 1;
    E.xbutton.time = 5000;
    E.xbutton.same_screen = True;
    // Sent with the press mask, so it reaches the clients that selected button presses on the
    // window, as a real click would.
    XSendEvent(Server->Connection(), W, True, ButtonPressMask, &E);
    XFlush(Server->Connection());
    ASSERT_TRUE(Pump(*Backend, [&] { return UserTime(W) == 5000; })) << UserTime(W);
    // The same event is reused: key and button events have the same layout in Xlib, so window,
    // root and same_screen stay valid, and the key code takes the place of the button number.
    E.xkey.type = KeyPress;
    E.xkey.time = 6000;
    E.xkey.keycode = XKeysymToKeycode(Server->Connection(), XK_a);
    XSendEvent(Server->Connection(), W, True, KeyPressMask, &E);
    XFlush(Server->Connection());
    // Waited for before the next window is opened, since that one can take over the time only
    // after the back end has handled the press.
    ASSERT_TRUE(Pump(*Backend, [&] { return UserTime(W) == 6000; })) << UserTime(W);
    // A window the program opens next answers that input.
    auto Other = Backend->OpenWindow(Form1Desc(), Second);
    Other->Show();
    ::Window O = static_cast<::Window>(Other->Handle());
    EXPECT_TRUE(Pump(*Backend, [&] { return UserTime(O) == 6000L; })) << UserTime(O);
}

// Window managers weigh such a request by its time and by the window that is active, so both are
// checked: first with nothing but the launch to go by, then after real input.
TEST_F(X11Display, BringToFrontAsksWithTheUserActionsTimeAndTheActiveWindow) {
    Display* D = Server->Connection();
    XSelectInput(D, Server->Root(), SubstructureNotifyMask);
    ::setenv("DESKTOP_STARTUP_ID", "keel-test_TIME4242", 1);
    auto Backend = Connect();
    TEventRecorder First, Second;
    auto Win = Backend->OpenWindow(Form1Desc(), First);
    auto Other = Backend->OpenWindow(Form1Desc(), Second);
    ::Window W = static_cast<::Window>(Win->Handle());
    Win->Show();
    Other->Show();
    ASSERT_TRUE(Pump(*Backend, [&] { return First.Has("Shown") && Second.Has("Shown"); }));
    // The request the back end sends to the root for Of: source, time, the active window.
    Atom Active = Server->Intern("_NET_ACTIVE_WINDOW");
    // BringToFront has to send the request on its own, because the back end's loop does not run
    // during the wait. Matching on the window as well as the type keeps a request for the other
    // form from being taken for this one.
    auto Asked = [&](INativeWindow& Of) {
        Of.BringToFront();
        std::vector<long> Data;
        test::WaitUntil([&] {
            while (XPending(D)) {
                XEvent E;
                XNextEvent(D, &E);
                if (E.type == ClientMessage && E.xclient.message_type == Active &&
                    E.xclient.window == static_cast<::Window>(Of.Handle()))
                    Data.assign(E.xclient.data.l, E.xclient.data.l + 3);
            }
            return !Data.empty();
        });
        return Data;
    };
    // Before any input: the launch's time, and none of ours is active.
    EXPECT_EQ(Asked(*Other), (std::vector<long>{1, 4242, 0}));
    // After a key press in the focused window: that press's time, and that window.
    XSetInputFocus(D, W, RevertToParent, CurrentTime);
    // The press has a later time than the launch, 6000 against 4242, so the second request shows
    // which of the two was used.
    XEvent E{};
    E.xkey.type = KeyPress;
    E.xkey.window = W;
    E.xkey.root = Server->Root();
    E.xkey.time = 6000;
    E.xkey.same_screen = True;
    E.xkey.keycode = XKeysymToKeycode(D, XK_a);
    XSendEvent(D, W, True, KeyPressMask, &E);
    XFlush(D);
    // Two separate facts feed the next request, the active window and the time of the last input,
    // and they arrive as separate events. Both have to be in before it is made.
    ASSERT_TRUE(Pump(*Backend, [&] {
        test::TProperty P = Server->GetProperty(W, "_NET_WM_USER_TIME");
        return First.Has("Activated") && !P.Items.empty() && P.Items.front() == 6000;
    }));
    EXPECT_EQ(Asked(*Other), (std::vector<long>{1, 6000, static_cast<long>(W)}));
    XSelectInput(D, Server->Root(), NoEventMask);
}

// The counter tells a window manager when a resize step has been drawn. The test plays the
// manager's part and checks that the value stays put after the request alone and is reached once
// the new size has been painted.
TEST_F(X11Display, ResizeSyncCounterIsDeclaredAndSetOnceTheNewSizeIsPainted) {
    Display* D = Server->Connection();
    int EventBase = 0, ErrorBase = 0, Major = 0, Minor = 0;
    if (!XSyncQueryExtension(D, &EventBase, &ErrorBase) || !XSyncInitialize(D, &Major, &Minor))
        KEEL_SKIP("the X server has no SYNC extension");
    auto Backend = Connect();
    TEventRecorder Events;
    auto Win = Backend->OpenWindow(Form1Desc(), Events);
    Sync(*Backend);
    ::Window W = static_cast<::Window>(Win->Handle());
    std::vector<std::string> Protocols = Server->GetAtomNames(W, "WM_PROTOCOLS");
    EXPECT_NE(std::find(Protocols.begin(), Protocols.end(), "_NET_WM_SYNC_REQUEST"), Protocols.end());
    test::TProperty Counter = Server->GetProperty(W, "_NET_WM_SYNC_REQUEST_COUNTER");
    ASSERT_EQ(Counter.Items.size(), 1u);
    // Joins the halves of the 64-bit counter: high 1 and low 7 give 4294967303. The casts through
    // unsigned types keep the high half from being sign-extended before the shift. A counter that
    // cannot be read gives -1, which no check expects.
    auto Value = [&] {
        XSyncValue V;
        if (!XSyncQueryCounter(D, static_cast<XSyncCounter>(Counter.Items.front()), &V)) return std::int64_t{-1};
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(XSyncValueHigh32(V))) << 32 |
                                         XSyncValueLow32(V));
    };
    EXPECT_EQ(Value(), 0);
    Win->Show();
    ASSERT_TRUE(Pump(*Backend, [&] { return Events.Has("Shown") && Events.Paints > 0; }));
    // What a window manager does: the request (value 2^32 + 7), then the resize.
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = W;
    E.xclient.message_type = Server->Intern("WM_PROTOCOLS");
    E.xclient.format = 32;
    // The value is split over two items, the low half in the third and the high half in the
    // fourth. A nonzero high half shows that the back end carries both.
    E.xclient.data.l[0] = static_cast<long>(Server->Intern("_NET_WM_SYNC_REQUEST"));
    E.xclient.data.l[2] = 7;
    E.xclient.data.l[3] = 1;
    XSendEvent(D, W, False, NoEventMask, &E);
    // The server has the request before the passes below begin, so the counter staying at 0 means
    // it was held back, not that it was still on its way.
    XSync(D, False);
    // Not before the window has been configured and painted.
    for (int I = 0; I < 5; ++I) Backend->ProcessMessages(false);
    EXPECT_EQ(Value(), 0);
    // Taken before the resize, so that the last check can tell a paint caused by the new size from
    // the earlier ones.
    int Paints = Events.Paints;
    XResizeWindow(D, W, 300, 150);
    XSync(D, False);
    ASSERT_TRUE(Pump(*Backend, [&] { return Value() == (std::int64_t{1} << 32) + 7; })) << Value();
    EXPECT_GT(Events.Paints, Paints) << "the grown window painted first";
}

// Needs no server. The first row names a display while DISPLAY holds another, so the argument must
// win; the others pass none and fall back on the variable, where empty counts the same as unset.
TEST(X11Connection, UnreachableDisplayRaisesNamingIt) {
    struct TRow {
        const char* Name;
        std::string_view Argument;
        const char* Environment;  // DISPLAY; null: unset
        std::string Message;
    } Rows[] = {
        {"named display not there", ":4242", ":0", "Cannot open display \":4242\""},
        {"DISPLAY not there", "", ":4243", "Cannot open display \":4243\""},
        {"DISPLAY unset", "", nullptr, "No display: the DISPLAY environment variable is not set"},
        {"DISPLAY empty", "", "", "No display: the DISPLAY environment variable is not set"},
    };
    const char* Saved = std::getenv("DISPLAY");
    // Copied at once, because setenv may invalidate what getenv returned. The pointer is used
    // later only to tell whether the variable was set at all.
    std::string SavedValue = Saved ? Saved : "";
    for (const TRow& Row : Rows) {
        if (Row.Environment)
            ::setenv("DISPLAY", Row.Environment, 1);
        else
            ::unsetenv("DISPLAY");
        try {
            CreateX11Backend(Row.Argument);
            // Unlike FAIL, this does not leave the test, so the remaining rows run and DISPLAY is
            // restored at the end.
            ADD_FAILURE() << Row.Name << ": connected";
        } catch (const EWindowSystemError& E) {
            EXPECT_EQ(E.Message(), Row.Message) << Row.Name;
        }
    }
    if (Saved)
        ::setenv("DISPLAY", SavedValue.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

// Losing the connection ends the process, so the back end runs in a child. The server is this
// test's own, since killing the shared one would take the other tests down with it.
TEST(X11Connection, LostConnectionEndsTheProcessWithAMessage) {
    TTestDisplay Server;
    if (!Server.Started()) KEEL_SKIP(Server.SkipReason());
    test::TChildProcess Probe;
    ASSERT_TRUE(Probe.Start({KEEL_X11_PROBE}, {Server.EnvironmentSetting()}));
    // The window proves that the child has connected and is running. Killing the server earlier
    // would test a failed connection instead of a lost one.
    ASSERT_NE(Server.WaitForWindow("Form1"), 0u) << Probe.Output();
    std::string Name = Server.Name();
    Server.KillServer();
    EXPECT_TRUE(Probe.Wait(1s).has_value()) << "still running a second after the server died";
    // An orderly exit with status 1 is required, and the output must be the single line below: no
    // other message from the libraries and no crash.
    EXPECT_EQ(Probe.Outcome(), "exit 1");
    EXPECT_EQ(Probe.Output(), "x11_probe: lost the connection to the X display \"" + Name + "\"\n");
}

// The box runs in a child process, which lets the test act from outside as the user or a window
// manager would. The server has no window manager, so the close request is sent by hand.
TEST(X11Connection, MessageBoxClosesOnKeysAndTheWindowManagersClose) {
    TTestDisplay Server;
    if (!Server.Started()) KEEL_SKIP(Server.SkipReason());
    struct TRow {
        const char* Name;
        std::function<void(Window)> Close;
    } Rows[] = {
        {"Return", [&](Window W) { Server.SendKey(W, XK_Return); }},
        {"Escape", [&](Window W) { Server.SendKey(W, XK_Escape); }},
        {"window manager's close", [&](Window W) { Server.SendDeleteWindow(W); }},
    };
    // One process for each way of closing, as the program ends with its box.
    for (const TRow& Row : Rows) {
        test::TChildProcess Probe;
        ASSERT_TRUE(Probe.Start({KEEL_X11_PROBE, "--message-box", "Keel test", "Something went wrong."},
                                {Server.EnvironmentSetting()}));
        Window W = Server.WaitForWindow("Keel test");
        ASSERT_NE(W, 0u) << Row.Name << ": " << Probe.Output();
        EXPECT_EQ(Server.GetAtomNames(W, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
        // The program's own class, so that desktops group the box with the program's windows.
        EXPECT_EQ(Server.GetProperty(W, "WM_CLASS").Text(), std::string("x11_probe\0X11_probe\0", 20));
        // Existing is not the same as being on the screen: the window is found by its title first,
        // and the key or close request is sent only once it is viewable.
        ASSERT_TRUE(Server.WaitViewable(W)) << Row.Name;
        Row.Close(W);
        EXPECT_TRUE(Probe.Wait(10s).has_value()) << Row.Name << ": the message box stayed open";
        EXPECT_EQ(Probe.Outcome(), "exit 0") << Row.Name << ": " << Probe.Output();
        // The exit status alone would not show that the call returned; this line of output does.
        EXPECT_NE(Probe.Output().find("message box closed\n"), std::string::npos) << Row.Name << ": " << Probe.Output();
    }
}

// --- With a window manager -------------------------------------------------------------------

class X11WindowManager : public ::testing::Test {
protected:
    // A server of its own, apart from the other suite's: a window manager places and frames
    // windows, hands out the focus and handles the messages sent to the root, which the tests
    // above do themselves or expect to be left alone.
    static void SetUpTestSuite() { Server = new TTestDisplay({.WindowManager = true}); }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override {
        if (!Server->Started()) KEEL_SKIP(Server->SkipReason());
    }
    static TTestDisplay* Server;
};
TTestDisplay* X11WindowManager::Server = nullptr;

// The new state must come back as a report after the window manager has acted, so each wait covers
// the request and the answer.
TEST_F(X11WindowManager, StateChangesAreAskedForAndReported) {
    auto Backend = CreateX11Backend(Server->Name());
    TEventRecorder Events;
    auto Win = Backend->OpenWindow(Form1Desc(), Events);
    Win->Show();
    ASSERT_TRUE(Pump(*Backend, [&] { return Events.Has("Shown"); })) << Events.Joined();
    // Each row starts from the state the one before reached, so the order is part of the test:
    // normal is entered once from maximised and once from minimised.
    struct TRow {
        const char* Name;
        TNativeState State;
        std::string Reported;
    } Rows[] = {
        {"maximise", TNativeState::Maximized, "State Maximized"},
        {"restore", TNativeState::Normal, "State Normal"},
        {"minimise", TNativeState::Minimized, "State Minimized"},
        {"restore from minimised", TNativeState::Normal, "State Normal"},
    };
    for (const TRow& Row : Rows) {
        // "State Normal" is expected twice. Without clearing, the second wait would be satisfied
        // by the first report.
        Events.Log.clear();
        Win->SetState(Row.State);
        EXPECT_TRUE(Pump(*Backend, [&] { return Events.Has(Row.Reported); })) << Row.Name << ": " << Events.Joined();
    }
}

// An interactive resize under openbox, which waits for the window's counter between steps.
TEST_F(X11WindowManager, InteractiveResizeIsSynchronisedThroughTheCounter) {
    Display* D = Server->Connection();
    int EventBase = 0, ErrorBase = 0, Major = 0, Minor = 0;
    if (!XSyncQueryExtension(D, &EventBase, &ErrorBase) || !XSyncInitialize(D, &Major, &Minor))
        KEEL_SKIP("the X server has no SYNC extension");
    auto Backend = CreateX11Backend(Server->Name());
    TEventRecorder Events;
    TNativeWindowDesc Desc = Form1Desc();
    Desc.Border = TNativeBorder::Sizeable;
    auto Win = Backend->OpenWindow(Desc, Events);
    Win->Show();
    ::Window W = static_cast<::Window>(Win->Handle());
    ASSERT_TRUE(Pump(*Backend, [&] { return Events.Has("Shown") && Events.Paints > 0; })) << Events.Joined();
    test::TProperty Counter = Server->GetProperty(W, "_NET_WM_SYNC_REQUEST_COUNTER");
    ASSERT_EQ(Counter.Items.size(), 1u);
    // Here it is enough to know that the counter has moved, so only the low half is read.
    auto Value = [&] {
        XSyncValue V;
        if (!XSyncQueryCounter(D, static_cast<XSyncCounter>(Counter.Items.front()), &V)) return std::int64_t{-1};
        return static_cast<std::int64_t>(XSyncValueLow32(V));
    };
    test::TGeometry G = Server->ClientGeometry(W);
    // The last pixel inside the client area at the bottom right, in root coordinates. The pointer
    // is put there first, so the later moves are measured from the corner being dragged.
    int X = G.Left + G.Width - 1, Y = G.Top + G.Height - 1;
    XWarpPointer(D, None, Server->Root(), 0, 0, 0, 0, X, Y);
    // What a client's own resize grip asks: resize from the bottom-right corner with button 1.
    auto MoveResize = [&](long Direction) {
        XEvent E{};
        E.xclient.type = ClientMessage;
        E.xclient.window = W;
        E.xclient.message_type = Server->Intern("_NET_WM_MOVERESIZE");
        E.xclient.format = 32;
        // The items are the pointer's position on the root, the direction, the button and the
        // source of the request, here an ordinary application.
        E.xclient.data.l[0] = X;
        E.xclient.data.l[1] = Y;
        E.xclient.data.l[2] = Direction;
        E.xclient.data.l[3] = 1;
        E.xclient.data.l[4] = 1;
        XSendEvent(D, Server->Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &E);
        XSync(D, False);
    };
    // The manager takes the pointer once it has acted on the request (size, bottom right);
    // moves before that go unseen, and a request that comes before it shows the window's
    // frame is dropped, so it is asked again until its grab is there (ours is then refused).
    auto ManagerHasThePointer = [&] {
        // The grab is only a probe. If it succeeds nobody else holds the pointer, so it is
        // released at once and the request is sent again; AlreadyGrabbed means that the manager
        // has started.
        int Result = XGrabPointer(D, Server->Root(), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (Result == GrabSuccess) XUngrabPointer(D, CurrentTime);
        XSync(D, False);
        if (Result == AlreadyGrabbed) return true;
        MoveResize(4);
        return false;
    };
    ASSERT_TRUE(Pump(*Backend, ManagerHasThePointer)) << "the window manager did not start the resize";
    // Six moves bring the corner 60 pixels right and 36 down. The back end gets one pass after
    // each, in which it can paint and set the counter while the drag goes on.
    for (int Step = 1; Step <= 6; ++Step) {
        XWarpPointer(D, None, Server->Root(), 0, 0, 0, 0, X + 10 * Step, Y + 6 * Step);
        XSync(D, False);
        Pump(*Backend, [] { return true; });
    }
    // The manager asked, the window painted at the new size and set the counter: it went on.
    EXPECT_TRUE(Pump(*Backend, [&] { return Value() > 0 && Events.Width >= G.Width + 50; }))
        << "counter " << Value() << ", width " << Events.Width;
    // Without this the manager could keep its pointer grab into the next test, which uses the same
    // server.
    MoveResize(11);  // cancel: the manager lets go of the pointer
    Pump(*Backend, [] { return true; });
}

// Position and size refer to different rectangles: the place asked for is that of the frame's
// corner, while width and height are those of the client area inside it.
TEST_F(X11WindowManager, PlacedWindowReportsItsFramePositionAndClientSize) {
    auto Backend = CreateX11Backend(Server->Name());
    TEventRecorder Events;
    auto Win = Backend->OpenWindow(Form1Desc(), Events);
    Win->Show();
    ASSERT_TRUE(Pump(*Backend, [&] { return Events.Has("Shown"); })) << Events.Joined();
    struct TRow {
        const char* Name;
        int Left, Top, Width, Height;
    } Rows[] = {{"moved and resized", 100, 80, 300, 150}, {"moved again", 220, 140, 300, 150}};
    // The second row keeps the size and changes only the place, so there the report of the move is
    // what the wait depends on.
    for (const TRow& Row : Rows) {
        Events.Log.clear();
        Win->SetBounds(Row.Left, Row.Top, Row.Width, Row.Height, true);
        std::string Moved = "Moved " + std::to_string(Row.Left) + "," + std::to_string(Row.Top);
        EXPECT_TRUE(Pump(*Backend, [&] { return Events.Has(Moved) && Events.Width == Row.Width; }))
            << Row.Name << ": " << Events.Joined() << " size " << Events.Width << "x" << Events.Height;
        EXPECT_EQ(Events.Height, Row.Height) << Row.Name;
        // The frame's corner is where it was asked to be; the client sits inside the frame.
        test::TGeometry G = Server->ClientGeometry(static_cast<::Window>(Win->Handle()));
        // The left edge may coincide with the frame's if the border has no width, but the title
        // bar always pushes the client down, hence the strict comparison for the top.
        EXPECT_GE(G.Left, Row.Left) << Row.Name;
        EXPECT_GT(G.Top, Row.Top) << Row.Name << ": the title bar is above the client";
    }
}

TEST_F(X11WindowManager, ApplicationCarriesTheTaskbarButtonWhenAsked) {
    struct TRow {
        const char* Name;
        bool ApplicationButton;
    } Rows[] = {{"form carries it", false}, {"application carries it", true}};
    for (const TRow& Row : Rows) {
        auto Backend = CreateX11Backend(Server->Name());
        Backend->SetApplicationTitle("Keel application");
        Backend->SetApplicationTaskbarButton(Row.ApplicationButton);
        TNativeWindowDesc Desc = Form1Desc();
        // Exactly one of the two carries the button: the form when the application does not, and
        // the other way round.
        Desc.TaskbarButton = !Row.ApplicationButton;
        TEventRecorder Events;
        auto Win = Backend->OpenWindow(Desc, Events);
        Win->Show();
        ASSERT_TRUE(Pump(*Backend, [&] { return Events.Has("Shown"); })) << Row.Name;
        ::Window W = static_cast<::Window>(Win->Handle());
        long Leader = Server->GetProperty(W, "WM_CLIENT_LEADER").Items.at(0);
        // _NET_CLIENT_LIST on the root holds the windows that the manager looks after, so it tells
        // whether the leader has been taken up as a window with a button of its own.
        auto Managed = [&](long Id) {
            auto List = Server->GetProperty(Server->Root(), "_NET_CLIENT_LIST").Items;
            return std::find(List.begin(), List.end(), Id) != List.end();
        };
        auto FormStates = [&] { return Server->GetAtomNames(W, "_NET_WM_STATE"); };
        bool FormSkips = false;
        // The result is dropped because the checks below report each part by itself. FormSkips
        // keeps the value of the last pass, while the list is read again.
        Pump(*Backend, [&] {
            auto States = FormStates();
            FormSkips = std::find(States.begin(), States.end(), "_NET_WM_STATE_SKIP_TASKBAR") != States.end();
            // The window manager reads the form's state when it manages it: waited for as well.
            return Managed(static_cast<long>(W)) && Managed(Leader) == Row.ApplicationButton &&
                   FormSkips == Row.ApplicationButton;
        });
        EXPECT_EQ(Managed(Leader), Row.ApplicationButton) << Row.Name << ": leader in _NET_CLIENT_LIST";
        EXPECT_EQ(FormSkips, Row.ApplicationButton) << Row.Name << ": form skips the taskbar";
        if (Row.ApplicationButton) {
            EXPECT_EQ(Server->GetProperty(static_cast<::Window>(Leader), "WM_NAME").Text(), "Keel application");
            // The leader has to be managed to get a button, yet it has nothing to show, so it is
            // expected to be in the hidden state.
            auto LeaderStates = Server->GetAtomNames(static_cast<::Window>(Leader), "_NET_WM_STATE");
            EXPECT_NE(std::find(LeaderStates.begin(), LeaderStates.end(), "_NET_WM_STATE_HIDDEN"), LeaderStates.end())
                << "the leader's button must not put a window on the screen";
        }
    }
}

}  // namespace
}  // namespace keel::x11
