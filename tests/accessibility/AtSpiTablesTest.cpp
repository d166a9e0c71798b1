// The AT-SPI objects and interface tables without a bus: calls are made as libdbus messages,
// answered by the tables as the bridge would have them answered, and their replies read back.
// The objects are made here as the forms layer and the message box make them: a form's window,
// and a message box described by its model.
#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <keel/backend/MessageBoxEvents.h>
#include <keel/accessible/AccessibleText.h>
#include <keel/accessibility/AtSpiInterfaces.h>
#include <keel/accessibility/AtSpiObjects.h>
#include <keel/objects/System.h>

namespace {

using namespace keel;
using namespace keel::atspi;

// An argument of a call: a basic value, or a variant holding one.
struct TArg {
    // The D-Bus type code: i, u, b, s or v. It decides which of the fields below is read.
    char Type;
    // Holds i, u and b alike; 64 bits take the full range of both 32-bit types without a change of
    // sign.
    std::int64_t Number = 0;
    std::string Text;
    char Inner = 0;  // for a variant: its value's type
};
TArg I(std::int32_t V) { return {'i', V, {}, 0}; }
TArg U(std::uint32_t V) { return {'u', V, {}, 0}; }
TArg S(std::string V) { return {'s', 0, std::move(V), 0}; }
TArg B(bool V) { return {'b', V ? 1 : 0, {}, 0}; }
// Lifts the value out of Inner and keeps its type code beside it. Inner's own inner type is
// dropped, so a variant within a variant cannot be expressed.
TArg V(TArg Inner) { return {'v', Inner.Number, Inner.Text, Inner.Type}; }

// libdbus copies a basic value through a pointer and trusts the type code for its width, so each
// number is first narrowed into a variable of exactly that type.
void AppendBasic(DBusMessageIter* It, char Type, std::int64_t Number, const std::string& Text) {
    switch (Type) {
        case 'i': {
            auto X = static_cast<dbus_int32_t>(Number);
            dbus_message_iter_append_basic(It, DBUS_TYPE_INT32, &X);
            break;
        }
        case 'u': {
            auto X = static_cast<dbus_uint32_t>(Number);
            dbus_message_iter_append_basic(It, DBUS_TYPE_UINT32, &X);
            break;
        }
        case 'b': {
            // dbus_bool_t is 32 bits wide; passing the address of a C++ bool would make libdbus
            // read past it.
            dbus_bool_t X = Number != 0;
            dbus_message_iter_append_basic(It, DBUS_TYPE_BOOLEAN, &X);
            break;
        }
        // Any other code is written as a string. libdbus wants the address of the char pointer
        // here, not the pointer itself.
        default: {
            const char* P = Text.c_str();
            dbus_message_iter_append_basic(It, DBUS_TYPE_STRING, &P);
        }
    }
}

// Values as text: 'strings', numbers, (structs), [arrays], {key=value}, <variants>.
std::string Render(DBusMessageIter* It) {
    std::string Out;
    // The iterator reports DBUS_TYPE_INVALID at the end of the message or of the container it was
    // opened on, so the same loop serves every level and an empty array renders as [].
    for (bool First = true; dbus_message_iter_get_arg_type(It) != DBUS_TYPE_INVALID; dbus_message_iter_next(It)) {
        if (!First) Out += ",";
        First = false;
        int Type = dbus_message_iter_get_arg_type(It);
        if (Type == DBUS_TYPE_STRING || Type == DBUS_TYPE_OBJECT_PATH) {
            const char* P = nullptr;
            dbus_message_iter_get_basic(It, &P);
            Out += "'" + std::string(P) + "'";
        } else if (Type == DBUS_TYPE_INT32 || Type == DBUS_TYPE_UINT32 || Type == DBUS_TYPE_INT16 ||
                   Type == DBUS_TYPE_BOOLEAN) {
            // The union has room for each of these types; libdbus fills the member that fits the
            // type, and only that one is read below.
            DBusBasicValue V{};
            dbus_message_iter_get_basic(It, &V);
            Out += Type == DBUS_TYPE_INT32     ? std::to_string(V.i32)
                   : Type == DBUS_TYPE_UINT32  ? std::to_string(V.u32)
                   : Type == DBUS_TYPE_INT16   ? std::to_string(V.i16)
                   : V.bool_val                ? "true"
                                               : "false";
        } else if (Type == DBUS_TYPE_DOUBLE) {
            double D = 0;
            dbus_message_iter_get_basic(It, &D);
            Out += std::to_string(D);
        } else {
            // A container is rendered by calling Render on its contents and then putting brackets
            // around the result. A reference to an object, a struct of bus name and path, becomes
            // (':1.42','/path').
            DBusMessageIter Sub;
            dbus_message_iter_recurse(It, &Sub);
            std::string Inner = Render(&Sub);
            // The contents of an entry come back as key,value, and the first comma is the one
            // between them: 'Name',<'OK'> turns into 'Name'=<'OK'>. A key with a comma of its own
            // would be split in the wrong place.
            if (Type == DBUS_TYPE_DICT_ENTRY) Inner.replace(Inner.find(','), 1, "=");  // keys are plain
            Out += Type == DBUS_TYPE_STRUCT    ? "(" + Inner + ")"
                   : Type == DBUS_TYPE_ARRAY   ? "[" + Inner + "]"
                   : Type == DBUS_TYPE_VARIANT ? "<" + Inner + ">"
                                               : "{" + Inner + "}";
        }
    }
    return Out;
}

// What Call read from a reply, as plain text, so that a row of a test table can be compared with
// it directly.
struct TResult {
    std::string Error;      // the error's name; empty for a method return
    std::string Signature;  // the reply's
    std::string Values;     // rendered; for an error, its message
};

// A method call answered by the tables.
TResult Call(TContext& Context, const std::string& Path, const char* Interface, const char* Member,
             const std::vector<TArg>& Args = {}) {
    // No destination is given, since the message is handed straight to the tables and never sent.
    DBusMessage* M = dbus_message_new_method_call(nullptr, Path.c_str(), Interface, Member);
    // A connection gives a message its serial when sending it. This one is not sent, and libdbus
    // does not accept zero as the serial a reply answers, so one is set by hand.
    dbus_message_set_serial(M, 1);
    DBusMessageIter It;
    dbus_message_iter_init_append(M, &It);
    for (const TArg& A : Args) {
        if (A.Type == 'v') {
            // A variant declares the type of its value when it is opened: a signature of one
            // letter and the closing null.
            char Signature[2] = {A.Inner, 0};
            DBusMessageIter Variant;
            dbus_message_iter_open_container(&It, DBUS_TYPE_VARIANT, Signature, &Variant);
            AppendBasic(&Variant, A.Inner, A.Number, A.Text);
            dbus_message_iter_close_container(&It, &Variant);
        } else {
            AppendBasic(&It, A.Type, A.Number, A.Text);
        }
    }
    TAnswer Answer = atspi::Answer(Context, M);
    // The reply is a message of its own, held by Answer, so the call can be released before the
    // reply is read.
    dbus_message_unref(M);
    TResult R;
    // These two outcomes have no reply to read. Their names are in parentheses, which no D-Bus
    // error name can contain, so a test cannot mistake them for an error the tables sent.
    if (!Answer.Ours) return {"(not ours)", "", ""};
    if (!Answer.Reply) return {"(no memory)", "", ""};
    DBusMessage* Reply = Answer.Reply.get();
    R.Signature = dbus_message_get_signature(Reply);
    if (dbus_message_get_type(Reply) == DBUS_MESSAGE_TYPE_ERROR) R.Error = dbus_message_get_error_name(Reply);
    DBusMessageIter Read;
    // False for a reply without arguments, which leaves Values empty; the row that sets Id expects
    // just that. An error carries its message as a string argument, so it renders in quotes.
    if (dbus_message_iter_init(Reply, &Read)) R.Values = Render(&Read);
    return R;
}

constexpr const char* Accessible = "org.a11y.atspi.Accessible";
constexpr const char* Application = "org.a11y.atspi.Application";
constexpr const char* Component = "org.a11y.atspi.Component";
constexpr const char* Action = "org.a11y.atspi.Action";
constexpr const char* Properties = "org.freedesktop.DBus.Properties";
constexpr const char* Introspectable = "org.freedesktop.DBus.Introspectable";

// A message box as a back end has it: only its drawing is left out.
class TBox final : public TMessageBoxEvents {
public:
    // Derived from the closed state and not counted: 0 while the box is open, 1 once it is closed,
    // however often the action was called.
    int Clicks() const { return Closed() ? 1 : 0; }
    void NativePaint(INativeCanvas&, int, int, int, int) noexcept override {}

private:
    // No point counts as being on the button; the tests press it through its accessible action,
    // not by position.
    bool OnOkButton(int, int) const noexcept override { return false; }
};

// A form's window and, over it, the message box a failing FormCreate shows, both shown; the box
// is active. The box's action closes it.
class AtSpiTables : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, which matters because the
        // bodies call libdbus themselves.
        ASSERT_NE(dbus::Bus(), nullptr) << "libdbus-1.so.3 could not be loaded";
        Form.SetExtents({0, 0, 320, 240});
        Form.SetScreenOrigin(100, 50);
        for (TAccessibleState S : {TAccessibleState::Shown, TAccessibleState::Enabled, TAccessibleState::Resizable,
                                   TAccessibleState::Focusable})
            Form.SetState(S, true);
        // The rectangles of the label and the button are relative to the box's client area, which
        // is 240 by 80. With the origin set below, the button at (80,40) lies at (380,240) on the
        // screen.
        Box.Describe("form1", "FormCreate failed on purpose.", {12, 12, 200, 16}, {80, 40, 75, 23}, 240, 80);
        Box.NativeClientOrigin(300, 200);
        Box.NativeActivated(true);
        // Describe has to come first: it is what makes the box's window, and the newest window is
        // the last in the list.
        BoxObject = TAccessible::Windows().back();
        // Stands for the name a bus would give the connection. The tables put it into each
        // reference to one of the program's own objects, which is what Ref() expects.
        Context.Unique = ":1.42";
    }
    // Hides atspi::PathOf, which takes a node; the tests therefore qualify that one when they need
    // it.
    std::string PathOf(const TAccessible& A) { return std::string(ObjectPrefix) + std::to_string(A.Id()); }
    // The box's children have a fixed order, label first and button second, and the expected
    // indexes in the tests rely on it.
    const TAccessible& Text() const { return *BoxObject->Children()[0]; }
    const TAccessible& Ok() const { return *BoxObject->Children()[1]; }
    // A reference as Render writes it: a struct of the bus name and the object's path, each in
    // single quotes.
    std::string Ref(const std::string& Path) { return "('" + Context.Unique + "','" + Path + "')"; }

    // Declared before Box and so constructed first. The tests expect the form as child 0 of the
    // application and the box as child 1.
    TAccessible Form{TAccessibleRole::Frame, "Form1"};
    TBox Box;
    const TAccessible* BoxObject = nullptr;
    TContext Context;
};

