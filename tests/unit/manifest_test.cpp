/*
 * Builds the application manifest from an origin and checks the fixed identity, window and icon
 * data it carries, then how a window's page address is resolved against that origin and how
 * version numbers are parsed and printed. Building fails when the origin is not a URL, so the
 * other tests assert success before they look inside.
 */
#include <gtest/gtest.h>

#include "app/manifest.hpp"

namespace orvik::app {
namespace {

constexpr std::string_view kOrigin = "https://app.example.test/";

TEST(Manifest, IdentityAndMainWindow) {
    auto m = build_manifest(kOrigin);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->appName, "Mirevault Orvik");
    EXPECT_EQ(m->appVersion.to_string(), "1.0.1");
    EXPECT_EQ(m->appId, "com.mirevault.orvik");
    EXPECT_EQ(m->packageName, "orvik-mirevault-app");
    EXPECT_EQ(m->webOrigin, std::string(kOrigin));
    EXPECT_EQ(m->devWebOrigin, m->webOrigin);
    ASSERT_EQ(m->windows.size(), 1u);
    const WindowSpec* main = m->window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(m->window("other"), nullptr);
    EXPECT_EQ(main->title, "Mirevault Orvik");
    EXPECT_EQ(main->width, 1200.0);
    EXPECT_EQ(main->height, 800.0);
    EXPECT_EQ(main->minWidth, 360.0);
    EXPECT_EQ(main->minHeight, 600.0);
    EXPECT_TRUE(main->create);
    EXPECT_FALSE(main->zoomHotkeysEnabled);
    EXPECT_FALSE(main->incognito);
    EXPECT_EQ(m->bundleIcons.size(), 5u);
}

TEST(Manifest, DefaultIconIsOpaque32By32Rgba) {
    auto m = build_manifest(kOrigin);
    ASSERT_TRUE(m);
    const Image& icon = m->defaultWindowIcon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Starts at 3 and steps by 4 to visit the alpha byte of each pixel; 4096 bytes are 32 by 32
    // pixels of four bytes.
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
        ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;
    }
    // A logo on a white ground: white corners, and colour somewhere in between.
    auto pixel = [&](int x, int y) {
        // Rows are stored one after another, so pixel (31, 31) is number 1023 and starts at byte
        // 4092. The result packs red, green and blue as 0xRRGGBB and leaves alpha out.
        const auto* p = &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(pixel(0, 0), 0xFFFFFF);
    EXPECT_EQ(pixel(31, 31), 0xFFFFFF);
    int coloured = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        coloured += pixel(i % 32, i / 32) != 0xFFFFFF ? 1 : 0;
    }
    EXPECT_GT(coloured, 200);
}

TEST(Manifest, AssetTableFindsNothing) {
    auto m = build_manifest(kOrigin);
    ASSERT_TRUE(m);
    for (auto key : {"index.html", "", "app.js", "a/b.css"}) {
        EXPECT_EQ(m->assets.find(key), nullptr) << key;
    }
}

TEST(Manifest, UnparsableOriginFails) {
    EXPECT_FALSE(build_manifest("not a url"));
}

TEST(PageAddress, IndexHtmlIsTheBaseItself) {
    struct Case {
        std::string_view url;
        std::string_view expected;
    };
    // Only the exact text index.html stands for the origin itself. With a leading slash or dot it
    // is resolved like another relative address and keeps its file name, and an absolute address
    // replaces the origin altogether.
    const Case cases[] = {
        {"index.html", "https://app.example.test/"},
        {"other.html", "https://app.example.test/other.html"},
        {"/index.html", "https://app.example.test/index.html"},
        {"./index.html", "https://app.example.test/index.html"},
        {"sub/page?x=1", "https://app.example.test/sub/page?x=1"},
        {"https://elsewhere.test/x", "https://elsewhere.test/x"},
    };
    auto m = build_manifest(kOrigin);
    ASSERT_TRUE(m);
    for (const auto& c : cases) {
        auto address = page_address(*m, c.url);
        ASSERT_TRUE(address) << c.url;
        EXPECT_EQ(*address, c.expected) << c.url;
    }
}

TEST(SemVer, ParsesAndPrints) {
    auto v = SemVer::parse("1.0.1");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->patch, 1u);
    EXPECT_EQ(SemVer::parse("2.3.4-rc.1+build.5")->to_string(), "2.3.4-rc.1+build.5");
    // These cover too few and too many parts, a leading zero, a part that is not a number, and
    // empty pre-release identifiers.
    for (auto bad : {"1.0", "1.0.1.2", "01.0.0", "1.x.0", "", "1.0.0-", "1.0.0-a..b"}) {
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
    }
}

}  // namespace
}  // namespace orvik::app
