/*
 * Answers requests on the application's scheme from a table of documents. A request's URL is
 * reduced to a path, the path to a table key with fallbacks, and the found bytes to a MIME type,
 * by content first and extension second; serve_asset joins these steps into one response. The
 * handler runs that work on a worker and passes the response to the responder there. Nothing is
 * cached between requests.
 */
#include "bridge/app_scheme.hpp"

#include <gio/gio.h>

#include <array>

#include <fmt/format.h>

#include "app/glib_ptr.hpp"
#include "bridge/caller_url.hpp"
#include "bridge/percent_decode.hpp"
#include "bridge/worker_pool.hpp"

namespace orvik::bridge {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The text after the last dot is compared exactly, so case matters: "a.min.js" is looked up as
// "js", while "A.JS" matches no row and falls through to HTML, as does a key without a dot.
std::string_view type_by_extension(std::string_view key) {
    const auto dot = key.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : key.substr(dot + 1);
    struct Kind {
        std::string_view ext;
        std::string_view type;
    };
    static constexpr std::array<Kind, 16> kKinds = {{
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
        {"bin", "application/octet-stream"},
    }};
    for (const auto& kind : kKinds) {
        if (!ext.empty() && ext == kind.ext) return kind.type;
    }
    return "text/html";
}

}  // namespace

std::string window_origin(std::string_view url) {
    auto parsed = CallerUrl::parse(url);
    // Such URLs have no host to name as an origin; "null" is the text browsers use for an origin
    // of that kind.
    if (!parsed || parsed->scheme == "data" || parsed->host.empty()) {
        return "null";
    }
    // The port as the URL writes it, default or not.
    std::string out = parsed->scheme + "://" + parsed->host;
    const auto authority_start = url.find("://");
    if (authority_start != std::string_view::npos) {
        std::string_view rest = url.substr(authority_start + 3);
        rest = rest.substr(0, rest.find_first_of("/?#"));
        if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
        const auto bracket = rest.rfind(']');
        const auto colon = rest.rfind(':');
        // Only a port of digits goes into the header value: nothing else of the URL's text
        // may end up in an answer's headers.
        const auto port = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if ((bracket == std::string_view::npos || colon > bracket) && !port.empty() &&
            port.find_first_not_of("0123456789") == std::string_view::npos) {
            out += ":";
            out += port;
        }
    }
    return out;
}

std::string asset_path(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    if (!url.starts_with(kAppOrigin)) {
        return {};
    }
    return std::string(url.substr(kAppOrigin.size()));
}

std::expected<FoundAsset, std::string> find_asset(const app::AssetTable& table, std::string_view path) {
    // The slash goes before decoding, so an encoded one at the end ("%2F") is not removed here.
    // The path "/" becomes empty and so leads to "index.html".
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string key = percent_decode_utf8(path);
    if (key.empty()) {
        key = "index.html";
    } else if (key.front() == '/') {
        key.erase(0, 1);
    }
    // The last candidate lets a path such as "/users/7", which a page may route by itself, receive
    // the start document. The error is therefore reached only when the table has no "index.html"
    // either.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("index.html")}) {
        if (const std::string* bytes = table.find(candidate)) {
            // Carries the pointer the table gave, not a copy of the bytes, so the table must stay
            // unchanged while the result is in use.
            return FoundAsset{candidate, bytes};
        }
    }
    return std::unexpected(fmt::format("asset not found: {}", key));
}

std::optional<std::string> sniff_with_gio(std::string_view bytes) {
    gboolean uncertain = FALSE;
    // GIO hands over newly allocated strings, here and for the MIME type below, which have to be
    // freed. The null file name makes the guess rest on the bytes alone.
    auto guessed = glib::adopt(
        g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &uncertain));
    std::optional<std::string> type;
    // Only signatures of binary formats count: the database also guesses text kinds from
    // words (script text as some other language), which the document's extension knows better.
    if (guessed && g_content_type_is_a(guessed.get(), "text/plain") == FALSE) {
        auto mime = glib::adopt(g_content_type_get_mime_type(guessed.get()));
        if (mime && uncertain == FALSE && std::string_view(mime.get()) != "application/octet-stream") {
            type = mime.get();
        }
    }
    return type;
}

std::string asset_mime_type(std::string_view key, std::string_view bytes, const Sniffer& sniff) {
    // SVG is XML text, for which the key is the better evidence. An empty sniffer is allowed and
    // leaves the choice to the extension. A PNG signature matters here because the extension table
    // has no row for "png" and would answer HTML.
    if (!ends_with(key, ".svg") && sniff) {
        if (auto sniffed = sniff(bytes); sniffed && *sniffed != "text/plain") {
            return *sniffed;
        }
    }
    return std::string(type_by_extension(key));
}

SchemeResponse serve_asset(const app::AppManifest& manifest, std::string_view url, std::string_view origin,
                           const Sniffer& sniff) {
    SchemeResponse response;
    // A URL that does not start with the scheme's origin gives an empty path, which the lookup
    // treats as a request for "index.html".
    auto found = find_asset(manifest.assets, asset_path(url));
    if (!found) {
        response.status = 500;
        response.headers.emplace_back("Content-Type", "text/plain");
        response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
        response.body = std::move(found.error());
        return response;
    }
    // No page content-security policy is configured, so documents go out unchanged.
    response.status = 200;
    if (manifest.extraHeaders) {
        for (const auto& [name, value] : *manifest.extraHeaders) {
            response.headers.emplace_back(name, value);
        }
    }
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    response.headers.emplace_back("Content-Type", asset_mime_type(found->key, *found->bytes, sniff));
    // The body is a copy, so the response does not depend on the table once it is built.
    response.body = *found->bytes;
    return response;
}

// The manifest is captured by reference and must outlive the handler and every task it has queued.
// The origin is copied into each task because the handler can be called many times; the URI and
// the responder belong to one request and are moved.
SchemeHandler app_scheme_handler(const app::AppManifest& manifest, std::string origin) {
    return [&manifest, origin = std::move(origin)](SchemeRequest request, SchemeResponder respond) {
        run_on_worker([&manifest, origin, uri = std::move(request.uri), respond = std::move(respond)] {
            respond(serve_asset(manifest, uri, origin, sniff_with_gio));
        });
    };
}

}  // namespace orvik::bridge