// Each row is checked twice: through the functions that compute role, states and name, and then
// through messages, so a fault in the tables shows apart from one in the model.
TEST_F(AtSpiTables, RolesStatesAndNames) {
    struct Row {
        const char* What;
        // An empty node is the application itself, which has no accessible object behind it; any
        // other node points to one.
        TNode Node;
        std::uint32_t Role;
        std::vector<std::uint32_t> States;
        std::string Name;
    };
    const Row Rows[] = {
        {"application", {}, RoleApplication, {}, std::string(ProgramName())},
        {"form: shown, enabled, resizable, not active", {&Form}, RoleFrame,
         {StateVisible, StateShowing, StateEnabled, StateSensitive, StateResizable, StateFocusable}, "Form1"},
        {"box: active and modal, not focusable itself", {BoxObject}, RoleAlert,
         {StateVisible, StateShowing, StateEnabled, StateSensitive, StateActive, StateModal}, "form1"},
        {"box's label", {&Text()}, RoleLabel,
         {StateVisible, StateShowing, StateEnabled, StateSensitive}, "FormCreate failed on purpose."},
        {"box's OK: the focus while the box is active", {&Ok()}, RolePushButton,
         {StateVisible, StateShowing, StateEnabled, StateSensitive, StateFocusable, StateIsDefault, StateFocused},
         "OK"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.What);
        EXPECT_EQ(RoleOf(R.Node), R.Role);
        std::vector<std::uint32_t> States = StatesOf(R.Node);
        // Both lists are sorted because the order in which StatesOf gives the states is not part
        // of what is promised.
        std::sort(States.begin(), States.end());
        std::vector<std::uint32_t> Expected = R.States;
        std::sort(Expected.begin(), Expected.end());
        EXPECT_EQ(States, Expected);
        EXPECT_EQ(NameOf(R.Node), R.Name);
        // The same over the tables, as a client reads them.
        std::string Path = atspi::PathOf(R.Node);
        EXPECT_EQ(Call(Context, Path, Accessible, "GetRole").Values, std::to_string(R.Role));
        EXPECT_EQ(Call(Context, Path, Accessible, "GetRoleName").Values, "'" + std::string(RoleName(R.Role)) + "'");
        // The reply packs the states as a set of bits in two 32-bit words: state S is bit S % 32
        // of word S / 32, so a state numbered 33 would be bit 1 of the second word. The
        // application has no states and gives [0,0].
        std::array<std::uint32_t, 2> Bits{};
        for (std::uint32_t S : R.States) Bits[S / 32] |= 1U << (S % 32);
        EXPECT_EQ(Call(Context, Path, Accessible, "GetState").Values,
                  "[" + std::to_string(Bits[0]) + "," + std::to_string(Bits[1]) + "]");
        // Get wraps the value in a variant, hence the angle brackets that GetRole's plain number
        // does not have.
        EXPECT_EQ(Call(Context, Path, Properties, "Get", {S(Accessible), S("Name")}).Values, "<'" + R.Name + "'>");
    }
    // Iconified: still visible, no longer showing.
    Form.SetState(TAccessibleState::Iconified, true);
    std::vector<std::uint32_t> States = StatesOf({&Form});
    EXPECT_NE(std::find(States.begin(), States.end(), StateIconified), States.end());
    EXPECT_EQ(std::find(States.begin(), States.end(), StateShowing), States.end());
}

