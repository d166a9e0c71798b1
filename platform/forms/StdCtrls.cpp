/*
 * Draws and drives four form controls: a text label, a push button, a check box and a one-line
 * text box. Each paints itself on a TCanvas and turns mouse, key and accelerator events into focus
 * changes, clicks, toggles or edits; setters store a value and invalidate, and the next Paint
 * reads it back. The text box holds UTF-8, with caret and anchor as byte offsets on character
 * boundaries, and converts them to character counts for its public positions. Its painting, hit
 * testing and input method state share one cached layout of the line. The tables at the end tie
 * published property names to fields, setters and default values.
 */
#include <keel/forms/StdCtrls.h>

#include <algorithm>

#include <keel/backend/Backend.h>
#include <keel/forms/Forms.h>

namespace keel {

namespace {

// Controls draw text in their form's first frame: the window system's fonts start loading as
// the first one is made, while the form loads, connects to the display and makes its window.
void PrepareText(const TControl& Control) noexcept {
    // The constructors call this, so it describes the font a control has at that moment; a font
    // assigned later is not prepared here.
    TNativeFont Font;
    Font.Name = Control.Font()->Name();
    Font.PixelHeight = Control.Font()->PixelHeight();
    ::keel::PrepareText(Font);
}

// Key codes as KeyDown and KeyUp compare them. Letters use their upper-case ASCII value, which is
// why TEdit::KeyDown can also write 'C', 'X' and 'V' as case labels.
constexpr std::uint16_t VK_BACK = 8;
constexpr std::uint16_t VK_RETURN = 13;
constexpr std::uint16_t VK_ESCAPE = 27;
constexpr std::uint16_t VK_SPACE = 32;
constexpr std::uint16_t VK_END = 35;
constexpr std::uint16_t VK_HOME = 36;
constexpr std::uint16_t VK_LEFT = 37;
constexpr std::uint16_t VK_RIGHT = 39;
constexpr std::uint16_t VK_DELETE = 46;
constexpr std::uint16_t VK_A = 'A';

// The time between two flips of the caret, so one full on and off cycle takes 1060 ms.
constexpr std::chrono::milliseconds CaretBlink{530};

// True for the second and later bytes of a UTF-8 character, which look like 10xxxxxx. In "é" (C3
// A9) the first byte gives C0 and starts a character, the second gives 80 and continues it.
bool IsContinuation(char C) noexcept { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

// A dotted outline, one pixel wide: the focus mark.
void DottedRect(TCanvas& Canvas, Integer L, Integer T, Integer R, Integer B) {
    // R and B are exclusive and every second pixel is set: L = 3 and R = 10 give dots at x = 3, 5,
    // 7 and 9. The caller sets the brush colour first.
    for (Integer X = L; X < R; X += 2) {
        Canvas.FillRect(X, T, X + 1, T + 1);
        Canvas.FillRect(X, B - 1, X + 1, B);
    }
    for (Integer Y = T; Y < B; Y += 2) {
        Canvas.FillRect(L, Y, L + 1, Y + 1);
        Canvas.FillRect(R - 1, Y, R, Y + 1);
    }
}

// Raised (or, Sunken, pressed) 3D edges two pixels wide.
void Bevel(TCanvas& Canvas, Integer W, Integer H, bool Sunken) {
    // A pressed edge is the raised one with its colours exchanged, so light seems to fall from
    // below instead of from above.
    TColor Light = Sunken ? clBtnShadow : clBtnHighlight, Dark = Sunken ? clBtnHighlight : cl3DDkShadow;
    TColor InnerLight = Sunken ? cl3DDkShadow : cl3DLight, InnerDark = Sunken ? cl3DLight : clBtnShadow;
    auto Edge = [&](Integer I, TColor TopLeft, TColor BottomRight) {
        Canvas.SetBrushColor(TopLeft);
        Canvas.FillRect(I, I, W - I, I + 1);
        Canvas.FillRect(I, I, I + 1, H - I);
        Canvas.SetBrushColor(BottomRight);
        Canvas.FillRect(I, H - I - 1, W - I, H - I);
        Canvas.FillRect(W - I - 1, I, W - I, H - I);
    };
    Edge(0, Light, Dark);
    Edge(1, InnerLight, InnerDark);
}

// The caption without its accelerator marks ("&&" is one "&").
std::string StripAccelerators(const std::string& Caption) {
    std::string Text;
    for (std::size_t I = 0; I < Caption.size(); ++I) {
        // The mark is skipped and the character after it is copied unseen, so "&File" gives "File"
        // and "A && B" gives "A & B". A single mark at the very end is dropped.
        if (Caption[I] == '&') {
            if (I + 1 < Caption.size()) Text += Caption[++I];
            continue;
        }
        Text += Caption[I];
    }
    return Text;
}

// Text in the font's colour, or embossed grey when disabled.
void DrawText(TCanvas& Canvas, Integer X, Integer Y, const std::string& Text, bool Enabled) {
    // The canvas font is shared with whatever is drawn next, so its colour is kept here and put
    // back at the end.
    TColor Color = Canvas.Font()->Color();
    if (!Enabled) {
        Canvas.Font()->SetColor(clBtnHighlight);
        // The light copy, one pixel down and to the right, must come first: the grey text then
        // covers it except for a thin edge, which makes the embossing.
        Canvas.TextOut(X + 1, Y + 1, Text);
        Canvas.Font()->SetColor(clGrayText);
    }
    Canvas.TextOut(X, Y, Text);
    Canvas.Font()->SetColor(Color);
}

// Adds the focus states to those the base class reports. The parent is tested first, so Focused is
// asked only of a control that has been placed in one.
TControlStates WithFocus(TControlStates S, const TWinControl& C) {
    S.Focusable = true;
    S.Focused = C.Parent() != nullptr && C.Focused();
    return S;
}

}  // namespace

// --- TLabel ----------------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner), FAlignment(taLeftJustify) {
    PrepareText(*this);
    FVisible = true;
    FAutoSize = true;
    FParentFont = true;
    FParentColor = true;
    // Only a starting size: with FAutoSize on, Paint replaces it once the text can be measured.
    FClientWidth = 65;
    FClientHeight = 17;
}

// Alignment also decides which edge stays in place when Paint resizes an auto-sized label.
void TLabel::SetAlignment(TAlignment Value) {
    FAlignment = Value;
    Invalidate();
}
// The label is not resized here, since that takes a canvas to measure with; the repaint does it.
void TLabel::SetAutoSize(bool Value) {
    FAutoSize = Value;
    Invalidate();
}
void TLabel::SetWordWrap(bool Value) {
    FWordWrap = Value;
    Invalidate();
}

// Splits the caption into the lines that Paint measures and draws. The result is never empty: an
// empty caption gives one empty line, so an auto-sized label keeps the height of one line, and
// "a\n" gives two lines.
std::vector<std::string> TLabel::Lines(TCanvas& Canvas, Integer Width) const {
    std::string Text = StripAccelerators(FCaption);
    std::vector<std::string> Result;
    std::size_t Start = 0;
    // Hard breaks first, then (WordWrap) words within Width; a word wider than Width stays whole.
    while (Start <= Text.size()) {
        std::size_t End = Text.find('\n', Start);
        std::string Para = Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
        // With CR LF breaks the search for '\n' leaves the CR at the end of the line, where it
        // would be measured and drawn.
        if (!Para.empty() && Para.back() == '\r') Para.pop_back();
        if (!FWordWrap) {
            Result.push_back(Para);
        } else {
            std::string Line;
            std::size_t P = 0;
            // Fills lines greedily. If "one two" measures 45 and "one two three" 80 against a
            // Width of 50, "one two" is pushed and "three" starts the next line.
            while (P <= Para.size()) {
                std::size_t Space = Para.find(' ', P);
                std::string Word = Para.substr(P, Space == std::string::npos ? std::string::npos : Space - P);
                // An empty Line takes the word without a space before it, so spaces at the start
                // of a paragraph vanish, while double spaces inside a line are kept.
                std::string Tried = Line.empty() ? Word : Line + " " + Word;
                // The test for an empty Line lets a word that is too wide stand alone; without it
                // an empty line would be pushed before such a word.
                if (!Line.empty() && Canvas.TextWidth(Tried) > Width) {
                    Result.push_back(Line);
                    Line = Word;
                } else {
                    Line = Tried;
                }
                if (Space == std::string::npos) break;
                P = Space + 1;
            }
            Result.push_back(Line);
        }
        if (End == std::string::npos) break;
        Start = End + 1;
    }
    return Result;
}

// Measures, resizes if auto size asks for it, then draws line by line. A resize that takes effect
// ends this paint early, since W, H and the line positions were worked out for the old size.
void TLabel::Paint(TCanvas& Canvas) {
    Integer W = Width(), H = Height();
    std::vector<std::string> L = Lines(Canvas, W);
    Integer LineHeight = Canvas.TextHeight("Ag");
    if (FAutoSize) {
        // With WordWrap the present width is the limit the lines were broken at, so it is kept and
        // only the height follows the text.
        Integer NewW = W;
        if (!FWordWrap) {
            NewW = 0;
            for (const std::string& S : L) NewW = std::max(NewW, Canvas.TextWidth(S));
        }
        Integer NewH = LineHeight * static_cast<Integer>(L.size());
        if (NewW != W || NewH != H) {
            // Right-aligned text keeps its right edge, centred its middle.
            Integer NewLeft = FAlignment == taRightJustify ? FLeft + W - NewW
                              : FAlignment == taCenter     ? FLeft + (W - NewW) / 2
                                                           : FLeft;
            // With FLeft 100, W 65 and NewW 40, right alignment passes 125 and the right edge
            // stays at 165; centring passes 112, as half of 25 is cut to 12.
            SetBounds(NewLeft, FTop, NewW, NewH);
            // Painted again at the new size; a size the constraints refuse is painted as it is.
            if (Width() != W || Height() != H) return;
        }
    }
    // A label in its parent's colour draws no background of its own.
    if (!FParentColor) Canvas.FillRect(0, 0, W, H);
    Integer Y = 0;
    for (const std::string& S : L) {
        Integer TW = Canvas.TextWidth(S);
        // A line wider than the label gets a negative X here, so right-aligned text runs out to
        // the left and centred text to both sides.
        Integer X = FAlignment == taRightJustify ? W - TW : FAlignment == taCenter ? (W - TW) / 2 : 0;
        DrawText(Canvas, X, Y, S, IsEnabled());
        Y += LineHeight;
    }
}

// A left press on a label hands the focus to the control it names, if there is one and it can take
// the focus now.
void TLabel::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    TControl::MouseDown(Button, Shift, X, Y);
    if (Button == mbLeft && FFocusControl != nullptr && FFocusControl->CanFocus()) FFocusControl->SetFocus();
}

