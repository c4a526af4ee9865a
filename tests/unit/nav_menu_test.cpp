/*
 * Checks the Navigate menu from both ends: the tree that build_navigation_menu makes, and the
 * handler that turns an activated item's id into a script for the web view. The ids join the two
 * halves, since navigation_script compares them exactly; an id changed on one side only would
 * leave an item that does nothing. The handler gets its target and its way to evaluate scripts as
 * callbacks, so no real web view is needed.
 */
#include "app/nav_menu.hpp"

#include <gtest/gtest.h>

#include "app/app_core.hpp"
#include "model/main_thread.hpp"

namespace orvik::app {
namespace {

TEST(NavigationMenu, BuildsTheNavigateSubmenu) {
    model::mark_main_thread();
    auto menu = build_navigation_menu();
    ASSERT_TRUE(menu) << menu.error().message;
    EXPECT_EQ((*menu)->kind(), model::MenuEntryKind::Menu);
    const auto top = (*menu)->children();
    // Stops the test here on a wrong count, as top[0] is read next.
    ASSERT_EQ(top.size(), 1u);
    const auto& navigate = top[0];
    EXPECT_EQ(navigate->kind(), model::MenuEntryKind::Submenu);
    EXPECT_EQ(navigate->text(), "Navigate");
    EXPECT_TRUE(navigate->is_enabled());
    EXPECT_EQ(navigate->icon(), std::nullopt);

    struct Expected {
        std::string_view id;
        std::string_view text;
    };
    const auto items = navigate->children();
    const std::vector<Expected> expected = {{"nav_back", "Back"}, {"nav_forward", "Forward"}, {"nav_reload", "Reload"}};
    // The loop indexes both lists by i, so unequal lengths must end the test first.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->kind(), model::MenuEntryKind::MenuItem);
        EXPECT_EQ(items[i]->id(), expected[i].id);
        EXPECT_EQ(items[i]->text(), expected[i].text);
        EXPECT_TRUE(items[i]->is_enabled());
        EXPECT_EQ(items[i]->accelerator(), std::nullopt);
    }
}

TEST(NavigationMenu, ScriptsMatchIdsByteForByte) {
    EXPECT_EQ(navigation_script("nav_back"), "window.history.back()");
    EXPECT_EQ(navigation_script("nav_forward"), "window.history.forward()");
    EXPECT_EQ(navigation_script("nav_reload"), "window.location.reload()");
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte in "nav_back\0", giving 9 characters. Converted from a
    // plain C string it would end at that byte and become the valid id.
    for (std::string_view near : {"NAV_BACK"sv, "nav_back "sv, " nav_back"sv, "nav_bac"sv, "Nav_reload"sv,
                                  "nav_back\0"sv, "nav_forwards"sv, ""sv, "1"sv}) {
        EXPECT_EQ(navigation_script(near), std::nullopt) << near;
    }
}

struct HandlerCase {
    const char* what;
    std::optional<NavigationTarget> target;
    std::string id;
    // Pairs of web view label and script, in the order evaluated; an empty list means the handler
    // must do nothing.
    std::vector<std::pair<std::string, std::string>> evaluated;
};

TEST(NavigationMenu, HandlerActsOnlyOnASingleMainWebView) {
    // The window's label, then the labels of the web views in it. A second web view there, as in
    // the last case, is enough to stop the handler.
    const NavigationTarget single{"main", {"main"}};
    const std::vector<HandlerCase> cases = {
        {"back", single, "nav_back", {{"main", "window.history.back()"}}},
        {"forward", single, "nav_forward", {{"main", "window.history.forward()"}}},
        {"reload", single, "nav_reload", {{"main", "window.location.reload()"}}},
        {"another item", single, "save", {}},
        {"upper case", single, "NAV_BACK", {}},
        {"trailing space", single, "nav_back ", {}},
        {"no main web view", std::nullopt, "nav_back", {}},
        {"a foreign web view in the window", NavigationTarget{"main", {"main", "other"}}, "nav_back", {}},
    };
    AppCore core{AppManifest{}};
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> evaluated;
        // The handler is made anew for each case because its callbacks refer to this round's c and
        // evaluated.
        auto handler = navigation_handler([&] { return c.target; },
                                          [&](std::string label, std::string script) {
                                              evaluated.emplace_back(std::move(label), std::move(script));
                                          });
        handler(core, model::MenuActivation{c.id});
        EXPECT_EQ(evaluated, c.evaluated) << c.what;
    }
}

}  // namespace
}  // namespace orvik::app
