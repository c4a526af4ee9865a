// Menus that a page builds, worked the way assistive technology works them: the
// accessibility bus shows what the user is offered and activates items. The page hears
// its activations on its own channel.
#include <gtest/gtest.h>

#include "tests/e2e/a11y_menus.hpp"
#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

namespace json = boost::json;

int click(Session& s, pid_t pid, const std::string& path) {
    return s.run({ORVIK_A11Y_PROBE, "click", std::to_string(pid), path}).status;
}

// The page's list of heard activations once it has `count` entries. A second delivery of
// an activation shows in the list the next activation brings.
json::array heard(Session& s, std::size_t count) {
    auto& sink = s.results();
    sink.wait_until(
        [&] {
            auto it = sink.values.find("heard");
            return it != sink.values.end() && it->second.as_array().size() >= count;
        },
        30s);
    auto value = sink.value("heard");
    return value ? value->as_array() : json::array();
}

TEST(PageMenus, BuiltSetShownActivatedPoppedUpAndEmptiedAtExit) {
    Session s;
    // The items are activated through the accessibility bus with their menus closed, as a
    // screen reader does. GTK's own accessibility code then logs three complaints for each
    // (a bare GTK window with a menu bar logs the same): it looks for the menu to close by
    // walking up past the menu bar and the window to the desktop's root object.
    for (const char* text : {"gdk_window_get_window_type: assertion 'GDK_IS_WINDOW (window)' failed",
                             "invalid cast from 'GtkToplevelAccessible' to 'GtkAccessible'",
                             "gtk_accessible_get_widget: assertion 'GTK_IS_ACCESSIBLE (accessible)' failed"}) {
        s.allow_log(text);
    }
    s.origin().serve_page("/", "menu_page_built.html");
    // The accessibility bridge is on for this program (the harness turns it off elsewhere).
    auto app = s.start_app({.env = {{"ORVIK_TEST_REPORT_RESOURCES", "1"}}, .unset = {"NO_AT_BRIDGE"}});
    ASSERT_TRUE(s.wait_window());

    auto ready = s.wait_value("ready");
    ASSERT_TRUE(ready) << app->stderr_text();
    const auto& r = ready->as_object();
    ASSERT_FALSE(r.contains("error")) << json::serialize(*ready);
    // Closing a rid: null the first time, the invalid-id text the second.
    EXPECT_EQ(r.at("first"), json::parse(R"({"resolved":null})"));
    EXPECT_EQ(r.at("second").at("rejected").as_string(),
              "The resource id " + std::to_string(r.at("spare").to_number<std::uint64_t>()) + " is invalid.");
    // The window's previous menu was the start-up menu, handed back as [rid, id].
    EXPECT_EQ(r.at("previous"), json::value(2));
    EXPECT_EQ(r.at("previousItems"), json::parse(R"(["Navigate"])"));

    // Exactly the page's labels, mnemonic marks applied; the start-up menu is gone.
    const std::string expected = "File [Wrap lines, Paint, Copy, Save & Exit, Reload page]";
    auto menus =
        wait_menus(s, app->pid(), [&](const json::object& m) { return outline(m.at("bar").as_array()) == expected; });
    ASSERT_TRUE(menus) << "the accessibility bus never showed the program";
    EXPECT_EQ(outline(menus->at("bar").as_array()), expected);
    const auto& file = menus->at("bar").as_array()[0].at("children").as_array();
    EXPECT_EQ(file[0].at("role").as_string(), "check menu item");

    // One activation, one message on the page's channel.
    ASSERT_EQ(click(s, app->pid(), "File/Save & Exit"), 0);
    EXPECT_EQ(heard(s, 1), json::parse(R"(["save"])"));

    // Toggling the check item is what is_checked then reports, and the bus shows it.
    ASSERT_EQ(click(s, app->pid(), "File/Wrap lines"), 0);
    EXPECT_EQ(heard(s, 2), json::parse(R"(["save","wrap"])"));
    auto checked = s.wait_value("wrap_checked", 30s);
    ASSERT_TRUE(checked);
    EXPECT_EQ(*checked, json::value(true));
    auto toggled = wait_menus(s, app->pid(), [](const json::object& m) {
        return outline(m.at("bar").as_array()).find("Wrap lines (checked)") != std::string::npos;
    });
    ASSERT_TRUE(toggled);
    EXPECT_NE(outline(toggled->at("bar").as_array()).find("Wrap lines (checked)"), std::string::npos);

    // Paint makes the page pop up a menu; its call returns only once the user cancels.
    ASSERT_EQ(click(s, app->pid(), "File/Paint"), 0);
    EXPECT_EQ(heard(s, 3), json::parse(R"(["save","wrap","paint"])"));
    auto popup = wait_menus(s, app->pid(), [](const json::object& m) { return !m.at("popups").as_array().empty(); });
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->at("popups").as_array().size(), 1u) << json::serialize(*popup);
    EXPECT_EQ(outline(popup->at("popups").as_array()[0].as_array()), "First, Second");
    // One more reading, answered by the program's main thread after it showed the menu.
    ASSERT_TRUE(accessible_menus(s, app->pid()));
    EXPECT_EQ(s.results().value("popup"), json::value("open")) << "the call waits while the menu is open";
    s.run({"xdotool", "key", "Escape"});
    auto& sink = s.results();
    sink.wait_until([&] { return sink.values.contains("popup") && sink.values["popup"] != json::value("open"); }, 30s);
    EXPECT_EQ(sink.value("popup"), json::value("returned"));
    // Each activation was heard once.
    EXPECT_EQ(heard(s, 3), json::parse(R"(["save","wrap","paint"])"));

    // A page item whose id is a navigation id navigates too.
    ASSERT_EQ(click(s, app->pid(), "File/Reload page"), 0);
    auto reloaded = s.wait_value("reloaded", 30s);
    EXPECT_TRUE(reloaded) << "nav_reload did not reload the page";

    // Closing the window ends the program normally, its tables emptied.
    ASSERT_TRUE(s.close_window(""));
    auto status = app->wait(20s);
    ASSERT_TRUE(status) << "the program did not exit";
    EXPECT_EQ(*status, 0) << app->stderr_text();
    EXPECT_NE(app->stderr_text().find("orvik-test resources left at exit: 0\n"), std::string::npos)
        << app->stderr_text();
}