// A label has no caret or selection, so the three positions are all zero.
bool TLabel::AccessibleText(std::string& Text, Integer& Caret, Integer& SelStart, Integer& SelEnd) const {
    Text = AccessibleName();
    Caret = SelStart = SelEnd = 0;
    return true;
}

// Returns whether the accelerator had an effect: false when no control is named or the named one
// cannot take the focus.
bool TLabel::Accelerate() {
    if (FFocusControl == nullptr || !FFocusControl->CanFocus()) return false;
    FFocusControl->SetFocus();
    return true;
}

// --- TButton ---------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
    PrepareText(*this);
    FVisible = true;
    FTabStop = true;
    FParentFont = true;
    FClientWidth = 75;
    FClientHeight = 25;
}

// The repaint is needed because Paint gives the default button a dark outline.
void TButton::SetDefault(bool Value) {
    FDefault = Value;
    Invalidate();
}

// Space, dialog keys, the accelerator and the accessible action click through here; a mouse click
// starts in TControl::MouseUp.
void TButton::Click() { TControl::Click(); }

// FDown is only how the button looks; what holds it down is kept in FMouseHeld and FSpaceHeld. The
// early return saves a repaint for each mouse move that changes nothing.
void TButton::SetDown(bool Value) {
    if (Value == FDown) return;
    FDown = Value;
    Invalidate();
}

void TButton::Paint(TCanvas& Canvas) {
    Integer W = Width(), H = Height();
    Canvas.FillRect(0, 0, W, H);
    // The button Enter presses has a dark outline: the focused button, else the default one.
    TWinControl* Focus = static_cast<TWinControl*>(Root())->FocusedControl();
    bool Focused = Focus == this;
    // While another button has the focus, the default one gives up its outline; with the focus in
    // a text box, for example, it gets it back.
    bool Marked = Focused || (FDefault && TryAs<TButton>(Focus) == nullptr);
    Integer Inset = 0;
    if (Marked) {
        Canvas.SetBrushColor(clWindowFrame);
        Canvas.FrameRect(0, 0, W, H);
        Inset = 1;
    }
    // Bevel draws from (0, 0), so the origin is moved to fit it inside the outline: a marked
    // button 75 wide gets a bevel 73 wide. The move is undone below because text and focus mark
    // are placed relative to the whole button.
    Canvas.SetOrigin(Canvas.OriginX() + Inset, Canvas.OriginY() + Inset);
    if (FDown) {
        Canvas.SetBrushColor(clBtnShadow);
        Canvas.FrameRect(0, 0, W - 2 * Inset, H - 2 * Inset);
    } else {
        Bevel(Canvas, W - 2 * Inset, H - 2 * Inset, false);
    }
    Canvas.SetOrigin(Canvas.OriginX() - Inset, Canvas.OriginY() - Inset);
    std::string Text = StripAccelerators(FCaption);
    Integer TW = Canvas.TextWidth(Text), TH = Canvas.TextHeight("Ag");
    // A pressed button's caption moves one pixel down and right along with its face.
    Integer Shift = FDown ? 1 : 0;
    Integer X = (W - TW) / 2 + Shift, Y = (H - TH) / 2 + Shift;
    DrawText(Canvas, X, Y, Text, IsEnabled());
    if (Focused) {
        Canvas.SetBrushColor(clBtnText);
        // A focused button is also a marked one, so Inset is 1 and M is 4 here: one pixel of
        // outline, two of bevel and one of space.
        Integer M = 3 + Inset;
        DottedRect(Canvas, M, M, W - M, H - M);
    }
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    if (Button == mbLeft && CanFocus()) SetFocus();
    TControl::MouseDown(Button, Shift, X, Y);
    if (Button == mbLeft) {
        // Mouse and Space are recorded apart, so that releasing one of them leaves the button
        // drawn pressed while the other still holds it.
        FMouseHeld = true;
        SetDown(true);
    }
}

void TButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
    TControl::MouseMove(Shift, X, Y);
    // Held down: drawn pressed while the pointer is over it.
    if (FMouseHeld) SetDown(X >= 0 && Y >= 0 && X < Width() && Y < Height());
}

// The look is settled before the base class makes the click, so whatever the click runs finds the
// button up, unless Space still holds it.
void TButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    if (Button == mbLeft) {
        FMouseHeld = false;
        SetDown(FSpaceHeld);
    }
    TControl::MouseUp(Button, Shift, X, Y);  // the click, when released over it
}

// The base class runs first and takes Key by reference, so a key it changes is judged here by its
// new value.
void TButton::KeyDown(std::uint16_t& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    if (Key == VK_SPACE) {
        FSpaceHeld = true;
        SetDown(true);
    }
}

void TButton::KeyUp(std::uint16_t& Key, TShiftState Shift) {
    TWinControl::KeyUp(Key, Shift);
    // FSpaceHeld shows that the press began on this button; a Space pressed elsewhere and released
    // here does not click.
    if (Key == VK_SPACE && FSpaceHeld) {
        FSpaceHeld = false;
        SetDown(FMouseHeld);
        // The click comes last, once the held state and the look are up to date, because it can
        // run code outside this class.
        Click();
    }
}

// Leaving with Space held cancels the press: the later KeyUp finds FSpaceHeld false. FMouseHeld is
// kept, so a mouse press still under way is drawn again by the next MouseMove over the button.
void TButton::FocusLeft() {
    FSpaceHeld = false;
    SetDown(false);
    TWinControl::FocusLeft();
}

// Returns true when the key was used as a click. Enter works on the focused button even if it is
// not the default one, and on the default one even without the focus; Escape needs only FCancel.
bool TButton::DialogKey(std::uint16_t Key, bool IsFocused) {
    if ((Key == VK_RETURN && (IsFocused || FDefault)) || (Key == VK_ESCAPE && FCancel)) {
        Click();
        return true;
    }
    return false;
}

// Takes the focus and clicks at once. A button that cannot take the focus does neither and returns
// false.
bool TButton::Accelerate() {
    if (!CanFocus()) return false;
    SetFocus();
    Click();
    return true;
}

