#pragma once
// What every fuzz target shares: a check that stops the run with a readable report, and
// the invariants of text that goes to a page.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "api/path/operations.hpp"
#include "host/scheme.hpp"

// Stops the run when `cond` is false. libFuzzer then saves the input that did it.
#define FUZZ_CHECK(cond, ...)                                                                     \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            std::fprintf(stderr, "\ninvariant failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ::orvik::fuzz::detail::report(__VA_ARGS__);                                           \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace orvik::fuzz {
namespace detail {
inline void report() {}
template <typename... T>
void report(std::string_view first, const T&... rest) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(first.size()), first.data());
    report(rest...);
}
}  // namespace detail

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits fuzz input into fields at a separator byte; the last field takes the rest.
inline std::vector<std::string_view> split(std::string_view text, char separator, std::size_t max_fields) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < max_fields) {
        auto at = text.find(separator);
        if (at == std::string_view::npos) break;
        out.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    out.push_back(text);
    return out;
}

// An answer or error body as the page reads it: valid UTF-8 JSON that parses back to
// what was meant. Returns the parsed value.
// A scheme request written as text: the URL line, "Name: value" header lines, a blank
// line, then the body. Fills the request's URL and headers; answers the body.
inline std::string read_request_head(std::string_view text, host::SchemeRequest& r) {
    auto body_at = text.find("\n\n");
    std::string_view head = text.substr(0, body_at);
    std::string body;
    if (body_at != std::string_view::npos) body = std::string(text.substr(body_at + 2));
    auto lines = split(head, '\n', 64);
    r.uri = std::string(lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        auto value = lines[i].substr(colon + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
        r.headers.emplace_back(std::string(lines[i].substr(0, colon)), std::string(value));
    }
    return body;
}

inline boost::json::value require_page_json(std::string_view body) {
    FUZZ_CHECK(api::path::is_utf8(body), "answer is not UTF-8", body);
    boost::system::error_code ec;
    auto v = boost::json::parse(body, ec);
    FUZZ_CHECK(!ec, "answer is not JSON", body, ec.message());
    return v;
}

// encodeURIComponent as the page's script applies it to a command key.
inline std::string encode_uri_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace orvik::fuzz
