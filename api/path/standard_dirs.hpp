#pragma once
// The user's standard directories, as a Linux desktop defines them: XDG base-directory
// variables, the home directory, the XDG user directories and the application's own
// directories named after its identifier. Everything the resolution reads from the
// process comes in through `UserEnvironment`, so it can run against a made-up one.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::app {
struct AppManifest;
struct EnvSnapshot;
}  // namespace orvik::app

namespace orvik::api::path {

// The directories a page may name, by their number on the wire.
enum class StandardDir : std::uint16_t {
    Audio = 1,
    Cache = 2,
    Config = 3,
    Data = 4,
    LocalData = 5,
    Document = 6,
    Download = 7,
    Picture = 8,
    Public = 9,
    Video = 10,
    Resource = 11,
    Temp = 12,
    AppConfig = 13,
    AppData = 14,
    AppLocalData = 15,
    AppCache = 16,
    AppLog = 17,
    Desktop = 18,
    Executable = 19,
    Font = 20,
    Home = 21,
    Runtime = 22,
    Template = 23,
};
inline constexpr std::uint16_t kFirstStandardDir = 1;
inline constexpr std::uint16_t kLastStandardDir = 23;

[[nodiscard]] std::optional<StandardDir> standard_dir_from_number(std::uint64_t number);

inline constexpr std::string_view kUnknownPath = "unknown path";

// What resolution reads from the process.
struct UserEnvironment {
    // The value of an environment variable, none when unset.
    std::function<std::optional<std::string>(const char* name)> variable;
    // The home directory in the current user's password-database entry.
    std::function<std::optional<std::string>()> account_home;

    // The real environment and password database.
    static UserEnvironment of_process();
};

// What the application contributes: its names and where it was started from.
struct AppLocations {
    std::string app_id;    // names the App* directories
    std::string app_name;  // names the resource directory
    std::optional<std::string> executable_dir;
    std::optional<std::string> appimage_mount;  // APPDIR at start-up

    static AppLocations of(const app::AppManifest& manifest, const app::EnvSnapshot& env);
};

// The current user's home directory from the password database, looked up with a
// buffer of the size the system advises (512 bytes when it advises none).
[[nodiscard]] std::optional<std::string> account_home_dir();

// $HOME when it is an absolute UTF-8 path, else the password database; none when both fail.
[[nodiscard]] std::optional<std::string> home_dir(const UserEnvironment& env);
// Whether a HOME value is taken as the home directory: an absolute UTF-8 path. Any other
// (empty, relative, not UTF-8) counts as unset, and the account's home stands in.
[[nodiscard]] bool is_usable_home(std::string_view home);

// The value of `xdg_variable` when it is an absolute path, else `under_home` in the
// home directory.
[[nodiscard]] std::optional<std::string> xdg_dir(const UserEnvironment& env, const char* xdg_variable,
                                                 std::string_view under_home);

// The user's data directory ($XDG_DATA_HOME, else ~/.local/share).
[[nodiscard]] std::optional<std::string> data_home(const UserEnvironment& env);

// The XDG user directory `name` (MUSIC, DOWNLOAD, ...) from "user-dirs.dirs" in the
// user's config directory.
[[nodiscard]] std::optional<std::string> user_dir(const UserEnvironment& env, std::string_view name);

// The first line of a "user-dirs.dirs" text that defines `name`: XDG_<name>_DIR="value",
// blanks allowed around key and value, a backslash taking the next character
// literally, the value either "$HOME/..." or absolute.
[[nodiscard]] std::optional<std::string> parse_user_dir(std::string_view file_text, std::string_view name,
                                                        std::string_view home);

// Where the application's bundled resources live: "../lib/<app name>" next to the
// executable when that exists, else under the AppImage mount, else under /usr/lib.
[[nodiscard]] std::optional<std::string> resource_dir(const AppLocations& app);

[[nodiscard]] std::optional<std::string> resolve_standard_dir(StandardDir dir, const UserEnvironment& env,
                                                              const AppLocations& app);

// `dir` with `path` appended. Under `Resource`, `path` cannot leave the directory: the
// root becomes "_root_" and ".." becomes "_up_".
[[nodiscard]] std::expected<std::string, std::string> resolve_directory(StandardDir dir,
                                                                        std::optional<std::string_view> path,
                                                                        const UserEnvironment& env,
                                                                        const AppLocations& app);

}  // namespace orvik::api::path