// The application set its own window menu and then the window went to another site: the
// menu would do nothing there, so the window shows the way home instead, and it works.
TEST(PageMenus, AnotherSitesPageShowsNavigateAndBackLeadsHome) {
    Session s;
    for (const char* text : {"gdk_window_get_window_type: assertion 'GDK_IS_WINDOW (window)' failed",
                             "invalid cast from 'GtkToplevelAccessible' to 'GtkAccessible'",
                             "gtk_accessible_get_widget: assertion 'GTK_IS_ACCESSIBLE (accessible)' failed"}) {
        s.allow_log(text);
    }
    s.origin().serve_page("/", "menu_page_leaves.html");
    s.second_origin().serve("/elsewhere", {.body = "<!doctype html><p>another site</p>"});
    auto app = s.start_app({.unset = {"NO_AT_BRIDGE"}});
    ASSERT_TRUE(s.wait_window());
    auto set = s.wait_value("set");
    ASSERT_TRUE(set && *set == json::value(true)) << (set ? json::serialize(*set) : "") << app->stderr_text();

    auto menus = wait_menus(s, app->pid(), [](const json::object& m) {
        return outline(m.at("bar").as_array()) == "Navigate [Back, Forward, Reload]";
    });
    ASSERT_TRUE(menus);
    ASSERT_EQ(click(s, app->pid(), "Navigate/Back"), 0);
    EXPECT_TRUE(s.wait_value("back")) << app->stderr_text();
}

}  // namespace
}  // namespace orvik::e2e
