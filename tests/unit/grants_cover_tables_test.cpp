// The grants and the command tables must agree: every command a page may call has a
// line in its group's table, unless it is one of the few granted names this desktop
// has no handler for; and every table line is granted. A handler added without its
// grant, a grant whose handler was dropped or renamed, or a misspelt name on either
// side fails here.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/app/app_group.hpp"
#include "api/event/event_group.hpp"
#include "api/image/image_group.hpp"
#include "api/menu/menu_group.hpp"
#include "api/path/path_group.hpp"
#include "api/resources/resources_group.hpp"
#include "api/webview/webview_group.hpp"
#include "api/window/window_group.hpp"
#include "app/app_core.hpp"
#include "app/grants.hpp"
#include "bridge/command_table.hpp"
#include "bridge_fixture.hpp"
#include "model/menu_host.hpp"

namespace orvik {
namespace {

// Granted, and refused later as unknown commands: names of other platforms that this
// desktop does not implement.
const std::set<std::string> kGrantedWithoutHandler = {
    "plugin:app|register_listener", "plugin:app|remove_listener",     "plugin:webview|internal_toggle_devtools",
    "plugin:window|activity_name",  "plugin:window|scene_identifier",
};
// Granted as a whole, with no group registered at all: refused as an unknown group.
const std::set<std::string> kGrantedGroupsWithoutHandler = {"tray"};

// Every registered command group's table: group name → its command keys.
std::map<std::string, std::set<std::string>> table_keys(app::AppCore& core) {
    std::vector<std::unique_ptr<bridge::CommandGroup>> groups;
    groups.push_back(std::make_unique<api::path::PathGroup>(core));
    groups.push_back(api::event::make_event_group(core.events));
    groups.push_back(std::make_unique<api::window::WindowGroup>(std::shared_ptr<api::window::DesktopQueries>{}));
    groups.push_back(std::make_unique<api::webview::WebviewGroup>(std::shared_ptr<api::window::DesktopQueries>{}));
    groups.push_back(std::make_unique<api::app_info::AppGroup>(core.manifest));
    groups.push_back(api::resources::make_resources_group(core));
    groups.push_back(api::image::make_image_group(core));
    groups.push_back(api::menu::make_menu_group(core, model::MenuHost{}));

    std::map<std::string, std::set<std::string>> keys;
    for (const auto& group : groups) {
        const auto* table = dynamic_cast<const bridge::CommandTable*>(group.get());
        if (table == nullptr) {
            ADD_FAILURE() << "group " << group->name() << " is not a command table";
            continue;
        }
        auto& mine = keys[std::string(table->name())];
        for (auto command : table->command_names()) {
            const std::string key = "plugin:" + std::string(table->name()) + "|" + std::string(command);
            EXPECT_TRUE(mine.insert(key).second) << key << " has two table lines";
        }
    }
    return keys;
}

TEST(GrantsAndTables, EveryGrantedCommandHasATableLineOrIsKnownToHaveNone) {
    testing::BridgeFixture fixture;
    const auto tables = table_keys(fixture.core);
    const app::GrantTable grants = app::build_grant_table();

    std::set<std::string> handled;
    for (const auto& [group, keys] : tables) handled.insert(keys.begin(), keys.end());

    std::set<std::string> unhandled_seen;
    for (const auto& [key, entries] : grants.allowed) {
        const std::string group = key.substr(7, key.find('|') - 7);
        if (kGrantedGroupsWithoutHandler.contains(group)) {
            EXPECT_FALSE(tables.contains(group)) << "group " << group << " now has a table: take it off the list";
            continue;
        }
        if (kGrantedWithoutHandler.contains(key)) {
            unhandled_seen.insert(key);
            EXPECT_FALSE(handled.contains(key)) << key << " now has a handler: take it off the list";
            continue;
        }
        EXPECT_TRUE(handled.contains(key)) << key << " is granted but no table has a line for it";
    }
    // The list names only granted commands.
    EXPECT_EQ(unhandled_seen, kGrantedWithoutHandler);
}

TEST(GrantsAndTables, EveryTableLineIsGrantedToTheWebApplicationsWindow) {
    testing::BridgeFixture fixture;
    const auto tables = table_keys(fixture.core);
    const app::GrantTable grants = app::build_grant_table();
    for (const auto& [group, keys] : tables) {
        for (const auto& key : keys) {
            auto granted = grants.allowed.find(key);
            ASSERT_NE(granted, grants.allowed.end()) << key << " has a handler that no page may call";
            ASSERT_EQ(granted->second.size(), 1u) << key;
            EXPECT_TRUE(std::holds_alternative<app::LocalContext>(granted->second.front().context)) << key;
        }
    }
}

}  // namespace
}  // namespace orvik
