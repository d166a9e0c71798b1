// What the platform needs from the operating system about its own process: its name and
// where a fatal report can go. One implementation per system (System.cpp).
#pragma once

#include <string_view>

namespace keel {

// The name the program was started by, without its folder (and on Windows without
// ".exe"): "form1". Worked out once from the operating system, so it needs no access to
// main's arguments; "program" when the system does not tell. The text is followed by a NUL,
// so data() may go to C functions.
std::string_view ProgramName() noexcept;

// Whether the process has a standard error to write to. Always on Linux; on Windows when
// it has a console, pipe or file there (a program started from a shell or a test), not
// when it was started from the desktop. A GUI program started from an interactive command
// prompt has none either: the prompt does not wait for it, and text written to the
// prompt's console would come after the prompt, so its reports go to a message box.
bool HasStandardError() noexcept;

// Writes UTF-8 Text to standard error. On Windows, when that is a console, as the console's
// own wide characters (WriteConsoleW), which show whatever its code page; to a pipe or a
// file as UTF-8 bytes.
void WriteStandardError(std::string_view Text) noexcept;

// Writes one line "<program>: <Message>" on standard error (after what standard output has
// pending), when there is one: how the platform tells the user about a failure that does not
// go through the application's error report (a lost connection, a feature that cannot work).
// Every such line of the platform comes from here.
void ReportLine(std::string_view Message) noexcept;

// Reports a fatal error as the last thing the process does: Text on standard error when
// there is one, otherwise in a message box of the system (Windows) with Title.
void ReportFatal(std::string_view Title, std::string_view Text) noexcept;

}  // namespace keel
