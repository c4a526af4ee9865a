// Standard-directory resolution under a hostile environment, and the user-dirs.dirs
// reader. Input: "NAME=value" lines for the environment (HOME, XDG_*, TMPDIR, ...), a
// NUL byte, then the text of a user-dirs.dirs file.
// Invariants: every directory that resolves is absolute (unless HOME or TMPDIR, which
// are taken as they are, is relative, or TMPDIR is empty); under the resource directory a
// page's path can never climb out of it; a user directory read from the file is
// absolute; nothing crashes whatever the variables hold.
#include <map>
#include <string>

#include "api/path/components.hpp"
#include "api/path/standard_dirs.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::api::path;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = fuzz::split(fuzz::as_text(data, size), '\0', 3);
    std::map<std::string, std::string, std::less<>> vars;
    for (auto line : fuzz::split(parts[0], '\n', 32)) {
        auto eq = line.find('=');
        if (eq != std::string_view::npos) vars[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    const std::string_view file = parts.size() > 1 ? parts[1] : std::string_view();
    const std::string_view page_path = parts.size() > 2 ? parts[2] : std::string_view("a/../../b");

    UserEnvironment env;
    env.variable = [&](const char* name) -> std::optional<std::string> {
        auto it = vars.find(std::string_view(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    env.account_home = [&]() -> std::optional<std::string> {
        auto it = vars.find(std::string_view("ACCOUNT_HOME"));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    AppLocations app{"com.example.app", "Example", std::nullopt, std::nullopt};
    if (auto it = vars.find(std::string_view("APPDIR")); it != vars.end()) app.appimage_mount = it->second;

    // HOME and TMPDIR are taken as they are, even when relative; every other value
    // (the XDG variables, the user-dirs file) must be absolute to count. An empty HOME
    // counts as unset; an empty TMPDIR is taken as it is, so it is not a sane base.
    auto absolute_or_unset = [&](std::string_view name, bool empty_is_unset) {
        auto it = vars.find(name);
        return it == vars.end() || (empty_is_unset && it->second.empty()) || is_absolute(it->second);
    };
    const bool sane_bases = absolute_or_unset("HOME", true) && absolute_or_unset("ACCOUNT_HOME", true) &&
                            absolute_or_unset("TMPDIR", false);
    for (auto n = kFirstStandardDir; n <= kLastStandardDir; ++n) {
        auto dir = *standard_dir_from_number(n);
        if (auto resolved = resolve_standard_dir(dir, env, app); resolved && sane_bases) {
            FUZZ_CHECK(is_absolute(*resolved), "standard directory is not absolute", *resolved);
        }
        auto with_path = resolve_directory(dir, page_path, env, app);
        if (dir == StandardDir::Resource && with_path) {
            auto root = resolve_standard_dir(dir, env, app);
            FUZZ_CHECK(root.has_value(), "resource path without a resource directory");
            FUZZ_CHECK(with_path->starts_with(*root), "page path left the resource directory", *with_path, *root);
            for (const auto& c : components(std::string_view(*with_path).substr(root->size()))) {
                FUZZ_CHECK(c.kind != ComponentKind::Parent, "page path can climb out of the resource directory",
                           *with_path);
            }
        }
    }

    for (std::string_view name : {"DESKTOP", "DOWNLOAD", "MUSIC", "TEMPLATES"}) {
        if (auto dir = parse_user_dir(file, name, "/home/u")) {
            FUZZ_CHECK(is_absolute(*dir), "user directory is not absolute", *dir, file);
        }
    }
    return 0;
}
