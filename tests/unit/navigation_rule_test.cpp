/*
 * Checks navigation_allowed, which treats an address in one of three ways. Text that is not a URL
 * is allowed and a URL of the app's own scheme is refused, both without asking anyone; other URLs
 * go to the groups' hooks in the order the groups were added, until one refuses. The test groups
 * write each question into a shared list, so a case checks who was asked as well as the answer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/group_registry.hpp"
#include "model/navigation_rule.hpp"

namespace orvik::model {
namespace {

// A group whose navigation hook records that it was asked and answers `allow`.
class HookGroup : public bridge::CommandGroup {
public:
    // The list is kept by reference and must outlive the group.
    HookGroup(std::string name, bool allow, std::vector<std::string>& asked)
        : name_(std::move(name)), allow_(allow), asked_(asked) {}
    [[nodiscard]] std::string_view name() const override { return name_; }
    bool handle(bridge::CommandCall& /*call*/) override { return false; }
    [[nodiscard]] bool allow_navigation(std::string_view url) const override {
        // The method is const, but the reference member still lets it write to the caller's list.
        asked_.push_back(name_ + " " + std::string(url));
        return allow_;
    }

private:
    std::string name_;
    bool allow_;
    std::vector<std::string>& asked_;
};

struct Case {
    const char* what;
    std::vector<bool> hooks;  // each group's answer, in registration order
    const char* uri;
    bool want;
    // Expected questions as group name and address. With answers true, false, true only g0 and g1
    // appear, since g1's refusal ends the asking.
    std::vector<std::string> want_asked;
};

TEST(NavigationRule, HooksAskedInRegistrationOrderUntilTheFirstRefusal) {
    const Case cases[] = {
        {"no groups allow anything", {}, "https://other.example/", true, {}},
        {"all allow", {true, true}, "https://a/", true, {"g0 https://a/", "g1 https://a/"}},
        {"first refusal stops the asking",
         {true, false, true},
         "https://a/x",
         false,
         {"g0 https://a/x", "g1 https://a/x"}},
        {"refused by the first", {false, true}, "https://a/", false, {"g0 https://a/"}},
        {"not a URL is allowed without asking", {false}, "not a url", true, {}},
        {"a relative reference is not a URL", {false}, "/relative/path", true, {}},
        {"empty is not a URL", {false}, "", true, {}},
        {"data URLs are URLs too", {false}, "data:text/plain,x", false, {"g0 data:text/plain,x"}},
        {"about:blank is a URL", {true}, "about:blank", true, {"g0 about:blank"}},
        {"the app scheme is never gone to", {true}, "velka://localhost/index.html", false, {}},
        {"whatever its case or host", {}, "VELKA://elsewhere/", false, {}},
        {"nor without a host", {true}, "velka:x", false, {}},
        {"a scheme that only starts alike is another", {true}, "velkax://localhost/", true, {"g0 velkax://localhost/"}},
    };
    for (const auto& c : cases) {
        // Declared before groups, so it is destroyed after the hooks that refer to it.
        std::vector<std::string> asked;
        bridge::GroupRegistry groups;
        for (std::size_t i = 0; i < c.hooks.size(); ++i) {
            groups.add(std::make_unique<HookGroup>("g" + std::to_string(i), c.hooks[i], asked));
        }
        EXPECT_EQ(navigation_allowed(c.uri, groups), c.want) << c.what;
        EXPECT_EQ(asked, c.want_asked) << c.what;
    }
}

}  // namespace
}  // namespace orvik::model
