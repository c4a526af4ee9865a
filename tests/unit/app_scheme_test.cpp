/*
 * Follows a request for an app document stage by stage: the URL is cut down to a path, the path is
 * looked up in the asset table under several keys, and the key and bytes found there decide the
 * MIME type. The last test runs these stages together through serve_asset and checks status, body
 * and headers, for a hit and for a miss. The sniffer is passed in as a function, so the type rules
 * can be tested with a tiny fake before the GIO one is tried. Tables are built in memory, so no
 * test reads a document from disk.
 */
#include <gtest/gtest.h>

#include "bridge/app_scheme.hpp"

namespace orvik::bridge {
namespace {

// Keys are written without a leading slash, as find_asset looks them up. Contents arrive as C
// strings, so a document given here ends at its first NUL byte.
app::AssetTable table(std::initializer_list<std::pair<const char*, const char*>> docs) {
    app::AssetTable t;
    for (const auto& [key, bytes] : docs) t.documents.emplace(key, bytes);
    return t;
}

// Returns the first header whose name matches exactly, case included. The marker for a missing
// header lets a test tell "not sent" from "sent with an empty value" in a plain string comparison.
std::string header(const bridge::SchemeResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
        if (n == name) return v;
    }
    return "(absent)";
}

TEST(AppScheme, PathIsTheUrlAfterTheOriginWithoutQueryOrFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"velka://localhost", ""},
        {"velka://localhost/", "/"},
        {"velka://localhost/?x=1", "/"},
        {"velka://localhost/app.js#top", "/app.js"},
        {"velka://localhost/a%20b?q#f", "/a%20b"},
        {"velka://other/app.js", ""},
        {"https://localhost/app.js", ""},
        {"velka://localhostile/x", "ile/x"},  // a plain prefix, as the lookup defines it
    };
    // The path keeps its percent-escapes; decoding belongs to the lookup. A foreign scheme or host
    // gives the same empty path as the bare origin, so from here on the two can't be told apart.
    for (const auto& [url, path] : cases) EXPECT_EQ(asset_path(url), path) << url;
}

TEST(AppScheme, LookupTriesTheKeyThenHtmlThenIndexThenTheRoot) {
    // Apart from index.html, a document is present under one form of its name, so a hit shows
    // which step found it. For /docs/ the slash is dropped, docs and docs.html are not in the
    // table, and docs/index.html answers.
    const auto docs = table({{"index.html", "root"},
                             {"about.html", "about"},
                             {"docs/index.html", "docs"},
                             {"app.js", "js"},
                             {"a b", "spaced"},
                             {"\xc3\xa9t\xc3\xa9", "summer"}});
    struct Case {
        const char* path;
        const char* key;
        const char* bytes;
    };
    const Case cases[] = {
        {"", "index.html", "root"},           {"/", "index.html", "root"},
        {"/app.js", "app.js", "js"},          {"/about", "about.html", "about"},
        {"/docs", "docs/index.html", "docs"}, {"/docs/", "docs/index.html", "docs"},
        {"/a%20b", "a b", "spaced"},          {"/%C3%A9t%C3%A9", "\xc3\xa9t\xc3\xa9", "summer"},
        {"/missing", "index.html", "root"},  // the root document is the last resort
    };
    for (const auto& c : cases) {
        auto found = find_asset(docs, c.path);
        // Must be an ASSERT: the lines below dereference the result, which holds an error instead
        // of a document when the lookup fails.
        ASSERT_TRUE(found) << c.path << ": " << found.error();
        EXPECT_EQ(found->key, c.key) << c.path;
        EXPECT_EQ(*found->bytes, c.bytes) << c.path;
    }
}

TEST(AppScheme, MissingDocumentsNameTheDecodedKey) {
    // With nothing in the table even the root fallback fails, which is what brings the error out.
    // It names the key asked for, not the fallback tried last. The rows also pin the decoding: the
    // lone byte FF becomes U+FFFD, an unfinished escape as in 100% stays as written, and //x loses
    // just one slash.
    const app::AssetTable empty;
    const std::pair<const char*, const char*> cases[] = {
        {"", "asset not found: index.html"},
        {"/", "asset not found: index.html"},
        {"/app.js", "asset not found: app.js"},
        {"/a%20b/", "asset not found: a b"},
        {"/%FF", "asset not found: \xef\xbf\xbd"},
        {"/100%", "asset not found: 100%"},
        {"//x", "asset not found: /x"},
    };
    for (const auto& [path, error] : cases) {
        auto found = find_asset(empty, path);
        ASSERT_FALSE(found) << path;
        EXPECT_EQ(found.error(), error) << path;
    }
}

