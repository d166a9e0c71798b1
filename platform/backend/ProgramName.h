// The running program's name, as messages, window titles and window-class names show it.
// Worked out from the operating system, so it needs no access to main's arguments.
#pragma once

#include <string_view>

namespace keel {

// The name the program was started by, without its folder (and on Windows without
// ".exe"): "form1". Worked out once; "program" when the system does not tell. The text
// is followed by a NUL, so data() may go to C functions.
std::string_view ProgramName() noexcept;

}  // namespace keel
