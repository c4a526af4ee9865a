/*
 * Checks the lookup of standard directories against an injected environment, so that results do
 * not depend on the variables of the machine running the tests. FakeProcess supplies variables and
 * an account home, AppLocations describes the application, and resolve_standard_dir combines them
 * into a path or nullopt. Tables with made-up paths cover the rules for variables, the home
 * directory and the user-dirs.dirs syntax. The StandardDirsOnDisk fixture then adds a temporary
 * home with real files, for lookups that depend on what exists on disk.
 */
#include "api/path/standard_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace orvik::api::path {
namespace {

using Vars = std::map<std::string, std::string>;

// A made-up process: its environment variables and its password-database home.
struct FakeProcess {
    Vars vars;
    std::optional<std::string> account_home;

    // The callbacks hold this, so the FakeProcess must outlive the environment it returns. They
    // read the members at the time of the call, not a copy made here.
    [[nodiscard]] UserEnvironment environment() const {
        return UserEnvironment{
            .variable = [this](const char* name) -> std::optional<std::string> {
                // An unset variable gives nullopt and an empty one gives an empty string. The Temp
                // rows depend on the difference: unset TMPDIR gives /tmp, empty TMPDIR gives an
                // empty path.
                auto it = vars.find(name);
                return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            .account_home = [this] { return account_home; },
        };
    }
};

// Has neither an executable directory nor an AppImage mount, so it suits the tests that do not ask
// for the resource directory.
const AppLocations kApp{"com.mirevault.orvik", "Mirevault Orvik", std::nullopt, std::nullopt};

TEST(StandardDirs, NumbersOneToTwentyThreeOnly) {
    EXPECT_EQ(standard_dir_from_number(0), std::nullopt);
    EXPECT_EQ(standard_dir_from_number(1), StandardDir::Audio);
    EXPECT_EQ(standard_dir_from_number(11), StandardDir::Resource);
    EXPECT_EQ(standard_dir_from_number(23), StandardDir::Template);
    EXPECT_EQ(standard_dir_from_number(24), std::nullopt);
    // Cut to 16 bits this number would be 1 and come back as Audio, so the range must be checked
    // on the full value.
    EXPECT_EQ(standard_dir_from_number(65536 + 1), std::nullopt);
}

TEST(StandardDirs, HomeDirectory) {
    struct Case {
        std::optional<std::string> home_variable;
        std::optional<std::string> account_home;
        std::optional<std::string> expected;
    };
    // The last two rows differ in their bytes: ff fe is not valid UTF-8, so the account's home is
    // used, while c3 a9 is a valid two-byte character and HOME is kept.
    const Case cases[] = {
        {"/h", "/acct", "/h"},
        {"", "/acct", "/acct"},  // set but empty counts as unset
        {std::nullopt, "/acct", "/acct"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"", "", std::nullopt},
        // A HOME that is not an absolute UTF-8 path would put the user's files under the
        // working directory (or nowhere): the account's home stands in.
        {"relative", "/acct", "/acct"},
        {"rel/home", "/acct", "/acct"},
        {".", "/acct", "/acct"},
        {"relative", std::nullopt, std::nullopt},
        {"/h\xff\xfe", "/acct", "/acct"},
        {"/h\xc3\xa9", "/acct", "/h\xc3\xa9"},
    };
    for (const auto& c : cases) {
        FakeProcess process{{}, c.account_home};
        // Without a value HOME stays out of the map altogether, which keeps the unset rows apart
        // from the empty ones.
        if (c.home_variable) {
            process.vars["HOME"] = *c.home_variable;
        }
        EXPECT_EQ(home_dir(process.environment()), c.expected)
            << "HOME=" << c.home_variable.value_or("(unset)") << " account=" << c.account_home.value_or("(none)");
    }
}

TEST(StandardDirs, AccountHomeComesFromThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    // A user id may have no entry, as is common in containers. There is then nothing to compare
    // with, so the test is skipped instead of failing.
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
        GTEST_SKIP() << "this user has no password-database home";
    }
    EXPECT_EQ(account_home_dir(), std::string(entry->pw_dir));
}

// Every directory the table derives from variables and the home directory. "~" in an
// expected answer stands for the home directory.
TEST(StandardDirs, BaseDirectoriesFromXdgVariablesAndHome) {
    struct Case {
        StandardDir dir;
        Vars vars;
        std::optional<std::string> expected;
    };
    // A relative or empty XDG value counts as unset, so XDG_CACHE_HOME=c gives ~/.cache. An
    // absolute one is taken as written, even with its trailing slash. The App rows add the
    // identifier to the matching base, and AppLog adds logs after that. Runtime has no default, so
    // without a usable variable it gives nullopt.
    const Case cases[] = {
        {StandardDir::Cache, {}, "~/.cache"},
        {StandardDir::Cache, {{"XDG_CACHE_HOME", "/c"}}, "/c"},
        {StandardDir::Cache, {{"XDG_CACHE_HOME", "c"}}, "~/.cache"},
        {StandardDir::Config, {}, "~/.config"},
        {StandardDir::Config, {{"XDG_CONFIG_HOME", "/cfg/"}}, "/cfg/"},
        {StandardDir::Data, {}, "~/.local/share"},
        {StandardDir::Data, {{"XDG_DATA_HOME", "/d"}}, "/d"},
        {StandardDir::Data, {{"XDG_DATA_HOME", ""}}, "~/.local/share"},
        {StandardDir::LocalData, {{"XDG_DATA_HOME", "/d"}}, "/d"},
        {StandardDir::AppConfig, {}, "~/.config/com.mirevault.orvik"},
        {StandardDir::AppConfig, {{"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/com.mirevault.orvik"},
        {StandardDir::AppData, {}, "~/.local/share/com.mirevault.orvik"},
        {StandardDir::AppData, {{"XDG_DATA_HOME", "rel/data"}}, "~/.local/share/com.mirevault.orvik"},
        {StandardDir::AppLocalData, {{"XDG_DATA_HOME", "/d"}}, "/d/com.mirevault.orvik"},
        {StandardDir::AppCache, {}, "~/.cache/com.mirevault.orvik"},
        {StandardDir::AppLog, {}, "~/.local/share/com.mirevault.orvik/logs"},
        {StandardDir::AppLog, {{"XDG_DATA_HOME", "/d"}}, "/d/com.mirevault.orvik/logs"},
        {StandardDir::Executable, {}, "~/.local/bin"},
        {StandardDir::Executable, {{"XDG_BIN_HOME", "/b"}}, "/b"},
        {StandardDir::Font, {}, "~/.local/share/fonts"},
        {StandardDir::Font, {{"XDG_DATA_HOME", "/d"}}, "/d/fonts"},
        {StandardDir::Home, {}, "~"},
        {StandardDir::Runtime, {}, std::nullopt},
        {StandardDir::Runtime, {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000"},
        {StandardDir::Runtime, {{"XDG_RUNTIME_DIR", "run"}}, std::nullopt},
        {StandardDir::Temp, {}, "/tmp"},
        {StandardDir::Temp, {{"TMPDIR", "/var/tmp"}}, "/var/tmp"},
        {StandardDir::Temp, {{"TMPDIR", "scratch"}}, "scratch"},  // unchanged, absolute or not
        {StandardDir::Temp, {{"TMPDIR", ""}}, ""},
    };
    const std::string home = "/home/tester";
    for (const auto& c : cases) {
        FakeProcess process{c.vars, std::nullopt};
        // No row sets HOME itself, so each one resolves against the same home.
        process.vars["HOME"] = home;
        std::optional<std::string> expected = c.expected;
        // "~/.cache" becomes "/home/tester/.cache", and "~" alone becomes "/home/tester" because
        // substr(1) is then empty. The empty answer for an empty TMPDIR has no "~" and stays as it
        // is.
        if (expected && expected->starts_with('~')) {
            expected = home + expected->substr(1);
        }
        EXPECT_EQ(resolve_standard_dir(c.dir, process.environment(), kApp), expected)
            << "directory " << static_cast<int>(c.dir) << " with " << c.vars.size() << " variables";
    }
}

TEST(StandardDirs, WithoutAHomeOnlyVariablesAndFixedPathsResolve) {
    // AppCache resolves as well, because it builds on the cache directory and not on the home: /c
    // plus the identifier.
    FakeProcess process{{{"XDG_CACHE_HOME", "/c"}}, std::nullopt};
    const auto env = process.environment();
    EXPECT_EQ(resolve_standard_dir(StandardDir::Cache, env, kApp), "/c");
    EXPECT_EQ(resolve_standard_dir(StandardDir::AppCache, env, kApp), "/c/com.mirevault.orvik");
    EXPECT_EQ(resolve_standard_dir(StandardDir::Temp, env, kApp), "/tmp");
    // These need a home in one way or another: AppLog through the ~/.local/share default, Download
    // through the user-dirs.dirs file.
    for (auto dir : {StandardDir::Home, StandardDir::Data, StandardDir::AppLog, StandardDir::Config,
                     StandardDir::Executable, StandardDir::Download}) {
        EXPECT_EQ(resolve_standard_dir(dir, env, kApp), std::nullopt) << static_cast<int>(dir);
    }
}

TEST(StandardDirs, UserDirsLineGrammar) {
    struct Case {
        std::string_view text;
        std::optional<std::string> expected;
    };
    // A usable line has the exact key and a double-quoted value that is absolute or starts with
    // $HOME/. Blanks around the key, the equals sign and the value are allowed, and a backslash
    // makes the next character literal. Unusable lines are passed over and the first usable one
    // wins, so "$HOME/", then "Music", then "/later" gives /later.
    const Case cases[] = {
        {"XDG_MUSIC_DIR=\"$HOME/Music\"", "/h/Music"},
        {" \tXDG_MUSIC_DIR \t= \t\"$HOME/Music\" \t", "/h/Music"},
        {"XDG_MUSIC_DIR=\"/srv/music\"", "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME/a\\\"b\\\\c\\$d\"", "/h/a\"b\\c$d"},
        {"XDG_MUSIC_DIR=\"/a=b\"", "/a=b"},
        {"XDG_MUSIC_DIR=\"$HOME/\"", std::nullopt},  // pointing at home switches it off
        {"XDG_MUSIC_DIR=\"$HOME\"", std::nullopt},
        {"XDG_MUSIC_DIR=\"Music\"", std::nullopt},
        {"XDG_MUSIC_DIR=\"\"", std::nullopt},
        {"XDG_MUSIC_DIR=\"", std::nullopt},
        {"XDG_MUSIC_DIR=$HOME/Music", std::nullopt},
        {"XDG_MUSIC_DIR='/srv/music'", std::nullopt},
        {"XDG_MUSIC_DIR", std::nullopt},
        {"# XDG_MUSIC_DIR=\"/srv/music\"", std::nullopt},
        {"xdg_music_dir=\"/srv/music\"", std::nullopt},
        {"XDG_MUSICS_DIR=\"/srv/music\"", std::nullopt},
        {"XDG_VIDEOS_DIR=\"/v\"\nXDG_MUSIC_DIR=\"/first\"\nXDG_MUSIC_DIR=\"/second\"\n", "/first"},
        {"XDG_MUSIC_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=\"Music\"\nXDG_MUSIC_DIR=\"/later\"", "/later"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The home is passed in as /h, which is what $HOME turns into in the expected paths.
        EXPECT_EQ(parse_user_dir(c.text, "MUSIC", "/h"), c.expected) << c.text;
    }
}

// Each test gets a fresh fixture and so its own empty home. The leading :: is needed because
// temp_dir.hpp declares orvik::testing, which a plain testing:: finds first inside this namespace.
class StandardDirsOnDisk : public ::testing::Test {
protected:
    // Must stay above process: members are initialised in declaration order, and process reads
    // this path.
    testing::TempDir home;
    FakeProcess process{{{"HOME", home.path()}}, std::nullopt};
};

TEST_F(StandardDirsOnDisk, UserDirectoriesFromTheUserDirsFile) {
    // MUSIC has an unusable line before a good one, so the second counts. Both PICTURES lines are
    // usable, so the first counts.
    home.write(".config/user-dirs.dirs",
               "# This file is written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
               "XDG_DOWNLOAD_DIR = \"$HOME/Down loads\"\n"
               "\tXDG_TEMPLATES_DIR\t=\t\"/srv/templates\"\t\n"
               "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
               "XDG_MUSIC_DIR=$HOME/Unquoted\n"
               "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
               "XDG_VIDEOS_DIR=\"Videos\"\n"
               "XDG_PICTURES_DIR=\"/first\"\n"
               "XDG_PICTURES_DIR=\"/second\"\n");
    // The enumerators do not always match the file's keys: Audio reads MUSIC, Public reads
    // PUBLICSHARE, and Document and Video read the plural forms.
    const std::pair<StandardDir, std::optional<std::string>> cases[] = {
        {StandardDir::Desktop, home / "Desktop"},
        {StandardDir::Download, home / "Down loads"},
        {StandardDir::Template, "/srv/templates"},
        {StandardDir::Public, std::nullopt},
        {StandardDir::Document, home / "My \"Docs\""},
        {StandardDir::Audio, home / "Musik"},
        {StandardDir::Video, std::nullopt},
        {StandardDir::Picture, "/first"},
    };
    for (const auto& [dir, expected] : cases) {
        EXPECT_EQ(resolve_standard_dir(dir, process.environment(), kApp), expected) << static_cast<int>(dir);
    }
}

TEST_F(StandardDirsOnDisk, UserDirsFileFollowsAnAbsoluteXdgConfigHome) {
    // Both files exist and give different answers, so the result shows which one was read. $HOME
    // in either still means the home, not the directory the file lies in.
    home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/FromHome\"\n");
    home.write("elsewhere/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/FromElsewhere\"\n");
    process.vars["XDG_CONFIG_HOME"] = home / "elsewhere";
    EXPECT_EQ(user_dir(process.environment(), "DOWNLOAD"), home / "FromElsewhere");
    process.vars["XDG_CONFIG_HOME"] = "elsewhere";  // relative: ignored
    EXPECT_EQ(user_dir(process.environment(), "DOWNLOAD"), home / "FromHome");
}

TEST_F(StandardDirsOnDisk, MissingUserDirsFileOrHomeGivesNone) {
    // Nothing has been written to the temporary home yet, so there is no file to read.
    EXPECT_EQ(user_dir(process.environment(), "DOWNLOAD"), std::nullopt);
    // The file exists under an absolute XDG_CONFIG_HOME, but "$HOME/" needs a home.
    home.write("cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/abs\"\n");
    FakeProcess homeless{{{"XDG_CONFIG_HOME", home / "cfg"}}, std::nullopt};
    EXPECT_EQ(user_dir(homeless.environment(), "DOWNLOAD"), std::nullopt);
    // The same file now answers, which shows that the nullopt before came from the missing home
    // and not from the file.
    process.vars["XDG_CONFIG_HOME"] = home / "cfg";
    EXPECT_EQ(user_dir(process.environment(), "DOWNLOAD"), "/abs");
}

TEST_F(StandardDirsOnDisk, ResourceDirectory) {
    // <tmp>/real/bin/<exe> with <tmp>/real/lib/Mirevault Orvik; the executable's directory
    // is recorded through a symbolic link, and the answer is canonical.
    std::filesystem::create_directories(home / "real/bin");
    std::filesystem::create_directory_symlink(home / "real", home / "alias");
    const std::string installed = home / "real/lib/Mirevault Orvik";
    struct Case {
        const char* what;
        std::optional<std::string> executable_dir;
        std::optional<std::string> appdir;
        bool installed_exists;
        std::optional<std::string> expected;
    };
    // The choice runs in order: the lib directory beside bin if it exists, then usr/lib under the
    // AppImage mount, then /usr/lib. Without a known executable directory the answer is nullopt,
    // even though the last row has both a mount and an installed directory.
    const Case cases[] = {
        {"installed layout", home / "alias/bin", std::nullopt, true, installed},
        {"installed layout wins over AppImage", home / "alias/bin", "/mnt/app", true, installed},
        {"AppImage mount", home / "alias/bin", "/mnt/app", false, "/mnt/app/usr/lib/Mirevault Orvik"},
        {"system fallback", home / "alias/bin", std::nullopt, false, "/usr/lib/Mirevault Orvik"},
        {"executable unknown", std::nullopt, "/mnt/app", true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Rows share one directory tree, so each sets the state it needs whatever the row before
        // left behind. Neither call fails if that state is already reached, and remove works here
        // because the directory is empty.
        if (c.installed_exists) {
            std::filesystem::create_directories(installed);
        } else {
            std::filesystem::remove(installed);
        }
        const AppLocations app{"com.mirevault.orvik", "Mirevault Orvik", c.executable_dir, c.appdir};
        EXPECT_EQ(resource_dir(app), c.expected) << c.what;
    }
}

TEST_F(StandardDirsOnDisk, ResolveDirectoryAppendsThePath) {
    // With lib beside bin, the resource directory resolves to the installed layout under the
    // temporary home.
    std::filesystem::create_directories(home / "lib/Mirevault Orvik");
    std::filesystem::create_directories(home / "bin");
    const AppLocations app{"com.mirevault.orvik", "Mirevault Orvik", home / "bin", std::nullopt};
    const std::string app_data = home / ".local/share/com.mirevault.orvik";
    const std::string resources = home / "lib/Mirevault Orvik";
    struct Case {
        StandardDir dir;
        std::optional<std::string_view> path;
        std::expected<std::string, std::string> expected;
    };
    // For AppData an absolute path replaces the base, and anything else is appended as written,
    // ".." included. For Resource each ".." becomes _up_, a leading slash becomes _root_, and "."
    // parts and a trailing slash disappear, so "a/../../b" gives a/_up_/_up_/b. An empty path is
    // not the same as no path: it adds a slash. Runtime fails with or without a path, since
    // XDG_RUNTIME_DIR is not set here.
    const Case cases[] = {
        {StandardDir::AppData, std::nullopt, app_data},
        {StandardDir::AppData, "/etc/x", "/etc/x"},
        {StandardDir::AppData, "a/../b", app_data + "/a/../b"},
        {StandardDir::AppData, "", app_data + "/"},
        // Under the resources, a path never climbs out.
        {StandardDir::Resource, std::nullopt, resources},
        {StandardDir::Resource, "../x", resources + "/_up_/x"},
        {StandardDir::Resource, "/x", resources + "/_root_/x"},
        {StandardDir::Resource, "./a/./b/", resources + "/a/b"},
        {StandardDir::Resource, "a/../../b", resources + "/a/_up_/_up_/b"},
        {StandardDir::Resource, "", resources + "/"},
        {StandardDir::Runtime, std::nullopt, std::unexpected("unknown path")},
        {StandardDir::Runtime, "x", std::unexpected("unknown path")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_directory(c.dir, c.path, process.environment(), app), c.expected)
            << static_cast<int>(c.dir) << " " << c.path.value_or("(no path)");
    }
    // The AppImage mount alone is not enough: without an executable directory the base is unknown,
    // and the path "x" cannot rescue it.
    const AppLocations unknown_executable{"com.mirevault.orvik", "Mirevault Orvik", std::nullopt, "/mnt/app"};
    EXPECT_EQ(resolve_directory(StandardDir::Resource, "x", process.environment(), unknown_executable),
              std::unexpected(std::string("unknown path")));
}

}  // namespace
}  // namespace orvik::api::path
