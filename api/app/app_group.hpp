#pragma once
// The `app` command group: the application's identity as the manifest gives it, the page
// bridge's version, the kind of package it was installed from and whether it can open
// several windows. Runs on the worker pool; nothing here fails.
#include <optional>
#include <string_view>

#include "app/manifest.hpp"
#include "bridge/command_table.hpp"

namespace orvik::api::app_info {

inline constexpr std::string_view kBridgeVersion = "2.11.5";
inline constexpr std::size_t kBundleMarkerSize = 27;

// The package kind a marker names ("deb", "rpm", "appimage", "msi", "nsis"), or none for
// any other text or length.
std::optional<std::string_view> bundle_type_of(std::string_view marker);

// The marker as the program's data holds it now. Packaging tools rewrite those 27 bytes
// in the installed binary, so it is read afresh at every call, never folded at build time.
std::string bundle_marker();

class AppGroup final : public bridge::CommandTable {
public:
    // `marker` reads the package-kind marker; the program's own unless a test gives one.
    explicit AppGroup(const app::AppManifest& manifest, std::string (*marker)() = bundle_marker);
};

}  // namespace orvik::api::app_info
