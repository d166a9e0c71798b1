// The accessible objects of a form's window for Windows' screen readers: the window's client
// object (WM_GETOBJECT, OBJID_CLIENT) is an IAccessible over the window's accessible tree
// (accessible/Accessible.h), every part of it an IAccessible of its own, and the tree's changes
// are announced with NotifyWinEvent.
//
// An object holds no pointer into the tree: the client object holds its window, a part its
// window and its id, and both look the object up on every call. Once the tree (or the window)
// is gone, a client still holding one is told CO_E_OBJNOTCONNECTED.
//
// Child ids: CHILDID_SELF the object itself, 1..N its children by position, and a negative id
// the part whose id it negates, anywhere under the object (the ids events carry).
#include <keel/win32/Win32Internal.h>  // first: see there

#include <ole2.h>
#include <oleacc.h>

#include <keel/accessible/Accessible.h>

#include <atomic>
#include <climits>
#include <new>
#include <utility>

namespace keel::win32 {

namespace {

TWin32Backend* GBackend = nullptr;  // while the back end is there
bool GComStarted = false;  // by StartAccessibility, on the windows' thread

const TAccessible* RootOf(HWND Window) { return GBackend ? GBackend->AccessibleRoot(Window) : nullptr; }

LONG ChildIdOf(const TAccessible& A) {
    if (A.Parent() == nullptr || A.Id() > static_cast<std::uint32_t>(LONG_MAX)) return CHILDID_SELF;
    return -static_cast<LONG>(A.Id());
}

bool Under(const TAccessible& A, const TAccessible& Ancestor) {
    for (const TAccessible* P = &A; P; P = P->Parent())
        if (P == &Ancestor) return true;
    return false;
}

BSTR MakeBstr(std::string_view Text) {
    std::wstring Wide = Widen(Text);
    return SysAllocStringLen(Wide.data(), static_cast<UINT>(Wide.size()));
}

HRESULT GiveText(std::string_view Text, BSTR* Out) {
    if (!Out) return E_POINTER;
    *Out = nullptr;
    if (Text.empty()) return S_FALSE;
    *Out = MakeBstr(Text);
    return *Out ? S_OK : E_OUTOFMEMORY;
}

bool IsEntry(const TAccessible& A) {
    return A.Role() == TAccessibleRole::Entry || A.Role() == TAccessibleRole::PasswordEntry;
}

// What a reader calls the object: its name, or for a nameless one what labels it.
std::string NameOf(const TAccessible& A) {
    if (!A.Name().empty() || A.Parent() == nullptr) return A.Name();
    for (const TAccessible* Label : A.LabelledBy())
        if (!Label->Name().empty()) return Label->Name();
    return {};
}

LONG RoleOf(const TAccessible& A) {
    switch (A.Role()) {
        case TAccessibleRole::Frame: return A.Parent() ? ROLE_SYSTEM_PANE : ROLE_SYSTEM_CLIENT;
        case TAccessibleRole::Alert: return ROLE_SYSTEM_ALERT;
        case TAccessibleRole::Label: return ROLE_SYSTEM_STATICTEXT;
        case TAccessibleRole::PushButton: return ROLE_SYSTEM_PUSHBUTTON;
        case TAccessibleRole::CheckBox: return ROLE_SYSTEM_CHECKBUTTON;
        case TAccessibleRole::Entry:
        case TAccessibleRole::PasswordEntry: return ROLE_SYSTEM_TEXT;
        case TAccessibleRole::Panel: break;
    }
    return ROLE_SYSTEM_PANE;
}

LONG StatesOf(const TAccessible& A) {
    using S = TAccessibleState;
    LONG R = 0;
    if (!A.State(S::Shown)) R |= STATE_SYSTEM_INVISIBLE;
    if (!A.State(S::Enabled)) R |= STATE_SYSTEM_UNAVAILABLE;
    if (A.State(S::Focusable)) R |= STATE_SYSTEM_FOCUSABLE;
    if (A.State(S::Focused)) R |= STATE_SYSTEM_FOCUSED;
    if (A.State(S::Checked)) R |= STATE_SYSTEM_CHECKED;
    if (A.State(S::Default)) R |= STATE_SYSTEM_DEFAULT;
    if (A.Role() == TAccessibleRole::Label || (IsEntry(A) && !A.State(S::Editable))) R |= STATE_SYSTEM_READONLY;
    if (A.Role() == TAccessibleRole::PasswordEntry) R |= STATE_SYSTEM_PROTECTED;
    return R;
}

// The name of the object's one action as readers say it.
std::string ActionNameOf(const TAccessible& A) {
    if (A.Actions().empty()) return {};
    if (A.Role() == TAccessibleRole::PushButton) return "Press";
    if (A.Role() == TAccessibleRole::CheckBox) return A.State(TAccessibleState::Checked) ? "Uncheck" : "Check";
    return A.Actions().front().Name;
}

class TMsaaObject;
IDispatch* Make(HWND Window, std::uint32_t Id) noexcept;
HRESULT GiveObject(HWND Window, const TAccessible& Root, const TAccessible& A, VARIANT* Out);

class TMsaaObject final : public IAccessible {
public:
    // Id 0: the window's client object, whatever object the window has at the time.
    TMsaaObject(HWND Window, std::uint32_t Id) : FWindow(Window), FId(Id) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Out) override {
        if (!Out) return E_POINTER;
        if (Iid == __uuidof(IUnknown) || Iid == __uuidof(IDispatch) || Iid == __uuidof(IAccessible)) {
            *Out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *Out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG Left = --FRefs;
        if (Left == 0) delete this;
        return Left;
    }

    // IDispatch: readers call the interface directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* Count) override {
        if (!Count) return E_POINTER;
        *Count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** Info) override {
        if (Info) *Info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** Out) override {
        if (!Out) return E_POINTER;
        *Out = nullptr;
        const TAccessible* Root = nullptr;
        const TAccessible* Self = Resolve(Root);
        if (!Self) return CO_E_OBJNOTCONNECTED;
        if (Self == Root)  // the window's own object, from the system
            return CreateStdAccessibleObject(FWindow, OBJID_WINDOW, __uuidof(IDispatch), reinterpret_cast<void**>(Out));
        const TAccessible* Parent = Self->Parent();
        *Out = Make(FWindow, Parent == Root ? 0 : Parent->Id());
        return *Out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* Count) override {
        if (!Count) return E_POINTER;
        *Count = 0;
        const TAccessible* Root = nullptr;
        const TAccessible* Self = Resolve(Root);
        if (!Self) return CO_E_OBJNOTCONNECTED;
        *Count = static_cast<LONG>(Self->Children().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT Child, IDispatch** Out) override {
        if (!Out) return E_POINTER;
        *Out = nullptr;
        const TAccessible* Root = nullptr;
        const TAccessible* A = nullptr;
        if (HRESULT R = Target(Child, Root, A); FAILED(R)) return R;
        if (A == Root) return E_INVALIDARG;
        *Out = Make(FWindow, A->Id());
        return *Out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT Child, BSTR* Out) override {
        return Read(Child, Out, [](const TAccessible& A) { return NameOf(A); });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT Child, BSTR* Out) override {
        if (!Out) return E_POINTER;
        *Out = nullptr;
        const TAccessible* Root = nullptr;
        const TAccessible* A = nullptr;
        if (HRESULT R = Target(Child, Root, A); FAILED(R)) return R;
        // A password box has no value to read: its text is not told.
        if (A->Role() != TAccessibleRole::Entry || !A->HasText()) return DISP_E_MEMBERNOTFOUND;
        *Out = MakeBstr(A->Text());
        return *Out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT Child, BSTR* Out) override {
        return Read(Child, Out, [](const TAccessible&) { return std::string(); });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT Child, VARIANT* Out) override {
        return Number(Child, Out, RoleOf);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT Child, VARIANT* Out) override {
        return Number(Child, Out, StatesOf);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT Child, BSTR* Out) override {
        return Read(Child, Out, [](const TAccessible&) { return std::string(); });
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* File, VARIANT, LONG* Topic) override {
        if (File) *File = nullptr;
        if (Topic) *Topic = 0;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT Child, BSTR* Out) override {
        return Read(Child, Out, [](const TAccessible&) { return std::string(); });
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* Out) override {
        if (!Out) return E_POINTER;
        VariantInit(Out);
        const TAccessible* Root = nullptr;
        const TAccessible* Self = Resolve(Root);
        if (!Self) return CO_E_OBJNOTCONNECTED;
        const TAccessible* Focused = FocusUnder(*Self);
        if (!Focused) return S_FALSE;
        if (Focused == Self) {
            Out->vt = VT_I4;
            Out->lVal = CHILDID_SELF;
            return S_OK;
        }
        return GiveObject(FWindow, *Root, *Focused, Out);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* Out) override {
        if (!Out) return E_POINTER;
        VariantInit(Out);
        return Resolve() ? S_FALSE : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT Child, BSTR* Out) override {
        return Read(Child, Out, ActionNameOf);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG Flags, VARIANT Child) override {
        const TAccessible* Root = nullptr;
        const TAccessible* A = nullptr;
        if (HRESULT R = Target(Child, Root, A); FAILED(R)) return R;
        if (Flags != SELFLAG_TAKEFOCUS) return DISP_E_MEMBERNOTFOUND;
        if (!A->Focuser()) return DISP_E_MEMBERNOTFOUND;
        return Post(*A, AccessibleRequest::Focus);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* Left, LONG* Top, LONG* Width, LONG* Height, VARIANT Child) override {
        if (!Left || !Top || !Width || !Height) return E_POINTER;
        *Left = *Top = *Width = *Height = 0;
        const TAccessible* Root = nullptr;
        const TAccessible* A = nullptr;
        if (HRESULT R = Target(Child, Root, A); FAILED(R)) return R;
        RECT Client{};
        GetClientRect(FWindow, &Client);
        TAccessibleRect E = A == Root ? TAccessibleRect{0, 0, static_cast<int>(Client.right), static_cast<int>(Client.bottom)}
                                      : A->Extents();
        POINT Origin{E.Left, E.Top};
        ClientToScreen(FWindow, &Origin);
        *Left = Origin.x;
        *Top = Origin.y;
        *Width = E.Width;
        *Height = E.Height;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG Direction, VARIANT Start, VARIANT* Out) override {
        if (!Out) return E_POINTER;
        VariantInit(Out);
        const TAccessible* Root = nullptr;
        const TAccessible* A = nullptr;
        if (HRESULT R = Target(Start, Root, A); FAILED(R)) return R;
        const TAccessible* To = nullptr;
        switch (Direction) {
            case NAVDIR_FIRSTCHILD:
            case NAVDIR_LASTCHILD: {
                auto Children = A->Children();
                if (!Children.empty()) To = Direction == NAVDIR_FIRSTCHILD ? Children.front() : Children.back();
                break;
            }
            case NAVDIR_NEXT:
            case NAVDIR_PREVIOUS: {
                if (A == Root) break;  // the window's siblings are the system's to tell
                auto Siblings = A->Parent()->Children();
                std::size_t I = A->Index();
                if (Direction == NAVDIR_NEXT && I + 1 < Siblings.size()) To = Siblings[I + 1];
                if (Direction == NAVDIR_PREVIOUS && I > 0 && I <= Siblings.size()) To = Siblings[I - 1];
                break;
            }
            default: return DISP_E_MEMBERNOTFOUND;
        }
        if (!To) return S_FALSE;
        return GiveObject(FWindow, *Root, *To, Out);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG X, LONG Y, VARIANT* Out) override {
        if (!Out) return E_POINTER;
        VariantInit(Out);
        const TAccessible* Root = nullptr;
        const TAccessible* Self = Resolve(Root);
        if (!Self) return CO_E_OBJNOTCONNECTED;
        POINT P{X, Y};
        ScreenToClient(FWindow, &P);
        RECT Client{};
        GetClientRect(FWindow, &Client);
        int Cx = static_cast<int>(P.x), Cy = static_cast<int>(P.y);
        bool Inside = Self == Root ? (P.x >= 0 && P.y >= 0 && P.x < Client.right && P.y < Client.bottom)
                                   : Self->Extents().Contains(Cx, Cy);
        if (!Inside) return S_FALSE;
        const TAccessible* Hit = Self;
        for (bool Deeper = true; Deeper;) {
            Deeper = false;
            auto Children = Hit->Children();
            for (auto It = Children.rbegin(); It != Children.rend(); ++It)  // the last one is on top
                if ((*It)->State(TAccessibleState::Shown) && (*It)->Extents().Contains(Cx, Cy)) {
                    Hit = *It;
                    Deeper = true;
                    break;
                }
        }
        if (Hit == Self) {
            Out->vt = VT_I4;
            Out->lVal = CHILDID_SELF;
            return S_OK;
        }
        return GiveObject(FWindow, *Root, *Hit, Out);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT Child) override {
        const TAccessible* Root = nullptr;
        const TAccessible* A = nullptr;
        if (HRESULT R = Target(Child, Root, A); FAILED(R)) return R;
        if (A->Actions().empty()) return DISP_E_MEMBERNOTFOUND;
        return Post(*A, AccessibleRequest::Action);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }

private:
    ~TMsaaObject() = default;

    // The object this one stands for, and the window's object; nil once either is gone.
    const TAccessible* Resolve(const TAccessible*& Root) const {
        Root = RootOf(FWindow);
        if (!Root) return nullptr;
        if (FId == 0) return Root;
        const TAccessible* A = TAccessible::Find(FId);
        return A && &A->Window() == Root ? A : nullptr;
    }
    const TAccessible* Resolve() const {
        const TAccessible* Root = nullptr;
        return Resolve(Root);
    }

    // The object a child id names, relative to this one.
    HRESULT Target(const VARIANT& Child, const TAccessible*& Root, const TAccessible*& Out) const {
        Out = nullptr;
        const TAccessible* Self = Resolve(Root);
        if (!Self) return CO_E_OBJNOTCONNECTED;
        if (Child.vt != VT_I4) return E_INVALIDARG;
        LONG Id = Child.lVal;
        if (Id == CHILDID_SELF) {
            Out = Self;
        } else if (Id > 0) {
            auto Children = Self->Children();
            if (static_cast<unsigned long>(Id) > Children.size()) return E_INVALIDARG;
            Out = Children[static_cast<std::size_t>(Id) - 1];
        } else if (Id != LONG_MIN) {
            const TAccessible* A = TAccessible::Find(static_cast<std::uint32_t>(-Id));
            if (!A || A == Self || !Under(*A, *Self)) return E_INVALIDARG;
            Out = A;
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }

    template <class F>
    HRESULT Read(const VARIANT& Child, BSTR* Out, F&& Text) const {
        if (!Out) return E_POINTER;
        *Out = nullptr;
        const TAccessible* Root = nullptr;
        const TAccessible* A = nullptr;
        if (HRESULT R = Target(Child, Root, A); FAILED(R)) return R;
        return GiveText(Text(*A), Out);
    }

    template <class F>
    HRESULT Number(const VARIANT& Child, VARIANT* Out, F&& Value) const {
        if (!Out) return E_POINTER;
        VariantInit(Out);
        const TAccessible* Root = nullptr;
        const TAccessible* A = nullptr;
        if (HRESULT R = Target(Child, Root, A); FAILED(R)) return R;
        Out->vt = VT_I4;
        Out->lVal = Value(*A);
        return S_OK;
    }

    // What a reader asks done runs from the message loop once its call has returned: a
    // handler may show a modal box, or destroy the window and with it this tree.
    HRESULT Post(const TAccessible& A, AccessibleRequest Request) const {
        return PostMessageW(FWindow, WM_KEEL_ACCESSIBLE, static_cast<WPARAM>(A.Id()), static_cast<LPARAM>(Request))
                   ? S_OK
                   : E_FAIL;
    }

    static const TAccessible* FocusUnder(const TAccessible& A) {
        if (A.State(TAccessibleState::Focused)) return &A;
        for (const TAccessible* C : A.Children())
            if (const TAccessible* F = FocusUnder(*C)) return F;
        return nullptr;
    }

    std::atomic<ULONG> FRefs{1};
    HWND FWindow;
    std::uint32_t FId;
};

IDispatch* Make(HWND Window, std::uint32_t Id) noexcept { return new (std::nothrow) TMsaaObject(Window, Id); }

HRESULT GiveObject(HWND Window, const TAccessible& Root, const TAccessible& A, VARIANT* Out) {
    IDispatch* Object = Make(Window, &A == &Root ? 0 : A.Id());
    if (!Object) return E_OUTOFMEMORY;
    Out->vt = VT_DISPATCH;
    Out->pdispVal = Object;
    return S_OK;
}

// The tree's changes as the system's events, for the window they are on.
class TWinEvents final : public IAccessibleObserver {
public:
    void Added(const TAccessible& A) noexcept override { Notify(EVENT_OBJECT_CREATE, A); }
    void Removed(const TAccessible& A, const TAccessible* Parent, std::size_t) noexcept override {
        if (!Parent || !GBackend || A.Id() > static_cast<std::uint32_t>(LONG_MAX)) return;
        if (HWND W = GBackend->AccessibleWindow(Parent->Window()))
            NotifyWinEvent(EVENT_OBJECT_DESTROY, W, OBJID_CLIENT, -static_cast<LONG>(A.Id()));
    }
    void NameChanged(const TAccessible& A) noexcept override { Notify(EVENT_OBJECT_NAMECHANGE, A); }
    void RoleChanged(const TAccessible& A) noexcept override { Notify(EVENT_OBJECT_STATECHANGE, A); }
    void StateChanged(const TAccessible& A, TAccessibleState State, bool Value) noexcept override {
        using S = TAccessibleState;
        switch (State) {
            case S::Focused:
                if (Value) Notify(EVENT_OBJECT_FOCUS, A);
                Notify(EVENT_OBJECT_STATECHANGE, A);
                break;
            case S::Shown: Notify(Value ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, A); break;
            case S::Enabled:
            case S::Focusable:
            case S::Checked:
            case S::Editable:
            case S::Default: Notify(EVENT_OBJECT_STATECHANGE, A); break;
            default: break;  // the window's own states are the system's to tell
        }
    }
    void ExtentsChanged(const TAccessible& A) noexcept override { Notify(EVENT_OBJECT_LOCATIONCHANGE, A); }
    void TextChanged(const TAccessible& A, bool, std::int32_t, std::string_view) noexcept override {
        if (A.Role() == TAccessibleRole::Entry) Notify(EVENT_OBJECT_VALUECHANGE, A);
    }
    void CaretMoved(const TAccessible&, std::int32_t) noexcept override {}
    void SelectionChanged(const TAccessible& A) noexcept override {
        if (IsEntry(A)) Notify(EVENT_OBJECT_TEXTSELECTIONCHANGED, A);
    }

private:
    static void Notify(DWORD Event, const TAccessible& A) noexcept {
        if (!GBackend) return;
        if (HWND W = GBackend->AccessibleWindow(A.Window())) NotifyWinEvent(Event, W, OBJID_CLIENT, ChildIdOf(A));
    }
};

TWinEvents GEvents;

}  // namespace

// The objects are marshalled to the reader's process: COM is there on the windows' thread
// from the start, not first set up inside a reader's WM_GETOBJECT.
void StartAccessibility(TWin32Backend& Backend) noexcept {
    GBackend = &Backend;
    GComStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    SetAccessibleObserver(&GEvents);
}

void StopAccessibility() noexcept {
    SetAccessibleObserver(nullptr);
    GBackend = nullptr;
    if (std::exchange(GComStarted, false)) CoUninitialize();
}

LRESULT AccessibleObjectFor(HWND Window, WPARAM W, LPARAM L) noexcept {
    if (static_cast<DWORD>(L) != static_cast<DWORD>(OBJID_CLIENT) || !RootOf(Window)) return 0;
    auto* Object = new (std::nothrow) TMsaaObject(Window, 0);
    if (!Object) return 0;
    LRESULT Result = LresultFromObject(__uuidof(IAccessible), W, Object);
    Object->Release();
    return Result > 0 ? Result : 0;
}

void RunAccessibleRequest(WPARAM W, LPARAM L) noexcept {
    const TAccessible* A = TAccessible::Find(static_cast<std::uint32_t>(W));
    if (!A) return;  // gone since it was asked for
    try {
        if (static_cast<AccessibleRequest>(L) == AccessibleRequest::Action)
            A->DoAction(0);
        else if (A->Focuser())
            A->Focuser()();
    } catch (...) {
        // The forms layer reports a handler's failure itself; nothing else throws here.
    }
}

const TAccessible* TWin32Backend::AccessibleRoot(HWND Window) const noexcept {
    for (TWin32Window* W : FWindows)
        if (W->Hwnd() == Window) return W->Events().NativeAccessible();
    return nullptr;
}

HWND TWin32Backend::AccessibleWindow(const TAccessible& Root) const noexcept {
    for (TWin32Window* W : FWindows)
        if (W->Events().NativeAccessible() == &Root) return W->Hwnd();
    return nullptr;
}

}  // namespace keel::win32
