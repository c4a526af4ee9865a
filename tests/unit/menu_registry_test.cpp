/*
 * Checks how a menu activation travels: deliver() hands it to the app handlers, then to the
 * handler of a window that exists, then to the event hooks, whichever of these was registered
 * first. Without a predicate from set_window_exists, window handlers are passed over. The
 * forwarder behind report_activation is installed by a free function, outside any registry, so a
 * test that installs one must also take it out.
 */
#include "model/menu_registry.hpp"

#include <gtest/gtest.h>

#include "app/app_core.hpp"

namespace orvik::model {
namespace {

TEST(MenuDelivery, RunsHandlersInTheirOrder) {
    app::AppCore core{app::AppManifest{}};
    MenuRegistry& registry = core.menus;
    std::vector<std::string> seen;
    // Registered first yet expected last: the order comes from the kind of handler, and
    // registration order counts only within a kind, as with app1 and app2.
    registry.add_event_hook([&](const MenuActivation& a) { seen.push_back("hook:" + a.id); });
    // The predicate below answers true for "main" alone, so this handler must leave nothing in
    // seen.
    registry.set_window_handler("gone", [&](std::string_view, const MenuActivation&) { seen.push_back("gone"); });
    registry.set_window_handler("main", [&](std::string_view label, const MenuActivation& a) {
        seen.push_back(std::string("window ") + std::string(label) + ":" + a.id);
    });
    registry.add_app_handler([&](app::AppCore& app, const MenuActivation& a) {
        EXPECT_EQ(&app, &core);
        seen.push_back("app1:" + a.id);
    });
    registry.add_app_handler([&](app::AppCore&, const MenuActivation& a) { seen.push_back("app2:" + a.id); });
    registry.set_window_exists([](std::string_view label) { return label == "main"; });

    registry.deliver(core, MenuActivation{"nav_back"});
    EXPECT_EQ(seen,
              (std::vector<std::string>{"app1:nav_back", "app2:nav_back", "window main:nav_back", "hook:nav_back"}));
}

TEST(MenuDelivery, WindowHandlersNeedAWindow) {
    app::AppCore core{app::AppManifest{}};
    int calls = 0;
    core.menus.set_window_handler("main", [&](std::string_view, const MenuActivation&) { ++calls; });
    core.menus.deliver(core, MenuActivation{"x"});  // nobody said the window exists
    EXPECT_EQ(calls, 0);
    core.menus.set_window_exists([](std::string_view) { return true; });
    // This handler adds 10 where the earlier one adds 1, so a total of 11 would mean both ran and
    // 1 that the first was kept.
    core.menus.set_window_handler("main", [&](std::string_view, const MenuActivation&) { calls += 10; });
    core.menus.deliver(core, MenuActivation{"x"});
    EXPECT_EQ(calls, 10);  // one handler per window: the later replaced the earlier
}

TEST(MenuDelivery, ForwarderCarriesActivationsOrDropsThem) {
    std::vector<std::string> forwarded;
    report_activation("before");  // nothing installed: dropped
    install_activation_forwarder([&](MenuActivation a) { forwarded.push_back(a.id); });
    report_activation("nav_reload");
    // The lambda refers to the local vector, so it must be gone before this test returns.
    install_activation_forwarder(nullptr);
    report_activation("after");
    EXPECT_EQ(forwarded, std::vector<std::string>{"nav_reload"});
}

TEST(MenuRegistry, KeepsTheAppMenuAndMenusById) {
    MenuRegistry registry;
    auto first = MenuEntry::new_menu("first");
    auto second = MenuEntry::new_menu("second");
    EXPECT_EQ(registry.exchange_app_menu(first), nullptr);
    EXPECT_EQ(registry.exchange_app_menu(second), first);
    EXPECT_EQ(registry.app_menu(), second);
    registry.register_menu(first);
    EXPECT_EQ(registry.find_menu("first"), first);
    EXPECT_EQ(registry.find_menu("First"), nullptr);
}

}  // namespace
}  // namespace orvik::model
