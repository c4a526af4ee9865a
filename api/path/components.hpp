#pragma once
// Path strings as lists of components, and appending one path to another. The path
// commands, the standard directories and the web view's data directory all use these
// rules, so a path string means the same thing everywhere in the program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::api::path {

enum class ComponentKind {
    Root,     // a leading "/"
    Current,  // a leading "." of a relative path
    Parent,   // ".."
    Normal,   // any other name; a backslash is an ordinary character here
};

struct Component {
    ComponentKind kind;
    // A view into the split path ("/" for the root), so callers can cut the original
    // text at a component boundary.
    std::string_view text;

    friend bool operator==(const Component&, const Component&) = default;
};

// Splits `path` at "/". Empty parts, and "." parts other than a leading one, are
// dropped, so repeated and trailing separators do not count.
std::vector<Component> components(std::string_view path);

[[nodiscard]] inline bool is_absolute(std::string_view path) {
    return path.starts_with('/');
}

// Appends `tail` to `base`. An absolute `tail` replaces `base`; otherwise a "/" goes
// between them unless `base` is empty or already ends with one, so appending "" to
// "/a" gives "/a/".
void append(std::string& base, std::string_view tail);
[[nodiscard]] std::string appended(std::string base, std::string_view tail);

// `path` without its last component and the separators before it ("a/b/" gives "a",
// "/a" gives "/", "a" gives ""). None when `path` has no components or is the root.
[[nodiscard]] std::optional<std::string_view> parent(std::string_view path);

// Drops the last component of `path` in place, as `parent` describes; returns false
// (leaving `path` alone) when there is none to drop.
bool pop(std::string& path);

}  // namespace orvik::api::path
