/*
 * Splits, joins and shortens '/'-separated paths purely as text, without asking the file system,
 * so ".." stays a component and is not resolved. pop builds on parent, which builds on components;
 * the views they pass along point into the caller's string, which has to outlive them.
 */
#include "api/path/components.hpp"

namespace orvik::api::path {

std::vector<Component> components(std::string_view path) {
    std::vector<Component> out;
    std::size_t at = 0;
    if (is_absolute(path)) {
        out.push_back({ComponentKind::Root, path.substr(0, 1)});
        at = 1;
    }
    bool first_part = !is_absolute(path);
    // `<=` lets a last, empty part through, which is skipped like those between doubled slashes:
    // "/a//b/" gives root, "a", "b".
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(at, end - at);
        if (part == "..") {
            out.push_back({ComponentKind::Parent, part});
        } else if (part == ".") {
            // Only "./x" says something ("relative to here"); "x/./y" is "x/y".
            if (first_part) {
                out.push_back({ComponentKind::Current, part});
            }
        } else if (!part.empty()) {
            out.push_back({ComponentKind::Normal, part});
        }
        first_part = false;
        at = end + 1;
    }
    return out;
}

// An absolute tail replaces the base; an empty tail still adds the slash, so "a" becomes "a/".
void append(std::string& base, std::string_view tail) {
    if (is_absolute(tail)) {
        base.assign(tail);
        return;
    }
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    base += tail;
}

std::string appended(std::string base, std::string_view tail) {
    append(base, tail);
    return base;
}

// "/a" gives "/", "a" gives an empty view, and "/" and "" give nothing.
std::optional<std::string_view> parent(std::string_view path) {
    auto parts = components(path);
    if (parts.empty() || (parts.size() == 1 && parts.front().kind == ComponentKind::Root)) {
        return std::nullopt;
    }
    parts.pop_back();
    if (parts.empty()) {
        return path.substr(0, 0);
    }
    const std::string_view last = parts.back().text;
    // Cuts the original text after the last kept part, so "a/b/" gives "a".
    return path.substr(0, static_cast<std::size_t>(last.data() + last.size() - path.data()));
}

bool pop(std::string& path) {
    auto up = parent(path);
    if (!up) {
        return false;
    }
    // `up` is a prefix of `path`, so its length is where to cut.
    path.resize(up->size());
    return true;
}

}  // namespace orvik::api::path
