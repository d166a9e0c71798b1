// libdbus, loaded when assistive technology may be on: a program without it never loads the
// library. Only this folder includes this header; its functions are called through Bus().
#pragma once

#include <dbus/dbus.h>

namespace keel::dbus {

// Every libdbus function the bridge calls.
#define KEEL_DBUS_FUNCTIONS(X)                     \
    X(dbus_bus_set_unique_name)                    \
    X(dbus_connection_add_filter)                  \
    X(dbus_connection_close)                       \
    X(dbus_connection_dispatch)                    \
    X(dbus_connection_get_dispatch_status)         \
    X(dbus_connection_get_is_connected)            \
    X(dbus_connection_get_outgoing_size)           \
    X(dbus_connection_open_private)                \
    X(dbus_connection_send)                        \
    X(dbus_connection_send_with_reply)             \
    X(dbus_connection_set_dispatch_status_function)\
    X(dbus_connection_set_exit_on_disconnect)      \
    X(dbus_connection_set_max_message_size)        \
    X(dbus_connection_set_max_received_size)       \
    X(dbus_connection_set_timeout_functions)       \
    X(dbus_connection_set_wakeup_main_function)    \
    X(dbus_connection_set_watch_functions)         \
    X(dbus_connection_unref)                       \
    X(dbus_error_free)                             \
    X(dbus_error_init)                             \
    X(dbus_error_is_set)                           \
    X(dbus_message_get_error_name)                 \
    X(dbus_message_get_interface)                  \
    X(dbus_message_get_member)                     \
    X(dbus_message_get_path)                       \
    X(dbus_message_get_reply_serial)               \
    X(dbus_message_get_sender)                     \
    X(dbus_message_get_signature)                  \
    X(dbus_message_get_type)                       \
    X(dbus_message_iter_append_basic)              \
    X(dbus_message_iter_close_container)           \
    X(dbus_message_iter_get_arg_type)              \
    X(dbus_message_iter_get_basic)                 \
    X(dbus_message_iter_init)                      \
    X(dbus_message_iter_init_append)               \
    X(dbus_message_iter_next)                      \
    X(dbus_message_iter_open_container)            \
    X(dbus_message_iter_recurse)                   \
    X(dbus_message_new_error)                      \
    X(dbus_message_new_method_call)                \
    X(dbus_message_new_method_return)              \
    X(dbus_message_new_signal)                     \
    X(dbus_message_set_auto_start)                 \
    X(dbus_message_set_no_reply)                   \
    X(dbus_message_unref)                          \
    X(dbus_pending_call_cancel)                    \
    X(dbus_pending_call_set_notify)                \
    X(dbus_pending_call_steal_reply)               \
    X(dbus_pending_call_unref)                     \
    X(dbus_timeout_get_enabled)                    \
    X(dbus_timeout_get_interval)                   \
    X(dbus_timeout_handle)                         \
    X(dbus_watch_get_enabled)                      \
    X(dbus_watch_get_flags)                        \
    X(dbus_watch_get_unix_fd)                      \
    X(dbus_watch_handle)

// One function pointer for each name in KEEL_DBUS_FUNCTIONS, so that a call reads like libdbus's
// own behind Bus(). Load in DBusApi.cpp expands the same list to fill the table, so a function
// added there gets its member and its lookup together. Load gives the table out only when every
// name was resolved: one missing function makes Bus() return nil, even if the library itself was
// loaded. A caller therefore checks Bus() once and need not check the members.
struct TBusApi {
// The pointer's type is taken from the declaration in dbus/dbus.h, so a call is checked against
// libdbus's real signature. decltype does not evaluate its operand, so naming the function here
// does not make the program link to libdbus. The leading :: picks the global function, since the
// member being declared has the same name.
#define KEEL_DBUS_MEMBER(Name_) decltype(&::Name_) Name_ = nullptr;
    // Each entry becomes one member that starts as nil; for dbus_message_unref that is a pointer
    // named dbus_message_unref, of the type of that function.
    KEEL_DBUS_FUNCTIONS(KEEL_DBUS_MEMBER)
#undef KEEL_DBUS_MEMBER
};

// The library's entry points, loaded on first call; nil when libdbus-1.so.3 cannot be loaded
// (then there is no accessibility bridge, and nothing else changes).
const TBusApi* Bus() noexcept;

}  // namespace keel::dbus
