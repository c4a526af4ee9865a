/*
 * Checks the path operations directly, without commands or JSON around them. Most tests are tables
 * of literal paths; operations that can fail are compared through Outcome and expect_outcome.
 * resolve takes the reader of the current directory as an argument, so its cases use a fixed
 * directory, while the last two tests use the real one of the process. The final test changes that
 * directory and must put it back, because the whole test program shares it.
 */
#include "api/path/operations.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace orvik::api::path {
namespace {

// An expected answer: the text, or the error text.
struct Outcome {
    bool ok;
    std::string text;
};
Outcome answer(std::string_view text) {
    return {true, std::string(text)};
}
Outcome failure(std::string_view text) {
    return {false, std::string(text)};
}

// The state is checked first because reading the value or the error of an expected in the wrong
// state is undefined. A failed ASSERT returns only from this helper, so the caller's loop goes on
// to its next row, which the text in what identifies.
void expect_outcome(const std::expected<std::string, std::string>& got, const Outcome& expected,
                    const std::string& what) {
    if (expected.ok) {
        ASSERT_TRUE(got.has_value()) << what << ": failed with " << got.error();
        EXPECT_EQ(*got, expected.text) << what;
    } else {
        ASSERT_FALSE(got.has_value()) << what << ": answered " << *got;
        EXPECT_EQ(got.error(), expected.text) << what;
    }
}

TEST(PathOperations, Utf8CheckAndRepair) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view text;
        bool valid;
        std::string_view repaired;
    };
    // Repair puts in one U+FFFD for each bad byte here, so the three surrogate bytes give three,
    // while "(" after a lone 0xC3 is kept. Some literals are split because a "b" right after \xFF
    // would be read as a further hex digit, and the sv suffix keeps the length of texts that
    // contain NUL.
    const Case cases[] = {
        {"", true, ""},
        {"plain/a b", true, "plain/a b"},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
        {"a\0b"sv, true, "a\0b"sv},  // NUL is a character, not the end
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3(", false, "\xEF\xBF\xBD("},
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not a character
        {"\xFF\0\xFF"sv, false, "\xEF\xBF\xBD\0\xEF\xBF\xBD"sv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_utf8(c.text), c.valid) << c.text;
        EXPECT_EQ(repair_utf8(c.text), c.repaired) << c.text;
    }
}

TEST(PathOperations, Normalize) {
    // For "a/./b/../c/" the dot is dropped, ".." removes b, and the trailing slash is kept:
    // "a/c/". A ".." with nothing to remove vanishes, so "../a" is "a" and "/a/../.." stays at the
    // root, but a lone ".." or "." is returned as it is.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a/./b/../c/", "a/c/"},
        {"..", ".."},
        {"../a", "a"},
        {"", ""},
        {"/", "/"},
        {"a//", "a/"},
        {".", "."},
        {"./a", "a"},
        {"/x/./y/", "/x/y/"},
        {"/a/../..", "/"},
        {"/../a", "/a"},
        {"a/b/../../c", "c"},
        {"a\\", "a\\"},
        {"a\\/b", "a\\b"},  // a name ending in "\" gets no "/" after it
        // Nothing left: a trailing separator must not turn the answer into the root.
        {"a/../", ""},
        {"../", ""},
        {"./", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(normalize(path), expected) << "normalize \"" << path << "\"";
    }
}

TEST(PathOperations, Join) {
    // An absolute element does not start over, unlike in resolve: "a" and "/b" give "a/b". Empty
    // elements are skipped, a trailing slash is dropped, and a relative result with nothing left
    // becomes ".", as for "a" and "..".
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{}, "."},
        {{"a", "b"}, "a/b"},
        {{"a", "/b"}, "a/b"},
        {{"a", "../b"}, "b"},
        {{"", "a", ""}, "a"},
        {{"/", "a"}, "/a"},
        {{"/a/", "b/"}, "/a/b"},
        {{"a", ".."}, "."},
        {{"..", "a"}, "a"},
        {{"/a", "..", ".."}, "/"},
        {{"a\\", "b"}, "a\\b"},
    };
    for (const auto& [paths, expected] : cases) {
        EXPECT_EQ(join(paths), expected) << "join of " << paths.size() << " elements, expected " << expected;
    }
}

TEST(PathOperations, Dirname) {
    // The work is on the text alone: "a/.." has the dirname "a", since ".." is a last part like
    // any other. An empty dirname is a success, but a root or an empty path is a failure.
    const std::pair<std::string_view, Outcome> cases[] = {
        {"a", answer("")},
        {"/a", answer("/")},
        {"a/b/", answer("a")},
        {"a/..", answer("a")},
        {"/x/y/z.txt", answer("/x/y")},
        {"a//b", answer("a")},
        {"./a", answer(".")},
        {"/", failure("path does not have a parent")},
        {"", failure("path does not have a parent")},
    };
    for (const auto& [path, expected] : cases) {
        expect_outcome(dirname(path), expected, "dirname \"" + std::string(path) + "\"");
    }
}