// Checks that the tree is consistent in both directions: what an object lists as children must
// name it as their parent and give the index at which they are listed.
TEST_F(AtSpiTables, ChildrenParentsAndIndexes) {
    std::string Root = RootPath, FormPath = PathOf(Form), BoxPath = PathOf(*BoxObject);
    std::string Text = PathOf(this->Text()), Ok = PathOf(this->Ok());
    struct Row {
        std::string Path;
        std::string Children;
        std::string Parent;
        std::string Index;
    };
    // Until the program is embedded, the application's parent is the registry under its well-known
    // name, and its index is -1 because it cannot know its place there.
    const Row Rows[] = {
        {Root, "[" + Ref(FormPath) + "," + Ref(BoxPath) + "]", "<('org.a11y.atspi.Registry','" + Root + "')>", "-1"},
        {FormPath, "[]", "<" + Ref(Root) + ">", "0"},
        {BoxPath, "[" + Ref(Text) + "," + Ref(Ok) + "]", "<" + Ref(Root) + ">", "1"},
        {Text, "[]", "<" + Ref(BoxPath) + ">", "0"},
        {Ok, "[]", "<" + Ref(BoxPath) + ">", "1"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Path);
        EXPECT_EQ(Call(Context, R.Path, Accessible, "GetChildren").Values, R.Children);
        EXPECT_EQ(Call(Context, R.Path, Properties, "Get", {S(Accessible), S("Parent")}).Values, R.Parent);
        EXPECT_EQ(Call(Context, R.Path, Accessible, "GetIndexInParent").Values, R.Index);
        EXPECT_EQ(Call(Context, R.Path, Accessible, "GetApplication").Values, Ref(Root));
    }
    EXPECT_EQ(Call(Context, BoxPath, Accessible, "GetChildAtIndex", {I(1)}).Values, Ref(Ok));
    // An index past either end is not an error: the answer is the null reference, with an empty
    // bus name and a path reserved for it. The box has children 0 and 1, so 2 is the first index
    // too many.
    EXPECT_EQ(Call(Context, BoxPath, Accessible, "GetChildAtIndex", {I(2)}).Values, "('','/org/a11y/atspi/null')");
    EXPECT_EQ(Call(Context, BoxPath, Accessible, "GetChildAtIndex", {I(-1)}).Values, "('','/org/a11y/atspi/null')");
    // Once embedded, the desktop the registry named is the application's parent.
    Context.DesktopName = ":1.1";
    EXPECT_EQ(Call(Context, Root, Properties, "Get", {S(Accessible), S("Parent")}).Values,
              "<(':1.1','" + Root + "')>");
    // A frame has no label or button; a window that is gone is no object.
    EXPECT_EQ(Call(Context, PathOf(Form) + "/ok", Accessible, "GetRole").Error,
              "org.freedesktop.DBus.Error.UnknownObject");
    // One more digit makes another id, such as 40 from 4, and no object here has it.
    EXPECT_EQ(Call(Context, PathOf(Form) + "0", Accessible, "GetRole").Error,
              "org.freedesktop.DBus.Error.UnknownObject");
    // A path outside the tree gets no error reply at all: Answer reports it as not its own, so
    // that another handler could take it.
    EXPECT_EQ(Call(Context, "/org/other", Accessible, "GetRole").Error, "(not ours)");
}

