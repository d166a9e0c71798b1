// Input methods on Wayland: the seat's zwp_text_input_v3, enabled while a surface of ours has
// text-input focus and its window's focused control takes text (TNativeTextInput, from the
// forms). The compositor relays it to the input method: the text around the caret, the caret's
// rectangle and whether the box is a password box go to the method; its pre-edit, commits and
// deletions come back as one NativeTextEdit per done event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <keel/backend/Backend.h>

struct wl_seat;
struct wl_surface;
struct zwp_text_input_manager_v3;
struct zwp_text_input_v3;

namespace keel::wayland {

class TWaylandDisplay;
class TWaylandWindow;

// The text the protocol carries around the caret: at most MaxSurrounding bytes (the protocol's
// limit is 4000), cut at character boundaries around the cursor, with Cursor and Anchor moved
// into the cut (an anchor outside it is put at its nearer end).
struct TSurrounding {
    std::string Text;
    std::uint32_t Cursor = 0, Anchor = 0;
};
inline constexpr std::size_t MaxSurrounding = 3999;
TSurrounding CutSurrounding(std::string_view Text, std::size_t Cursor, std::size_t Anchor,
                            std::size_t Limit = MaxSurrounding);

class TTextInput {
public:
    TTextInput(TWaylandDisplay& Display, zwp_text_input_manager_v3* Manager, wl_seat* Seat);
    ~TTextInput();
    TTextInput(const TTextInput&) = delete;
    TTextInput& operator=(const TTextInput&) = delete;

    // The window's text-input state changed (TWaylandWindow::TextInput).
    void WindowChanged(TWaylandWindow& Window);
    void WindowGone(TWaylandWindow& Window) noexcept;

    // Listener entry points.
    void OnEnter(wl_surface* Surface);
    void OnLeave();
    void OnPreedit(const char* Text, std::int32_t CursorBegin);
    void OnCommit(const char* Text);
    void OnDelete(std::uint32_t Before, std::uint32_t After);
    void OnDone(std::uint32_t Serial);

private:
    // Enables, updates or disables the text input as the focused window now wants.
    void Update();
    void Disable();

    TWaylandDisplay& FDisplay;
    zwp_text_input_v3* FInput = nullptr;
    TWaylandWindow* FFocus = nullptr;  // the window whose surface has text-input focus
    bool FEnabled = false;
    bool FPreeditShown = false;       // the focused window shows a pre-edit of ours
    bool FApplying = false;           // a method's change is being applied: the text changes by it
    std::uint32_t FCommits = 0;       // commit requests sent (done's serial answers one)
    TNativeTextInput FSent;           // what the method was last told
    TNativeTextEdit FPending;         // the events since the last done
};

}  // namespace keel::wayland
