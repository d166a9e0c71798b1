// Clipboard text between programs: the platform's UTF-8 and the older encodings other
// programs offer or ask for.
#pragma once

#include <string>
#include <string_view>

namespace keel {

// Text as ISO Latin-1 (the X STRING type): each character beyond U+00FF is '?'.
std::string Utf8ToLatin1(std::string_view Text);
std::string Latin1ToUtf8(std::string_view Text);
// Text from another program as valid UTF-8: malformed sequences become U+FFFD.
std::string ValidUtf8(std::string_view Text);

}  // namespace keel