TEST_F(AtSpiTables, GetAllFollowsTheTables) {
    std::string Ok = PathOf(this->Ok());
    // The entries come in the order of the property table, and the whole text is compared, so
    // adding or moving a property there changes this line.
    EXPECT_EQ(Call(Context, Ok, Properties, "GetAll", {S(Accessible)}).Values,
              "[{'Name'=<'OK'>},{'Description'=<''>},{'Parent'=<" + Ref(PathOf(*BoxObject)) +
                  ">},{'ChildCount'=<0>},{'Locale'=<'C'>},{'AccessibleId'=<''>}]");
}

// The rows share one Context and run from top to bottom. GetAll on the application expects Id 0
// and therefore has to stand before the row that sets it to 7.
TEST_F(AtSpiTables, InterfacesAndProperties) {
    struct Row {
        std::string Path;
        const char* Interface;
        const char* Member;
        std::vector<TArg> Args;
        std::string Error;
        std::string Values;
    };
    std::string Root = RootPath, Ok = PathOf(this->Ok()), FormPath = PathOf(Form), BoxPath = PathOf(*BoxObject);
    const std::string None;
    // The button's screen position is the box's origin plus its own: 300 + 80 and 200 + 40. The
    // point (390,250) lies within its 75 by 23 pixels, while (10,10) is far outside the box.
    // Asking for one property of an interface the object lacks is an error, but GetAll on it gives
    // an empty list, and an action index out of range gives an empty name.
    const Row Rows[] = {
        {Root, Accessible, "GetInterfaces", {}, None,
         "['org.a11y.atspi.Accessible','org.a11y.atspi.Application']"},
        {Ok, Accessible, "GetInterfaces", {}, None,
         "['org.a11y.atspi.Accessible','org.a11y.atspi.Component','org.a11y.atspi.Action']"},
        {PathOf(Text()), Accessible, "GetInterfaces", {}, None,
         "['org.a11y.atspi.Accessible','org.a11y.atspi.Component','org.a11y.atspi.Text']"},
        {Root, Properties, "GetAll", {S(Application)}, None,
         "[{'ToolkitName'=<'keel'>},{'Version'=<'" KEEL_TOOLKIT_VERSION "'>},{'AtspiVersion'=<'2.1'>},{'Id'=<0>}]"},
        {Root, Properties, "Set", {S(Application), S("Id"), V(I(7))}, None, ""},
        {Root, Properties, "Set", {S(Application), S("ToolkitName"), V(S("x"))},
         "org.freedesktop.DBus.Error.PropertyReadOnly", "'org.a11y.atspi.Application.ToolkitName is read-only'"},
        {Root, Properties, "Get", {S(Accessible), S("Colour")}, "org.freedesktop.DBus.Error.UnknownProperty",
         "'No property org.a11y.atspi.Accessible.Colour'"},
        {FormPath, Properties, "Get", {S(Action), S("NActions")}, "org.freedesktop.DBus.Error.UnknownInterface",
         "'No interface org.a11y.atspi.Action on " + FormPath + "'"},
        {FormPath, Properties, "GetAll", {S(Action)}, None, "[]"},
        {Ok, Properties, "Get", {S(Action), S("NActions")}, None, "<1>"},
        {Ok, Component, "GetExtents", {U(CoordScreen)}, None, "(380,240,75,23)"},
        {Ok, Component, "GetExtents", {U(CoordWindow)}, None, "(80,40,75,23)"},
        {FormPath, Component, "GetExtents", {U(CoordWindow)}, None, "(0,0,320,240)"},
        {BoxPath, Component, "GetAccessibleAtPoint", {I(390), I(250), U(CoordScreen)}, None, Ref(Ok)},
        {BoxPath, Component, "Contains", {I(10), I(10), U(CoordScreen)}, None, "false"},
        {Ok, Action, "GetName", {I(0)}, None, "'click'"},
        {Ok, Action, "GetName", {I(1)}, None, "''"},
        {FormPath, Accessible, "GetAttributes", {}, None, "[{'toolkit'='keel'},{'window-type'='normal'}]"},
        {BoxPath, Accessible, "GetAttributes", {}, None, "[{'toolkit'='keel'},{'window-type'='dialog'}]"},
        {Ok, Accessible, "GetAttributes", {}, None, "[{'toolkit'='keel'}]"},
        {Root, Accessible, "GetAttributes", {}, None, "[{'toolkit'='keel'}]"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Path + " " + R.Interface + "." + R.Member);
        TResult Result = Call(Context, R.Path, R.Interface, R.Member, R.Args);
        EXPECT_EQ(Result.Error, R.Error);
        EXPECT_EQ(Result.Values, R.Values);
    }
    // Set reached the context and not just the reply; the line after it reads the same value back
    // as a client would.
    EXPECT_EQ(Context.ApplicationId, 7);
    EXPECT_EQ(Call(Context, Root, Properties, "Get", {S(Application), S("Id")}).Values, "<7>");
}

