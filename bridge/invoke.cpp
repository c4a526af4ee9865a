/*
 * Compares names without regard to ASCII case for the header lookup and removal, and checks the
 * shape of a page load's name.
 */
#include "bridge/invoke.hpp"

namespace orvik::bridge {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z and ignores the locale; bytes outside ASCII must match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : items_) {
        if (iequals(n, name)) {
            // The view points into the stored value, so it lasts only until the list changes.
            return std::string_view(v);
        }
    }
    return std::nullopt;
}

void Headers::remove(std::string_view name) {
    std::erase_if(items_, [name](const auto& item) { return iequals(item.first, name); });
}

bool is_page_load(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace orvik::bridge
