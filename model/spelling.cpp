/*
 * Reduces locale names to a list of distinct dictionary names, which is never empty.
 */
#include "model/spelling.hpp"

#include <algorithm>

namespace orvik::model {

std::vector<std::string> spelling_languages(std::span<const std::string_view> locale_names) {
    std::vector<std::string> languages;
    for (std::string_view name : locale_names) {
        // Without a dot or at sign the whole name is kept. "de_DE.UTF-8" and "de_DE" both become
        // "de_DE", and the search below drops the second, keeping the first one's place.
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX") continue;
        // Nothing but letters, digits and the underscore: a name is never a path.
        const bool plain = std::ranges::all_of(name, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (!plain) continue;
        if (std::ranges::find(languages, name) == languages.end()) languages.emplace_back(name);
    }
    if (languages.empty()) languages.emplace_back("en_US");
    return languages;
}

}  // namespace orvik::model
