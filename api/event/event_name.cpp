/*
 * Walks a name one UTF-8 code point at a time and refuses it at the first that breaks the
 * character rule.
 */
#include "api/event/event_name.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace orvik::api::event {
namespace {

bool allowed(UChar32 c) {
    if (c == '-' || c == '/' || c == ':' || c == '_') {
        return true;
    }
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0) {
        return true;
    }
    const auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    // U8_NEXT works with 32-bit offsets, so a longer name is refused before the narrowed length is
    // used.
    if (name.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT makes c negative for ill-formed bytes, which are refused before any property
        // lookup.
        if (c < 0 || !allowed(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace orvik::api::event
