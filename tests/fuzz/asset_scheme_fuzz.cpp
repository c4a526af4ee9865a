// The application's own scheme: a request URL becomes a path, the path a key of the
// asset table, the key an answer. Input: the table's keys, one a line, a NUL byte, then
// the request URL. Invariants:
//   - the path is what follows the scheme's origin in the URL, without query or fragment;
//     a URL of another origin has none;
//   - a found document is in the table (the very bytes stored under its key), and its key
//     is the first of the lookup's candidates (the decoded key K, K.html, K/index.html,
//     index.html) that the table holds; when none is held, the error names K;
//   - K, and so every error, is UTF-8 without NUL; when the decoded path is such text, K
//     is exactly that (without one leading "/");
//   - the whole answer: 200 with the document exactly when it is found, 500 with the error
//     as text otherwise, the web view's origin always allowed, and header values without
//     line breaks.
#include <algorithm>
#include <string>

#include "app/manifest.hpp"
#include "bridge/app_scheme.hpp"
#include "bridge/invoke.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::bridge;

namespace {

constexpr std::string_view kNotFound = "asset not found: ";

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding as a reference: "%" and two hex digits is one byte, anything else
// stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The key the lookup names for `path`, read from its error on an empty table.
std::string key_of(std::string_view path) {
    static const app::AssetTable empty;
    auto missing = find_asset(empty, path);
    FUZZ_CHECK(!missing.has_value(), "an empty table answered", path);
    FUZZ_CHECK(missing.error().starts_with(kNotFound), "odd lookup error", missing.error());
    return missing.error().substr(kNotFound.size());
}

bool header_safe(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = fuzz::split(fuzz::as_text(data, size), '\0', 2);
    app::AssetTable table;
    for (auto key : fuzz::split(parts[0], '\n', 16))
        table.documents.emplace(std::string(key), "doc:" + std::string(key));
    const std::string_view url = parts.size() > 1 ? parts[1] : std::string_view("velka://localhost/");

    // The path.
    const auto path = asset_path(url);
    const auto cut = url.substr(0, url.find_first_of("?#"));
    if (cut.starts_with(kAppOrigin)) {
        FUZZ_CHECK(std::string(kAppOrigin) + path == cut, "the path is not the URL after the origin", url, path);
    } else {
        FUZZ_CHECK(path.empty(), "a path from a URL of another origin", url, path);
    }

    // The key and the lookup.
    const auto key = key_of(path);
    FUZZ_CHECK(api::path::is_utf8(key), "the key is not UTF-8", key);
    // A decoded NUL is replaced like invalid UTF-8: no key is cut short at one.
    FUZZ_CHECK(key.find('\0') == std::string::npos, "the key holds a NUL byte", key);
    std::string_view trimmed = path;
    if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    auto decoded = percent_decoded(trimmed);
    if (api::path::is_utf8(decoded) && decoded.find('\0') == std::string::npos) {
        if (decoded.starts_with('/')) decoded.erase(0, 1);
        if (trimmed.empty()) decoded = "index.html";
        FUZZ_CHECK(key == decoded, "the key is not the decoded path", path, key, decoded);
    }
    auto found = find_asset(table, path);
    const std::string candidates[] = {key, key + ".html", key + "/index.html", "index.html"};
    const std::string* first = nullptr;
    for (const auto& c : candidates) {
        if (table.find(c) != nullptr) {
            first = &c;
            break;
        }
    }
    if (found) {
        FUZZ_CHECK(first != nullptr && found->key == *first, "not the first candidate the table holds", path,
                   found->key);
        FUZZ_CHECK(found->bytes == table.find(found->key), "the bytes are not the table's", found->key);
    } else {
        FUZZ_CHECK(first == nullptr, "a held candidate was not found", path, *first);
        FUZZ_CHECK(found.error() == std::string(kNotFound) + key, "the error does not name the key", found.error());
    }

    // The whole answer.
    app::AppManifest manifest;
    manifest.assets = table;
    const std::string origin = window_origin(url);
    // The web view's URL comes parsed by the engine, without control bytes; for such a URL
    // the origin must be fit for a header. (A port made of other bytes is copied as it is.)
    const bool plain_url =
        std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (plain_url) FUZZ_CHECK(header_safe(origin), "an origin that breaks a header", origin);
    const auto no_sniff = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    auto answer = serve_asset(manifest, url, origin, no_sniff);
    auto served = find_asset(manifest.assets, asset_path(url));
    const Headers headers(answer.headers);
    FUZZ_CHECK(headers.get("Access-Control-Allow-Origin") == origin, "the origin is not allowed");
    for (const auto& [name, value] : answer.headers) {
        if (plain_url) FUZZ_CHECK(header_safe(value), "a header value breaks", value);
    }
    if (served) {
        FUZZ_CHECK(answer.status == 200 && answer.body == *served->bytes, "a found document was not served");
        auto type = headers.get("Content-Type");
        FUZZ_CHECK(type && !type->empty(), "a document without a type");
    } else {
        FUZZ_CHECK(answer.status == 500 && answer.body == served.error(), "a missing document was not refused");
    }
    return 0;
}