// Arguments are checked against the method's signature before anything is read or done.
TEST_F(AtSpiTables, WrongSignaturesAreInvalidArgs) {
    struct Row {
        std::string Path;
        const char* Interface;
        const char* Member;
        std::vector<TArg> Args;
        const char* Error;
    };
    std::string Root = RootPath, Ok = PathOf(this->Ok()), BoxPath = PathOf(*BoxObject);
    // InvalidArgs means that the method was found but its arguments do not fit; UnknownMethod
    // means that the object offers no such method under that interface.
    constexpr const char* Invalid = "org.freedesktop.DBus.Error.InvalidArgs";
    constexpr const char* Unknown = "org.freedesktop.DBus.Error.UnknownMethod";
    // The rows cover too few arguments, too many, and the right number with a wrong type. U(0) is
    // refused where an i is declared, although the value would fit. Set is tried with a bare
    // number in place of a variant, and with a variant holding a string where Id needs a number.
    const Row Rows[] = {
        {Ok, Action, "DoAction", {}, Invalid},
        {Ok, Action, "DoAction", {U(0)}, Invalid},
        {Ok, Action, "DoAction", {I(0), I(0)}, Invalid},
        {Ok, Action, "DoAction", {S("0")}, Invalid},
        {BoxPath, Component, "Contains", {S("10,10")}, Invalid},
        {BoxPath, Component, "Contains", {I(10), I(10)}, Invalid},
        {BoxPath, Component, "GetExtents", {I(0)}, Invalid},
        {BoxPath, Accessible, "GetChildAtIndex", {U(0)}, Invalid},
        {BoxPath, Accessible, "GetRole", {I(0)}, Invalid},
        {Root, Properties, "Get", {S(Accessible)}, Invalid},
        {Root, Properties, "GetAll", {}, Invalid},
        {Root, Properties, "Set", {S(Application), S("Id"), I(7)}, Invalid},
        {Root, Properties, "Set", {S(Application), S("Id"), V(S("7"))}, Invalid},
        {Root, Application, "GetLocale", {}, Invalid},
        {Ok, Action, "Click", {}, Unknown},
        {BoxPath, Action, "DoAction", {I(0)}, Unknown},  // the box itself has no action
        {Root, Component, "GetExtents", {U(0)}, Unknown},
        {Ok, nullptr, "DoAction", {}, Invalid},  // no interface named: found by its name
    };
    for (const Row& R : Rows) {
        // The interface may be null here, and a null pointer must not be added to a std::string.
        SCOPED_TRACE(R.Path + " " + (R.Interface ? R.Interface : "") + "." + R.Member);
        EXPECT_EQ(Call(Context, R.Path, R.Interface, R.Member, R.Args).Error, R.Error);
    }
    // None of the refused calls had an effect: the box is still open and the id untouched.
    EXPECT_EQ(Box.Clicks(), 0);
    EXPECT_EQ(Context.ApplicationId, 0);
    // Without an interface the method is found by its name alone. Index 1 is well formed but names
    // no action, so the answer is false and not an error.
    EXPECT_EQ(Call(Context, Ok, nullptr, "DoAction", {I(1)}).Values, "false");
    EXPECT_EQ(Box.Clicks(), 0);
    // Comes last because it closes the box.
    EXPECT_EQ(Call(Context, Ok, Action, "DoAction", {I(0)}).Values, "true");
    EXPECT_EQ(Box.Clicks(), 1);
}

