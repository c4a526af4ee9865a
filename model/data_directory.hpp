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
struct DataDirectoryError {
    std::string path;                           // the directory that could not be made (the data directory or a parent)
    int error = 0;                              // its errno
    [[nodiscard]] std::string message() const;  // "failed to create <path>: <system text>"
};
std::expected<std::optional<std::string>, DataDirectoryError> data_directory_for(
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

// Why the data directory cannot keep the user's data, in words for the user ("the disk
// is full"), from the errno of the failed write.
[[nodiscard]] std::string storage_problem(int error);

// Whether `directory` takes new data: a small file is written there and removed. Answers the errno of what failed
// (ENOSPC on a full disk, EROFS on a read-only one, EACCES), so that the user can be told before their session is lost
// rather than find themselves signed out at the next start.
[[nodiscard]] std::expected<void, int> check_writable(const std::string& directory);

// What the user is told when the data directory cannot be made, so the program cannot
// start: from a launcher, standard error is read by nobody.
[[nodiscard]] std::string unusable_directory_notice(std::string_view app_name, const DataDirectoryError& why);

// What the user is told, once, when the browsing data cannot be kept: `problem` is
// storage_problem()'s words.
[[nodiscard]] std::string storage_notice(std::string_view app_name, std::string_view directory,
                                         std::string_view problem);

}  // namespace orvik::model
