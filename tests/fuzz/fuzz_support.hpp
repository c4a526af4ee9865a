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
#include <boost/json/basic_parser_impl.hpp>

#include "api/path/operations.hpp"
#include "bridge/webview_setup.hpp"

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
inline std::string read_request_head(std::string_view text, bridge::SchemeRequest& r) {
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

namespace detail {
// Reads JSON as a page's JSON.parse does. Boost.JSON's own reading of a double can be one
// unit in the last place off; here every double is the C library's correctly rounded
// reading of its text.
struct PageJsonHandler {
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();
    using ec_t = boost::json::error_code;
    using sv_t = boost::json::string_view;
    boost::json::value_stack st;
    std::string number;

    bool on_document_begin(ec_t&) { return true; }
    bool on_document_end(ec_t&) { return true; }
    bool on_object_begin(ec_t&) { return true; }
    bool on_object_end(std::size_t n, ec_t&) { return st.push_object(n), true; }
    bool on_array_begin(ec_t&) { return true; }
    bool on_array_end(std::size_t n, ec_t&) { return st.push_array(n), true; }
    bool on_key_part(sv_t s, std::size_t, ec_t&) { return st.push_chars(s), true; }
    bool on_key(sv_t s, std::size_t, ec_t&) { return st.push_key(s), true; }
    bool on_string_part(sv_t s, std::size_t, ec_t&) { return st.push_chars(s), true; }
    bool on_string(sv_t s, std::size_t, ec_t&) { return st.push_string(s), true; }
    bool on_number_part(sv_t s, ec_t&) { return number.append(s.data(), s.size()), true; }
    bool on_int64(std::int64_t i, sv_t, ec_t&) { return number.clear(), st.push_int64(i), true; }
    bool on_uint64(std::uint64_t u, sv_t, ec_t&) { return number.clear(), st.push_uint64(u), true; }
    bool on_double(double, sv_t s, ec_t&) {
        number.append(s.data(), s.size());
        st.push_double(std::strtod(number.c_str(), nullptr));
        number.clear();
        return true;
    }
    bool on_bool(bool b, ec_t&) { return st.push_bool(b), true; }
    bool on_null(ec_t&) { return st.push_null(), true; }
    bool on_comment_part(sv_t, ec_t&) { return true; }
    bool on_comment(sv_t, ec_t&) { return true; }
};
}  // namespace detail

inline boost::json::value require_page_json(std::string_view body) {
    FUZZ_CHECK(api::path::is_utf8(body), "answer is not UTF-8", body);
    boost::json::basic_parser<detail::PageJsonHandler> parser(boost::json::parse_options{});
    parser.handler().st.reset();
    boost::system::error_code ec;
    const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
    if (!ec && used < body.size()) ec = boost::json::error::extra_data;
    FUZZ_CHECK(!ec, "answer is not JSON", body, ec.message());
    return parser.handler().st.release();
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
