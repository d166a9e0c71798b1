// libxcb, loaded when the X11 back end is chosen: a program running on another window system
// never loads it (nor libXau and libXdmcp under it). The back end's code still reads as plain
// XCB: after this header every XCB function it calls names an entry that LoadXcb() fills from
// the library, and every call on a connection goes through its write watch. Only this folder
// and its tests include this header, through X11Internal.h.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xproto.h>

// Every XCB function the back end calls. One called but missing here is a link error (nothing
// links libxcb).
#define KEEL_XCB_FUNCTIONS(X)                 \
    X(xcb_bell)                               \
    X(xcb_change_property)                    \
    X(xcb_change_property_checked)            \
    X(xcb_change_window_attributes)           \
    X(xcb_change_window_attributes_checked)   \
    X(xcb_configure_window)                   \
    X(xcb_connect_to_fd)                      \
    X(xcb_connection_has_error)               \
    X(xcb_convert_selection)                  \
    X(xcb_create_gc)                          \
    X(xcb_create_pixmap)                      \
    X(xcb_create_glyph_cursor)                \
    X(xcb_create_window_checked)              \
    X(xcb_create_window)                      \
    X(xcb_delete_property)                    \
    X(xcb_depth_next)                         \
    X(xcb_depth_visuals_iterator)             \
    X(xcb_destroy_window)                     \
    X(xcb_disconnect)                         \
    X(xcb_discard_reply)                      \
    X(xcb_flush)                              \
    X(xcb_free_cursor)                        \
    X(xcb_free_gc)                            \
    X(xcb_free_pixmap)                        \
    X(xcb_generate_id)                        \
    X(xcb_get_file_descriptor)                \
    X(xcb_get_input_focus)                    \
    X(xcb_get_keyboard_mapping)               \
    X(xcb_get_keyboard_mapping_keysyms)       \
    X(xcb_get_keyboard_mapping_keysyms_length) \
    X(xcb_get_modifier_mapping)               \
    X(xcb_get_modifier_mapping_keycodes)      \
    X(xcb_get_property)                       \
    X(xcb_get_property_value)                 \
    X(xcb_get_property_value_length)          \
    X(xcb_get_selection_owner)                \
    X(xcb_get_setup)                          \
    X(xcb_intern_atom)                        \
    X(xcb_map_window)                         \
    X(xcb_open_font)                          \
    X(xcb_poll_for_event)                     \
    X(xcb_poll_for_queued_event)              \
    X(xcb_poll_for_reply)                     \
    X(xcb_put_image)                          \
    X(xcb_query_extension)                    \
    X(xcb_rotate_properties)                  \
    X(xcb_screen_allowed_depths_iterator)     \
    X(xcb_screen_next)                        \
    X(xcb_send_event)                         \
    X(xcb_send_event_checked)                 \
    X(xcb_send_request)                       \
    X(xcb_set_input_focus_checked)            \
    X(xcb_set_selection_owner)                \
    X(xcb_setup_pixmap_formats)               \
    X(xcb_setup_pixmap_formats_length)        \
    X(xcb_setup_roots_iterator)               \
    X(xcb_translate_coordinates)              \
    X(xcb_unmap_window)                       \
    X(xcb_visualtype_next)

namespace keel::x11 {

class TWriteWatch;

// Marks the calling thread as inside libxcb on connection C for as long as it lives: a call
// that may write to the server (any call on a connection) is watched, so that one the server
// does not take within its limit ends (see TWriteWatch in X11Internal.h).
class TInsideXcb {
public:
    explicit TInsideXcb(xcb_connection_t* C) noexcept;
    ~TInsideXcb();
    TInsideXcb(const TInsideXcb&) = delete;
    TInsideXcb& operator=(const TInsideXcb&) = delete;

private:
    TWriteWatch* FWatch;
};

// One entry point: called as the function it names, `(*keel_xcb_flush)(C)`. Calls on a
// connection (its first parameter) are made inside a TInsideXcb; the others are plain.
template <class TFunction>
struct TXcbEntry;
template <class R, class... P>
struct TXcbEntry<R (*)(P...)> {
    R (*Call)(P...) = nullptr;
    const TXcbEntry& operator*() const noexcept { return *this; }
    R operator()(P... Arguments) const { return Call(Arguments...); }
};
template <class R, class... P>
struct TXcbEntry<R (*)(xcb_connection_t*, P...)> {
    R (*Call)(xcb_connection_t*, P...) = nullptr;
    const TXcbEntry& operator*() const noexcept { return *this; }
    R operator()(xcb_connection_t* C, P... Arguments) const {
        TInsideXcb Inside(C);
        return Call(C, Arguments...);
    }
};

}  // namespace keel::x11

#define KEEL_XCB_DECLARE(Name_) extern ::keel::x11::TXcbEntry<decltype(&::Name_)> keel_##Name_;
KEEL_XCB_FUNCTIONS(KEEL_XCB_DECLARE)
#undef KEEL_XCB_DECLARE

