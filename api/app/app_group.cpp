/*
 * Builds the table of identity commands, each of which ignores the arguments of its call. The
 * manifest's values are captured when the table is built, so later calls don't go back to the
 * manifest. The bundle type is worked out per call instead: the marker function supplies the text
 * and bundle_type_of looks it up.
 */
#include "api/app/app_group.hpp"

#include <array>
#include <utility>

namespace orvik::api::app_info {
namespace {

using bridge::CommandCall;
using bridge::RunOn;

// Volatile: the bytes are read from the binary's data at every call, whatever an
// installer wrote there, instead of being known to the compiler.
volatile const char kMarker[kBundleMarkerSize + 1] = "__VELKA_BUNDLE_TYPE_VAR_DEB";

// The texts differ in their last three characters alone, and each is kBundleMarkerSize (27) long.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kBundleKinds{{
    {"__VELKA_BUNDLE_TYPE_VAR_DEB", "deb"},
    {"__VELKA_BUNDLE_TYPE_VAR_RPM", "rpm"},
    {"__VELKA_BUNDLE_TYPE_VAR_APP", "appimage"},
    {"__VELKA_BUNDLE_TYPE_VAR_MSI", "msi"},
    {"__VELKA_BUNDLE_TYPE_VAR_NSS", "nsis"},
}};

}  // namespace

std::optional<std::string_view> bundle_type_of(std::string_view marker) {
    for (const auto& [value, kind] : kBundleKinds) {
        // Compares the whole text, so a marker with an extra trailing NUL matches nothing.
        if (marker == value) return kind;
    }
    return std::nullopt;
}

std::string bundle_marker() {
    // Sized without the array's terminator, so the result can equal a table entry.
    std::string out(kBundleMarkerSize, '\0');
    for (std::size_t i = 0; i < kBundleMarkerSize; ++i) {
        out[i] = kMarker[i];
    }
    return out;
}

AppGroup::AppGroup(const app::AppManifest& manifest, std::string (*marker)())
    : CommandTable(
          "app",
          {
              bridge::command("name", RunOn::Worker, [name = manifest.appName](const CommandCall&) { return name; }),
              bridge::command("version", RunOn::Worker,
                              [version = manifest.appVersion.to_string()](const CommandCall&) { return version; }),
              bridge::command("identifier", RunOn::Worker, [id = manifest.appId](const CommandCall&) { return id; }),
              bridge::command("velka_version", RunOn::Worker, [](const CommandCall&) { return kBridgeVersion; }),
              bridge::command("bundle_type", RunOn::Worker,
                              [marker](const CommandCall&) -> boost::json::value {
                                  // The kind is a view into the constant table, so it outlives the
                                  // temporary marker string. An unknown marker answers null.
                                  auto kind = bundle_type_of(marker());
                                  return kind ? boost::json::value(*kind) : boost::json::value(nullptr);
                              }),
              bridge::command("supports_multiple_windows", RunOn::Worker, [](const CommandCall&) { return true; }),
          }) {}

}  // namespace orvik::api::app_info
