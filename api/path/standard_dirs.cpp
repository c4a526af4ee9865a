/*
 * Works out where the user's and the application's directories are. `resolve_standard_dir` maps a
 * directory number to one of three sources: an XDG variable with a fallback under the home
 * directory, the user's "user-dirs.dirs" file, or the application's own locations. An absent value
 * travels up as an empty optional through `under` and `xdg_dir`, and `resolve_directory` turns it
 * into the "unknown path" error. Results are computed anew on each call, so a change in the
 * environment shows at once.
 */
#include "api/path/standard_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "api/path/components.hpp"
#include "api/path/operations.hpp"
#include "app/app_core.hpp"
#include "app/manifest.hpp"

namespace orvik::api::path {
namespace {

constexpr std::size_t kFallbackPasswdBuffer = 512;
constexpr std::string_view kHomePrefix = "$HOME/";

std::string_view trim_blanks(std::string_view text) {
    // Text of blanks alone must return here, since `substr` throws when its start is past the end.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The value as the shell would read it: a backslash takes the next character literally.
std::string unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            if (++i < value.size()) {
                out += value[i];
            }
        } else {
            out += value[i];
        }
    }
    return out;
}

std::optional<std::string> read_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    // For an empty file this sets the fail bit on `text`, not on `in`, so the result is an empty
    // string rather than none.
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(text).str();
}

// Passing an empty `base` through lets calls be nested without a check at each level, as the log
// directory does.
std::optional<std::string> under(std::optional<std::string> base, std::string_view tail) {
    if (!base) {
        return std::nullopt;
    }
    append(*base, tail);
    return base;
}

// `path` rebuilt from its components as a relative path that cannot climb out of the
// directory it is appended to: "/x" becomes "_root_/x" and "../x" becomes "_up_/x".
std::string confined_relative_path(std::string_view path) {
    // ".." is renamed rather than resolved, so "a/../b" becomes "a/_up_/b". The result never
    // starts with "/", which would make `append` replace the base directory.
    std::string relative;
    for (const Component& part : components(path)) {
        switch (part.kind) {
            case ComponentKind::Root:
                append(relative, "_root_");
                break;
            case ComponentKind::Parent:
                append(relative, "_up_");
                break;
            case ComponentKind::Current:
                break;
            case ComponentKind::Normal:
                append(relative, part.text);
                break;
        }
    }
    return relative;
}

}  // namespace

std::optional<StandardDir> standard_dir_from_number(std::uint64_t number) {
    // The check relies on the enumerators filling the range without gaps, so a new one must move
    // `kLastStandardDir` too. It has to come before the cast, which would wrap 65537 to 1.
    if (number < kFirstStandardDir || number > kLastStandardDir) {
        return std::nullopt;
    }
    return static_cast<StandardDir>(number);
}

UserEnvironment UserEnvironment::of_process() {
    return UserEnvironment{
        .variable = [](const char* name) -> std::optional<std::string> {
            // `getenv` returns null for an unset variable, which a string cannot be built from. A
            // variable set to nothing comes back as an empty string, not as none.
            const char* value = std::getenv(name);
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        },
        .account_home = account_home_dir,
    };
}

AppLocations AppLocations::of(const app::AppManifest& manifest, const app::EnvSnapshot& env) {
    return AppLocations{manifest.appId, manifest.appName, env.executable_dir, env.appdir};
}

bool is_usable_home(std::string_view home) {
    return is_absolute(home) && is_utf8(home);
}

std::optional<std::string> account_home_dir() {
    const long advised = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // `sysconf` answers -1 when it has no figure to give, hence the test for a positive number.
    std::vector<char> buffer(advised > 0 ? static_cast<std::size_t>(advised) : kFallbackPasswdBuffer);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with `found` left null, so both must be
    // checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    // `pw_dir` points into `buffer`, which ends with this function, so the text is copied out.
    return std::string(found->pw_dir);
}

std::optional<std::string> home_dir(const UserEnvironment& env) {
    // Only an absolute UTF-8 path: a relative HOME would move the user's data with the
    // working directory, and one that is not UTF-8 cannot be handed to pages.
    if (auto home = env.variable("HOME"); home && is_usable_home(*home)) {
        return home;
    }
    // An empty `std::function` throws when called, so an environment without `account_home` is
    // treated as having no entry.
    auto home = env.account_home ? env.account_home() : std::nullopt;
    if (!home || home->empty()) {
        return std::nullopt;
    }
    return home;
}

std::optional<std::string> xdg_dir(const UserEnvironment& env, const char* xdg_variable, std::string_view under_home) {
    // A relative or empty value is ignored: with XDG_CACHE_HOME set to "cache" and home "/home/u",
    // the cache directory is "/home/u/.cache". The home directory is looked up only for this
    // fallback.
    if (auto value = env.variable(xdg_variable); value && is_absolute(*value)) {
        return value;
    }
    return under(home_dir(env), under_home);
}