// Clicks without moving the focus, but only where the button could have taken it, the same
// condition the accelerator has.
void TButton::DoAccessibleAction() {
    if (CanFocus()) Click();
}

TControlStates TButton::AccessibleStates() const noexcept {
    TControlStates S = WithFocus(TWinControl::AccessibleStates(), *this);
    S.Default = FDefault;
    return S;
}

// --- TCheckBox ---------------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
    PrepareText(*this);
    FVisible = true;
    FTabStop = true;
    FParentFont = true;
    FParentColor = true;
    FClientWidth = 97;
    FClientHeight = 17;
}

// A change counts as a click even when the program makes it, and FChecked is set first so a
// handler sees the new state. Setting the value it already has does nothing, and values set while
// loading raise no click.
void TCheckBox::SetChecked(bool Value) {
    if (Value == FChecked) return;
    FChecked = Value;
    Invalidate();
    if (!ComponentState().Contains(csLoading)) TControl::Click();
}

void TCheckBox::Paint(TCanvas& Canvas) {
    Integer W = Width(), H = Height();
    if (!FParentColor) Canvas.FillRect(0, 0, W, H);
    // The box is 13 pixels at 96 pixels per inch and 26 at 192; below 96 it does not shrink
    // further.
    Integer S = std::max(13, MulDiv(13, FFont->PixelsPerInch(), 96));
    Integer BoxTop = (H - S) / 2;
    Canvas.SetBrushColor(IsEnabled() ? clWindow : clBtnFace);
    Canvas.FillRect(0, BoxTop, S, BoxTop + S);
    Canvas.SetBrushColor(clBtnShadow);
    Canvas.FrameRect(0, BoxTop, S, BoxTop + S);
    if (FChecked) {
        // A tick: a short stroke down to the right, then a long one up, Thick pixels wide.
        Canvas.SetBrushColor(IsEnabled() ? clWindowText : clGrayText);
        Integer Thick = std::max(2, S / 7);
        Integer X0 = S * 3 / 13, Y0 = BoxTop + S * 6 / 13;
        Integer X1 = S * 5 / 13, Y1 = BoxTop + S * 9 / 13;
        Integer X2 = S * 10 / 13, Y2 = BoxTop + S * 3 / 13;
        // Drawn one column at a time by linear interpolation. With S = 13 and BoxTop = 2 the tick
        // runs from (3, 8) down to (5, 11) and up to (10, 5), each column 2 pixels tall; column 7
        // lies at 11 - 6 * 2 / 5 = 9.
        for (Integer X = X0; X <= X2; ++X) {
            Integer Y = X <= X1 ? Y0 + (Y1 - Y0) * (X - X0) / std::max(X1 - X0, 1)
                                : Y1 - (Y1 - Y2) * (X - X1) / std::max(X2 - X1, 1);
            Canvas.FillRect(X, Y, X + 1, Y + Thick);
        }
    }
    std::string Text = StripAccelerators(FCaption);
    // A third of the box, at least 4 pixels: with a box of 13 the caption starts at x = 17.
    Integer Gap = std::max(4, S / 3);
    Integer TW = Canvas.TextWidth(Text), TH = Canvas.TextHeight("Ag");
    Integer X = S + Gap, Y = (H - TH) / 2;
    DrawText(Canvas, X, Y, Text, IsEnabled());
    if (Focused()) {
        Canvas.SetBrushColor(clBtnText);
        // The mark goes round the caption, not the box, and is cut to the control's bounds so that
        // a long caption keeps its right edge visible.
        DottedRect(Canvas, X - 2, std::max(Y - 1, 0), std::min(X + TW + 2, W), std::min(Y + TH + 1, H));
    }
}

void TCheckBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    if (Button == mbLeft && CanFocus()) SetFocus();
    TControl::MouseDown(Button, Shift, X, Y);
}

void TCheckBox::KeyDown(std::uint16_t& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    // The toggle waits for KeyUp, so the repeated KeyDown events of a held Space do not flip the
    // box back and forth.
    if (Key == VK_SPACE) FSpaceHeld = true;
}

void TCheckBox::KeyUp(std::uint16_t& Key, TShiftState Shift) {
    TWinControl::KeyUp(Key, Shift);
    if (Key == VK_SPACE && FSpaceHeld) {
        FSpaceHeld = false;
        Toggle();
    }
}

bool TCheckBox::Accelerate() {
    if (!CanFocus()) return false;
    SetFocus();
    Toggle();
    return true;
}

// Toggles without moving the focus, on the same condition as the accelerator.
void TCheckBox::DoAccessibleAction() {
    if (CanFocus()) Toggle();
}

TControlStates TCheckBox::AccessibleStates() const noexcept {
    TControlStates S = WithFocus(TWinControl::AccessibleStates(), *this);
    S.Checkable = true;
    S.Checked = FChecked;
    return S;
}

// --- TEdit -------------------------------------------------------------------------------------

// The line laid out: what is shown (the text, or a password character for each of its
// characters, with the pre-edit inserted at the caret), the x of each character boundary of the
// text in text coordinates (those after the caret moved on by the pre-edit's width), where the
// pre-edit ends and its caret is, and the line's height. It depends on the caret only while
// there is a pre-edit.
struct TEdit::TLayout {
    // What it was made from.
    bool Made = false;
    // These fields are the cache's key, compared in Layout with the box's present state. Text and
    // Preedit are kept raw here; Shown holds them after the password character has replaced them.
    std::string Text, Preedit, PasswordChar, FontName;
    std::size_t PreeditAt = 0;
    Integer PreeditCursor = -1, FontHeight = 0;
    TFontStyles FontStyle;
    // What it is.
    std::string Shown;
    // Bytes and X run in parallel with one entry for each boundary, both ends included. For "aé"
    // Bytes is 0, 1, 3, and even an empty text has the entry 0.
    std::vector<std::size_t> Bytes;  // the boundaries, ascending byte offsets
    std::vector<Integer> X;          // the x of each
    Integer PreeditEnd = 0, PreeditCaretX = 0, Height = 0;

    // Finds the first boundary at or after Byte; an offset beyond the text takes the last one. X
    // must not be empty, so Layout has to have filled it before this or the two methods below are
    // called.
    Integer XOf(std::size_t Byte) const noexcept {
        auto At = static_cast<std::size_t>(std::lower_bound(Bytes.begin(), Bytes.end(), Byte) - Bytes.begin());
        return X[std::min(At, X.size() - 1)];
    }
    Integer CaretX(std::size_t Caret) const noexcept { return Preedit.empty() ? XOf(Caret) : PreeditCaretX; }
    // With the caret at the end of the text, the last boundary lies in front of the pre-edit, so
    // X.back() leaves the pre-edit out and PreeditEnd is the real right edge.
    Integer Right() const noexcept { return std::max(X.back(), PreeditEnd); }
};

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner), FLayout(std::make_unique<TLayout>()) {
    PrepareText(*this);
    FVisible = true;
    FTabStop = true;
    FParentFont = true;
    FColor = clWindow;
    FCursor = crIBeam;
    FClientWidth = 121;
    FClientHeight = 21;
}

// The timer's callback holds a plain pointer to this box, so the timer must stop before the box is
// gone. A paste still awaited is cut off by FLifetime instead.
TEdit::~TEdit() { StopBlink(); }

// An equal value leaves caret, selection and scroll alone and raises no OnChange; a new one puts
// them back to the start. FMaxLength and the filter for control characters belong to InsertText
// and are not applied here.
void TEdit::SetText(const std::string& Value) {
    if (Value == FText) return;
    FText = Value;
    FCaret = FAnchor = 0;
    FScroll = 0;
    Changed();
}

// TextInputState reports whether typing is possible, and that depends on FReadOnly, so the input
// method side is told as well.
void TEdit::SetReadOnly(bool Value) {
    FReadOnly = Value;
    Invalidate();
    TextInputMoved();
}

void TEdit::SetPasswordChar(const std::string& Value) {
    // Keeps only the first character, with all its bytes: for "•x" (E2 80 A2 78) End stops at 3.
    // An empty value turns the hiding off.
    std::size_t End = Value.empty() ? 0 : 1;
    while (End < Value.size() && IsContinuation(Value[End])) ++End;
    FPasswordChar = Value.substr(0, End);
    Invalidate();
    TextInputMoved();
}

