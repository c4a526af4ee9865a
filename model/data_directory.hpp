#pragma once
// Where a window's web view keeps its browsing data. Free of GTK so it is unit-tested.
#include <expected>
#include <optional>
#include <string>

#include "app/manifest.hpp"

namespace orvik::model {

// The user's local data directory ($XDG_DATA_HOME when absolute, else
// $HOME/.local/share), or none when no home directory can be found.
std::optional<std::string> local_data_base();

// Resolves the data directory of `spec` and creates it with its missing parents.
// None: no base directory could be found, and WebKit keeps its defaults.
// The directory holds the cookie file, a credential, so it is created private (0700).
std::expected<std::optional<std::string>, std::string> data_directory_for(const app::AppManifest& manifest,
                                                                          const app::WindowSpec& spec);

}  // namespace orvik::model
