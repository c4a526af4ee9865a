#include "model/data_directory.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace orvik::model {
namespace {

// Sets an environment variable for the length of a test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataDirectory, UnderTheUserDataDirectoryAndPrivate) {
    testing::TempDir dir;
    const auto manifest = *app::build_manifest("https://app.example.test/");
    struct Case {
        std::optional<std::string> xdg_data_home;
        std::string expected;
    };
    const Case cases[] = {
        {dir / "xdg", dir / "xdg/com.mirevault.orvik"},
        {"relative", dir / "home/.local/share/com.mirevault.orvik"},  // not absolute: ignored
        {std::nullopt, dir / "home/.local/share/com.mirevault.orvik"},
    };
    ScopedEnv home("HOME", dir / "home");
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
        EXPECT_EQ(local_data_base(),
                  c.xdg_data_home && c.xdg_data_home->starts_with('/') ? *c.xdg_data_home : dir / "home/.local/share");
        auto made = data_directory_for(manifest, *manifest.window("main"));
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(*made, c.expected);
        struct stat info {};
        ASSERT_EQ(::stat(c.expected.c_str(), &info), 0) << c.expected;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

}  // namespace
}  // namespace orvik::model
