#pragma once
// Text facilities that depend on the OS's Unicode tables.

#include <string>
#include <string_view>

namespace platform {

// `text` (UTF-8) with every letter mapped to lower case by Unicode's simple case
// mapping, in every script ("ПРИМЕР" -> "пример"). Bytes that are not valid UTF-8 are
// copied unchanged. Without the OS's Unicode tables only ASCII letters are changed.
// Thread-safe.
std::string ToLowerUTF8(std::string_view text);

}  // namespace platform