#define xcb_bell (*keel_xcb_bell)
#define xcb_change_property (*keel_xcb_change_property)
#define xcb_change_property_checked (*keel_xcb_change_property_checked)
#define xcb_change_window_attributes (*keel_xcb_change_window_attributes)
#define xcb_change_window_attributes_checked (*keel_xcb_change_window_attributes_checked)
#define xcb_configure_window (*keel_xcb_configure_window)
#define xcb_connect_to_fd (*keel_xcb_connect_to_fd)
#define xcb_connection_has_error (*keel_xcb_connection_has_error)
#define xcb_convert_selection (*keel_xcb_convert_selection)
#define xcb_create_gc (*keel_xcb_create_gc)
#define xcb_create_pixmap (*keel_xcb_create_pixmap)
#define xcb_create_glyph_cursor (*keel_xcb_create_glyph_cursor)
#define xcb_create_window_checked (*keel_xcb_create_window_checked)
#define xcb_create_window (*keel_xcb_create_window)
#define xcb_delete_property (*keel_xcb_delete_property)
#define xcb_depth_next (*keel_xcb_depth_next)
#define xcb_depth_visuals_iterator (*keel_xcb_depth_visuals_iterator)
#define xcb_destroy_window (*keel_xcb_destroy_window)
#define xcb_disconnect (*keel_xcb_disconnect)
#define xcb_discard_reply (*keel_xcb_discard_reply)
#define xcb_flush (*keel_xcb_flush)
#define xcb_free_cursor (*keel_xcb_free_cursor)
#define xcb_free_gc (*keel_xcb_free_gc)
#define xcb_free_pixmap (*keel_xcb_free_pixmap)
#define xcb_generate_id (*keel_xcb_generate_id)
#define xcb_get_file_descriptor (*keel_xcb_get_file_descriptor)
#define xcb_get_input_focus (*keel_xcb_get_input_focus)
#define xcb_get_keyboard_mapping (*keel_xcb_get_keyboard_mapping)
#define xcb_get_keyboard_mapping_keysyms (*keel_xcb_get_keyboard_mapping_keysyms)
#define xcb_get_keyboard_mapping_keysyms_length (*keel_xcb_get_keyboard_mapping_keysyms_length)
#define xcb_get_modifier_mapping (*keel_xcb_get_modifier_mapping)
#define xcb_get_modifier_mapping_keycodes (*keel_xcb_get_modifier_mapping_keycodes)
#define xcb_get_property (*keel_xcb_get_property)
#define xcb_get_property_value (*keel_xcb_get_property_value)
#define xcb_get_property_value_length (*keel_xcb_get_property_value_length)
#define xcb_get_selection_owner (*keel_xcb_get_selection_owner)
#define xcb_get_setup (*keel_xcb_get_setup)
#define xcb_intern_atom (*keel_xcb_intern_atom)
#define xcb_map_window (*keel_xcb_map_window)
#define xcb_open_font (*keel_xcb_open_font)
#define xcb_poll_for_event (*keel_xcb_poll_for_event)
#define xcb_poll_for_queued_event (*keel_xcb_poll_for_queued_event)
#define xcb_poll_for_reply (*keel_xcb_poll_for_reply)
#define xcb_put_image (*keel_xcb_put_image)
#define xcb_query_extension (*keel_xcb_query_extension)
#define xcb_rotate_properties (*keel_xcb_rotate_properties)
#define xcb_screen_allowed_depths_iterator (*keel_xcb_screen_allowed_depths_iterator)
#define xcb_screen_next (*keel_xcb_screen_next)
#define xcb_send_event (*keel_xcb_send_event)
#define xcb_send_event_checked (*keel_xcb_send_event_checked)
#define xcb_send_request (*keel_xcb_send_request)
#define xcb_set_input_focus_checked (*keel_xcb_set_input_focus_checked)
#define xcb_set_selection_owner (*keel_xcb_set_selection_owner)
#define xcb_setup_pixmap_formats (*keel_xcb_setup_pixmap_formats)
#define xcb_setup_pixmap_formats_length (*keel_xcb_setup_pixmap_formats_length)
#define xcb_setup_roots_iterator (*keel_xcb_setup_roots_iterator)
#define xcb_translate_coordinates (*keel_xcb_translate_coordinates)
#define xcb_unmap_window (*keel_xcb_unmap_window)
#define xcb_visualtype_next (*keel_xcb_visualtype_next)

namespace keel::x11 {

// The library the back end loads, by its soname.
inline constexpr const char* XcbName = "libxcb.so.1";

// Loads libxcb and resolves every entry point above, on the first call; later calls return at
// once. Raises EWindowSystemError with the loader's message when the library or one of its
// entry points cannot be found (every call, so that nothing runs on a half-resolved table).
void LoadXcb();

}  // namespace keel::x11