// Every method of every object, called with its own signature, replies with the signature its
// table declares (the reply a client's parser expects), and every property's value has its own.
TEST_F(AtSpiTables, RepliesHaveTheirDeclaredSignatures) {
    // One node of each kind: application, form, box, label and button. The button stands last, as
    // its DoAction closes the box and the others are to be asked while it is open.
    std::vector<TNode> Nodes = {TNode{}, {&Form}, {BoxObject}, {&Text()}, {&Ok()}};
    int Calls = 0;
    for (const TNode& N : Nodes) {
        for (const TInterface* Interface : InterfacesOf(N)) {
            std::string Name(Interface->Name);
            for (const TMethod& M : Interface->Methods) {
                // Its methods need the names of real interfaces and properties, which the filler
                // arguments below are not.
                if (Name == Properties) continue;  // checked below, per property
                std::vector<TArg> Args;
                // One filler value for each letter of the signature; a letter other than s, u or b
                // becomes the int 0. This holds only while the methods take basic types, since a
                // container spans several letters.
                for (char T : M.In) Args.push_back(T == 's' ? S("") : T == 'u' ? U(0) : T == 'b' ? B(false) : I(0));
                std::string Member(M.Name);
                SCOPED_TRACE(atspi::PathOf(N) + " " + Name + "." + Member);
                TResult R = Call(Context, atspi::PathOf(N), Name.c_str(), Member.c_str(), Args);
                EXPECT_EQ(R.Error, "");
                EXPECT_EQ(R.Signature, M.Out);
                ++Calls;
            }
            // The messages are built by hand here: through Call the signature of each Get would
            // read v, while the one to check is that of the value inside the variant.
            for (const TProperty& P : Interface->Properties) {
                SCOPED_TRACE(atspi::PathOf(N) + " " + Name + "." + std::string(P.Name));
                DBusMessage* M = dbus_message_new_method_call(nullptr, atspi::PathOf(N).c_str(), Properties, "Get");
                dbus_message_set_serial(M, 1);
                std::string Property(P.Name);
                // dbus_message_append_args takes the address of each char pointer, so both need a
                // variable, and DBUS_TYPE_INVALID ends the list.
                const char* A = Name.c_str();
                const char* B = Property.c_str();
                dbus_message_append_args(M, DBUS_TYPE_STRING, &A, DBUS_TYPE_STRING, &B, DBUS_TYPE_INVALID);
                TAnswer Answer = atspi::Answer(Context, M);
                dbus_message_unref(M);
                // Fatal, because the lines below read through the reply.
                ASSERT_TRUE(Answer.Reply);
                DBusMessageIter It, Variant;
                ASSERT_TRUE(dbus_message_iter_init(Answer.Reply.get(), &It));
                dbus_message_iter_recurse(&It, &Variant);
                // The text is allocated by libdbus and must go back through dbus_free. The check
                // in between is not fatal, so the release is reached even when it fails.
                char* Signature = dbus_message_iter_get_signature(&Variant);
                EXPECT_EQ(std::string(Signature), P.Signature);
                dbus_free(Signature);
            }
        }
    }
    // Guards against empty tables, with which the loops above would check nothing and still pass.
    EXPECT_GT(Calls, 30);
    EXPECT_EQ(Box.Clicks(), 1);  // DoAction(0) on the button
}

