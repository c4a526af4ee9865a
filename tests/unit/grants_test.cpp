/*
 * Checks the shape of the default grant table and how resolve_access reads such tables. A lookup
 * takes the full command key, the labels of the calling window and web view, and the caller's
 * origin, and returns the matching entries or nothing. The default table is tested as built, while
 * small handmade tables cover denial, web view patterns and remote pages. LabelGlob, which does
 * the label matching, and GrantStore, which guards a table behind read and write callbacks, have
 * tests of their own.
 */
#include <gtest/gtest.h>

#include "app/grants.hpp"
#include "bridge/access.hpp"

namespace orvik::app {
namespace {

using bridge::CallerOrigin;
using bridge::resolve_access;

// The flag, not the address, marks a caller as local; the address matters to remote entries.
const CallerOrigin kLocal{true, "https://app.example.test/"};
const CallerOrigin kRemote{false, "https://elsewhere.example/"};

// Which commands are granted is checked against the command tables by
// GrantsAndTables (grants_cover_tables_test.cpp); here, the shape of every grant.
TEST(GrantTable, EveryDefaultCommandHasOneLocalMainEntry) {
    const GrantTable table = build_grant_table();
    // An empty table would let the loop below pass without checking anything.
    EXPECT_FALSE(table.allowed.empty());
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.commandScopes.empty());
    EXPECT_TRUE(table.groupScopes.empty());

    for (const auto& [key, entries] : table.allowed) {
        // The assertions on the key and the entry count end the test at once, as front() below
        // needs an entry to exist.
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        ASSERT_NE(key.find('|'), std::string::npos) << key;
        ASSERT_EQ(entries.size(), 1u) << key;
        const GrantEntry& entry = entries.front();
        EXPECT_TRUE(std::holds_alternative<LocalContext>(entry.context)) << key;
        ASSERT_EQ(entry.windows.size(), 1u);
        EXPECT_EQ(entry.windows.front().text(), "main");
        // With no web view patterns, an entry matches by its window label alone.
        EXPECT_TRUE(entry.webviews.empty());
        EXPECT_FALSE(entry.scopeId.has_value());
    }
}

TEST(GrantTable, LookupsByKeyOriginAndWindow) {
    const GrantTable table = build_grant_table();
    struct Case {
        const char* key;
        const char* window;
        const CallerOrigin* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"plugin:window|title", "main", &kLocal, true},
        {"plugin:window|internal_toggle_maximize", "main", &kLocal, true},
        {"plugin:app|velka_version", "main", &kLocal, true},
        {"plugin:menu|set_as_window_menu", "main", &kLocal, true},
        {"plugin:tray|new", "main", &kLocal, true},  // granted; refused later as an unknown group
        {"plugin:window|set_title", "main", &kLocal, false},
        {"plugin:window|start_dragging", "main", &kLocal, false},
        {"plugin:app|default_window_icon", "main", &kLocal, false},
        {"plugin:window|title|x", "main", &kLocal, false},  // the full key is looked up
        {"plugin:window", "main", &kLocal, false},
        {"greet", "main", &kLocal, false},
        {"plugin:window|title", "main", &kRemote, false},  // every grant is for local pages
        {"plugin:window|title", "other", &kLocal, false},  // another window matches no entry
        {"plugin:window|title", "mainx", &kLocal, false},  // "main" has no wildcard
        {"plugin:Window|title", "main", &kLocal, false},   // keys compare byte for byte
    };
    for (const auto& c : cases) {
        // The one label serves as both window and web view, so these rows cannot tell which of the
        // two matched.
        auto result = resolve_access(table, c.key, c.window, c.window, *c.origin);
        EXPECT_EQ(result.has_value(), c.allowed) << c.key << " from window " << c.window;
        if (result) {
            EXPECT_EQ(result->size(), 1u);
        }
    }
}

