// A window's accessible objects as a Windows reader gets them (AccessibleObjectFromWindow in
// the same process): the client object over a small tree, what it says of each part, the
// default action run from the message loop, the events the tree's changes send, and objects
// kept after the tree or the window went.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <keel/accessible/Accessible.h>
#include <keel/win32/Win32Backend.h>
#include <keel/win32/Win32Internal.h>

#include <ole2.h>
#include <oleacc.h>

using namespace keel;
using namespace keel::win32;

namespace {

// The window's events: nothing but its accessible object.
class TTreeEvents final : public INativeWindowEvents {
public:
    // Borrowed from the fixture and handed out as it is when asked for; nil while there is no
    // tree, so it must be set to nil before the tree is freed.
    const TAccessible* Root = nullptr;
    const TAccessible* NativeAccessible() const noexcept override { return Root; }
    void NativeShown() noexcept override {}
    void NativeHidden() noexcept override {}
    void NativeActivated(bool) noexcept override {}
    void NativeMoved(int, int) noexcept override {}
    void NativeResized(int, int) noexcept override {}
    void NativeStateChanged(TNativeState) noexcept override {}
    void NativePaint(INativeCanvas&, int, int, int, int) noexcept override {}
    void NativeCloseRequested() noexcept override {}
    void NativeMouseDown(TNativeMouseButton, TNativeShift, int, int) noexcept override {}
    void NativeMouseUp(TNativeMouseButton, TNativeShift, int, int) noexcept override {}
    void NativeMouseMove(TNativeShift, int, int) noexcept override {}
    void NativeMouseWheel(TNativeShift, int, int, int) noexcept override {}
    void NativeDoubleClick(TNativeShift, int, int) noexcept override {}
    void NativeKeyDown(std::uint16_t, TNativeShift) noexcept override {}
    void NativeKeyUp(std::uint16_t, TNativeShift) noexcept override {}
    void NativeKeyPress(std::string_view) noexcept override {}
};

// Id is CHILDID_SELF for the object asked, 1 and up for a child by position, or a part's own Id()
// negated.
VARIANT Child(LONG Id) {
    VARIANT V;
    VariantInit(&V);
    V.vt = VT_I4;
    V.lVal = Id;
    return V;
}

// A failed call and an empty string both come back as "", so a test that must tell them apart
// looks at the HRESULT itself.
template <class F>
std::string Text(F&& Get) {
    BSTR Value = nullptr;
    HRESULT Result = Get(&Value);
    std::string Out = SUCCEEDED(Result) && Value ? Narrow(Value) : "";
    if (Value) SysFreeString(Value);
    return Out;
}

// Serves get_accRole and get_accState, which share a signature. Anything but S_OK with a VT_I4
// gives -1, which no row expects.
LONG Number(IAccessible* A, LONG Id, HRESULT (STDMETHODCALLTYPE IAccessible::*Get)(VARIANT, VARIANT*)) {
    VARIANT V;
    VariantInit(&V);
    LONG Out = (A->*Get)(Child(Id), &V) == S_OK && V.vt == VT_I4 ? V.lVal : -1;
    VariantClear(&V);
    return Out;
}

// The part a VARIANT answer names, as an IAccessible of its own; nil for anything else.
IAccessible* PartOf(VARIANT& V) {
    IAccessible* Out = nullptr;
    if (V.vt == VT_DISPATCH && V.pdispVal)
        V.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&Out));
    // Drops the reference the VARIANT held; Out has its own from QueryInterface, which the caller
    // releases. V is empty again, so a test can pass it to the next call.
    VariantClear(&V);
    return Out;
}

