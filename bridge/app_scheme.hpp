#pragma once
// The application's own scheme, "velka://localhost": the documents of the manifest's
// AssetTable (empty in this program, so every request ends in "asset not found: …").
// The lookup and the typing are pure functions over an injected table and sniffer.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/manifest.hpp"
#include "bridge/webview_setup.hpp"

namespace orvik::bridge {

inline constexpr std::string_view kAppScheme = "velka";
inline constexpr std::string_view kAppOrigin = "velka://localhost";

// The origin a web view's answers allow: "null" for a data URL or a URL without a host,
// otherwise scheme "://" host, and ":" port when the URL writes one.
std::string window_origin(std::string_view url);

// The path of a request: the URL cut at the first "?" or "#", without the prefix
// "velka://localhost"; empty when the URL does not start with that prefix.
std::string asset_path(std::string_view url);

struct FoundAsset {
    std::string key;  // the key that matched
    const std::string* bytes = nullptr;
};

// Looks up a path: one trailing "/" removed, percent-decoded (invalid UTF-8 becomes
// U+FFFD), "index.html" when empty, else the leading "/" removed, giving the key K; then
// K, K + ".html", K + "/index.html" and "index.html" are tried in that order. The error
// names K (not the fallbacks).
std::expected<FoundAsset, std::string> find_asset(const app::AssetTable& table, std::string_view path);

// A content sniffer: the MIME type the leading bytes show, or none when they show none.
using Sniffer = std::function<std::optional<std::string>(std::string_view bytes)>;

// GIO's content-type guess from the bytes alone (the shared MIME database's magic
// numbers of binary formats); none when it finds only a kind of text,
// "application/octet-stream", or is unsure.
std::optional<std::string> sniff_with_gio(std::string_view bytes);

// The MIME type of a found document: unless the key ends in ".svg", a sniffed type other
// than "text/plain" wins; otherwise the extension decides, and anything unknown is HTML.
std::string asset_mime_type(std::string_view key, std::string_view bytes, const Sniffer& sniff);

// The whole answer to a request on the scheme, for a web view whose origin is `origin`:
// 200 with the document, its type and the configured extra headers, or 500 "asset not
// found: <key>" as text/plain. Both carry Access-Control-Allow-Origin: `origin`.
SchemeResponse serve_asset(const app::AppManifest& manifest, std::string_view url, std::string_view origin,
                           const Sniffer& sniff);

// The scheme handler for one web view: every request is answered by a task on the
// worker pool, never on the main thread.
SchemeHandler app_scheme_handler(const app::AppManifest& manifest, std::string origin);

}  // namespace orvik::bridge
