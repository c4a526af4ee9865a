#pragma once
// The URL a call comes from, reduced to what access control compares: scheme, host and
// port, with default ports not written (so "https://h:443/" and "https://h/" are equal).
#include <optional>
#include <string>
#include <string_view>

namespace orvik::bridge {

struct CallerUrl {
    std::string text;           // as received
    std::string scheme;         // lower case
    std::string host;           // lower case; empty when the URL has no host
    int port = -1;              // -1: none written, or the scheme's default
    bool hierarchical = false;  // "scheme://..." (can serve as a base URL)

    // An absolute URL ("null" and relative references are not).
    static std::optional<CallerUrl> parse(std::string_view text);
};

// Whether `caller` counts as the application's own page: the app scheme origin
// "velka://localhost", or the same scheme, host and port as the web origin (when there is
// none, the app scheme origin is the base).
bool is_local(const CallerUrl& caller, const std::optional<CallerUrl>& web_origin);

}  // namespace orvik::bridge