// Builds a real window over a tree of five parts, which the tests read through COM and change
// through the model.
class Win32Accessible : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Backend = CreateWin32Backend();
        try {
            TNativeWindowDesc Desc;
            Desc.Caption = "Dialog";
            Desc.ClientWidth = 300;
            Desc.ClientHeight = 120;
            Window = Backend->OpenWindow(Desc, Events);
        } catch (const EWindowSystemError& E) {
            // Leaves SetUp with no window and no tree; the test body is not run but TearDown is,
            // so that has to work with nil pointers.
            GTEST_SKIP() << "no desktop to create windows on: " << E.Message();
        }
        H = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(Window->Handle()));
        Root = std::make_unique<TAccessible>(TAccessibleRole::Frame, "Dialog");
        auto Part = [&](TAccessibleRole Role, const char* Name, TAccessibleRect Extents) {
            // Inserted at the present child count, so at the end: the order of the Part calls
            // below gives the child positions 1 to 5 that the tests use.
            auto* A = new TAccessible(*Root, Root->Children().size(), Role, Name);
            A->SetState(TAccessibleState::Shown, true);
            A->SetState(TAccessibleState::Enabled, true);
            A->SetExtents(Extents);
            return A;
        };
        Label = Part(TAccessibleRole::Label, "Name:", {10, 10, 60, 16});
        Edit = Part(TAccessibleRole::Entry, "", {80, 8, 200, 21});
        Password = Part(TAccessibleRole::PasswordEntry, "Password", {80, 36, 200, 21});
        Check = Part(TAccessibleRole::CheckBox, "Polite", {80, 64, 200, 17});
        Ok = Part(TAccessibleRole::PushButton, "OK", {200, 90, 75, 25});
        // The edit box has no name of its own; the rows expect a reader to get "Name:" for it,
        // from this label.
        Label->SetLabelFor(Edit);
        Edit->SetText("Jo", false);
        Password->SetText("\xE2\x97\x8F\xE2\x97\x8F", false);
        for (TAccessible* A : {Edit, Password, Check, Ok}) A->SetState(TAccessibleState::Focusable, true);
        // The password box is left without Editable, and its row expects STATE_SYSTEM_READONLY
        // where the edit box's does not.
        Edit->SetState(TAccessibleState::Editable, true);
        Edit->SetState(TAccessibleState::Focused, true);
        Check->SetState(TAccessibleState::Checked, true);
        // Undoes what Part set, so that one row has STATE_SYSTEM_UNAVAILABLE to show.
        Ok->SetState(TAccessibleState::Enabled, false);
        // The model's action is called "click", while a reader is expected to be told "Press". It
        // counts its runs in the fixture.
        Ok->SetActions({{"click", "", "", [this] { ++Clicks; }}});
        Events.Root = Root.get();
    }
    void TearDown() override {
        // The window must stop handing out the tree before the tree is freed. Then the window goes
        // before the back end that opened it, and COM last, as SetUp started it first. Resetting
        // what a test has already reset does nothing.
        Events.Root = nullptr;
        Root.reset();
        Window.reset();
        Backend.reset();
        CoUninitialize();
    }

    // The caller owns the reference returned. On failure it is nil with the test marked as failed,
    // so each test asserts on it before going on.
    IAccessible* Client() {
        IAccessible* Out = nullptr;
        HRESULT R = AccessibleObjectFromWindow(H, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                               reinterpret_cast<void**>(&Out));
        EXPECT_TRUE(SUCCEEDED(R) && Out) << std::hex << R;
        return SUCCEEDED(R) ? Out : nullptr;
    }
    // get_accChild answers with an IDispatch; the IAccessible asked from it has a reference of its
    // own, so the first is released here and the caller releases the second. Nil when the child is
    // refused.
    IAccessible* ChildObject(IAccessible* Of, LONG Id) {
        IDispatch* D = nullptr;
        IAccessible* Out = nullptr;
        if (SUCCEEDED(Of->get_accChild(Child(Id), &D)) && D)
            D->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&Out));
        if (D) D->Release();
        return Out;
    }

    // Declared before Window, which was opened with it, so that it is destroyed after the window.
    TTreeEvents Events;
    std::unique_ptr<INativeBackend> Backend;
    std::unique_ptr<INativeWindow> Window;
    HWND H = nullptr;
    std::unique_ptr<TAccessible> Root;
    // Plain pointers into the tree: once a test deletes a part or resets Root they dangle and must
    // not be used again.
    TAccessible *Label = nullptr, *Edit = nullptr, *Password = nullptr, *Check = nullptr, *Ok = nullptr;
    int Clicks = 0;
};

