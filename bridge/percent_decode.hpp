#pragma once
#include <string>
#include <string_view>

namespace orvik::bridge {

// Percent-decodes a URL path: "%" and two hex digits is one byte; a "%" not followed by
// two hex digits stays as it is. Bytes that do not form UTF-8 become U+FFFD, so the result
// is always valid UTF-8.
std::string percent_decode_utf8(std::string_view text);

}  // namespace orvik::bridge