std::optional<std::string> data_home(const UserEnvironment& env) {
    return xdg_dir(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::string> parse_user_dir(std::string_view file_text, std::string_view name, std::string_view home) {
    std::string key = "XDG_";
    key += name;
    key += "_DIR";
    std::size_t at = 0;
    while (at < file_text.size()) {
        std::size_t end = file_text.find('\n', at);
        if (end == std::string_view::npos) {
            end = file_text.size();
        }
        const std::string_view line = file_text.substr(at, end - at);
        // Moves on before any `continue` below, or a skipped line would be read forever. After a
        // last line without a newline, `at` is one past the size and the loop ends.
        at = end + 1;

        const std::size_t equals = line.find('=');
        // The whole key must match, so a commented line, whose key starts with "#", is passed
        // over.
        if (equals == std::string_view::npos || trim_blanks(line.substr(0, equals)) != key) {
            continue;
        }
        std::string_view value = trim_blanks(line.substr(equals + 1));
        // The length test is needed because a single quote character both starts and ends with a
        // quote.
        if (value.size() < 2 || !value.starts_with('"') || !value.ends_with('"')) {
            continue;
        }
        value = value.substr(1, value.size() - 2);
        // "$HOME/" alone is how a user switches a directory off.
        if (value == kHomePrefix) {
            continue;
        }
        // The prefix is compared before unescaping, so a value starting with an escaped dollar
        // sign is not expanded.
        if (value.starts_with(kHomePrefix)) {
            return appended(std::string(home), unescape(value.substr(kHomePrefix.size())));
        }
        if (is_absolute(value)) {
            return unescape(value);
        }
    }
    return std::nullopt;
}

std::optional<std::string> user_dir(const UserEnvironment& env, std::string_view name) {
    // The home directory is required even when XDG_CONFIG_HOME locates the file, because values in
    // it may refer to $HOME. There is no default such as "~/Music": without the file or a usable
    // line the directory is unknown.
    auto home = home_dir(env);
    if (!home) {
        return std::nullopt;
    }
    auto file = under(xdg_dir(env, "XDG_CONFIG_HOME", ".config"), "user-dirs.dirs");
    auto text = file ? read_file(*file) : std::nullopt;
    if (!text) {
        return std::nullopt;
    }
    return parse_user_dir(*text, name, *home);
}

std::optional<std::string> resource_dir(const AppLocations& app) {
    if (!app.executable_dir) {
        return std::nullopt;
    }
    // With the executable in "/usr/bin" and the name "demo", this is "/usr/bin/../lib/demo", which
    // `realpath` turns into "/usr/lib/demo" with symbolic links resolved. The two fallbacks below
    // are returned without checking that they exist.
    const std::string candidate = appended(*app.executable_dir, "../lib/" + app.app_name);
    // realpath succeeds only for something that exists.
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(candidate.c_str(), nullptr), &std::free);
    if (canonical) {
        return std::string(canonical.get());
    }
    if (app.appimage_mount) {
        return *app.appimage_mount + "/usr/lib/" + app.app_name;
    }
    return "/usr/lib/" + app.app_name;
}

std::optional<std::string> resolve_standard_dir(StandardDir dir, const UserEnvironment& env, const AppLocations& app) {
    // There is no `default`, so compilers that check enum switches can point out a directory added
    // without a case here.
    switch (dir) {
        case StandardDir::Audio:
            return user_dir(env, "MUSIC");
        case StandardDir::Cache:
            return xdg_dir(env, "XDG_CACHE_HOME", ".cache");
        case StandardDir::Config:
            return xdg_dir(env, "XDG_CONFIG_HOME", ".config");
        case StandardDir::Data:
        case StandardDir::LocalData:
            return data_home(env);
        case StandardDir::Document:
            return user_dir(env, "DOCUMENTS");
        case StandardDir::Download:
            return user_dir(env, "DOWNLOAD");
        case StandardDir::Picture:
            return user_dir(env, "PICTURES");
        case StandardDir::Public:
            return user_dir(env, "PUBLICSHARE");
        case StandardDir::Video:
            return user_dir(env, "VIDEOS");
        case StandardDir::Resource:
            return resource_dir(app);
        case StandardDir::Temp:
            // TMPDIR is taken as it is, even when relative or empty.
            if (auto tmp = env.variable("TMPDIR")) {
                return tmp;
            }
            return "/tmp";
        case StandardDir::AppConfig:
            return under(xdg_dir(env, "XDG_CONFIG_HOME", ".config"), app.app_id);
        case StandardDir::AppData:
        case StandardDir::AppLocalData:
            return under(data_home(env), app.app_id);
        case StandardDir::AppCache:
            return under(xdg_dir(env, "XDG_CACHE_HOME", ".cache"), app.app_id);
        case StandardDir::AppLog:
            // With data home "/home/u/.local/share" and identifier "demo" this is
            // "/home/u/.local/share/demo/logs".
            return under(under(data_home(env), app.app_id), "logs");
        case StandardDir::Desktop:
            return user_dir(env, "DESKTOP");
        case StandardDir::Executable:
            return xdg_dir(env, "XDG_BIN_HOME", ".local/bin");
        case StandardDir::Font:
            return under(data_home(env), "fonts");
        case StandardDir::Home:
            return home_dir(env);
        case StandardDir::Runtime:
            // Unlike the other XDG directories, this one has no substitute under the home
            // directory.
            if (auto runtime = env.variable("XDG_RUNTIME_DIR"); runtime && is_absolute(*runtime)) {
                return runtime;
            }
            return std::nullopt;
        case StandardDir::Template:
            return user_dir(env, "TEMPLATES");
    }
    return std::nullopt;
}

std::expected<std::string, std::string> resolve_directory(StandardDir dir, std::optional<std::string_view> path,
                                                          const UserEnvironment& env, const AppLocations& app) {
    auto base = resolve_standard_dir(dir, env, app);
    if (!base) {
        return std::unexpected(std::string(kUnknownPath));
    }
    // An absent `path` leaves the directory as it is, while an empty one adds a trailing "/".
    // Outside `Resource`, `append` applies unchanged: an absolute `path` replaces the directory
    // and ".." stays in the text.
    if (path && dir == StandardDir::Resource) {
        append(*base, confined_relative_path(*path));
    } else if (path) {
        append(*base, *path);
    }
    return std::move(*base);
}

}  // namespace orvik::api::path
