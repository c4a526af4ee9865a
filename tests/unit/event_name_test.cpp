/*
 * Feeds one table of names through is_valid_event_name and compares each verdict with the expected
 * one. The rows pin the rule down from both sides: letters and numbers of several scripts pass, as
 * do four punctuation characters and the empty name, while spaces, other punctuation, control
 * characters and malformed UTF-8 fail.
 */
#include "api/event/event_name.hpp"

#include <gtest/gtest.h>

namespace orvik::api::event {
namespace {

struct NameCase {
    // A view carries its own length, which the NUL row needs: "a\0b" is given as 3 bytes, whereas
    // a plain literal would end at "a" and be valid.
    std::string_view name;
    bool valid;
    const char* why;
};

TEST(EventName, Rule) {
    const NameCase cases[] = {
        {"", true, "the empty name"},
        {"ready", true, "ASCII letters"},
        {"Ready2Go", true, "letters and digits, case kept"},
        {"velka://resize", true, "the built-in prefix"},
        {"a-b/c:d_e", true, "each of the four punctuation characters"},
        {"\xCE\xB1\xCE\xB2\xCE\xB3", true, "Greek letters"},
        {"\xE4\xBA\x8B\xE4\xBB\xB6", true, "CJK ideographs"},
        {"x\xC2\xB2", true, "superscript two (No)"},
        {"\xE2\x85\xA0\xE2\x85\xA1", true, "Roman numerals (Nl)"},
        {"\xD9\xA3", true, "Arabic-Indic digit three (Nd)"},
        {"\xE0\xA4\x95\xE0\xA4\xBF", true, "Devanagari KA with vowel sign I (Alphabetic, Mc)"},
        {"\xCD\x85", true, "combining ypogegrammeni: Alphabetic though a mark"},
        {"\xE2\x93\x90", true, "circled small a: Alphabetic though a symbol (So)"},
        {"a b", false, "a space"},
        {"a.b", false, "a dot"},
        {"a*", false, "an asterisk"},
        {"a'b", false, "a single quote"},
        {"a\\b", false, "a backslash"},
        {"a\nb", false, "a line feed"},
        {std::string_view("a\0b", 3), false, "a NUL byte"},
        {"\xCC\x81", false, "combining acute accent: a mark that is not Alphabetic"},
        {"\xE2\x80\xA8", false, "line separator"},
        {"\xF0\x9F\x98\x80", false, "an emoji"},
        {"\xC2\xA0", false, "no-break space"},
        {"\xEF\xBC\x8E", false, "fullwidth full stop"},
        {"\xFF", false, "a byte that starts no UTF-8 sequence"},
        {"\xCE", false, "a truncated sequence"},
        {"\xC0\xAF", false, "an overlong encoding of '/'"},
        {"\xED\xA0\x80", false, "an encoded surrogate"},
    };
    for (const auto& c : cases) {
        // Prints the reason instead of the name, since several names hold control or broken bytes.
        // A failed row does not stop the rest.
        EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.why;
    }
}

}  // namespace
}  // namespace orvik::api::event
