#pragma once
// Where a window's web view keeps its browsing data. Free of GTK so it is unit-tested.
#include <expected>
#include <optional>
#include <string>

#include "app/manifest.hpp"

namespace orvik::model {

// Resolves the data directory of `spec` and creates it with its missing parents. A
// relative directory, or the application's own when the spec names none, lies under
// `local_data_base`: the user's local data directory ($XDG_DATA_HOME when absolute,
// else $HOME/.local/share), which the caller reads from the environment.
// None: no base directory could be found, and WebKit keeps its defaults.
// The directory holds the cookie file, a credential, so it is created private (0700).
std::expected<std::optional<std::string>, std::string> data_directory_for(
    const app::AppManifest& manifest, const app::WindowSpec& spec, const std::optional<std::string>& local_data_base);

}  // namespace orvik::model