// The offset after the character at Pos; at the end it stays there. In "aé" it goes from 0 to 1
// and from 1 to 3.
std::size_t TEdit::NextBoundary(std::size_t Pos) const noexcept {
    if (Pos >= FText.size()) return FText.size();
    ++Pos;
    while (Pos < FText.size() && IsContinuation(FText[Pos])) ++Pos;
    return Pos;
}

// The offset of the character before Pos, found by stepping back over continuation bytes; in "aé"
// it goes from 3 to 1. At 0 it stays.
std::size_t TEdit::PrevBoundary(std::size_t Pos) const noexcept {
    if (Pos == 0) return 0;
    --Pos;
    while (Pos > 0 && IsContinuation(FText[Pos])) --Pos;
    return Pos;
}

// Turns a character index into a byte offset by walking from the start. An index past the end
// gives the text's size and a negative one gives 0, so the result can be used as a caret.
std::size_t TEdit::ByteOfChar(Integer Index) const noexcept {
    std::size_t Pos = 0;
    for (Integer I = 0; I < Index && Pos < FText.size(); ++I) Pos = NextBoundary(Pos);
    return Pos;
}

// The reverse of ByteOfChar: counts the characters that start before Pos, so offset 3 in "aé"
// gives 2.
Integer TEdit::CharOfByte(std::size_t Pos) const noexcept {
    Integer N = 0;
    for (std::size_t P = 0; P < Pos && P < FText.size(); P = NextBoundary(P)) ++N;
    return N;
}

// The caret may lie on either side of the anchor, so the lower of the two is the start.
Integer TEdit::SelStart() const noexcept { return CharOfByte(std::min(FCaret, FAnchor)); }
Integer TEdit::SelLength() const noexcept {
    return CharOfByte(std::max(FCaret, FAnchor)) - CharOfByte(std::min(FCaret, FAnchor));
}
Integer TEdit::CaretPos() const noexcept { return CharOfByte(FCaret); }

std::string TEdit::SelText() const {
    std::size_t A = std::min(FCaret, FAnchor), B = std::max(FCaret, FAnchor);
    return FText.substr(A, B - A);
}

// Collapses the selection to a caret, so a program selecting a range sets the start first and the
// length after it.
void TEdit::SetSelStart(Integer Value) {
    FCaret = FAnchor = ByteOfChar(std::max<Integer>(Value, 0));
    RestartBlink();
}

// Keeps the selection's start and puts the caret at its end: in "hello" with start 1, a length of
// 3 gives anchor 1 and caret 4. A length beyond the text ends at its last character.
void TEdit::SetSelLength(Integer Value) {
    std::size_t Start = std::min(FCaret, FAnchor);
    FAnchor = Start;
    FCaret = ByteOfChar(CharOfByte(Start) + std::max<Integer>(Value, 0));
    RestartBlink();
}

void TEdit::SelectAll() {
    FAnchor = 0;
    FCaret = FText.size();
    RestartBlink();
}

// Replaces the selection, or inserts at the caret when nothing is selected; an empty value deletes
// the selection.
void TEdit::SetSelText(const std::string& Value) { InsertText(Value); }