TEST_F(Win32Accessible, ClientObjectTellsEachPart) {
    IAccessible* C = Client();
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(Number(C, CHILDID_SELF, &IAccessible::get_accRole), ROLE_SYSTEM_CLIENT);
    EXPECT_EQ(Text([&](BSTR* B) { return C->get_accName(Child(CHILDID_SELF), B); }), "Dialog");
    LONG Count = 0;
    ASSERT_EQ(C->get_accChildCount(&Count), S_OK);
    // Stops the test on another count, since Count also bounds the index into Rows below.
    ASSERT_EQ(Count, 5);
    struct Row {
        LONG Role;
        const char* Name;
        const char* Value;  // nil: none to read
        LONG States;
        const char* Action;
    };
    // In the order SetUp made the parts, as row I - 1 is compared with child I.
    const Row Rows[] = {
        {ROLE_SYSTEM_STATICTEXT, "Name:", nullptr, STATE_SYSTEM_READONLY, ""},
        {ROLE_SYSTEM_TEXT, "Name:", "Jo", STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED, ""},
        {ROLE_SYSTEM_TEXT, "Password", nullptr, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_PROTECTED | STATE_SYSTEM_READONLY, ""},
        {ROLE_SYSTEM_CHECKBUTTON, "Polite", nullptr, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_CHECKED, ""},
        {ROLE_SYSTEM_PUSHBUTTON, "OK", nullptr, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_UNAVAILABLE, "Press"},
    };
    for (LONG I = 1; I <= Count; ++I) {
        const Row& R = Rows[I - 1];
        const TAccessible& Model = *Root->Children()[static_cast<std::size_t>(I) - 1];
        // The same answers by position from the client, by the part's own id, and from the part.
        IAccessible* P = ChildObject(C, I);
        ASSERT_NE(P, nullptr) << I;
        // For I = 2 the edit box is asked for as child 2 of the client, as its negated id there,
        // and as CHILDID_SELF of its own object. LONG{} gives the third tuple the same type as the
        // others, which the braced list needs.
        for (auto [Object, Id] : {std::tuple{C, I}, std::tuple{C, -static_cast<LONG>(Model.Id())}, std::tuple{P, LONG{CHILDID_SELF}}}) {
            EXPECT_EQ(Number(Object, Id, &IAccessible::get_accRole), R.Role) << R.Name;
            EXPECT_EQ(Text([&](BSTR* B) { return Object->get_accName(Child(Id), B); }), R.Name);
            EXPECT_EQ(Number(Object, Id, &IAccessible::get_accState), R.States) << R.Name;
            BSTR Value = nullptr;
            HRESULT Got = Object->get_accValue(Child(Id), &Value);
            // S_FALSE counts as success here, so a part with no value has to answer with a failure
            // code. That goes for the password box too, though its model has text.
            EXPECT_EQ(SUCCEEDED(Got), R.Value != nullptr) << R.Name;
            if (R.Value && Value) {
                EXPECT_EQ(Narrow(Value), R.Value);
            }
            if (Value) SysFreeString(Value);
            EXPECT_EQ(Text([&](BSTR* B) { return Object->get_accDefaultAction(Child(Id), B); }), R.Action) << R.Name;
        }
        // Where it is on the screen, and hit testing at its centre finds it.
        LONG X = 0, Y = 0, W = 0, Hgt = 0;
        ASSERT_EQ(P->accLocation(&X, &Y, &W, &Hgt, Child(CHILDID_SELF)), S_OK);
        // Extents count from the client area's corner, accLocation from the screen's. For OK, 75
        // by 25 at (200, 90), the hit test below lands 37 right of and 12 below its screen corner.
        POINT Origin{Model.Extents().Left, Model.Extents().Top};
        ClientToScreen(H, &Origin);
        EXPECT_EQ(std::tuple(X, Y, W, Hgt), std::tuple(Origin.x, Origin.y, LONG{Model.Extents().Width}, LONG{Model.Extents().Height}));
        VARIANT Hit;
        ASSERT_EQ(C->accHitTest(X + W / 2, Y + Hgt / 2, &Hit), S_OK);
        IAccessible* Found = PartOf(Hit);
        ASSERT_NE(Found, nullptr);
        EXPECT_EQ(Number(Found, CHILDID_SELF, &IAccessible::get_accRole), R.Role);
        Found->Release();
        P->Release();
    }
    // Out of range and of the tree: refused.
    IDispatch* None = nullptr;
    // The tree has five children, so 6 is the first position past the end.
    EXPECT_EQ(C->get_accChild(Child(6), &None), E_INVALIDARG);
    // The root is the client object itself, reached as CHILDID_SELF; its negated id names no
    // child.
    EXPECT_EQ(C->get_accChild(Child(-static_cast<LONG>(Root->Id())), &None), E_INVALIDARG);
    C->Release();
}

