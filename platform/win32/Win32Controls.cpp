// The system's own controls on a form's window: BUTTON (push buttons and check boxes), EDIT
// and STATIC as child windows, their notifications (WM_COMMAND) and colours (WM_CTLCOLOR*).
#include <keel/win32/Win32Internal.h>  // first: see there

#include <commctrl.h>

namespace keel::win32 {

namespace {

// Wraps a native child window in an object the form can drive, and passes what the child reports
// back to the form. TWin32Window::CreateControl makes the object, whose address sits in the
// child's user data; ControlMessage reads it back through Of and hands notifications to Notified
// and colour requests to Colours. Setters go the other way, straight to the child. The child and
// its window share the count of hosted controls, the last focused child and the background brush,
// so the window must outlive its controls. A handler may destroy a control during a notification.
DWORD LabelStyle(TNativeAlignment Alignment, bool WordWrap) {
    switch (Alignment) {
        case TNativeAlignment::Center: return SS_CENTER;
        case TNativeAlignment::Right: return SS_RIGHT;
        case TNativeAlignment::Left: break;
    }
    // WordWrap matters for left-aligned text alone: SS_CENTER and SS_RIGHT have no counterpart
    // without wrapping.
    return WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
}

// The first UTF-16 unit of a character, 0 for none (the text shown as it is).
WPARAM PasswordUnit(std::string_view Char) {
    std::wstring Wide = Widen(Char);
    return Wide.empty() ? 0 : static_cast<WPARAM>(Wide[0]);
}

class TWin32Control final : public INativeControl {
public:
    // The window is told of the control before it is created, as the child's id comes from
    // ControlAdded. Until the user data is set, Of gives null for the child, so anything it sends
    // while being created is not passed to the half-built object.
    TWin32Control(TWin32Window& Window, const TNativeControlDesc& Desc, INativeControlEvents& Events)
        : FWindow(Window), FEvents(Events), FKind(Desc.Kind), FChecked(Desc.Checked), FTextColor(Desc.Font.Color) {
        const wchar_t* Class = L"STATIC";
        DWORD Style = WS_CHILD | WS_CLIPSIBLINGS | (Desc.Visible ? WS_VISIBLE : 0) | (Desc.Enabled ? 0 : WS_DISABLED);
        DWORD ExStyle = 0;
        switch (Desc.Kind) {
            case TNativeControlKind::Label: Style |= SS_NOTIFY | LabelStyle(Desc.Alignment, Desc.WordWrap); break;
            case TNativeControlKind::Button:
                Class = L"BUTTON";
                Style |= WS_TABSTOP | BS_NOTIFY | (Desc.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
                break;
            case TNativeControlKind::CheckBox:
                Class = L"BUTTON";
                Style |= WS_TABSTOP | BS_NOTIFY | BS_AUTOCHECKBOX;
                break;
            case TNativeControlKind::Edit:
                Class = L"EDIT";
                Style |= WS_TABSTOP | ES_AUTOHSCROLL | (Desc.PasswordChar.empty() ? 0 : ES_PASSWORD) |
                         (Desc.ReadOnly ? ES_READONLY : 0);
                ExStyle |= WS_EX_CLIENTEDGE;
                break;
        }
        // The form's own painting leaves the controls' areas alone.
        HWND Parent = Window.Hwnd();
        SetWindowLongPtrW(Parent, GWL_STYLE, GetWindowLongPtrW(Parent, GWL_STYLE) | WS_CLIPCHILDREN);
        WORD Id = Window.ControlAdded();
        std::wstring Text = Widen(Desc.Text);
        FHandle = CreateWindowExW(ExStyle, Class, Text.c_str(), Style, Desc.Left, Desc.Top, Desc.Width, Desc.Height,
                                  Parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(Id)),
                                  Window.Owner().Instance(), nullptr);
        if (FHandle == nullptr) {
            // Read at once, since later calls may overwrite the thread's last error.
            DWORD Error = GetLastError();
            // Takes back the count from ControlAdded, as the destructor does not run when a
            // constructor throws. Null leaves the remembered focus of another control alone.
            Window.ControlRemoved(nullptr);
            throw EWindowSystemError(Format("Cannot create the control \"%s\" (error %d)", {Desc.Text, std::to_string(Error)}));
        }
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Window.Owner().FontFor(Desc.Font)), FALSE);
        if (Desc.Kind == TNativeControlKind::CheckBox)
            SendMessageW(FHandle, BM_SETCHECK, Desc.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
        if (Desc.Kind == TNativeControlKind::Edit) {
            if (!Desc.PasswordChar.empty()) SendMessageW(FHandle, EM_SETPASSWORDCHAR, PasswordUnit(Desc.PasswordChar), 0);
            // A limit of 0 asks the edit box for its largest length, so zero and negative
            // MaxLength both mean no limit of the form's own.
            SendMessageW(FHandle, EM_LIMITTEXT, static_cast<WPARAM>(Desc.MaxLength > 0 ? Desc.MaxLength : 0), 0);
            // The procedure and id 1 identify this subclass; the destructor must pass the same
            // pair to remove it.
            SetWindowSubclass(FHandle, &EditProc, 1, 0);
        }
    }