TEST_F(AtSpiTables, IntrospectListsTheTables) {
    std::string Ok = PathOf(this->Ok());
    std::string Xml = Call(Context, Ok, Introspectable, "Introspect").Values;
    // Tests both directions: an interface the button implements must be listed, and one it does
    // not implement must be missing.
    for (const TInterface& Interface : Interfaces()) {
        // The closing quote is part of the search, so a name that merely begins another one does
        // not match.
        bool Has = Xml.find("<interface name=\"" + std::string(Interface.Name) + "\">") != std::string::npos;
        EXPECT_EQ(Has, Interface.Implemented({&this->Ok()})) << Interface.Name;
    }
    // One method is compared whole, line breaks and indentation included: its arguments in order,
    // one element for each complete type, inputs before the output.
    EXPECT_NE(Xml.find("<method name=\"Contains\">\n"
                       "      <arg direction=\"in\" type=\"i\"/>\n"
                       "      <arg direction=\"in\" type=\"i\"/>\n"
                       "      <arg direction=\"in\" type=\"u\"/>\n"
                       "      <arg direction=\"out\" type=\"b\"/>\n"
                       "    </method>"),
              std::string::npos)
        << Xml;
    // The access attribute tells a client what Set will do: NActions can only be read, while the
    // application's Id below can also be written.
    EXPECT_NE(Xml.find("<property name=\"NActions\" type=\"i\" access=\"read\"/>"), std::string::npos);
    std::string Root = Call(Context, RootPath, Introspectable, "Introspect").Values;
    EXPECT_NE(Root.find("<property name=\"Id\" type=\"i\" access=\"readwrite\"/>"), std::string::npos);
    EXPECT_EQ(Root.find("org.a11y.atspi.Component"), std::string::npos);

    struct Row {
        const char* Signature;
        std::vector<std::string_view> Types;
    };
    // A signature is cut into its complete types. Basic letters stand alone, so iiu gives three;
    // an array takes the whole type after it, so aai is one; a bracketed struct stays together
    // with all it contains.
    const Row Rows[] = {{"", {}},
                        {"iiu", {"i", "i", "u"}},
                        {"a(so)", {"a(so)"}},
                        {"(so)a{sv}s", {"(so)", "a{sv}", "s"}},
                        {"a((so)(so)(so)iiassusau)", {"a((so)(so)(so)iiassusau)"}},
                        {"aai(a{ss}ii)", {"aai", "(a{ss}ii)"}}};
    for (const Row& R : Rows) EXPECT_EQ(CompleteTypes(R.Signature), R.Types) << R.Signature;
}

