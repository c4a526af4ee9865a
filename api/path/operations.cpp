/*
 * Cuts and rebuilds path text for the `path` commands. The functions split their input with
 * `components`, directly or through `parent`, then either copy a piece out or build a new string;
 * `normalize` and `join` share `resolve_components` for the latter. Resolution is purely textual,
 * so a symbolic link before ".." is not followed. Two UTF-8 helpers sit beside them, and nothing
 * is kept between calls.
 */
#include "api/path/operations.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <glib.h>

#include "api/path/components.hpp"

namespace orvik::api::path {
namespace {

bool ends_with_separator(std::string_view text) {
    return text.ends_with('/') || text.ends_with('\\');
}

// The last component when it is a name; "..", ".", the root and nothing have none.
std::optional<std::string_view> file_name(std::string_view path) {
    // A "." after the first component is already dropped, so "a/." and "a/" both yield "a", while
    // "a/.." ends in `Parent` and yields nothing.
    auto parts = components(path);
    if (parts.empty() || parts.back().kind != ComponentKind::Normal) {
        return std::nullopt;
    }
    return parts.back().text;
}

// The first step of normalising: components resolved lexically. A name goes after a
// "/" unless the text so far already ends with "/" or "\".
std::string resolve_components(std::string_view path) {
    std::string result;
    for (const Component& part : components(path)) {
        switch (part.kind) {
            case ComponentKind::Root:
                result += '/';
                break;
            case ComponentKind::Current:
                break;
            case ComponentKind::Parent:
                // "a/../b" goes through "a", "" and "b". On an empty or root result `pop` changes
                // nothing, so "/../a" gives "/a".
                pop(result);
                break;
            case ComponentKind::Normal:
                if (!result.empty() && !ends_with_separator(result)) {
                    result += '/';
                }
                result += part.text;
                break;
        }
    }
    return result;
}

// Calls `piece` with the runs of `text` between NUL bytes, which GLib's UTF-8
// functions would otherwise take for the end of the text or an error.
template <typename Piece>
void for_each_nul_free_run(std::string_view text, Piece piece) {
    // The runs outnumber the NULs by one, empty runs included: "a\0\0b" yields "a", "" and "b".
    // After a final NUL `at` equals the size, which `substr` still accepts.
    for (std::size_t at = 0;;) {
        const std::size_t nul = text.find('\0', at);
        piece(text.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
        if (nul == std::string_view::npos) {
            return;
        }
        at = nul + 1;
    }
}

}  // namespace

bool is_utf8(std::string_view text) {
    bool valid = true;
    for_each_nul_free_run(text, [&](std::string_view run) {
        valid = valid && g_utf8_validate_len(run.data(), run.size(), nullptr) != FALSE;
    });
    return valid;
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool first = true;
    for_each_nul_free_run(text, [&](std::string_view run) {
        if (!first) {
            // Puts back the NUL that separated this run from the one before.
            out += '\0';
        }
        first = false;
        // GLib hands over a new buffer that must be released with `g_free`. It can be appended as
        // a C string because the run held no NUL.
        std::unique_ptr<gchar, decltype(&g_free)> repaired(
            g_utf8_make_valid(run.data(), static_cast<gssize>(run.size())), &g_free);
        out += repaired.get();
    });
    return out;
}

std::expected<std::string, std::string> read_current_dir() {
    std::string buffer(256, '\0');
    // ERANGE means the path and its closing NUL did not fit, so the buffer grows to 512, 1024 and
    // so on.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::unexpected(std::system_category().message(errno));
        }
        buffer.resize(buffer.size() * 2);
    }
    // Without this cut the unused zero bytes after the path would count as part of the string.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

std::expected<std::string, std::string> dirname(std::string_view path) {
    auto up = parent(path);
    if (!up) {
        return std::unexpected(std::string(kNoParent));
    }
    return std::string(*up);
}

std::expected<std::string, std::string> basename(std::string_view path, std::optional<std::string_view> ext) {
    auto name = file_name(path);
    if (!name) {
        return std::unexpected(std::string(kNoBasename));
    }
    // The repair comes first, so `ext` is compared with the repaired name. It need not start with
    // a dot: "b.txt" without "txt" is "b.".
    std::string text = repair_utf8(*name);
    if (ext && text.ends_with(*ext)) {
        text.resize(text.size() - ext->size());
    }
    return text;
}

std::expected<std::string, std::string> extname(std::string_view path) {
    auto name = file_name(path);
    if (!name) {
        return std::unexpected(std::string(kNoExtension));
    }
    // "a.tar.gz" gives "gz", and "a." gives an empty extension rather than an error.
    const std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::unexpected(std::string(kNoExtension));
    }
    return repair_utf8(name->substr(dot + 1));
}

std::string normalize(std::string_view path) {
    std::string result = resolve_components(path);
    if (result.empty() && path == "..") {
        return "..";
    }
    if (result.empty() && path == ".") {
        return ".";
    }
    // A trailing separator says "directory" and is kept. An empty result gets none:
    // "a/../" is the current directory, not the root.
    if (!result.empty() && ends_with_separator(path) && !ends_with_separator(result)) {
        result += '/';
    }
    return result;
}

std::string join(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& element : paths) {
        text += element;
        // An absolute element does not start over as it does in `resolve`: "a" and "/b" make
        // "a//b/", which resolves to "a/b".
        if (!element.empty() && !ends_with_separator(element)) {
            text += '/';
        }
    }
    std::string result = resolve_components(text);
    return result.empty() ? std::string(".") : result;
}

std::expected<std::string, std::string> resolve(const std::vector<std::string>& paths,
                                                const CurrentDirReader& current_dir) {
    auto start = current_dir();
    if (!start) {
        return std::unexpected(std::string(kCurrentDirFailed) + start.error());
    }
    std::string joined = std::move(*start);
    for (const auto& element : paths) {
        // An absolute element replaces everything before it: from "/home/u", the elements "x",
        // "/y" and "z" give "/y/z".
        append(joined, element);
    }
    std::string result;
    for (const Component& part : components(joined)) {
        switch (part.kind) {
            case ComponentKind::Root:
                result.assign(1, '/');  // assigning "/" trips a false -Wrestrict in g++ 12
                break;
            case ComponentKind::Current:
                break;
            case ComponentKind::Parent:
                pop(result);
                break;
            case ComponentKind::Normal:
                append(result, part.text);
                break;
        }
    }
    return result;
}

}  // namespace orvik::api::path
