/*
 * Runs lists of locale names through spelling_languages and compares the languages it keeps, in
 * their order. Names with a codeset or modifier, and C or POSIX, are absent from the expected
 * lists, and en_US stands in when nothing is left.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/spelling.hpp"

namespace orvik::model {
namespace {

struct Case {
    const char* what;
    std::vector<std::string_view> locale;
    std::vector<std::string> want;
};

TEST(Spelling, LanguagesOfTheLocaleInItsOrder) {
    const Case cases[] = {
        {"an ordinary locale", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "de"}},
        {"a modifier and a codeset", {"ca_ES.UTF-8@valencia", "ca_ES@valencia", "ca"}, {"ca_ES", "ca"}},
        {"LANGUAGE lists several", {"pt_BR", "pt", "en_GB", "en", "C"}, {"pt_BR", "pt", "en_GB", "en"}},
        {"the C locale names no language", {"C.UTF-8", "C"}, {"en_US"}},
        {"POSIX neither", {"POSIX"}, {"en_US"}},
        {"nothing at all", {}, {"en_US"}},
        {"a name that is not a language is skipped", {"../../etc/x", "fr_FR", ""}, {"fr_FR"}},
    };
    for (const auto& c : cases) {
        // Adds the row's description to a failure, which otherwise shows only the two lists.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(spelling_languages(c.locale), c.want);
    }
}

}  // namespace
}  // namespace orvik::model
