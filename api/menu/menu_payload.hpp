#pragma once
// The JSON values of the menu commands, read into plain data. Pure functions: no table,
// no toolkit, no channels — building entries from these is menu_build's work.
//
// Item descriptions (one element of an "items" list) are tried in this order, and the
// first form the value fits is taken; members a form does not know are ignored:
//   1. existing entry  [rid, kind]
//   2. predefined      {"item": name, "text"?}
//   3. check item      {"text", "checked": bool, "id"?, "enabled"?, "accelerator"?, "handler"?}
//   4. icon item       {"text", "icon", "id"?, "enabled"?, "accelerator"?, "handler"?}
//   5. submenu         {"text", "items": [...], "id"?, "enabled"?, "icon"?}
//   6. text item       {"text", "id"?, "enabled"?, "accelerator"?, "handler"?}
// An optional member given as null counts as absent; one of the wrong type makes the
// value not fit the form (so {"text": "A", "checked": "yes"} is a text item).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "api/image/image_arg.hpp"
#include "api/resources/resource_table.hpp"
#include "bridge/invoke.hpp"
#include "model/menu_model.hpp"

namespace orvik::api::menu {

inline constexpr std::string_view kNoItemVariant =
    "data did not match any variant of untagged enum MenuItemPayloadKind";
inline constexpr std::string_view kNoIconVariant = "data did not match any variant of untagged enum Icon";

// The 56 system-icon names, matched exactly.
bool is_system_icon_name(std::string_view name);

// A system icon by name, or an image argument (the name is tried first).
using IconArg = std::variant<model::NativeIcon, image::ImageArg>;

// The About dialog's data as the page wrote it; the icon is still an argument.
struct AboutArg {
    model::AboutInfo info;  // without its icon
    std::optional<image::ImageArg> icon;
};

// A predefined item name: bare ("Copy"), or {"About": null | about-info}.
struct PredefinedArg {
    model::PredefinedKind kind = model::PredefinedKind::Separator;
    std::optional<AboutArg> about;
};

// [rid, kind]: an entry the page already holds.
struct EntryRef {
    resources::ResourceId rid = 0;
    model::MenuEntryKind kind = model::MenuEntryKind::MenuItem;
};

struct ItemCommon {
    std::string text;
    std::optional<std::string> id;
    bool enabled = true;
    std::optional<std::string> accelerator;
    std::optional<bridge::CallbackId> handler;  // a page-made channel
};

struct PredefinedDesc {
    PredefinedArg item;
    std::optional<std::string> text;
};
struct CheckDesc {
    ItemCommon common;
    bool checked = false;
};
struct IconDesc {
    ItemCommon common;
    IconArg icon;
};
struct TextDesc {
    ItemCommon common;
};
struct MenuItemDescription;
struct SubmenuDesc {
    std::string text;
    std::optional<std::string> id;
    bool enabled = true;
    std::optional<IconArg> icon;
    std::vector<MenuItemDescription> items;
};

struct MenuItemDescription {
    std::variant<EntryRef, PredefinedDesc, CheckDesc, IconDesc, SubmenuDesc, TextDesc> form;
};

// The options object of `new`; every member optional.
struct NewOptions {
    std::optional<std::string> id;
    std::optional<std::string> text;
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<std::string> accelerator;
    std::optional<PredefinedArg> item;
    std::optional<IconArg> icon;
    std::optional<std::vector<MenuItemDescription>> items;
};

// Each returns the value, or the detail of the argument error.
std::expected<model::MenuEntryKind, std::string> decode_kind(const boost::json::value& v);
std::expected<IconArg, std::string> decode_icon(const boost::json::value& v);
std::expected<PredefinedArg, std::string> decode_predefined(const boost::json::value& v);
std::expected<AboutArg, std::string> decode_about(const boost::json::value& v);
std::expected<EntryRef, std::string> decode_entry_ref(const boost::json::value& v);
std::expected<MenuItemDescription, std::string> decode_item(const boost::json::value& v);
std::expected<std::vector<MenuItemDescription>, std::string> decode_items(const boost::json::value& v);
std::expected<NewOptions, std::string> decode_new_options(const boost::json::value& v);
// {"Physical": {"x": i32, "y": i32}} or {"Logical": {"x": number, "y": number}}.
std::expected<model::MenuPosition, std::string> decode_position(const boost::json::value& v);

}  // namespace orvik::api::menu