// Words are runs of letters, digits, '_' and anything beyond ASCII; the rest separates them.
namespace {
// Lead and continuation bytes of UTF-8 are all 0x80 or higher, so testing any single byte of a
// character beyond ASCII gives the same answer.
bool IsWordByte(char C) noexcept {
    auto U = static_cast<unsigned char>(C);
    return U >= 0x80 || (U >= '0' && U <= '9') || (U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') || U == '_';
}
}  // namespace

// Goes back over separators first, then over the word before them. In "foo, bar" it goes from 8 to
// 5 and from 5 to 0.
std::size_t TEdit::WordStart(std::size_t Pos) const noexcept {
    while (Pos > 0 && !IsWordByte(FText[PrevBoundary(Pos)])) Pos = PrevBoundary(Pos);
    while (Pos > 0 && IsWordByte(FText[PrevBoundary(Pos)])) Pos = PrevBoundary(Pos);
    return Pos;
}

// Goes forward over separators, then to the end of the next word. In "foo, bar" it goes from 0 to
// 3 and from 3 to 8.
std::size_t TEdit::WordEnd(std::size_t Pos) const noexcept {
    while (Pos < FText.size() && !IsWordByte(FText[Pos])) Pos = NextBoundary(Pos);
    while (Pos < FText.size() && IsWordByte(FText[Pos])) Pos = NextBoundary(Pos);
    return Pos;
}

// With Extend the anchor stays, so the selection grows or shrinks; otherwise both move and it is
// gone. Pos must be a character boundary inside the text.
void TEdit::MoveCaret(std::size_t Pos, bool Extend) {
    FCaret = Pos;
    if (!Extend) FAnchor = Pos;
    RestartBlink();
}

// Changes the text without reporting it: callers follow up with Changed, which repaints and raises
// OnChange.
void TEdit::DeleteRange(std::size_t From, std::size_t To) {
    if (To <= From) return;
    FText.erase(From, To - From);
    FCaret = FAnchor = From;
}

// Puts Text in place of the selection; typing, pasting, input method commits, SetSelText and
// AccessibleEdit all end here. FReadOnly is not looked at, so the callers acting for the user have
// to test it themselves.
void TEdit::InsertText(std::string_view Text) {
    std::size_t A = std::min(FCaret, FAnchor), B = std::max(FCaret, FAnchor);
    // Control characters (Enter's, Tab's, Backspace's ...) are not text.
    std::string Clean;
    // The cast keeps bytes beyond ASCII: where char is signed they are negative and would fail the
    // test against 0x20.
    for (char C : Text)
        if (static_cast<unsigned char>(C) >= 0x20 && C != 0x7F) Clean += C;
    if (FMaxLength > 0) {
        // FMaxLength counts characters, and the selection about to be replaced does not use up
        // room. With a limit of 10, 9 characters and 2 of them selected, Room is 10 - (9 - 2) = 3.
        Integer Room = FMaxLength - (CharOfByte(FText.size()) - (CharOfByte(B) - CharOfByte(A)));
        std::size_t Cut = 0;
        // Takes whole characters only, so the limit cannot cut one in the middle of its bytes.
        for (Integer I = 0; I < Room && Cut < Clean.size(); ++I) {
            ++Cut;
            while (Cut < Clean.size() && IsContinuation(Clean[Cut])) ++Cut;
        }
        // Room is zero or less when the text is already at the limit or, set by the program,
        // beyond it; then nothing is inserted.
        Clean.resize(Room > 0 ? Cut : 0);
    }
    // With neither new text nor a selection nothing would change, so there is no OnChange. Empty
    // text with a selection goes on and removes it.
    if (Clean.empty() && A == B) return;
    FText.replace(A, B - A, Clean);
    FCaret = FAnchor = A + Clean.size();
    Changed();
}

// The common end of a text change. The handler comes last and so sees the new text and caret; it
// stays silent while the form is loading.
void TEdit::Changed() {
    RestartBlink();
    Invalidate();
    if (!ComponentState().Contains(csLoading) && OnChange) OnChange(this);
}

// Shows the caret at once and starts its blink afresh, so it stays visible while it is being
// moved. The repaint and the notice to the input method happen without the focus too; the timer
// needs both the focus and a back end.
void TEdit::RestartBlink() {
    FCaretOn = true;
    Invalidate();
    TextInputMoved();
    if (!Focused() || !BackendCreated()) return;
    StopBlink();
    // The callback is noexcept, so an exception leaving it would end the program; that is why
    // Invalidate is wrapped. The old timer was stopped just before, since its number is
    // overwritten here.
    FBlinkTimer = Backend().StartTimer(CaretBlink, [this]() noexcept {
        FCaretOn = !FCaretOn;
        try {
            Invalidate();
        } catch (...) {
            // The next paint shows the caret as it is.
        }
    });
}

// Zero stands for no timer, so a second call does nothing. The number is cleared even when the
// back end is already gone.
void TEdit::StopBlink() noexcept {
    if (FBlinkTimer != 0 && BackendCreated()) Backend().StopTimer(FBlinkTimer);
    FBlinkTimer = 0;
}

void TEdit::FocusEntered() {
    // Tabbed into, or reached by its label's accelerator: the text is selected, to be typed
    // over. A click places the caret instead, and a program's SetFocus leaves the selection.
    if (auto* Form = TryAs<TCustomForm>(Root()); Form != nullptr && Form->FocusMovingByKeyboard()) SelectAll();
    RestartBlink();
    TWinControl::FocusEntered();
}

void TEdit::FocusLeft() {
    StopBlink();
    FCaretOn = false;
    // Ends a drag cut short by the focus change, so later mouse moves no longer extend the
    // selection.
    FSelecting = false;
    // What an input method was composing here goes with the focus.
    FPreedit.clear();
    FPreeditCursor = -1;
    TWinControl::FocusLeft();
}

std::string TEdit::DisplayText() const {
    if (FPasswordChar.empty()) return FText;
    std::string Shown;
    // One password character for each character, not each byte: "é" shows a single one.
    // AccessibleText hands out this form as well.
    for (std::size_t P = 0; P < FText.size(); P = NextBoundary(P)) Shown += FPasswordChar;
    return Shown;
}

Integer TEdit::TextLeft() const noexcept { return std::max(4, MulDiv(4, FFont->PixelsPerInch(), 96)); }

// Returns the cached layout, rebuilt only if text, pre-edit, password character or font differ
// from those it was made from. The reference is to the box's one layout object, so a later call
// may rewrite what an earlier caller still holds.
const TEdit::TLayout& TEdit::Layout(TCanvas* Painting) const {
    const TFont& Font = Painting != nullptr ? *Painting->Font() : *FFont;
    TLayout& L = *FLayout;
    // The caret belongs to the key only during a pre-edit, which is drawn at the caret and moves
    // what follows it. Otherwise zero is stored, and plain caret moves keep the layout.
    std::size_t PreeditAt = FPreedit.empty() ? 0 : FCaret;
    if (L.Made && L.Text == FText && L.Preedit == FPreedit && L.PreeditAt == PreeditAt &&
        L.PreeditCursor == FPreeditCursor && L.PasswordChar == FPasswordChar && L.FontName == Font.Name() &&
        L.FontHeight == Font.PixelHeight() && L.FontStyle == Font.Style())
        return L;
    // Measured by the paint's canvas; between paints by one in the box's font, which measures
    // as the back end's canvases do.
    struct TOwned {
        // Frees the canvas made here on every way out, an exception included; a canvas passed in
        // by Paint is not touched.
        TCanvas* C = nullptr;
        ~TOwned() { Free(C); }
    } Owned;
    TCanvas* Measure = Painting;
    if (Measure == nullptr) {
        Measure = Owned.C = TCanvas::Create();
        Measure->Font()->SetPixelsPerInch(FFont->PixelsPerInch());
        Measure->Font()->Assign(FFont);
    }
    // If measuring throws, the flag stays false and the next call builds the layout again instead
    // of using a half-filled one.
    L.Made = false;  // until it is complete
    std::string Shown = DisplayText(), Preedit = FPreedit;
    if (!FPasswordChar.empty()) {
        Preedit.clear();
        for (std::size_t P = 0; P < FPreedit.size(); ++P)
            if (!IsContinuation(FPreedit[P])) Preedit += FPasswordChar;
    }
    // Each boundary measured by the prefix before it (kerning and shaping included).
    L.Bytes.clear();
    L.X.clear();
    std::size_t ShownPos = 0, CaretShownPos = 0;
    // Records every boundary, the end included. For "ab" with the caret at 1 and the pre-edit
    // "xy", Shown becomes "axyb" and the three boundaries are measured after "", "a" and "axyb":
    // the caret's own boundary stays in front of the pre-edit, the later one moves behind it.
    for (std::size_t P = 0;; P = NextBoundary(P)) {
        if (P == FCaret) {
            CaretShownPos = ShownPos;
            Shown.insert(ShownPos, Preedit);
        }
        L.Bytes.push_back(P);
        L.X.push_back(Measure->TextWidth(std::string_view(Shown).substr(0, ShownPos)));
        if (P == FCaret) ShownPos += Preedit.size();
        if (P >= FText.size()) break;
        if (FPasswordChar.empty()) ShownPos += NextBoundary(P) - P;
        else ShownPos += FPasswordChar.size();
    }
    L.PreeditEnd = L.PreeditCaretX = 0;
    if (!Preedit.empty()) {
        L.PreeditEnd = Measure->TextWidth(std::string_view(Shown).substr(0, CaretShownPos + Preedit.size()));
        // The cursor is a byte offset into FPreedit; a negative one is taken as the pre-edit's
        // end.
        std::size_t Cursor = FPreeditCursor < 0 ? FPreedit.size() : static_cast<std::size_t>(FPreeditCursor);
        std::size_t ShownCursor = Cursor;
        if (!FPasswordChar.empty()) {
            // Turns the offset into one in the hidden form: with the pre-edit "éa", cursor 2 and a
            // password character of 3 bytes, one character lies before the cursor and ShownCursor
            // is 3.
            ShownCursor = 0;
            for (std::size_t P = 0; P < Cursor; ++P)
                if (!IsContinuation(FPreedit[P])) ShownCursor += FPasswordChar.size();
        }
        L.PreeditCaretX = Measure->TextWidth(std::string_view(Shown).substr(0, CaretShownPos + ShownCursor));
    }
    L.Height = Measure->TextHeight("Ag");
    L.Shown = std::move(Shown);
    L.Text = FText;
    L.Preedit = FPreedit;
    L.PreeditAt = PreeditAt;
    L.PreeditCursor = FPreeditCursor;
    L.PasswordChar = FPasswordChar;
    L.FontName = Font.Name();
    L.FontHeight = Font.PixelHeight();
    L.FontStyle = Font.Style();
    L.Made = true;
    return L;
}

// Works out the scroll that keeps the caret in view, starting from the present one so the text
// moves no more than needed. It stores nothing, which lets the const TextInputState ask too. With
// 113 pixels inside, no scroll and the caret at 150, it gives 37.
Integer TEdit::ScrollFor(const TLayout& L) const noexcept {
    Integer Inner = std::max(Width() - 2 * TextLeft(), 1);
    Integer CaretX = L.CaretX(FCaret), Scroll = FScroll;
    // A pre-edit is kept in view whole, its caret first.
    if (!L.Preedit.empty() && L.PreeditEnd - Scroll > Inner) Scroll = std::min(L.PreeditEnd - Inner, CaretX);
    // These two steps come after the pre-edit's, so the caret wins when the whole pre-edit does
    // not fit.
    if (CaretX - Scroll > Inner) Scroll = CaretX - Inner;
    if (CaretX < Scroll) Scroll = CaretX;
    // After a deletion the old scroll may be larger than the shorter line needs; the upper limit
    // pulls the text back to the right edge, or to 0 when it all fits.
    return std::clamp<Integer>(Scroll, 0, std::max<Integer>(L.Right() - Inner, 0));
}

// Maps an x in the box to the nearest character boundary: with boundaries at 0, 8 and 16, a point
// at 13 in the text gives the one at 16. A tie goes to the earlier one, and points outside the
// text give its first or last boundary.
std::size_t TEdit::BoundaryAt(Integer X) {
    const TLayout& L = Layout();
    FScroll = ScrollFor(L);  // as the next paint will have it
    Integer TX = X - TextLeft() + FScroll;
    std::size_t Best = 0;
    for (std::size_t I = 0; I < L.X.size(); ++I)
        if (std::abs(L.X[I] - TX) < std::abs(L.X[Best] - TX)) Best = I;
    return L.Bytes[Best];
}

void TEdit::Paint(TCanvas& Canvas) {
    Integer W = Width(), H = Height();
    Canvas.FillRect(0, 0, W, H);
    Bevel(Canvas, W, H, true);
    const TLayout& L = Layout(&Canvas);
    FScroll = ScrollFor(L);
    const std::string& Shown = L.Shown;
    Integer Left = TextLeft(), PreeditX = L.XOf(FCaret), CaretX = L.CaretX(FCaret);
    Integer TH = L.Height, Y = (H - TH) / 2;
    // Keeps scrolled text, selection and caret off the bevel, which is two pixels wide.
    Canvas.PushClip(2, 2, W - 2, H - 2);
    struct TPop {
        // Takes the clip off again however the function is left, so it does not stay on the
        // canvas.
        TCanvas& C;
        ~TPop() { C.PopClip(); }
    } Pop{Canvas};
    Integer X0 = Left - FScroll;
    if (!IsEnabled()) Canvas.Font()->SetColor(clGrayText);
    Canvas.TextOut(X0, Y, Shown);
    // The selection is shown only with the focus, though caret and anchor are kept without it.
    if (FCaret != FAnchor && Focused()) {
        Integer SX = X0 + L.XOf(std::min(FCaret, FAnchor)), EX = X0 + L.XOf(std::max(FCaret, FAnchor));
        Canvas.PushClip(SX, Y, EX, Y + TH);
        struct TPopSel {
            TCanvas& C;
            ~TPopSel() { C.PopClip(); }
        } PopSel{Canvas};
        Canvas.SetBrushColor(clHighlight);
        Canvas.FillRect(SX, Y, EX, Y + TH);
        TColor Old = Canvas.Font()->Color();
        Canvas.Font()->SetColor(clHighlightText);
        // The whole line is drawn again under a clip the size of the selection. Drawing just the
        // selected part could shift its letters, as kerning and shaping depend on their
        // neighbours.
        Canvas.TextOut(X0, Y, Shown);
        Canvas.Font()->SetColor(Old);
    }
    // One pixel at 96 pixels per inch, 2 at 192; used for the caret's width and the underline's
    // height.
    Integer CW = std::max(1, MulDiv(1, FFont->PixelsPerInch(), 96));
    if (!L.Preedit.empty()) {
        // Underlined in the text's colour: it is not part of the text yet.
        Canvas.SetBrushColor(IsEnabled() ? clWindowText : clGrayText);
        Canvas.FillRect(X0 + PreeditX, Y + TH - CW, X0 + L.PreeditEnd, Y + TH);
    }
    // During a pre-edit the caret is drawn only if the input method gave it a valid place; -1
    // leaves it out.
    if (CaretShown() && (FPreedit.empty() || FPreeditCursor >= 0)) {
        Canvas.SetBrushColor(clWindowText);
        Canvas.FillRect(X0 + CaretX, Y, X0 + CaretX + CW, Y + TH);
    }
    TextInputMoved();  // the caret may be elsewhere on the screen than the last paint had it
}

void TEdit::TextInputMoved() {
    if (auto* Form = TryAs<TWinControl>(Root())) Form->TextInputChanged(this);
}

// Stores what an input method is composing. It is drawn at the caret but is not part of FText, so
// neither SelText nor OnChange knows of it.
void TEdit::SetPreedit(const std::string& Value, Integer Cursor) {
    FPreedit.clear();
    for (char C : Value)
        if (static_cast<unsigned char>(C) >= 0x20 && C != 0x7F) FPreedit += C;
    bool OnBoundary = Cursor >= 0 && static_cast<std::size_t>(Cursor) <= FPreedit.size() &&
                      (static_cast<std::size_t>(Cursor) == FPreedit.size() || !IsContinuation(FPreedit[static_cast<std::size_t>(Cursor)]));
    // The cursor counts bytes of Value, so it holds only if nothing was filtered out and it falls
    // on a character boundary. Otherwise it becomes -1: Layout then uses the pre-edit's end and
    // Paint draws no caret.
    FPreeditCursor = OnBoundary && Value.size() == FPreedit.size() ? Cursor : -1;
    Invalidate();
}

std::optional<TNativeTextInput> TEdit::TextInputState() const {
    TNativeTextInput S;
    S.Enabled = !FReadOnly && IsEnabled();  // nothing can be typed into a read-only box
    S.Password = !FPasswordChar.empty();
    // A password box gives out neither its text nor the caret and anchor within it.
    if (!S.Password) {
        S.Surrounding = FText;
        S.Cursor = FCaret;
        S.Anchor = FAnchor;
    }
    // Where the next paint puts the caret; with no back end to measure by, the text's start
    // and the box's height.
    S.CaretWidth = std::max(1, MulDiv(1, FFont->PixelsPerInch(), 96));
    S.CaretLeft = TextLeft();
    S.CaretHeight = Height();
    if (BackendCreated()) {
        const TLayout& L = Layout();
        // Relative to the box. The scroll is worked out here without being stored, so the result
        // matches the next paint even if FScroll is still the old one.
        S.CaretLeft += L.CaretX(FCaret) - ScrollFor(L);
        S.CaretTop = (Height() - L.Height) / 2;
        S.CaretHeight = L.Height;
    }
    return S;
}

// Applies one step of an input method in a fixed order: the old pre-edit goes, text round the
// selection is deleted, the commit is inserted, and the new pre-edit is set. A read-only box only
// loses its old pre-edit.
void TEdit::TextInputEdit(const TNativeTextEdit& Edit) {
    FPreedit.clear();
    FPreeditCursor = -1;
    Invalidate();
    if (FReadOnly) return;
    if (Edit.DeleteBefore > 0 || Edit.DeleteAfter > 0) {
        // Bytes before and after the selection, which stays; whole characters at the ends.
        std::size_t A = std::min(FCaret, FAnchor), B = std::max(FCaret, FAnchor);
        // The counts are cut to what lies on each side, so an excessive one stops at the text's
        // start or end.
        std::size_t From = A - std::min(A, Edit.DeleteBefore);
        std::size_t To = B + std::min(FText.size() - B, Edit.DeleteAfter);
        while (From > 0 && IsContinuation(FText[From])) --From;
        while (To < FText.size() && IsContinuation(FText[To])) ++To;
        // The part behind goes first, since erasing in front would shift B and To. In "abcdef"
        // with "cd" selected and one byte on each side, "e" goes, then "b"; "acdf" remains with
        // the selection at 1 to 3.
        FText.erase(B, To - B);
        FText.erase(From, A - From);
        // Read before either offset is overwritten, so the caret stays on the side of the
        // selection where it was.
        bool CaretFirst = FCaret <= FAnchor;
        (CaretFirst ? FCaret : FAnchor) = From;
        (CaretFirst ? FAnchor : FCaret) = From + (B - A);
        // When there is text to commit, reporting is left to InsertText, so one edit does not
        // raise OnChange twice.
        if (Edit.Commit.empty()) Changed();
    }
    if (!Edit.Commit.empty()) InsertText(Edit.Commit);
    // Set last, because the pre-edit is drawn at the caret and InsertText has just moved it.
    SetPreedit(Edit.Preedit, Edit.PreeditCursor);
}

void TEdit::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    if ((Button == mbLeft || Button == mbMiddle) && CanFocus()) SetFocus();
    TControl::MouseDown(Button, Shift, X, Y);
    // Where the system has a primary selection, the middle button pastes it at the pointer. The
    // caret is moved first and the old selection dropped, so the paste does not replace it.
    if (Button == mbMiddle && !FReadOnly && Backend().HasPrimarySelection()) {
        MoveCaret(BoundaryAt(X), false);
        PasteRequested(true);
        return;
    }
    // The press that makes a double click is left to DoubleClick; placing the caret here would
    // disturb the word it selects.
    if (Button != mbLeft || Shift.Contains(ssDouble)) return;
    FSelecting = true;
    // With Shift held, the old anchor stays and the selection runs from it to the pointer.
    MoveCaret(BoundaryAt(X), Shift.Contains(ssShift));
}

