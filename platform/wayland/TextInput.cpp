// Input methods through zwp_text_input_v3 (see TextInput.h).
#include <keel/wayland/WaylandInternal.h>  // first: see there

#include <keel/linux/Rounding.h>
#include <keel/wayland/TextInput.h>

#include <algorithm>
#include <utility>

namespace keel::wayland {

namespace {

// Whether the byte at Pos carries on a UTF-8 character. False at the end of Text, which also stops
// a loop that steps forward.
bool Continues(std::string_view Text, std::size_t Pos) noexcept {
    return Pos < Text.size() && (static_cast<unsigned char>(Text[Pos]) & 0xC0) == 0x80;
}

TTextInput& Self(void* Data) { return *static_cast<TTextInput*>(Data); }

// The entries have to stand in the protocol's order: enter, leave, preedit, commit, delete, done.
// Data is the TTextInput given to add_listener. The third argument of preedit, the end of the
// cursor range, is dropped.
const zwp_text_input_v3_listener Listener = {
    [](void* Data, zwp_text_input_v3*, wl_surface* Surface) { Self(Data).OnEnter(Surface); },
    [](void* Data, zwp_text_input_v3*, wl_surface*) { Self(Data).OnLeave(); },
    [](void* Data, zwp_text_input_v3*, const char* Text, std::int32_t Begin, std::int32_t) {
        Self(Data).OnPreedit(Text, Begin);
    },
    [](void* Data, zwp_text_input_v3*, const char* Text) { Self(Data).OnCommit(Text); },
    [](void* Data, zwp_text_input_v3*, std::uint32_t Before, std::uint32_t After) { Self(Data).OnDelete(Before, After); },
    [](void* Data, zwp_text_input_v3*, std::uint32_t Serial) { Self(Data).OnDone(Serial); },
};

}  // namespace

// Cuts Text to at most Limit bytes around the cursor and makes both offsets relative to the piece.
// With 5000 ASCII bytes, Limit 4000 and the cursor at 4500, From starts at 2500, To stops at 5000
// and From moves back to 1000. The cursor becomes 3500, and an anchor at 200 is clamped to 0.
TSurrounding CutSurrounding(std::string_view Text, std::size_t Cursor, std::size_t Anchor, std::size_t Limit) {
    Cursor = std::min(Cursor, Text.size());
    Anchor = std::min(Anchor, Text.size());
    std::size_t From = 0, To = Text.size();
    if (Text.size() > Limit) {
        // As much before the cursor as after it, the rest on whichever side has more.
        From = Cursor - std::min(Cursor, Limit / 2);
        To = std::min(Text.size(), From + Limit);
        // When To hit the end of the text, the room left over goes to the front. The loops below
        // then only shrink the piece, so no character is split and Limit still holds.
        From = To - std::min(To, Limit);
        while (Continues(Text, From)) ++From;
        while (To < Text.size() && Continues(Text, To)) --To;
    }
    TSurrounding S;
    S.Text = Text.substr(From, To - From);
    S.Cursor = static_cast<std::uint32_t>(std::clamp(Cursor, From, To) - From);
    S.Anchor = static_cast<std::uint32_t>(std::clamp(Anchor, From, To) - From);
    return S;
}

TTextInput::TTextInput(TWaylandDisplay& Display, zwp_text_input_manager_v3* Manager, wl_seat* Seat)
    : FDisplay(Display), FInput(zwp_text_input_manager_v3_get_text_input(Manager, Seat)) {
    // The listener keeps this pointer, so the object has to stay at its address as long as FInput
    // exists.
    zwp_text_input_v3_add_listener(FInput, &Listener, this);
}

TTextInput::~TTextInput() {
    if (FInput) zwp_text_input_v3_destroy(FInput);
}

void TTextInput::WindowChanged(TWaylandWindow& Window) {
    if (&Window == FFocus) Update();
}

// Must be called before the window is destroyed or its pointer would dangle in FFocus. The window
// gets no edit to clear its preedit, as it is going away.
void TTextInput::WindowGone(TWaylandWindow& Window) noexcept {
    if (&Window != FFocus) return;
    FFocus = nullptr;
    FPreeditShown = false;
    Disable();
}

// The disable request takes effect only with the commit after it. Does nothing when already
// disabled, so callers need not check.
void TTextInput::Disable() {
    if (!FEnabled) return;
    zwp_text_input_v3_disable(FInput);
    zwp_text_input_v3_commit(FInput);
    ++FCommits;
    FEnabled = false;
    FSent = {};
}

// Brings the compositor in line with what the focused window wants. Any change sends the whole
// state again, ended by one commit that applies it together; an unchanged state sends nothing.
void TTextInput::Update() {
    const TNativeTextInput* Want = FFocus ? &FFocus->TextInput() : nullptr;
    if (!Want || !Want->Enabled || !FDisplay.AcceptsInput(*FFocus)) {
        Disable();
        return;
    }
    if (FEnabled && *Want == FSent) return;
    // Enable resets the state on the compositor's side, so it is sent only when turning on, and
    // before the other requests.
    if (!FEnabled) zwp_text_input_v3_enable(FInput);
    TSurrounding S = CutSurrounding(Want->Surrounding, Want->Cursor, Want->Anchor);
    zwp_text_input_v3_set_surrounding_text(FInput, S.Text.c_str(), static_cast<std::int32_t>(S.Cursor),
                                          static_cast<std::int32_t>(S.Anchor));
    // FApplying is set while OnDone hands an edit to the window, so an update coming back from
    // there is marked as the input method's own change.
    zwp_text_input_v3_set_text_change_cause(FInput, FApplying ? ZWP_TEXT_INPUT_V3_CHANGE_CAUSE_INPUT_METHOD
                                                              : ZWP_TEXT_INPUT_V3_CHANGE_CAUSE_OTHER);
    if (Want->Password)
        zwp_text_input_v3_set_content_type(FInput,
                                           ZWP_TEXT_INPUT_V3_CONTENT_HINT_HIDDEN_TEXT |
                                               ZWP_TEXT_INPUT_V3_CONTENT_HINT_SENSITIVE_DATA,
                                           ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD);
    else
        zwp_text_input_v3_set_content_type(FInput, ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE,
                                           ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL);
    // Client pixels are buffer pixels inside the frame; the surface counts logical ones.
    TFrameInsets I = FFocus->Insets();
    double Scale = FFocus->Scale();
    auto Logical = [Scale](int Buffer) { return FloorToInt(Buffer / Scale); };
    auto Extent = [Scale](int Buffer) { return std::max(1, CeilToInt(Buffer / Scale)); };
    // At scale 1.5, a caret at 100 with an inset of 1 goes to 67 (67.33 rounded down). Sizes round
    // up and are at least 1, so a caret of zero width still has an area.
    zwp_text_input_v3_set_cursor_rectangle(FInput, Logical(Want->CaretLeft + I.Left), Logical(Want->CaretTop + I.Top),
                                           Extent(Want->CaretWidth), Extent(Want->CaretHeight));
    zwp_text_input_v3_commit(FInput);
    ++FCommits;
    FEnabled = true;
    FSent = *Want;
}

void TTextInput::OnEnter(wl_surface* Surface) {
    FFocus = FDisplay.WindowOf(Surface);
    // Events gathered for an earlier surface must not be applied to this one.
    FPending = {};
    Update();
}

void TTextInput::OnLeave() {
    TWaylandWindow* Was = FFocus;
    // Cleared before the calls below, so a WindowChanged that comes back from the window's handler
    // finds no focus and does not enable input again.
    FFocus = nullptr;
    Disable();
    // What was being composed there is not: the box shows its text alone again.
    if (Was && std::exchange(FPreeditShown, false)) Was->Events().NativeTextEdit({});
}

// Only stored until OnDone, as are commit and delete. The cursor is a byte offset that may equal
// the length: for "abc", 0 to 3 are kept, and 4 or a negative value becomes -1.
void TTextInput::OnPreedit(const char* Text, std::int32_t CursorBegin) {
    FPending.Preedit = Text ? Text : "";
    FPending.PreeditCursor = CursorBegin >= 0 && static_cast<std::size_t>(CursorBegin) <= FPending.Preedit.size()
                                 ? CursorBegin
                                 : -1;
}

void TTextInput::OnCommit(const char* Text) { FPending.Commit = Text ? Text : ""; }

void TTextInput::OnDelete(std::uint32_t Before, std::uint32_t After) {
    FPending.DeleteBefore = Before;
    FPending.DeleteAfter = After;
}

void TTextInput::OnDone(std::uint32_t Serial) {
    (void)Serial;  // every done is applied; the state it asks for next is sent as it changes
    // Taken out before the checks, so an edit dropped for want of focus does not turn up in the
    // next batch.
    TNativeTextEdit Edit = std::exchange(FPending, {});
    if (!FFocus || !FDisplay.AcceptsInput(*FFocus)) return;
    bool Changes = !Edit.Preedit.empty() || !Edit.Commit.empty() || Edit.DeleteBefore || Edit.DeleteAfter;
    // An empty edit still goes through while a preedit is on show, because that is how the window
    // learns to remove it.
    if (!Changes && !FPreeditShown) return;
    // Updated before the handler runs, so a call that comes back from it sees the new state.
    FPreeditShown = !Edit.Preedit.empty();
    FApplying = true;
    FFocus->Events().NativeTextEdit(Edit);  // the form's answer (SetTextInput) comes back at once
    FApplying = false;
}

}  // namespace keel::wayland
