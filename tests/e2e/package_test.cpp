// The Debian package, unpacked as dpkg would lay it out, runs: the demo variant packed
// exactly like the product (see demo/CMakeLists.txt) opens its window against the demo
// origin, docks can group that window with the package's desktop entry, and the program
// finds its resource directory inside the unpacked tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

namespace fs = std::filesystem;

std::string desktop_field(const fs::path& desktop, const std::string& key) {
    std::ifstream in(desktop);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return {};
}

TEST(Package, UnpackedProgramOpensItsWindowAndFindsItsResourceDirectory) {
    Session s;
    const fs::path out = s.dir() / "package";
    const fs::path root = s.dir() / "root";
    auto packed = s.run(
        {ORVIK_CPACK_COMMAND, "-G", "DEB", "--config", ORVIK_BUILD_DIR "/CPackConfig-demo.cmake", "-B", out.string()},
        420s);
    ASSERT_EQ(packed.status, 0) << packed.output;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().extension() == ".deb") deb = entry.path();
    }
    ASSERT_FALSE(deb.empty()) << packed.output;
    EXPECT_THAT(deb.filename().string(), testing::StartsWith("orvik-mirevault-app_1.0.1_"));
    auto unpacked = s.run({"dpkg-deb", "-x", deb.string(), root.string()}, 60s);
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;

    // The demo origin on a free port, which the demo variant takes from its environment.
    Server demo_origin(0, s.results());
    demo_origin.serve_page("/", "package_resources.html");
    auto app = s.spawn({(root / "usr/bin/orvik-mirevault-app").string()}, "packaged-app", -1,
                       {{"ORVIK_DEMO_ORIGIN_PORT", std::to_string(demo_origin.port())}});

    auto window = s.wait_window();
    ASSERT_TRUE(window) << "the unpacked program opened no window";
    const std::string wm_class =
        desktop_field(root / "usr/share/applications/orvik-mirevault-app.desktop", "StartupWMClass");
    ASSERT_FALSE(wm_class.empty());
    // The desktop matches the window to its entry by the X window's class; a Wayland
    // compositor by the application id, which no client can read back.
    if (!wayland_desktop()) {
        auto classes = s.run({"xprop", "-id", *window, "WM_CLASS"});
        EXPECT_THAT(classes.output, testing::HasSubstr("\"" + wm_class + "\"")) << "StartupWMClass=" << wm_class;
    }

    auto verdict = s.wait_verdict(40s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary();
    auto resource = s.results().value("resource");
    ASSERT_TRUE(resource && resource->is_string());
    EXPECT_EQ(std::string(resource->as_string()), fs::canonical(root / "usr/lib/Mirevault Orvik").string());
    // Installed from the Debian package, the program says so.
    auto bundle = s.results().value("bundle_type");
    ASSERT_TRUE(bundle && bundle->is_string()) << (bundle ? boost::json::serialize(*bundle) : "no answer");
    EXPECT_EQ(std::string(bundle->as_string()), "deb");
}

}  // namespace
}  // namespace orvik::e2e
