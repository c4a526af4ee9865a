// Spelling is checked in text fields, in the languages of the user's locale, and the
// right-click menu offers the checker's suggestions, read from the accessibility bus as a
// screen reader reads the menu.
#include <gtest/gtest.h>

#include "tests/e2e/a11y_menus.hpp"
#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

namespace json = boost::json;

TEST(Spelling, TheContextMenuOfAMisspeltWordOffersSuggestions) {
    Session s;
    s.origin().serve_page("/", "spelling.html");
    auto app = s.start_app({.env = {{"LANGUAGE", "en_US"}}, .unset = {"NO_AT_BRIDGE"}});
    ASSERT_TRUE(s.wait_window());
    auto selected = s.wait_value("selected");
    ASSERT_TRUE(selected) << app->stderr_text();
    ASSERT_EQ(*selected, json::value("Helo"));

    // The menu key opens the context menu of the selection, as a right-click on the word does.
    std::string last;
    const auto offered = eventually(
        [&](std::string& seen) {
            s.run({"xdotool", "key", "shift+F10"});
            auto menus = wait_menus(
                s, app->pid(), [](const json::object& m) { return !m.at("popups").as_array().empty(); }, 20s);
            if (!menus) return false;
            last = outline(menus->at("popups").as_array()[0].as_array());
            seen = last;
            if (last.find("Hello") != std::string::npos) return true;
            s.run({"xdotool", "key", "Escape"});
            return false;
        },
        60s, 500ms);
    EXPECT_TRUE(offered) << offered.message();
    EXPECT_NE(last.find("Ignore Spelling"), std::string::npos) << last;
    s.run({"xdotool", "key", "Escape"});
}

}  // namespace
}  // namespace orvik::e2e
