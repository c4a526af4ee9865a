#include <gtest/gtest.h>

#include "bridge/caller_url.hpp"

namespace orvik::bridge {
namespace {

TEST(CallerUrl, LocalOnlyForTheWebOriginOrTheAppScheme) {
    const auto origin = CallerUrl::parse("https://orvik.example.com/");
    ASSERT_TRUE(origin);
    struct Case {
        const char* url;
        bool local;
    };
    const Case cases[] = {
        {"https://orvik.example.com", true},
        {"https://orvik.example.com/deep/page?x=1#f", true},  // any path of the origin
        {"https://orvik.example.com:443/", true},             // the default port is the same origin
        {"https://ORVIK.example.com/", true},
        {"https://orvik.example.com:8443/", false},          // other port
        {"http://orvik.example.com/", false},                // other scheme
        {"https://orvik.example.com.evil.example/", false},  // the origin's host as a prefix of another
        {"https://evilorvik.example.com/", false},           // ...and as a suffix
        {"https://example.com/", false},
        {"https://orvik.example.com@evil.example/", false},  // userinfo is not the host
        {"velka://localhost/", true},
        {"velka://localhost.evil/", false},
        {"https://orvik%2Eexample.com/", true},
        {"https://orvik.example.com/%zz?q=%", true},
        {"about:blank", false},
        {"data:text/html,hi", false},
    };
    for (const auto& c : cases) {
        auto url = CallerUrl::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(is_local(*url, origin), c.local) << c.url;
    }
}

TEST(CallerUrl, ExplicitPortsAndTheAppSchemeBase) {
    const auto loopback = CallerUrl::parse("https://127.0.0.1:47811/");
    EXPECT_TRUE(is_local(*CallerUrl::parse("https://127.0.0.1:47811/page.html"), loopback));
    EXPECT_FALSE(is_local(*CallerUrl::parse("https://127.0.0.1:47812/page.html"), loopback));
    EXPECT_FALSE(is_local(*CallerUrl::parse("https://127.0.0.1/"), loopback));

    // Without a web origin only the application's own scheme is local.
    EXPECT_TRUE(is_local(*CallerUrl::parse("velka://localhost/index.html"), std::nullopt));
    EXPECT_FALSE(is_local(*CallerUrl::parse("https://localhost/"), std::nullopt));
}

TEST(CallerUrl, RelativeAndOpaqueTextIsNotAnAbsoluteUrl) {
    for (const char* text : {"null", "", "/path", "//host/path", "https://exa mple.com/"}) {
        EXPECT_FALSE(CallerUrl::parse(text)) << "[" << text << "]";
    }
}

}  // namespace
}  // namespace orvik::bridge
