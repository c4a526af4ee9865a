#include "bridge/caller_url.hpp"

#include <glib.h>

#include "app/manifest.hpp"

namespace orvik::bridge {
namespace {

int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

void ascii_lower(std::string& s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

}  // namespace

std::optional<CallerUrl> CallerUrl::parse(std::string_view text) {
    const std::string copy(text);
    // Path, query and fragment stay as they are (a browser keeps a stray "%" there); the
    // host is decoded so that it compares like a browser's.
    constexpr auto kFlags = static_cast<GUriFlags>(  // NOLINT(clang-analyzer-optin.core.EnumCastOutOfRange): flags
        G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY |
        G_URI_FLAGS_ENCODED_FRAGMENT);
    GUri* uri = g_uri_parse(copy.c_str(), kFlags, nullptr);
    if (uri == nullptr) {
        return std::nullopt;
    }
    CallerUrl url;
    url.text = copy;
    url.scheme = g_uri_get_scheme(uri);
    ascii_lower(url.scheme);
    if (const char* host = g_uri_get_host(uri)) {
        url.host = host;
        ascii_lower(url.host);
    }
    // GUri lets spaces and control characters through in a host; no URL parser of a
    // browser does.
    for (unsigned char c : url.host) {
        if (c <= 0x20 || c == 0x7f) {
            g_uri_unref(uri);
            return std::nullopt;
        }
    }
    url.port = g_uri_get_port(uri);
    if (url.port == default_port(url.scheme)) {
        url.port = -1;
    }
    const auto after_scheme = copy.find(':');
    url.hierarchical = copy.compare(after_scheme, 3, "://") == 0;
    g_uri_unref(uri);
    return url;
}

bool is_local(const CallerUrl& caller, const std::optional<CallerUrl>& web_origin) {
    if (caller.scheme == "velka" && caller.host == "localhost") {
        return true;
    }
    std::optional<CallerUrl> app_origin;
    const CallerUrl* base = web_origin ? &*web_origin : nullptr;
    if (base == nullptr) {
        app_origin = CallerUrl::parse(app::kAppSchemeOrigin);
        base = app_origin ? &*app_origin : nullptr;
    }
    if (base != nullptr && base->hierarchical && caller.scheme == base->scheme && caller.host == base->host &&
        caller.port == base->port) {
        return true;
    }
    // Extra custom schemes of the application would be local too; this program has none.
    return false;
}

}  // namespace orvik::bridge
