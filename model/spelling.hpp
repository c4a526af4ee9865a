#pragma once
// The languages the engine checks spelling in: those of the user's locale, as GLib lists
// them from LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("de_DE.UTF-8", "de_DE", "de", "C").
// The engine wants dictionary names ("de_DE", "de"); it skips those it has no dictionary
// for, so the list may name more than are installed.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::model {

// Each name without its codeset (".UTF-8") or modifier ("@euro"), once, in the locale's
// order of preference; "C" and "POSIX" name no language. A locale that names none gets
// American English, the dictionary the package recommends.
[[nodiscard]] std::vector<std::string> spelling_languages(std::span<const std::string_view> locale_names);

}  // namespace orvik::model