TEST_F(Win32Accessible, FocusAndNavigation) {
    IAccessible* C = Client();
    ASSERT_NE(C, nullptr);
    VARIANT V;
    // The focus comes from the Focused state SetUp gave the edit box; the test moves no keyboard
    // focus. PartOf gives nil unless the answer is an object, so a bare child id would fail here.
    ASSERT_EQ(C->get_accFocus(&V), S_OK);
    IAccessible* Focused = PartOf(V);
    ASSERT_NE(Focused, nullptr);
    EXPECT_EQ(Number(Focused, CHILDID_SELF, &IAccessible::get_accRole), ROLE_SYSTEM_TEXT);
    // From the edit box: the password box next, the label before it, no child under it.
    ASSERT_EQ(C->accNavigate(NAVDIR_NEXT, Child(2), &V), S_OK);
    IAccessible* Next = PartOf(V);
    ASSERT_NE(Next, nullptr);
    EXPECT_EQ(Text([&](BSTR* B) { return Next->get_accName(Child(CHILDID_SELF), B); }), "Password");
    ASSERT_EQ(Focused->accNavigate(NAVDIR_PREVIOUS, Child(CHILDID_SELF), &V), S_OK);
    IAccessible* Previous = PartOf(V);
    ASSERT_NE(Previous, nullptr);
    EXPECT_EQ(Number(Previous, CHILDID_SELF, &IAccessible::get_accRole), ROLE_SYSTEM_STATICTEXT);
    EXPECT_EQ(Focused->accNavigate(NAVDIR_FIRSTCHILD, Child(CHILDID_SELF), &V), S_FALSE);
    // The last part is the disabled OK button: navigation is expected to reach it all the same.
    ASSERT_EQ(C->accNavigate(NAVDIR_LASTCHILD, Child(CHILDID_SELF), &V), S_OK);
    IAccessible* Last = PartOf(V);
    ASSERT_NE(Last, nullptr);
    EXPECT_EQ(Number(Last, CHILDID_SELF, &IAccessible::get_accRole), ROLE_SYSTEM_PUSHBUTTON);
    for (IAccessible* A : {Focused, Next, Previous, Last}) A->Release();
    C->Release();
}

// The reader's call only asks for the action; ProcessMessages runs it. This keeps program code
// from running inside a reader's COM call.
TEST_F(Win32Accessible, DefaultActionRunsFromTheMessageLoop) {
    IAccessible* C = Client();
    ASSERT_NE(C, nullptr);
    ASSERT_EQ(C->accDoDefaultAction(Child(5)), S_OK);
    EXPECT_EQ(Clicks, 0) << "not inside the reader's call";
    Backend->ProcessMessages(false);
    EXPECT_EQ(Clicks, 1);
    EXPECT_EQ(C->accDoDefaultAction(Child(1)), DISP_E_MEMBERNOTFOUND) << "a label has no action";
    // Asked for, then the part goes before the loop runs: nothing runs.
    ASSERT_EQ(C->accDoDefaultAction(Child(5)), S_OK);
    // The request is still waiting at this point, so the back end must find out that its part has
    // gone rather than call into freed memory.
    delete Ok;
    Backend->ProcessMessages(false);
    EXPECT_EQ(Clicks, 1);
    C->Release();
}

