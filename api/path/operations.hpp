#pragma once
// The string operations of the `path` command group. They work on the text alone; only
// `resolve` looks at the process, through the current-directory reader it is given.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::api::path {

inline constexpr std::string_view kNoParent = "path does not have a parent";
inline constexpr std::string_view kNoBasename = "path does not have a basename";
inline constexpr std::string_view kNoExtension = "path does not have an extension";
inline constexpr std::string_view kCurrentDirFailed = "failed to read current dir: ";

// Whether `text` is UTF-8. NUL is a character like any other here, as it is in JSON.
[[nodiscard]] bool is_utf8(std::string_view text);
// `text` with each byte that is not part of a UTF-8 character replaced by U+FFFD.
[[nodiscard]] std::string repair_utf8(std::string_view text);

// The working directory, or the system's message when it cannot be read.
using CurrentDirReader = std::function<std::expected<std::string, std::string>()>;
std::expected<std::string, std::string> read_current_dir();

// The path without its last component ("a" gives "", "/a" gives "/", "a/.." gives "a").
std::expected<std::string, std::string> dirname(std::string_view path);
// The last component when it is a name, with a trailing `ext` cut off when given.
// Invalid UTF-8 in the name comes back as U+FFFD.
std::expected<std::string, std::string> basename(std::string_view path, std::optional<std::string_view> ext);
// What follows the last "." of the last component's name, unless that "." starts the
// name (".bashrc" has none). Invalid UTF-8 comes back as U+FFFD.
std::expected<std::string, std::string> extname(std::string_view path);

// Resolves "." and ".." lexically; a leading ".." has nothing to remove and is dropped.
// A trailing separator of `path` is kept.
std::string normalize(std::string_view path);
// Joins the elements with "/" and resolves them as `normalize` does, without its
// special cases; "." when nothing is left.
std::string join(const std::vector<std::string>& paths);
// The current directory with each element appended in turn, "." and ".." resolved.
std::expected<std::string, std::string> resolve(const std::vector<std::string>& paths,
                                                const CurrentDirReader& current_dir = read_current_dir);

}  // namespace orvik::api::path
