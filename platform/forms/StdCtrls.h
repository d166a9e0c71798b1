// The standard controls: a label, a push button, a check box and a single-line edit box.
// They are drawn by the platform in the system colours, through the form's canvas, and take
// their input from the form (the mouse under the pointer, keys when focused).
// Including this header links the classes into the program, so that a form description
// naming them finds them by name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <keel/forms/Controls.h>

namespace keel {

// Text on a form. With AutoSize it takes the size of its text when painted (text is measured
// by the window system); with WordWrap the text breaks into lines at spaces within Width.
// A click on it focuses FocusControl, which it also names for assistive technology.
class TLabel : public TControl {
    KEEL_CLASS(TLabel, TControl)
public:
    explicit TLabel(TComponent* AOwner);
    TAlignment Alignment() const noexcept { return FAlignment; }
    void SetAlignment(TAlignment Value);
    bool AutoSize() const noexcept { return FAutoSize; }
    void SetAutoSize(bool Value);
    bool WordWrap() const noexcept { return FWordWrap; }
    void SetWordWrap(bool Value);
    TWinControl* FocusControl() const noexcept { return FFocusControl; }
    void SetFocusControl(TWinControl* Value) { FFocusControl = Value; }

    void Paint(TCanvas& Canvas) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    bool Accelerate() override;
    TControlRole AccessibleRole() const noexcept override { return TControlRole::Label; }
    TWinControl* LabelFor() const noexcept override { return FFocusControl; }
    bool AccessibleText(std::string& Text, Integer& Caret, Integer& SelStart, Integer& SelEnd) const override;
    // The lines the caption is drawn in at this width (accelerator marks removed).
    std::vector<std::string> Lines(TCanvas& Canvas, Integer Width) const;

private:
    TAlignment FAlignment;
    bool FWordWrap;
    TWinControl* FFocusControl;
};

// A push button: clicked by the mouse, by Space while focused, by Enter while focused or when
// it is the Default button, by Escape when it is the Cancel button.
class TButton : public TWinControl {
    KEEL_CLASS(TButton, TWinControl)
public:
    explicit TButton(TComponent* AOwner);
    bool Default() const noexcept { return FDefault; }
    void SetDefault(bool Value);
    bool Cancel() const noexcept { return FCancel; }
    void SetCancel(bool Value) { FCancel = Value; }
    // Raises OnClick, as a press would.
    void Click() override;
    // Pressed in: the mouse is held on it, or Space is down.
    bool Down() const noexcept { return FDown; }

    void Paint(TCanvas& Canvas) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
    void KeyUp(std::uint16_t& Key, TShiftState Shift) override;
    void FocusLeft() override;
    bool DialogKey(std::uint16_t Key, bool Focused) override;
    bool Accelerate() override;
    TControlRole AccessibleRole() const noexcept override { return TControlRole::PushButton; }
    TControlStates AccessibleStates() const noexcept override;
    const char* AccessibleAction() const noexcept override { return "click"; }
    void DoAccessibleAction() override;

private:
    void SetDown(bool Value);
    bool FDefault, FCancel;
    bool FDown;       // drawn pressed
    bool FMouseHeld;  // a left press on it has not been released
    bool FSpaceHeld;
};

// A box with a check mark and a caption: a click (or Space) toggles Checked and raises
// OnClick; setting Checked raises OnClick too (not while the form is read).
class TCheckBox : public TWinControl {
    KEEL_CLASS(TCheckBox, TWinControl)
public:
    explicit TCheckBox(TComponent* AOwner);
    bool Checked() const noexcept { return FChecked; }
    void SetChecked(bool Value);
    void Toggle() { SetChecked(!FChecked); }

    void Paint(TCanvas& Canvas) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
    void KeyUp(std::uint16_t& Key, TShiftState Shift) override;
    bool Accelerate() override;
    TControlRole AccessibleRole() const noexcept override { return TControlRole::CheckBox; }
    TControlStates AccessibleStates() const noexcept override;
    const char* AccessibleAction() const noexcept override { return "toggle"; }
    void DoAccessibleAction() override;

protected:
    // A press released over the box toggles it (which raises OnClick).
    void Click() override { Toggle(); }

private:
    bool FChecked;
    bool FSpaceHeld;
};

// One line of editable text (UTF-8). Positions are in characters (code points): "é", "€",
// "Ж" and "日" are one each, whatever their bytes. A caret blinks on a timer of the window
// system while the box has the focus.
class TEdit : public TWinControl {
    KEEL_CLASS(TEdit, TWinControl)
public:
    explicit TEdit(TComponent* AOwner);
    ~TEdit() override;
    const std::string& Text() const noexcept { return FText; }
    // Replaces the text (caret at its start, nothing selected) and raises OnChange.
    void SetText(const std::string& Value);
    // The most characters typing may give the text; 0: no limit.
    Integer MaxLength() const noexcept { return FMaxLength; }
    void SetMaxLength(Integer Value) { FMaxLength = std::max<Integer>(Value, 0); }
    bool ReadOnly() const noexcept { return FReadOnly; }
    void SetReadOnly(bool Value);
    // The character shown for each character of the text (its first character); empty: the text.
    const std::string& PasswordChar() const noexcept { return FPasswordChar; }
    void SetPasswordChar(const std::string& Value);

