/*
 * Fills the manifest from literals plus the web origin passed in, and turns a window's URL into
 * the address to load. A version or URL that doesn't parse comes back as the error string.
 */
#include "app/manifest.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "app/glib_ptr.hpp"
#include "assets/default_icon.inc"

namespace orvik::app {
namespace {

std::expected<std::string, std::string> parse_url(std::string_view text) {
    glib::Error error;
    const std::string s(text);
    // The out slot stores into `error` when this full expression ends, so the check below can read
    // its message.
    auto uri = glib::adopt(g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, glib::out(error)));
    if (!uri) {
        return std::unexpected(fmt::format("invalid URL \"{}\": {}", text, error->message));
    }
    // The temporary handle frees GLib's string only after std::string has copied it.
    return std::string(glib::adopt(g_uri_to_string(uri.get())).get());
}

}  // namespace

// The first match wins; the pointer refers into `windows`, so changing that vector can invalidate
// it.
const WindowSpec* AppManifest::window(std::string_view label) const {
    for (const auto& w : windows) {
        if (w.label == label) {
            return &w;
        }
    }
    return nullptr;
}

std::expected<AppManifest, std::string> build_manifest(std::string_view web_origin) {
    AppManifest m;
    m.appName = "Mirevault Orvik";
    auto version = SemVer::parse("1.0.1");
    if (!version) {
        return std::unexpected(version.error());
    }
    m.appVersion = *version;
    m.appId = "com.mirevault.orvik";
    m.authorLine = "Mirevault";
    m.summary = "Mirevault Orvik";
    m.packageName = "orvik-mirevault-app";
    auto origin = parse_url(web_origin);
    if (!origin) {
        return std::unexpected(origin.error());
    }
    m.webOrigin = *origin;
    m.devWebOrigin = *origin;
    // The member defaults describe the window: label "main", 1200 by 800, loading "index.html".
    m.windows.push_back(WindowSpec{});
    m.defaultWindowIcon = Image{
        .rgba = std::vector<std::uint8_t>(std::begin(default_icon_rgba), std::end(default_icon_rgba)),
        .width = default_icon_width,
        .height = default_icon_height,
        .charge = nullptr,
    };
    m.bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                     "icons/icon.ico"};
    return m;
}

std::expected<std::string, std::string> page_address(const AppManifest& manifest, std::string_view url) {
    std::string base = manifest.webOrigin.value_or(std::string(kAppSchemeOrigin));
    // Resolving this name would append it to the base, so it is answered before that step.
    if (url == "index.html") {
        return base;
    }
    glib::Error error;
    const std::string rel(url);
    auto resolved = glib::adopt(g_uri_resolve_relative(base.c_str(), rel.c_str(), G_URI_FLAGS_NONE, glib::out(error)));
    if (!resolved) {
        return std::unexpected(fmt::format("cannot resolve \"{}\" against \"{}\": {}", url, base, error->message));
    }
    return std::string(resolved.get());
}

}  // namespace orvik::app