// Takes away the part, the tree and the window in turn while a reader still holds references. The
// COM objects stay alive by their own counts and answer CO_E_OBJNOTCONNECTED once what they stand
// for is gone.
TEST_F(Win32Accessible, ObjectsOutlivingTheTreeAreDisconnected) {
    IAccessible* C = Client();
    ASSERT_NE(C, nullptr);
    // Position 4 is the check box, deleted next.
    IAccessible* P = ChildObject(C, 4);
    ASSERT_NE(P, nullptr);
    delete Check;  // the part goes: its object is disconnected, the client's still there
    BSTR Name = nullptr;
    EXPECT_EQ(P->get_accName(Child(CHILDID_SELF), &Name), CO_E_OBJNOTCONNECTED);
    LONG Count = 0;
    EXPECT_EQ(C->get_accChildCount(&Count), S_OK);
    EXPECT_EQ(Count, 4);
    Events.Root = nullptr;  // the window's tree goes
    Root.reset();
    EXPECT_EQ(C->get_accChildCount(&Count), CO_E_OBJNOTCONNECTED);
    Window.reset();  // and the window
    VARIANT V;
    EXPECT_EQ(C->accHitTest(0, 0, &V), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(C->get_accName(Child(CHILDID_SELF), &Name), CO_E_OBJNOTCONNECTED);
    // The failed calls must leave the string nil, or a reader would free or read something it was
    // never given.
    EXPECT_EQ(Name, nullptr);
    P->Release();
    C->Release();
}

// Out-of-context WinEvents of this process, as a reader hooks them.
std::vector<std::tuple<DWORD, LONG, LONG>> GHeard;
// The hook passes no user data, hence the global list. Out-of-context events arrive on the thread
// that set the hook, while it takes messages, so the list needs no lock.
void CALLBACK Heard(HWINEVENTHOOK, DWORD Event, HWND, LONG Object, LONG ChildId, DWORD, DWORD) {
    GHeard.emplace_back(Event, Object, ChildId);
}

TEST_F(Win32Accessible, ChangesAreAnnouncedWithThePartsIds) {
    // The range from focus to value change takes in the state and name changes between them. Any
    // other event of this process in that range would also be heard and spoil the exact
    // comparison.
    HWINEVENTHOOK Hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr, Heard,
                                         GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    if (!Hook) GTEST_SKIP() << "no WinEvent hooks here";
    GHeard.clear();
    // The form get_accChild takes as well, so a reader can go from an event to its part.
    auto Id = [](const TAccessible* A) { return -static_cast<LONG>(A->Id()); };
    Edit->SetState(TAccessibleState::Focused, false);
    Check->SetState(TAccessibleState::Focused, true);
    Check->SetState(TAccessibleState::Checked, false);
    Label->SetName("Your name:");
    Edit->SetText("Joe");
    // Five changes make six events: the check box taking the focus sends both a focus and a state
    // change. Order counts as well as content.
    const std::vector<std::tuple<DWORD, LONG, LONG>> Expected = {
        {EVENT_OBJECT_STATECHANGE, OBJID_CLIENT, Id(Edit)},   {EVENT_OBJECT_FOCUS, OBJID_CLIENT, Id(Check)},
        {EVENT_OBJECT_STATECHANGE, OBJID_CLIENT, Id(Check)},  {EVENT_OBJECT_STATECHANGE, OBJID_CLIENT, Id(Check)},
        {EVENT_OBJECT_NAMECHANGE, OBJID_CLIENT, Id(Label)},   {EVENT_OBJECT_VALUECHANGE, OBJID_CLIENT, Id(Edit)},
    };
    auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stops as soon as enough events are in; a missing one ends in a failed comparison after ten
    // seconds, not in a hang.
    while (GHeard.size() < Expected.size() && std::chrono::steady_clock::now() < Until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        Backend->ProcessMessages(false);
    }
    // Keeps Heard from being called while later tests run their message loops.
    UnhookWinEvent(Hook);
    EXPECT_EQ(GHeard, Expected);
}

}  // namespace
