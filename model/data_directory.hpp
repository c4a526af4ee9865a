#pragma once
// Where a window's web view keeps its browsing data. Free of GTK so it is unit-tested.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/manifest.hpp"

namespace orvik::model {

// Resolves the data directory of `spec` and creates it with its missing parents. A
// relative directory, or the application's own when the window's definition names none, lies under
// `local_data_base`: the user's local data directory ($XDG_DATA_HOME when absolute,
// else $HOME/.local/share), which the caller reads from the environment.
// None: no base directory could be found, and WebKit keeps its defaults.
// The directory holds the cookie file, a credential, so it is created private (0700).
std::expected<std::optional<std::string>, std::string> data_directory_for(
    const app::AppManifest& manifest, const app::WindowSpec& spec, const std::optional<std::string>& local_data_base);

// The engine keeps local storage and IndexedDB in SQLite files below the data directory,
// named after the origin (and the database), with their journals beside them: allowing
// 172 bytes for that part of the path (an origin of a long host name and a hashed database
// name), and SQLite opening no path of 512 bytes or more, a directory longer than this
// loses that storage without a word from the engine, so the shell says so itself.
inline constexpr std::size_t kLongestStorageDirectory = 339;
[[nodiscard]] inline bool too_long_for_storage(std::string_view directory) {
    return directory.size() > kLongestStorageDirectory;
}

}  // namespace orvik::model
