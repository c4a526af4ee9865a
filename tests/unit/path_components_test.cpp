/*
 * Runs tables of literal paths through components, appended, parent and pop and compares the
 * results as text. The split into components sets the rules, such as which slashes and dots count,
 * and the parent cases follow them too: "a//b" and "a/./b" both have the parent "a". A backslash
 * is an ordinary character of a name.
 */
#include "api/path/components.hpp"

#include <gtest/gtest.h>

namespace orvik::api::path {
namespace {

using K = ComponentKind;

struct ComponentsCase {
    std::string_view path;
    std::vector<std::pair<K, std::string_view>> expected;
};

TEST(PathComponents, SplitsAtSlashAndDropsEmptyAndInnerDotParts) {
    const ComponentsCase cases[] = {
        {"", {}},
        {"/", {{K::Root, "/"}}},
        {"//a//b//", {{K::Root, "/"}, {K::Normal, "a"}, {K::Normal, "b"}}},
        {"/a/b/", {{K::Root, "/"}, {K::Normal, "a"}, {K::Normal, "b"}}},
        {".", {{K::Current, "."}}},
        {"./a", {{K::Current, "."}, {K::Normal, "a"}}},
        {".//a/.", {{K::Current, "."}, {K::Normal, "a"}}},
        {"/./a", {{K::Root, "/"}, {K::Normal, "a"}}},
        {"a/./b", {{K::Normal, "a"}, {K::Normal, "b"}}},
        {"a/../b", {{K::Normal, "a"}, {K::Parent, ".."}, {K::Normal, "b"}}},
        {"../..", {{K::Parent, ".."}, {K::Parent, ".."}}},
        {".a/..b/...", {{K::Normal, ".a"}, {K::Normal, "..b"}, {K::Normal, "..."}}},
        {"a\\b\\", {{K::Normal, "a\\b\\"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<K, std::string_view>> got;
        for (const Component& part : components(c.path)) {
            got.emplace_back(part.kind, part.text);
        }
        EXPECT_EQ(got, c.expected) << "path \"" << c.path << "\"";
    }
}

TEST(PathComponents, ComponentTextsPointIntoThePath) {
    // Byte 0 is the root, byte 1 is x, the dot at byte 3 is dropped and y sits at byte 5, hence
    // three parts and the offset below.
    const std::string_view path = "/x/./y";
    auto parts = components(path);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text.data(), path.data());
    EXPECT_EQ(parts[2].text.data(), path.data() + 5);
}

TEST(PathComponents, Append) {
    struct Case {
        std::string base;
        std::string_view tail;
        std::string_view expected;
    };
    // An absolute tail replaces the base, an empty tail only adds the slash, and an empty base
    // puts no slash before the tail.
    const Case cases[] = {
        {"/a", "b", "/a/b"},   {"/a/", "b", "/a/b"},    {"", "b", "b"},   {"/a", "/b", "/b"},    {"/a", "", "/a/"},
        {"a", "b/c", "a/b/c"}, {"a", "../b", "a/../b"}, {"/", "x", "/x"}, {"a\\", "b", "a\\/b"},  // only "/" separates
                                                                                                  // here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appended(c.base, c.tail), c.expected) << c.base << " + " << c.tail;
    }
}

TEST(PathComponents, ParentAndPop) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> parent;
    };
    // An empty parent and no parent are different answers: "a" has the parent "", while "/" and ""
    // have none.
    const Case cases[] = {
        {"a", ""},
        {"/a", "/"},
        {"a/b/", "a"},
        {"a/..", "a"},
        {"a//b", "a"},
        {"a/./b", "a"},
        {"./a", "."},
        {".", ""},
        {"/a/b/c", "/a/b"},
        {"//a", "/"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"///", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parent(c.path), c.parent) << "path \"" << c.path << "\"";
        // pop edits its argument in place, so it gets a copy. It must return true even when the
        // result is empty, as for "a", and leave the text whole when it returns false, as for
        // "///".
        std::string popped(c.path);
        EXPECT_EQ(pop(popped), c.parent.has_value());
        EXPECT_EQ(popped, c.parent.value_or(c.path));
    }
}

}  // namespace
}  // namespace orvik::api::path
