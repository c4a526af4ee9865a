#include "model/data_directory.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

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

// What the user reads when the data cannot be kept: the cause in words.
TEST(DataDirectory, StorageProblemsInWordsAndAWriteCheck) {
    const std::pair<int, const char*> cases[] = {{ENOSPC, "the disk is full"},
                                                 {EDQUOT, "the disk is full"},
                                                 {EROFS, "the disk is read-only"},
                                                 {EACCES, "you do not have permission to write there"}};
    for (auto [error, words] : cases) EXPECT_EQ(storage_problem(error), words) << error;
    const std::string notice = storage_notice("Mirevault Orvik", "/home/u/.local/share", "the disk is full");
    EXPECT_NE(notice.find("/home/u/.local/share: the disk is full."), std::string::npos) << notice;
    EXPECT_NE(notice.find("signed out"), std::string::npos) << notice;

    testing::TempDir dir;
    EXPECT_TRUE(check_writable(dir.path()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the check left its file";
    const auto missing = check_writable(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

}  // namespace
}  // namespace orvik::model