void TEdit::MouseMove(TShiftState Shift, Integer X, Integer Y) {
    TControl::MouseMove(Shift, X, Y);
    if (FSelecting) MoveCaret(BoundaryAt(X), true);
}

void TEdit::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    if (Button == mbLeft && FSelecting) {
        FSelecting = false;
        // Offered once, when the drag ends, not at each move. After a plain click the selection is
        // empty and the call does nothing.
        OfferPrimarySelection();
    }
    TControl::MouseUp(Button, Shift, X, Y);
}

void TEdit::DoubleClick(TShiftState Shift, Integer X, Integer Y) {
    TControl::DoubleClick(Shift, X, Y);
    // Ends the drag, so moving the mouse before the release does not change the word selected
    // here.
    FSelecting = false;
    // In "foo, bar" a point at 6 selects 5 to 8, one at 3, just behind the first word, selects 0
    // to 3, and one at 4 selects the space alone.
    std::size_t At = BoundaryAt(X);
    // The word at the point: it starts before or at it and ends after it.
    std::size_t Start = At, End = At;
    while (Start > 0 && IsWordByte(FText[PrevBoundary(Start)])) Start = PrevBoundary(Start);
    while (End < FText.size() && IsWordByte(FText[End])) End = NextBoundary(End);
    if (Start == End) End = NextBoundary(End);  // on a separator: that character
    FAnchor = Start;
    FCaret = End;
    RestartBlink();
    OfferPrimarySelection();
}

