/*
 * Decodes a URL path in one pass over its bytes, then repairs the result as a whole if it is not
 * valid UTF-8. Decoded output is not scanned again, so "%2541" gives "%41" and not "A".
 */
#include "bridge/percent_decode.hpp"

#include <glib.h>

#include "app/glib_ptr.hpp"

namespace orvik::bridge {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound lets an escape end exactly at the end of the text: in "%41", i + 2 is 2 and
        // the size is 3.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    // Checked only after the loop, because one character may span several escapes: "%C3%A9" is two
    // bytes but one letter.
    if (g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
        return out;
    }
    // Every invalid byte, a NUL among them, becomes U+FFFD: the result has no NUL inside.
    return std::string(glib::adopt(g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()))).get());
}

}  // namespace orvik::bridge