    // The selection, in characters: from SelStart, SelLength long (the caret is at one end).
    Integer SelStart() const noexcept;
    Integer SelLength() const noexcept;
    std::string SelText() const;
    void SetSelStart(Integer Value);
    void SetSelLength(Integer Value);
    void SelectAll();
    // Replaces the selection with Text as typing would (ReadOnly and MaxLength aside).
    void SetSelText(const std::string& Value);
    // The system clipboard (Ctrl+C, Ctrl+X, Ctrl+V): a password box gives nothing out, a
    // read-only one takes nothing in, and only the first line of what is pasted is taken.
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    // The primary selection, where the system has one: what the user selects is offered there,
    // and a middle click pastes it at the point clicked.
    // The caret's position in characters.
    Integer CaretPos() const noexcept;
    // Whether the caret is drawn now (it blinks while the box has the focus).
    bool CaretShown() const noexcept { return FCaretOn && Focused(); }
    // Text an input method is composing: shown at the caret, underlined, and not part of Text
    // until the method commits it. Cursor: the method's own caret, in bytes into the text
    // (-1, or an offset that is not on a character boundary: none shown).
    const std::string& Preedit() const noexcept { return FPreedit; }
    void SetPreedit(const std::string& Value, Integer Cursor = -1);

    void Paint(TCanvas& Canvas) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    void DoubleClick(TShiftState Shift, Integer X, Integer Y) override;
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
    void KeyPress(std::string& Key) override;
    void FocusEntered() override;
    void FocusLeft() override;
    TControlRole AccessibleRole() const noexcept override {
        return FPasswordChar.empty() ? TControlRole::Text : TControlRole::PasswordText;
    }
    std::string AccessibleName() const override;
    TControlStates AccessibleStates() const noexcept override;
    bool AccessibleText(std::string& Text, Integer& Caret, Integer& SelStart, Integer& SelEnd) const override;
    bool AccessibleEditable() const noexcept override { return true; }
    bool AccessibleEdit(Integer Start, Integer End, const std::string& Text) override;
    std::optional<TNativeTextInput> TextInputState() const override;
    void TextInputEdit(const TNativeTextEdit& Edit) override;

    TNotifyEvent OnChange;

private:
    // Byte offsets of character boundaries: 0, after each character, FText.size().
    std::size_t NextBoundary(std::size_t Pos) const noexcept;
    std::size_t PrevBoundary(std::size_t Pos) const noexcept;
    std::size_t ByteOfChar(Integer Index) const noexcept;
    Integer CharOfByte(std::size_t Pos) const noexcept;
    std::size_t WordStart(std::size_t Pos) const noexcept;
    std::size_t WordEnd(std::size_t Pos) const noexcept;
    // The line laid out as it is now (see TLayout), measured by Painting when a paint asks.
    struct TLayout;
    const TLayout& Layout(TCanvas* Painting = nullptr) const;
    // How far the text is scrolled so that the caret (and a pre-edit) is in view.
    Integer ScrollFor(const TLayout& L) const noexcept;
    // The boundary nearest to X (client coordinates) in the current layout.
    std::size_t BoundaryAt(Integer X);
    std::string DisplayText() const;
    void MoveCaret(std::size_t Pos, bool Extend);
    void InsertText(std::string_view Text);
    void OfferPrimarySelection();
    void PasteRequested(bool Primary);
    void DeleteRange(std::size_t From, std::size_t To);
    void Changed();
    void RestartBlink();
    void StopBlink() noexcept;
    Integer TextLeft() const noexcept;
    // Tells the form that what input methods are told of the box has changed.
    void TextInputMoved();

    std::string FText;
    Integer FMaxLength;
    bool FReadOnly;
    std::string FPasswordChar;
    std::size_t FCaret, FAnchor;  // byte offsets on character boundaries
    bool FSelecting;
    bool FCaretOn;
    std::uint32_t FBlinkTimer;
    Integer FScroll;                    // pixels of the text scrolled out on the left
    std::unique_ptr<TLayout> FLayout;   // kept while what it was made from stays the same
    std::shared_ptr<void> FLifetime;    // held weakly by a paste under way: gone with the box
    std::string FPreedit;               // an input method's text shown at the caret
    Integer FPreeditCursor;             // its caret, bytes into it; -1: none
};

// Referring to the classes here makes the linker keep them (and their entries in the list of
// described classes) in every program that includes this header.
[[gnu::used]] inline constinit const TClass KeelStdCtrlsClasses[] = {&TLabel::ClassInfo, &TButton::ClassInfo,
                                                                     &TCheckBox::ClassInfo, &TEdit::ClassInfo};

}  // namespace keel