void TEdit::KeyDown(std::uint16_t& Key, TShiftState Shift) {
    TWinControl::KeyDown(Key, Shift);
    bool Extend = Shift.Contains(ssShift), Ctrl = Shift.Contains(ssCtrl);
    std::size_t A = std::min(FCaret, FAnchor), B = std::max(FCaret, FAnchor);
    switch (Key) {
        case VK_LEFT:
            // Without Shift an arrow key first collapses a selection to the end it points to,
            // instead of moving on from the caret; that holds with Ctrl as well.
            if (!Extend && A != B) MoveCaret(A, false);
            else MoveCaret(Ctrl ? WordStart(FCaret) : PrevBoundary(FCaret), Extend);
            break;
        case VK_RIGHT:
            if (!Extend && A != B) MoveCaret(B, false);
            else MoveCaret(Ctrl ? WordEnd(FCaret) : NextBoundary(FCaret), Extend);
            break;
        case VK_HOME: MoveCaret(0, Extend); break;
        case VK_END: MoveCaret(FText.size(), Extend); break;
        case VK_BACK:
        case VK_DELETE:
            if (FReadOnly) break;
            // With no selection, the range to delete is the neighbouring character or, with Ctrl,
            // the text up to the word boundary.
            if (A == B) {
                if (Key == VK_BACK) A = Ctrl ? WordStart(FCaret) : PrevBoundary(FCaret);
                else B = Ctrl ? WordEnd(FCaret) : NextBoundary(FCaret);
            }
            // Still empty at the text's start or end: nothing is deleted and OnChange is not
            // raised.
            if (A == B) break;
            DeleteRange(A, B);
            Changed();
            break;
        case VK_A:
            // Ctrl together with Alt is left out here and below: some systems report AltGr that
            // way, and it is used to type characters.
            if (Ctrl && !Shift.Contains(ssAlt)) SelectAll();
            break;
        case 'C':
            if (Ctrl && !Shift.Contains(ssAlt)) CopyToClipboard();
            break;
        case 'X':
            if (Ctrl && !Shift.Contains(ssAlt)) CutToClipboard();
            break;
        case 'V':
            if (Ctrl && !Shift.Contains(ssAlt)) PasteFromClipboard();
            break;
        default: break;
    }
    // A selection made with the keys is offered as the primary selection.
    bool Moved = Key == VK_LEFT || Key == VK_RIGHT || Key == VK_HOME || Key == VK_END;
    if ((Extend && Moved) || (Ctrl && Key == VK_A)) OfferPrimarySelection();
}

void TEdit::OfferPrimarySelection() {
    // An empty selection leaves the earlier primary selection in place, and a password box offers
    // nothing.
    if (FCaret == FAnchor || !FPasswordChar.empty() || !Backend().HasPrimarySelection()) return;
    Backend().SetPrimarySelectionText(SelText());
}

void TEdit::CopyToClipboard() {
    // What a password box hides is not copied out of it.
    if (FCaret == FAnchor || !FPasswordChar.empty()) return;
    Backend().SetClipboardText(SelText());
}

void TEdit::CutToClipboard() {
    // Tests again what CopyToClipboard tests: that one returns silently, and the text would then
    // be deleted without having been copied.
    if (FReadOnly || FCaret == FAnchor || !FPasswordChar.empty()) return;
    CopyToClipboard();
    DeleteRange(std::min(FCaret, FAnchor), std::max(FCaret, FAnchor));
    Changed();
}

void TEdit::PasteFromClipboard() {
    if (FReadOnly) return;
    PasteRequested(false);
}

void TEdit::PasteRequested(bool Primary) {
    // Another program's text comes later, through the loop: it goes where the selection is
    // then, unless the box has been freed or made read-only meanwhile.
    if (!FLifetime) FLifetime = std::make_shared<char>();
    // The weak pointer expires with the box, which owns FLifetime; it is tested first because
    // FReadOnly may be read only while the box exists. FReadOnly is tested again since it may have
    // changed while the text was on its way.
    auto OnText = [this, Alive = std::weak_ptr<void>(FLifetime)](std::optional<std::string> Text) {
        if (Alive.expired() || !Text || FReadOnly) return;
        // One line: the clipboard's first.
        InsertText(std::string_view(*Text).substr(0, Text->find_first_of("\r\n")));
    };
    if (Primary) Backend().RequestPrimarySelectionText(std::move(OnText));
    else Backend().RequestClipboardText(std::move(OnText));
}

void TEdit::KeyPress(std::string& Key) {
    TWinControl::KeyPress(Key);
    // The base class gets Key by reference and runs first, so a key it empties is not typed.
    if (Key.empty() || FReadOnly) return;
    InsertText(Key);
}

std::string TEdit::AccessibleName() const {
    // Named by the label that focuses it, when there is one on its form.
    std::vector<const TWinControl*> Pending{static_cast<const TWinControl*>(Root())};
    // Walks the control tree from the root with a stack of containers. All direct children of a
    // container are looked at before its nested ones, and the first control whose LabelFor is this
    // box gives the name; with none it is empty.
    while (!Pending.empty()) {
        const TWinControl* P = Pending.back();
        Pending.pop_back();
        for (int I = 0; I < P->ControlCount(); ++I) {
            TControl* C = P->Controls(I);
            if (C->LabelFor() == this) return C->AccessibleName();
            if (auto* W = TryAs<TWinControl>(C)) Pending.push_back(W);
        }
    }
    return {};
}

// Positions are in characters, not bytes. They fit the hidden form too, as DisplayText has one
// password character for each character of the text.
bool TEdit::AccessibleText(std::string& Text, Integer& Caret, Integer& SelStart, Integer& SelEnd) const {
    Text = DisplayText();
    Caret = CaretPos();
    SelStart = CharOfByte(std::min(FCaret, FAnchor));
    SelEnd = CharOfByte(std::max(FCaret, FAnchor));
    return true;
}

// Replaces the characters from Start to End by selecting them and inserting over them: "hello"
// with 1, 3 and "a" becomes "halo". Positions outside the text are brought to its ends, an empty
// range inserts, an empty Text deletes, and FMaxLength still applies.
bool TEdit::AccessibleEdit(Integer Start, Integer End, const std::string& Text) {
    if (FReadOnly || !IsEnabled()) return false;
    FAnchor = ByteOfChar(Start);
    FCaret = ByteOfChar(End);
    InsertText(Text);
    return true;
}

TControlStates TEdit::AccessibleStates() const noexcept {
    TControlStates S = WithFocus(TWinControl::AccessibleStates(), *this);
    S.Editable = !FReadOnly;
    S.SingleLine = true;
    return S;
}

// --- Descriptions --------------------------------------------------------------------------------

// What every visual control publishes.
#define KEEL_CONTROL_PROPERTIES                                                                                   \
    KEEL_PROPERTY(Left, Published, KEEL_READ_FIELD(FLeft), KEEL_WRITE_METHOD(SetLeft)),                            \
        KEEL_PROPERTY(Top, Published, KEEL_READ_FIELD(FTop), KEEL_WRITE_METHOD(SetTop)),                           \
        KEEL_PROPERTY(Width, Published, KEEL_READ_METHOD(Width), KEEL_WRITE_METHOD(SetWidth)),                     \
        KEEL_PROPERTY(Height, Published, KEEL_READ_METHOD(Height), KEEL_WRITE_METHOD(SetHeight)),                  \
        KEEL_PROPERTY(Enabled, Published, KEEL_READ_FIELD(FEnabled), KEEL_WRITE_METHOD(SetEnabled),                \
                      rtti::Default(true)),                                                                        \
        KEEL_PROPERTY(Visible, Published, KEEL_READ_FIELD(FVisible), KEEL_WRITE_METHOD(SetVisible),                \
                      rtti::Default(true)),                                                                        \
        KEEL_PROPERTY(Font, Published, KEEL_READ_FIELD(FFont), KEEL_WRITE_METHOD(SetFont)),                        \
        KEEL_PROPERTY(ParentFont, Published, KEEL_READ_FIELD(FParentFont), KEEL_WRITE_METHOD(SetParentFont),       \
                      rtti::Default(true)),                                                                        \
        KEEL_PROPERTY(Anchors, Published, KEEL_READ_FIELD(FAnchors), KEEL_WRITE_METHOD(SetAnchors),                \
                      rtti::Default(TAnchors{akLeft, akTop})),                                                     \
        KEEL_PROPERTY(Align, Published, KEEL_READ_FIELD(FAlign), KEEL_WRITE_METHOD(SetAlign), rtti::Default(alNone)), \
        KEEL_PROPERTY(Hint, Published, KEEL_READ_FIELD(FHint), KEEL_WRITE_METHOD(SetHint)),                        \
        KEEL_PROPERTY(Cursor, Published, KEEL_READ_FIELD(FCursor), KEEL_WRITE_METHOD(SetCursor)),                  \
        KEEL_PROPERTY(OnMouseDown, Published, KEEL_READ_FIELD(OnMouseDown), KEEL_WRITE_FIELD(OnMouseDown)),        \
        KEEL_PROPERTY(OnMouseUp, Published, KEEL_READ_FIELD(OnMouseUp), KEEL_WRITE_FIELD(OnMouseUp)),              \
        KEEL_PROPERTY(OnMouseMove, Published, KEEL_READ_FIELD(OnMouseMove), KEEL_WRITE_FIELD(OnMouseMove)),        \
        KEEL_PROPERTY(OnMouseEnter, Published, KEEL_READ_FIELD(OnMouseEnter), KEEL_WRITE_FIELD(OnMouseEnter)),     \
        KEEL_PROPERTY(OnMouseLeave, Published, KEEL_READ_FIELD(OnMouseLeave), KEEL_WRITE_FIELD(OnMouseLeave))

