#include "model/data_directory.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace orvik::model {
namespace {

TEST(DataDirectory, UnderTheUserDataDirectoryAndPrivate) {
    testing::TempDir dir;
    const auto manifest = *app::build_manifest("https://app.example.test/");
    const app::WindowSpec main_window = *manifest.window("main");
    app::WindowSpec relative = main_window;
    relative.dataDirectory = "profiles";
    app::WindowSpec absolute = main_window;
    absolute.dataDirectory = dir / "own";
    struct Case {
        const char* name;
        const app::WindowSpec* spec;
        std::optional<std::string> base;
        std::string expected;
    };
    const Case cases[] = {
        {"the application's own", &main_window, dir / "data", dir / "data/com.mirevault.orvik"},
        {"missing parents made", &main_window, dir / "deep/er", dir / "deep/er/com.mirevault.orvik"},
        {"relative: under the base, one per window", &relative, dir / "data", dir / "data/profiles/main"},
        {"absolute: as it is, no base needed", &absolute, std::nullopt, dir / "own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = data_directory_for(manifest, *c.spec, c.base);
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(*made, c.expected);
        struct stat info {};
        ASSERT_EQ(::stat(c.expected.c_str(), &info), 0) << c.expected;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

// Without a base directory WebKit keeps its defaults.
TEST(DataDirectory, NoneWithoutABase) {
    const auto manifest = *app::build_manifest("https://app.example.test/");
    auto made = data_directory_for(manifest, *manifest.window("main"), std::nullopt);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, std::nullopt);
}

}  // namespace
}  // namespace orvik::model