TEST(AppScheme, TypesBySniffingThenByExtension) {
    // A sniffer that knows one signature, like a magic-number table.
    const Sniffer sniff = [](std::string_view bytes) -> std::optional<std::string> {
        // The hex escape ends at P, which is no hex digit, so the literal is the byte 89 followed
        // by PNG.
        if (bytes.starts_with("\x89PNG")) return "image/png";
        // Stands for a weak answer. For app.js with these bytes the extension still wins and gives
        // text/javascript.
        if (bytes.starts_with("plain")) return "text/plain";
        return std::nullopt;
    };
    struct Case {
        const char* key;
        const char* bytes;
        const char* type;
    };
    // The content x matches neither signature, so the rows that use it show the extension rules
    // alone.
    const Case cases[] = {
        {"logo.bin", "\x89PNG....", "image/png"},      // the content wins over the extension
        {"logo.svg", "\x89PNG....", "image/svg+xml"},  // except for SVG keys
        {"notes.txt", "plain text", "text/plain"},     // text/plain from the sniffer defers
        {"app.js", "plain", "text/javascript"},
        {"app.mjs", "x", "text/javascript"},
        {"site.css", "x", "text/css"},
        {"site.less", "x", "text/css"},
        {"site.sass", "x", "text/css"},
        {"site.styl", "x", "text/css"},
        {"t.csv", "x", "text/csv"},
        {"p.html", "x", "text/html"},
        {"f.ico", "x", "image/vnd.microsoft.icon"},
        {"d.json", "x", "application/json"},
        {"d.jsonld", "x", "application/ld+json"},
        {"v.mp4", "x", "video/mp4"},
        {"d.rtf", "x", "application/rtf"},
        {"i.svg", "x", "image/svg+xml"},
        {"r.txt", "x", "text/plain"},
        {"b.bin", "x", "application/octet-stream"},
        {"archive.zip", "x", "text/html"},  // unknown extensions, and none at all, are HTML
        {"README", "x", "text/html"},
    };
    for (const auto& c : cases) EXPECT_EQ(asset_mime_type(c.key, c.bytes, sniff), c.type) << c.key;
}

TEST(AppScheme, GioSniffsSignaturesAndStaysQuietOtherwise) {
    // The length is given because the literal contains NUL bytes, at which a plain C string would
    // stop: 8 bytes of signature, 4 of chunk length and 4 of chunk name make 16.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    EXPECT_EQ(sniff_with_gio(png), std::optional<std::string>("image/png"));
    // By its extension x.bin would be application/octet-stream, so this type can have come from
    // the content alone.
    EXPECT_EQ(asset_mime_type("x.bin", png, sniff_with_gio), "image/png");
    // Text is not a signature, whatever words it holds: the extension decides.
    EXPECT_EQ(asset_mime_type("app.js", "function f() { return 1 }\n", sniff_with_gio), "text/javascript");
    EXPECT_EQ(asset_mime_type("page", "<!doctype html><p>x</p>", sniff_with_gio), "text/html");
    EXPECT_EQ(asset_mime_type("data.json", "{\"a\": 1}", sniff_with_gio), "application/json");
    EXPECT_EQ(asset_mime_type("data.bin", std::string("\x01\x02\x03\x04", 4), sniff_with_gio),
              "application/octet-stream");
}

// An origin is scheme, host and the port as written; path, query and fragment are cut. URLs
// without a host give the text null, the way browsers write an opaque origin.
TEST(AppScheme, WindowOriginOfTheUrlAWebViewIsMadeWith) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://app.example.com/", "https://app.example.com"},
        {"https://app.example.com/deep/page?x#y", "https://app.example.com"},
        {"https://127.0.0.1:47811/", "https://127.0.0.1:47811"},
        {"https://app.example.com:443/", "https://app.example.com:443"},  // written, so kept
        {"velka://localhost/index.html", "velka://localhost"},
        {"data:text/html,<p>hi", "null"},
        {"about:blank", "null"},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(window_origin(url), origin) << url;
    // Whatever the URL's text holds after the host, only digits can follow the colon.
    for (const char* url : {"https://app.example.com:80\r\nX-Injected: 1/", "https://app.example.com:8x/"}) {
        const auto origin = window_origin(url);
        // Either outcome is accepted, refusing the URL or dropping the bad port, as long as
        // nothing after the colon survives. serve_asset puts its origin argument into a header,
        // where a line break would begin a new header line.
        EXPECT_TRUE(origin == "null" || origin == "https://app.example.com") << url << " -> " << origin;
    }
}

TEST(AppScheme, AnswersFoundAndMissingDocuments) {
    app::AppManifest manifest;
    manifest.assets = table({{"index.html", "<p>home</p>"}});
    manifest.extraHeaders = std::map<std::string, std::string>{{"X-Frame-Options", "DENY"}};
    // Never recognises anything, so text/html below comes from the extension of index.html.
    const Sniffer none = [](std::string_view) { return std::nullopt; };

    auto found = serve_asset(manifest, "velka://localhost/?x=1", "https://app.example.com", none);
    EXPECT_EQ(found.status, 200u);
    EXPECT_EQ(found.body, "<p>home</p>");
    EXPECT_EQ(header(found, "Content-Type"), "text/html");
    EXPECT_EQ(header(found, "Access-Control-Allow-Origin"), "https://app.example.com");
    EXPECT_EQ(header(found, "X-Frame-Options"), "DENY");
    EXPECT_EQ(header(found, "Content-Security-Policy"), "(absent)");

    // Just the table is emptied. The extra headers stay set, so their absence in the loop shows
    // that the error answer leaves them out.
    manifest.assets = {};
    for (const auto& [url, body] : {std::pair{"velka://localhost/", "asset not found: index.html"},
                                    std::pair{"velka://localhost", "asset not found: index.html"},
                                    std::pair{"velka://localhost/app.js", "asset not found: app.js"},
                                    std::pair{"https://elsewhere/app.js", "asset not found: index.html"}}) {
        // The URL on another host has an empty path, so its error names index.html and not app.js.
        auto missing = serve_asset(manifest, url, "https://app.example.com", none);
        EXPECT_EQ(missing.status, 500u) << url;
        EXPECT_EQ(missing.body, body) << url;
        EXPECT_EQ(header(missing, "Content-Type"), "text/plain") << url;
        // The error carries the origin too, since without this header a page of another origin
        // could not read the error text.
        EXPECT_EQ(header(missing, "Access-Control-Allow-Origin"), "https://app.example.com") << url;
        EXPECT_EQ(header(missing, "X-Frame-Options"), "(absent)") << "extra headers only on documents";
    }
}

}  // namespace
}  // namespace orvik::bridge