// The defaults are parameters because the controls differ: label and check box follow the parent's
// colour, while the text box starts with clWindow. They have to agree with what the constructors
// set.
#define KEEL_COLOR_PROPERTIES(Default_, ParentDefault_)                                                           \
    KEEL_PROPERTY(Color, Published, KEEL_READ_FIELD(FColor), KEEL_WRITE_METHOD(SetColor), rtti::Default(Default_)), \
        KEEL_PROPERTY(ParentColor, Published, KEEL_READ_FIELD(FParentColor), KEEL_WRITE_METHOD(SetParentColor),    \
                      rtti::Default(ParentDefault_))

// ... and every one that takes the focus.
#define KEEL_WINCONTROL_PROPERTIES                                                                                \
    KEEL_PROPERTY(TabOrder, Published, KEEL_READ_FIELD(FTabOrder), KEEL_WRITE_METHOD(SetTabOrder)),                \
        KEEL_PROPERTY(TabStop, Published, KEEL_READ_FIELD(FTabStop), KEEL_WRITE_METHOD(SetTabStop),                \
                      rtti::Default(true)),                                                                        \
        KEEL_PROPERTY(OnEnter, Published, KEEL_READ_FIELD(OnEnter), KEEL_WRITE_FIELD(OnEnter)),                    \
        KEEL_PROPERTY(OnExit, Published, KEEL_READ_FIELD(OnExit), KEEL_WRITE_FIELD(OnExit)),                       \
        KEEL_PROPERTY(OnKeyDown, Published, KEEL_READ_FIELD(OnKeyDown), KEEL_WRITE_FIELD(OnKeyDown)),              \
        KEEL_PROPERTY(OnKeyUp, Published, KEEL_READ_FIELD(OnKeyUp), KEEL_WRITE_FIELD(OnKeyUp)),                    \
        KEEL_PROPERTY(OnKeyPress, Published, KEEL_READ_FIELD(OnKeyPress), KEEL_WRITE_FIELD(OnKeyPress))

// As a nested type it can name the class's own private fields. Properties with a write method go
// through the setter and its side effects such as repainting; events are written straight to their
// field.
struct TLabel::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_CONTROL_PROPERTIES,
        KEEL_COLOR_PROPERTIES(clBtnFace, true),
        KEEL_PROPERTY(Caption, Published, KEEL_READ_FIELD(FCaption), KEEL_WRITE_METHOD(SetCaption)),
        KEEL_PROPERTY(Alignment, Published, KEEL_READ_FIELD(FAlignment), KEEL_WRITE_METHOD(SetAlignment),
                      rtti::Default(taLeftJustify)),
        KEEL_PROPERTY(AutoSize, Published, KEEL_READ_FIELD(FAutoSize), KEEL_WRITE_METHOD(SetAutoSize),
                      rtti::Default(true)),
        KEEL_PROPERTY(WordWrap, Published, KEEL_READ_FIELD(FWordWrap), KEEL_WRITE_METHOD(SetWordWrap),
                      rtti::Default(false)),
        KEEL_PROPERTY(FocusControl, Published, KEEL_READ_FIELD(FFocusControl), KEEL_WRITE_METHOD(SetFocusControl)),
        KEEL_PROPERTY(OnClick, Published, KEEL_READ_FIELD(OnClick), KEEL_WRITE_FIELD(OnClick)),
        KEEL_PROPERTY(OnDblClick, Published, KEEL_READ_FIELD(OnDblClick), KEEL_WRITE_FIELD(OnDblClick)),
    };
};
KEEL_DESCRIBE(TLabel, "Keel.StdCtrls");

// Publishes Color but no ParentColor, so the shared colour macro is not used here.
struct TButton::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_CONTROL_PROPERTIES,
        KEEL_WINCONTROL_PROPERTIES,
        KEEL_PROPERTY(Color, Published, KEEL_READ_FIELD(FColor), KEEL_WRITE_METHOD(SetColor), rtti::Default(clBtnFace)),
        KEEL_PROPERTY(Caption, Published, KEEL_READ_FIELD(FCaption), KEEL_WRITE_METHOD(SetCaption)),
        KEEL_PROPERTY(Default, Published, KEEL_READ_FIELD(FDefault), KEEL_WRITE_METHOD(SetDefault),
                      rtti::Default(false)),
        KEEL_PROPERTY(Cancel, Published, KEEL_READ_FIELD(FCancel), KEEL_WRITE_METHOD(SetCancel), rtti::Default(false)),
        KEEL_PROPERTY(OnClick, Published, KEEL_READ_FIELD(OnClick), KEEL_WRITE_FIELD(OnClick)),
    };
};
KEEL_DESCRIBE(TButton, "Keel.StdCtrls");

// Checked is written through SetChecked, which raises no click while the form is loading.
struct TCheckBox::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_CONTROL_PROPERTIES,
        KEEL_WINCONTROL_PROPERTIES,
        KEEL_COLOR_PROPERTIES(clBtnFace, true),
        KEEL_PROPERTY(Caption, Published, KEEL_READ_FIELD(FCaption), KEEL_WRITE_METHOD(SetCaption)),
        KEEL_PROPERTY(Checked, Published, KEEL_READ_FIELD(FChecked), KEEL_WRITE_METHOD(SetChecked),
                      rtti::Default(false)),
        KEEL_PROPERTY(OnClick, Published, KEEL_READ_FIELD(OnClick), KEEL_WRITE_FIELD(OnClick)),
    };
};
KEEL_DESCRIBE(TCheckBox, "Keel.StdCtrls");

// Text is written through SetText, so a loaded value starts with the caret at 0. A MaxLength of 0
// means no limit. Selection and caret are not in the table.
struct TEdit::TypeDescription {
    static constexpr TPropInfo Properties[] = {
        KEEL_CONTROL_PROPERTIES,
        KEEL_WINCONTROL_PROPERTIES,
        KEEL_COLOR_PROPERTIES(clWindow, false),
        KEEL_PROPERTY(Text, Published, KEEL_READ_FIELD(FText), KEEL_WRITE_METHOD(SetText)),
        KEEL_PROPERTY(MaxLength, Published, KEEL_READ_FIELD(FMaxLength), KEEL_WRITE_METHOD(SetMaxLength),
                      rtti::Default(0)),
        KEEL_PROPERTY(ReadOnly, Published, KEEL_READ_FIELD(FReadOnly), KEEL_WRITE_METHOD(SetReadOnly),
                      rtti::Default(false)),
        KEEL_PROPERTY(PasswordChar, Published, KEEL_READ_FIELD(FPasswordChar), KEEL_WRITE_METHOD(SetPasswordChar)),
        KEEL_PROPERTY(OnChange, Published, KEEL_READ_FIELD(OnChange), KEEL_WRITE_FIELD(OnChange)),
        KEEL_PROPERTY(OnClick, Published, KEEL_READ_FIELD(OnClick), KEEL_WRITE_FIELD(OnClick)),
        KEEL_PROPERTY(OnDblClick, Published, KEEL_READ_FIELD(OnDblClick), KEEL_WRITE_FIELD(OnDblClick)),
    };
};
KEEL_DESCRIBE(TEdit, "Keel.StdCtrls");

#undef KEEL_CONTROL_PROPERTIES
#undef KEEL_COLOR_PROPERTIES
#undef KEEL_WINCONTROL_PROPERTIES

}  // namespace keel