TEST(PathOperations, Basename) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> ext;
        Outcome expected;
    };
    // ext carries its own dot and is taken off where it matches the end of the name, even if
    // nothing remains; otherwise the name stays whole. A path whose last part is "..", or which
    // has no name at all, fails whatever ext is.
    const Case cases[] = {
        {"/x/file.txt", ".txt", answer("file")},
        {"/x/file.txt", "file.txt", answer("")},
        {"/x/file.txt", ".md", answer("file.txt")},
        {"/x/file.txt", std::nullopt, answer("file.txt")},
        {"/x/y/", std::nullopt, answer("y")},
        {"a/.", std::nullopt, answer("a")},
        {"/x/a\xff"
         "b",
         std::nullopt,
         answer("a\xEF\xBF\xBD"
                "b")},  // invalid UTF-8 becomes U+FFFD
        {"a/..", std::nullopt, failure("path does not have a basename")},
        {".", std::nullopt, failure("path does not have a basename")},
        {"/", std::nullopt, failure("path does not have a basename")},
        {"", ".txt", failure("path does not have a basename")},
    };
    for (const auto& c : cases) {
        expect_outcome(basename(c.path, c.ext), c.expected, "basename \"" + std::string(c.path) + "\"");
    }
}

TEST(PathOperations, Extname) {
    // The extension follows the last dot of the last name, unless that dot is the first character:
    // ".bashrc" has none, but "..a" has "a". "a." succeeds with an empty extension, and a dot in a
    // directory name does not count.
    const std::pair<std::string_view, Outcome> cases[] = {
        {"/x/archive.tar.gz", answer("gz")},
        {"a.", answer("")},
        {".a.b", answer("b")},
        {"..a", answer("a")},
        {"/x/file.txt/", answer("txt")},
        {"x.t\xff", answer("t\xEF\xBF\xBD")},
        {"/x/.bashrc", failure("path does not have an extension")},
        {"/x.y/z", failure("path does not have an extension")},
        {"a/..", failure("path does not have an extension")},
        {"/", failure("path does not have an extension")},
        {"", failure("path does not have an extension")},
    };
    for (const auto& [path, expected] : cases) {
        expect_outcome(extname(path), expected, "extname \"" + std::string(path) + "\"");
    }
}

TEST(PathOperations, ResolveStartsFromTheCurrentDirectory) {
    // An absolute element discards what came before it. For "a", "/b", "../c" the path goes from
    // /home/u/work/a to /b and then to /c.
    const CurrentDirReader cwd = [] { return std::expected<std::string, std::string>("/home/u/work"); };
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{}, "/home/u/work"},        {{"a", "b"}, "/home/u/work/a/b"}, {{"a/./b/"}, "/home/u/work/a/b"},
        {{"/etc", "x"}, "/etc/x"},   {{"..", "x"}, "/home/u/x"},       {{"/", "..", ".."}, "/"},
        {{"a", "/b", "../c"}, "/c"},
    };
    for (const auto& [paths, expected] : cases) {
        auto got = resolve(paths, cwd);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, expected);
    }
}

TEST(PathOperations, ResolveReportsAnUnreadableCurrentDirectory) {
    auto got = resolve({"a"}, [] { return std::expected<std::string, std::string>(std::unexpect, "gone"); });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "failed to read current dir: gone");
}

TEST(PathOperations, ReadsTheRealCurrentDirectory) {
    auto got = read_current_dir();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, std::filesystem::current_path().string());
}

TEST(PathOperations, ReportsTheSystemMessageWhenTheCurrentDirectoryIsGone) {
    // Taken while the directory still exists, since current_path itself throws once it is gone.
    const auto previous = std::filesystem::current_path();
    // Declared outside the block so that the result can be checked after the working directory is
    // restored.
    std::expected<std::string, std::string> got;
    {
        testing::TempDir dir;
        std::filesystem::create_directory(dir / "gone");
        std::filesystem::current_path(dir / "gone");
        // Linux lets a process remove the directory it is working in; reading the current
        // directory then fails with ENOENT, whose message is expected below.
        std::filesystem::remove(dir / "gone");
        got = resolve({"a"});
        // This comes before the assertions, because a failed one returns from the test and would
        // leave later tests in a directory that no longer exists.
        std::filesystem::current_path(previous);
    }
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error(), "failed to read current dir: No such file or directory");
}

}  // namespace
}  // namespace orvik::api::path