    // The user data is cleared first: DestroyWindow can make the child send a last focus
    // notification, and Of must then find null instead of an object being destroyed.
    // ControlRemoved also drops the remembered focus, so the window does not hand it to a dead
    // handle.
    ~TWin32Control() override {
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        if (FKind == TNativeControlKind::Edit) RemoveWindowSubclass(FHandle, &EditProc, 1);
        FWindow.ControlRemoved(FHandle);
        DestroyWindow(FHandle);
    }

    // Null for no window and for a child whose user data is not set yet or already cleared;
    // callers must test for it. The value is cast unchecked.
    static TWin32Control* Of(HWND Child) {
        if (Child == nullptr) return nullptr;
        return reinterpret_cast<TWin32Control*>(GetWindowLongPtrW(Child, GWLP_USERDATA));
    }

    void SetBounds(int Left, int Top, int Width, int Height) override {
        MoveWindow(FHandle, Left, Top, Width, Height, TRUE);
    }
    void SetText(std::string_view Text) override {
        std::wstring Wide = Widen(Text);
        ++FSetting;  // an edit box reports its own change
        SetWindowTextW(FHandle, Wide.c_str());
        --FSetting;
    }
    std::string Text() const override {
        int Length = GetWindowTextLengthW(FHandle);
        // One unit more than the length, for the terminator GetWindowTextW writes. With "abc" the
        // buffer is 4 units, Got is 3, and the resize cuts the terminator off.
        std::wstring Wide(static_cast<std::size_t>(Length > 0 ? Length : 0) + 1, L'\0');
        int Got = GetWindowTextW(FHandle, Wide.data(), static_cast<int>(Wide.size()));
        Wide.resize(static_cast<std::size_t>(Got > 0 ? Got : 0));
        return Narrow(Wide);
    }
    void SetEnabled(bool Enabled) override { EnableWindow(FHandle, Enabled); }
    void SetVisible(bool Visible) override { ShowWindow(FHandle, Visible ? SW_SHOWNA : SW_HIDE); }
    void SetChecked(bool Checked) override {
        // Kept in step here because BM_SETCHECK raises no click. After SetChecked(true), a user's
        // click that clears the box is then seen as a change from true to false.
        FChecked = Checked;
        SendMessageW(FHandle, BM_SETCHECK, Checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void SetDefault(bool Default) override {
        // The focus notifications that Notified handles come only from buttons with BS_NOTIFY,
        // hence its place beside the button type.
        if (FKind == TNativeControlKind::Button)
            SendMessageW(FHandle, BM_SETSTYLE, BS_NOTIFY | (Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), TRUE);
    }
    void SetFocus() override {
        // Remembered even when the focus cannot move now; ControlMessage uses it at the window's
        // next WM_SETFOCUS.
        FWindow.ControlFocused(FHandle);
        // Only within the active window: a control never takes the activation from another
        // program. The window gives the focus back to it when it is activated.
        if (GetActiveWindow() != FWindow.Hwnd()) return;
        // Silences this control's own report. The control losing the focus has its own counter and
        // still reports.
        ++FSetting;
        ::SetFocus(FHandle);
        --FSetting;
    }
    bool Focused() const override { return GetFocus() == FHandle; }
    void SetFont(const TNativeFont& Font) override {
        // Set before the message, since the redraw it asks for comes back to Colours for the text
        // colour.
        FTextColor = Font.Color;
        SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FWindow.Owner().FontFor(Font)), TRUE);
    }
    void SetReadOnly(bool ReadOnly) override {
        if (FKind == TNativeControlKind::Edit) SendMessageW(FHandle, EM_SETREADONLY, ReadOnly, 0);
    }
    void SetPasswordChar(std::string_view PasswordChar) override {
        if (FKind != TNativeControlKind::Edit) return;
        SendMessageW(FHandle, EM_SETPASSWORDCHAR, PasswordUnit(PasswordChar), 0);
        InvalidateRect(FHandle, nullptr, TRUE);
    }
    void SetMaxLength(int MaxLength) override {
        if (FKind == TNativeControlKind::Edit)
            SendMessageW(FHandle, EM_LIMITTEXT, static_cast<WPARAM>(MaxLength > 0 ? MaxLength : 0), 0);
    }
    void SetAlignment(TNativeAlignment Alignment, bool WordWrap) override {
        if (FKind != TNativeControlKind::Label) return;
        // The label types are numbers in a shared field, not separate flags, so the old one must
        // be cleared first: SS_RIGHT (2) over SS_CENTER (1) would give 3, which is SS_ICON.
        // SS_NOTIFY lies outside the mask and survives, so clicks keep arriving.
        LONG_PTR Style = GetWindowLongPtrW(FHandle, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_TYPEMASK);
        SetWindowLongPtrW(FHandle, GWL_STYLE, Style | static_cast<LONG_PTR>(LabelStyle(Alignment, WordWrap)));
        InvalidateRect(FHandle, nullptr, TRUE);
    }
    void PlaceAfter(INativeControl* Previous) override {
        // Null puts the control first among its siblings. This order is also the one in which the
        // dialog manager's Tab key visits them. Previous must come from this back end, as the cast
        // is unchecked.
        HWND After = Previous != nullptr ? static_cast<TWin32Control*>(Previous)->FHandle : HWND_TOP;
        SetWindowPos(FHandle, After, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    std::uint64_t Handle() const override { return reinterpret_cast<std::uintptr_t>(FHandle); }

    // A notification from the control (WM_COMMAND); may destroy it and its window.
    void Notified(WORD Code) {
        HWND H = FHandle;
        // Holds copies of the handle and the pointer, so it can be asked after a handler has
        // destroyed the object. Comparing with this also catches a handle reused by another
        // window.
        auto Alive = [H, this] { return IsWindow(H) && Of(H) == this; };
        switch (FKind) {
            case TNativeControlKind::Label:
                if (Code == STN_CLICKED) FEvents.NativeClicked();
                break;
            case TNativeControlKind::Button:
                if (Code == BN_CLICKED) FEvents.NativeClicked();
                else if (Code == BN_SETFOCUS) Focus(true);
                else if (Code == BN_KILLFOCUS) Focus(false);
                break;
            case TNativeControlKind::CheckBox:
                if (Code == BN_CLICKED || Code == BN_DOUBLECLICKED) {
                    // BS_AUTOCHECKBOX has already switched the box when it notifies, so the new
                    // state is read from it. Only a difference from FChecked is reported: false
                    // before and BST_CHECKED now gives NativeCheckedChanged(true), and an
                    // unchanged state gives nothing.
                    bool Checked = SendMessageW(H, BM_GETCHECK, 0, 0) == BST_CHECKED;
                    if (Checked != FChecked) {
                        FChecked = Checked;
                        FEvents.NativeCheckedChanged(Checked);
                        if (!Alive()) return;
                    }
                    // Comes after the change, so a click handler finds the new state already
                    // reported. Nothing touches the object after it.
                    if (Code == BN_CLICKED) FEvents.NativeClicked();
                } else if (Code == BN_SETFOCUS) Focus(true);
                else if (Code == BN_KILLFOCUS) Focus(false);
                break;
            case TNativeControlKind::Edit:
                if (Code == EN_CHANGE && FSetting == 0) FEvents.NativeTextChanged(Text());
                else if (Code == EN_SETFOCUS) Focus(true);
                else if (Code == EN_KILLFOCUS) Focus(false);
                break;
        }
    }

    // Text and background in the form's colours (an edit box keeps the system's).
    bool Colours(HDC Dc, LRESULT& Result) {
        // Needed although edit boxes have their own message: read-only and disabled ones ask
        // through WM_CTLCOLORSTATIC.
        if (FKind == TNativeControlKind::Edit) return false;
        SetTextColor(Dc, ToColorRef(FTextColor));
        SetBkColor(Dc, ToColorRef(FWindow.Background()));
        // The window keeps ownership of the brush; the system does not delete it after painting.
        Result = reinterpret_cast<LRESULT>(BackgroundBrush());
        return true;
    }
    HBRUSH BackgroundBrush();

private:
    void Focus(bool Focused) {
        // Losing the focus does not clear the remembered child, which is what lets the window
        // restore it on activation.
        if (Focused) FWindow.ControlFocused(FHandle);
        if (FSetting == 0) FEvents.NativeFocusChanged(Focused);
    }

    // Ctrl+A selects everything, as in the system's other single-line boxes; a double click
    // (the box selects the word) is reported, which the box does not notify.
    static LRESULT CALLBACK EditProc(HWND H, UINT Msg, WPARAM W, LPARAM L, UINT_PTR, DWORD_PTR) {
        if (Msg == WM_CHAR && W == 0x01) {
            SendMessageW(H, EM_SETSEL, 0, -1);
            // Handled here and not passed on, so the box does not treat the control character as
            // input.
            return 0;
        }
        if (Msg == WM_LBUTTONDBLCLK) {
            // The box goes first, so the handler finds the word selected. The result is kept
            // because the handler may destroy the control, after which nothing of it is used.
            LRESULT Result = DefSubclassProc(H, Msg, W, L);
            if (TWin32Control* C = Of(H)) C->FEvents.NativeDoubleClicked();
            return Result;
        }
        return DefSubclassProc(H, Msg, W, L);
    }

    TWin32Window& FWindow;
    INativeControlEvents& FEvents;
    TNativeControlKind FKind;
    HWND FHandle = nullptr;
    bool FChecked;
    std::uint32_t FTextColor;
    // A counter, because setters can nest: SetFocus makes another control report its loss, and
    // that handler may call SetText here, taking it 0, 1, 2 and back.
    int FSetting = 0;  // inside a setter: what the control reports of it is not passed on
};

}  // namespace

std::unique_ptr<INativeControl> TWin32Window::CreateControl(const TNativeControlDesc& Desc, INativeControlEvents& Events) {
    return std::make_unique<TWin32Control>(*this, Desc, Events);
}

HBRUSH TWin32Control::BackgroundBrush() { return FWindow.ControlBrush(); }

// Makes the brush on first use and again when the colour has changed. The null test is needed for
// black: FBrushColor starts at 0 and would match without any brush existing. Callers must not
// delete the result.
HBRUSH TWin32Window::ControlBrush() {
    if (FBackgroundBrush == nullptr || FBrushColor != FBackground) {
        if (FBackgroundBrush != nullptr) DeleteObject(FBackgroundBrush);
        FBackgroundBrush = CreateSolidBrush(ToColorRef(FBackground));
        FBrushColor = FBackground;
    }
    return FBackgroundBrush;
}

bool TWin32Window::ControlMessage(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result) {
    Result = 0;
    switch (Msg) {
        case WM_COMMAND: {
            if (TWin32Control* C = TWin32Control::Of(reinterpret_cast<HWND>(L))) {
                // May destroy this window too, so it returns without touching a member.
                C->Notified(HIWORD(W));
                return true;
            }
            // The dialog manager's Enter and Escape when no control took them: the form
            // presses its Default or Cancel button.
            if (L == 0 || LOWORD(W) == IDOK || LOWORD(W) == IDCANCEL) {
                // Other ids with L == 0 reach no control and are consumed without an event.
                if (LOWORD(W) == IDOK) FEvents.NativeKeyDown(VK_RETURN, {});
                else if (LOWORD(W) == IDCANCEL) FEvents.NativeKeyDown(VK_ESCAPE, {});
                return true;
            }
            return false;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            if (TWin32Control* C = TWin32Control::Of(reinterpret_cast<HWND>(L)))
                return C->Colours(reinterpret_cast<HDC>(W), Result);
            return false;
        // A destroyed, hidden or disabled child is passed over and false returned, leaving the
        // focus on the window. FSetting is not raised here, so the control reports regaining the
        // focus.
        case WM_SETFOCUS:
            // The window is activated: the control that had the focus has it again.
            if (FFocusChild != nullptr && IsWindow(FFocusChild) && IsWindowVisible(FFocusChild) &&
                IsWindowEnabled(FFocusChild)) {
                ::SetFocus(FFocusChild);
                return true;
            }
            return false;
        default: return false;
    }
}

}  // namespace keel::win32