TEST(GrantTable, DeniedWinsAndWebviewGlobsAreTriedBeforeWindowGlobs) {
    GrantTable table;
    GrantEntry by_webview;
    // This entry names no window, so only a web view label can match it.
    by_webview.webviews.emplace_back("side-*");
    table.allowed["plugin:x|a"] = {by_webview, local_main_window_entry()};
    table.allowed["plugin:x|b"] = {local_main_window_entry()};
    table.denied["plugin:x|b"] = {local_main_window_entry()};

    // Window main satisfies one entry and web view side-1 the other, and both are returned: the
    // search does not stop at the first match. With window other, only the web view entry is left.
    auto both = resolve_access(table, "plugin:x|a", "main", "side-1", kLocal);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->size(), 2u);
    auto webview_only = resolve_access(table, "plugin:x|a", "other", "side-1", kLocal);
    ASSERT_TRUE(webview_only);
    EXPECT_EQ(webview_only->size(), 1u);
    EXPECT_FALSE(resolve_access(table, "plugin:x|a", "other", "front", kLocal));
    // The same entry is both allowed and denied for this key, and the denial prevails.
    EXPECT_FALSE(resolve_access(table, "plugin:x|b", "main", "main", kLocal));
}

TEST(LabelGlob, PlainLabelsMatchThemselvesAndPatternsMatchLikeShellGlobs) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // Without a wildcard the whole label must be equal, so an empty pattern matches just the empty
    // label. A star also matches nothing at all, as in side-, while a question mark takes exactly
    // one character, so w? refuses w12.
    const Case cases[] = {
        {"main", "main", true},
        {"main", "mainx", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"", "main", false},
        {"a.b", "a.b", true},  // no wildcard: a dot is a dot
        {"a.b", "axb", false},
        {"side-*", "side-1", true},
        {"side-*", "side-", true},
        {"side-*", "front", false},
        {"w?", "w1", true},
        {"w?", "w12", false},
        {"[ab]x", "bx", true},
        {"[ab]x", "cx", false},
        {"\\*", "*", true},  // an escaped star is a star
        {"\\*", "x", false},
        {"*", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LabelGlob(c.pattern).matches(c.label), c.matches) << c.pattern << " / " << c.label;
    }
}

TEST(GrantTable, RemoteEntriesMatchRemoteCallersTheirPatternAccepts) {
    GrantTable table;
    GrantEntry remote;
    // The pattern's text comes with a function that judges the caller's address; here it is a
    // plain prefix test.
    remote.context = RemoteContext{"https://partner.example/*",
                                   [](std::string_view url) { return url.starts_with("https://partner.example/"); }};
    // Accepts whatever window label is used, so the three results depend on the origin alone.
    remote.windows.emplace_back("*");
    table.allowed["plugin:x|a"] = {remote};
    EXPECT_TRUE(resolve_access(table, "plugin:x|a", "w", "w", CallerOrigin{false, "https://partner.example/p"}));
    EXPECT_FALSE(resolve_access(table, "plugin:x|a", "w", "w", CallerOrigin{false, "https://other.example/"}));
    // The address would satisfy the function, but the caller is local, and a remote entry does not
    // extend to local callers.
    EXPECT_FALSE(resolve_access(table, "plugin:x|a", "w", "w", CallerOrigin{true, "https://partner.example/p"}));
}

TEST(GrantStore, FlagsCommandsOfTheApplicationsOwn) {
    GrantStore store(build_grant_table());
    EXPECT_FALSE(store.read([](const GrantTable&, bool app_commands) { return app_commands; }));
    // A key without the plugin: prefix belongs to the application itself. The flag that read
    // passes on must follow the table after a write, not keep its value from construction.
    store.write([](GrantTable& t) { t.allowed["greet"] = {local_main_window_entry()}; });
    EXPECT_TRUE(store.read([](const GrantTable&, bool app_commands) { return app_commands; }));
}

}  // namespace
}  // namespace orvik::app