// The label's text by character offsets (not bytes), with the units a screen reader steps
// through: two lines, letters beyond ASCII and a sign between two words.
TEST_F(AtSpiTables, LabelText) {
    // A second box, since the text of the fixture's box has one line and only ASCII letters.
    TBox Box2;
    Box2.Describe("form1", "\u00C9chec \u00E0 l\u2019ouverture.\nFormCreate failed on purpose.", {10, 10, 300, 40},
                  {100, 60, 75, 23}, 320, 100);
    // With its origin at (0,0), window and screen coordinates are the same for this box.
    Box2.NativeClientOrigin(0, 0);
    const TAccessible& Box2Object = *TAccessible::Windows().back();
    std::string Label = PathOf(*Box2Object.Children()[0]);
    // Hides the fixture's Text(), which is the label of the other box.
    constexpr const char* Text = "org.a11y.atspi.Text";
    // Two separate numberings. These are the boundary types of the GetText...Offset calls; the
    // pair below are the units of GetStringAtOffset. The same number differs between them: 3 is a
    // sentence start here and a line there.
    constexpr std::uint32_t Char = 0, WordStart = 1, WordEnd = 2, SentenceStart = 3, LineStart = 5, LineEnd = 6;
    constexpr std::uint32_t Word = 1, Line = 3;
    // The first line has 20 characters, offsets 0 to 19; the line break is 20; the second line
    // starts at 21 and has 29 characters, which makes 50 in all.
    const std::string First = "\u00C9chec \u00E0 l\u2019ouverture.", Second = "FormCreate failed on purpose.";
    struct Row {
        const char* Member;
        std::vector<TArg> Args;
        std::string Values;
    };
    const Row Rows[] = {
        {"GetText", {I(0), I(-1)}, "'" + First + "\n" + Second + "'"},
        {"GetText", {I(6), I(7)}, "'\u00E0'"},
        {"GetText", {I(21), I(31)}, "'FormCreate'"},
        {"GetText", {I(-5), I(3)}, "'\u00C9ch'"},
        {"GetText", {I(40), I(30)}, "''"},
        {"GetTextAtOffset", {I(0), U(Char)}, "'\u00C9',0,1"},
        {"GetTextAtOffset", {I(10), U(Char)}, "'o',10,11"},
        {"GetTextAtOffset", {I(99), U(Char)}, "'',50,50"},
        {"GetTextAtOffset", {I(2), U(WordStart)}, "'\u00C9chec ',0,6"},
        {"GetTextAtOffset", {I(9), U(WordStart)}, "'l\u2019',8,10"},
        {"GetTextAtOffset", {I(19), U(WordStart)}, "'ouverture.\n',10,21"},
        {"GetTextAtOffset", {I(45), U(WordStart)}, "'purpose.',42,50"},
        {"GetTextAtOffset", {I(25), U(WordEnd)}, "'.\nFormCreate',19,31"},
        {"GetTextAtOffset", {I(30), U(SentenceStart)}, "'" + Second + "',21,50"},
        {"GetTextAtOffset", {I(3), U(LineStart)}, "'" + First + "\n',0,21"},
        {"GetTextAtOffset", {I(30), U(LineStart)}, "'" + Second + "',21,50"},
        {"GetTextAtOffset", {I(30), U(LineEnd)}, "'\n" + Second + "',20,50"},
        {"GetTextBeforeOffset", {I(30), U(LineStart)}, "'" + First + "\n',0,21"},
        {"GetTextBeforeOffset", {I(3), U(LineStart)}, "'',0,0"},
        {"GetTextAfterOffset", {I(3), U(LineStart)}, "'" + Second + "',21,50"},
        {"GetTextAfterOffset", {I(22), U(WordStart)}, "'failed ',32,39"},
        {"GetTextAfterOffset", {I(45), U(WordStart)}, "'',50,50"},
        {"GetStringAtOffset", {I(45), U(Word)}, "'purpose',42,49"},
        {"GetStringAtOffset", {I(5), U(Word)}, "'\u00C9chec',0,5"},
        {"GetStringAtOffset", {I(3), U(Line)}, "'" + First + "',0,20"},
        {"GetStringAtOffset", {I(49), U(Line)}, "'" + Second + "',21,50"},
        {"GetCharacterAtOffset", {I(6)}, "224"},
        {"GetCaretOffset", {}, "0"},
        {"GetCharacterExtents", {I(22), U(CoordWindow)}, "20,30,10,20"},  // 300 / 29 wide, 40 / 2 high
        {"GetOffsetAtPoint", {I(25), I(31), U(CoordWindow)}, "22"},
    };
    for (const Row& R : Rows) {
        // The first argument, mostly the offset, tells apart rows with the same member;
        // GetCaretOffset has none.
        SCOPED_TRACE(std::string(R.Member) + " " + (R.Args.empty() ? "" : std::to_string(R.Args[0].Number)));
        TResult Result = Call(Context, Label, Text, R.Member, R.Args);
        EXPECT_EQ(Result.Error, "");
        EXPECT_EQ(Result.Values, R.Values);
    }
    // Characters, not bytes: in UTF-8 the same text takes 54 bytes, as the two accented letters
    // need one more each and the apostrophe two.
    EXPECT_EQ(Call(Context, Label, Properties, "Get", {S(Text), S("CharacterCount")}).Values, "<50>");
    EXPECT_EQ(Call(Context, Label, Properties, "Get", {S(Text), S("CaretOffset")}).Values, "<0>");
    // Only the label has text; a wrong offset type is refused.
    EXPECT_EQ(Call(Context, PathOf(*Box2Object.Children()[1]), Text, "GetText", {I(0), I(-1)}).Error,
              "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_EQ(Call(Context, Label, Text, "GetTextAtOffset", {U(0), U(0)}).Error,
              "org.freedesktop.DBus.Error.InvalidArgs");
    // Bytes that are not UTF-8 are one character each.
    TAccessibleText Bad("a\xFF\xC3" "b");
    // C3 opens a sequence of two bytes, but b cannot continue it, so C3 counts alone and b is not
    // swallowed. The literal is split before b because the hex escape would otherwise take it as a
    // digit.
    EXPECT_EQ(Bad.Count(), 4);
    // Each of the two bad bytes comes out as one replacement character, so the slice is valid
    // UTF-8 and still as long as its offsets say.
    EXPECT_EQ(Bad.Slice(1, 3), "\uFFFD\uFFFD");
}

// The cache object answers GetItems with an empty list, not an error. It is not an accessible
// object, so GetRole is unknown on it although its path is one of the tables' own.
TEST_F(AtSpiTables, CacheHasNothing) {
    TResult R = Call(Context, CachePath, "org.a11y.atspi.Cache", "GetItems");
    EXPECT_EQ(R.Error, "");
    EXPECT_EQ(R.Values, "[]");
    EXPECT_EQ(Call(Context, CachePath, Accessible, "GetRole").Error, "org.freedesktop.DBus.Error.UnknownMethod");
}

}  // namespace
