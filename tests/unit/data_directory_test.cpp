/*
 * Tests where a window's web data is kept on disk and what the user is told when that fails.
 * data_directory_for takes the manifest, a window spec and an optional base, creates the directory
 * and returns its path, no path at all, or an error with the path and errno. Tests that touch the
 * disk work in a temporary directory, so modes and error numbers come from the real file system.
 * The wording is checked with fixed error numbers instead.
 */
#include "model/data_directory.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace orvik::model {
namespace {

TEST(DataDirectory, UnderTheUserDataDirectoryAndPrivate) {
    testing::TempDir dir;
    const auto manifest = *app::build_manifest("https://app.example.test/");
    const app::WindowSpec main_window = *manifest.window("main");
    // Both variants are copies that change the directory alone. They keep the label "main", which
    // is why the relative one ends in profiles/main.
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
        ASSERT_TRUE(made) << made.error().message();
        EXPECT_EQ(*made, c.expected);
        struct stat info {};
        ASSERT_EQ(::stat(c.expected.c_str(), &info), 0) << c.expected;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the file type bits. The comparison is exact, so a directory left at 0755
        // by a common umask would fail: only the owner may get in.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

// Without a base directory WebKit keeps its defaults.
TEST(DataDirectory, NoneWithoutABase) {
    const auto manifest = *app::build_manifest("https://app.example.test/");
    auto made = data_directory_for(manifest, *manifest.window("main"), std::nullopt);
    ASSERT_TRUE(made) << made.error().message();
    // Having no directory is a success that holds an empty path, not an error, so the two layers
    // are checked one after the other.
    EXPECT_EQ(*made, std::nullopt);
}

// What the user reads when the data cannot be kept: the cause in words.
// A directory that cannot be made names itself and its cause, for the log and for the
// user (a file where a parent should be stands for a read-only or full disk, which root
// does not meet here).
TEST(DataDirectory, ADirectoryThatCannotBeMadeSaysWhichAndWhy) {
    testing::TempDir dir;
    const auto base = dir / "taken";
    { std::ofstream(base) << "a file, not a folder"; }
    const auto manifest = *app::build_manifest("https://app.example.test/");
    auto made = data_directory_for(manifest, *manifest.window("main"), base);
    ASSERT_FALSE(made);
    // The error names the directory that was wanted, not the file that stood in its way.
    EXPECT_EQ(made.error().path, base + "/com.mirevault.orvik");
    EXPECT_EQ(made.error().error, ENOTDIR);
    EXPECT_EQ(made.error().message(), "failed to create " + base + "/com.mirevault.orvik: Not a directory");

    const std::string notice =
        unusable_directory_notice("Mirevault Orvik", DataDirectoryError{"/home/u/.local/share", EROFS});
    // rfind with position 0 can match only at the very start, so 0 means that the notice begins
    // with this text.
    EXPECT_EQ(notice.rfind("Mirevault Orvik cannot keep its data in /home/u/.local/share: the disk is read-only.", 0),
              0u)
        << notice;
    EXPECT_NE(notice.find("start Mirevault Orvik again"), std::string::npos) << notice;
}

TEST(DataDirectory, StorageProblemsInWordsAndAWriteCheck) {
    // A used-up quota (EDQUOT) gets the same words as a full disk.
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
    // The check tries a real file, and the directory began empty, so anything found here would be
    // its leftover.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the check left its file";
    // The check does not create a missing directory; it passes on the errno of the failed attempt.
    const auto missing = check_writable(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

}  // namespace
}  // namespace orvik::model
