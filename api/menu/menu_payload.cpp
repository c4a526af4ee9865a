// One concern at about 400 lines: reading the menu commands' JSON payloads into typed
// descriptions, with the exact texts a page gets when one is wrong.
#include "api/menu/menu_payload.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "bridge/args.hpp"
#include "bridge/channel.hpp"

namespace orvik::api::menu {
namespace {

namespace json = boost::json;
using bridge::wrong_type;

// The order is not strictly alphabetical ("RefreshFreestanding" stands before "Refresh"), so a
// binary search would miss names. Keep the array size equal to the number of names: with a larger
// size the spare slots would be empty views, and an empty string would then pass as an icon name.
constexpr std::array<std::string_view, 56> kSystemIcons = {
    "Add",
    "Advanced",
    "Bluetooth",
    "Bookmarks",
    "Caution",
    "ColorPanel",
    "ColumnView",
    "Computer",
    "EnterFullScreen",
    "Everyone",
    "ExitFullScreen",
    "FlowView",
    "Folder",
    "FolderBurnable",
    "FolderSmart",
    "FollowLinkFreestanding",
    "FontPanel",
    "GoLeft",
    "GoRight",
    "Home",
    "IChatTheater",
    "IconView",
    "Info",
    "InvalidDataFreestanding",
    "LeftFacingTriangle",
    "ListView",
    "LockLocked",
    "LockUnlocked",
    "MenuMixedState",
    "MenuOnState",
    "MobileMe",
    "MultipleDocuments",
    "Network",
    "Path",
    "PreferencesGeneral",
    "QuickLook",
    "RefreshFreestanding",
    "Refresh",
    "Remove",
    "RevealFreestanding",
    "RightFacingTriangle",
    "Share",
    "Slideshow",
    "SmartBadge",
    "StatusAvailable",
    "StatusNone",
    "StatusPartiallyAvailable",
    "StatusUnavailable",
    "StopProgressFreestanding",
    "StopProgress",
    "TrashEmpty",
    "TrashFull",
    "User",
    "UserAccounts",
    "UserGroup",
    "UserGuest",
};

// Used only in the error text of decode_kind; the names really accepted come from
// model::kind_named, so a new kind has to be added in both places.
constexpr std::string_view kKindList = "`Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`";

// A member that may be missing: absent or null is "not given".
const json::value* given(const json::object& object, std::string_view key) {
    // The result points into `object`, so it is good only while that object lives unchanged.
    const json::value* v = object.if_contains(key);
    return v == nullptr || v->is_null() ? nullptr : v;
}

// Reads optional member `key` with `read`; a present value that does not read fails.
template <typename T, typename Read>
std::expected<std::optional<T>, std::string> optional_member(const json::object& object, std::string_view key,
                                                             Read read) {
    // `read` returns the value or an error text. With key "enabled", {} and {"enabled": null} both
    // give an empty optional, while {"enabled": 1} gives read_bool's error followed by "(member
    // `enabled`)". Success with an empty optional and failure are thus different results, and
    // callers have to test the outer one first.
    const json::value* v = given(object, key);
    if (v == nullptr) return std::optional<T>{};
    auto value = read(*v);
    if (!value) return std::unexpected(fmt::format("{} (member `{}`)", value.error(), key));
    return std::optional<T>(std::move(*value));
}

// The text is copied out, so the description does not depend on the JSON value staying alive.
std::expected<std::string, std::string> read_string(const json::value& v) {
    if (!v.is_string()) return std::unexpected(wrong_type(v, "a string"));
    return std::string(v.get_string());
}

// Nothing is converted: 0, 1 and "true" are errors, not booleans.
std::expected<bool, std::string> read_bool(const json::value& v) {
    if (!v.is_bool()) return std::unexpected(wrong_type(v, "a boolean"));
    return v.get_bool();
}

// The first element that is not a string fails the whole list, with a text that does not say which
// element it was. An empty array is a valid, empty list.
std::expected<std::vector<std::string>, std::string> read_strings(const json::value& v) {
    if (!v.is_array()) return std::unexpected(wrong_type(v, "a sequence"));
    std::vector<std::string> out;
    for (const auto& item : v.get_array()) {
        auto s = read_string(item);
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

// Two different errors can come from here: a value that is not a string gets the type error, and a
// string that is not a channel id gets the text of parse_id.
std::expected<bridge::CallbackId, std::string> read_channel(const json::value& v) {
    if (!v.is_string()) return std::unexpected(wrong_type(v, "a string"));
    return bridge::PageChannel::parse_id(v.get_string());
}

// The JSON library keeps whole numbers and fractions as separate kinds, so 10 and 10.5 arrive
// through different branches. Whole numbers beyond 2^53 may be rounded when they become a double.
std::expected<double, std::string> read_number(const json::value& v) {
    if (v.is_double()) return v.get_double();
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    return std::unexpected(wrong_type(v, "f64"));
}

// The bridge's own decoder is used, so a physical coordinate is accepted or refused on the same
// terms as an i32 command argument.
std::expected<std::int32_t, std::string> read_i32(const json::value& v) {
    return bridge::ArgDecoder<std::int32_t>::decode(v);
}

// The members shared by check, icon and text items; none when "text" is missing or any
// member has the wrong type.
std::optional<ItemCommon> item_common(const json::object& object) {
    // "text" is looked up directly instead of through optional_member because it is required: a
    // null here is not "absent" but a reason to refuse the object.
    const json::value* text = object.if_contains("text");
    if (text == nullptr || !text->is_string()) return std::nullopt;
    ItemCommon common;
    common.text = std::string(text->get_string());
    auto id = optional_member<std::string>(object, "id", read_string);
    auto enabled = optional_member<bool>(object, "enabled", read_bool);
    auto accelerator = optional_member<std::string>(object, "accelerator", read_string);
    auto handler = optional_member<bridge::CallbackId>(object, "handler", read_channel);
    // One bad member refuses the whole object, and the reason is dropped. {"text": "A", "enabled":
    // "no"} therefore fits no form, and decode_item answers with its general text.
    if (!id || !enabled || !accelerator || !handler) return std::nullopt;
    common.id = std::move(*id);
    // An item is enabled unless the page says otherwise; only an explicit false disables it.
    common.enabled = enabled->value_or(true);
    common.accelerator = std::move(*accelerator);
    common.handler = *handler;
    return common;
}

// Turns decode_entry_ref's detailed error into a plain "does not fit", which is what decode_item
// needs to go on to the object forms.
std::optional<MenuItemDescription> as_entry_ref(const json::value& v) {
    auto ref = decode_entry_ref(v);
    if (!ref) return std::nullopt;
    return MenuItemDescription{*ref};
}

// An "item" that does not decode is no final error: the object goes on to the later forms, so an
// unknown name next to "text": "A" ends as a text item. With a valid "item", members such as
// "checked" are ignored.
std::optional<MenuItemDescription> as_predefined(const json::object& object) {
    const json::value* item = object.if_contains("item");
    if (item == nullptr) return std::nullopt;
    auto predefined = decode_predefined(*item);
    auto text = optional_member<std::string>(object, "text", read_string);
    if (!predefined || !text) return std::nullopt;
    return MenuItemDescription{PredefinedDesc{std::move(*predefined), std::move(*text)}};
}

// A null "checked" is not a boolean, so it does not make a check item; the state has to be given
// as true or false.
std::optional<MenuItemDescription> as_check(const json::object& object) {
    const json::value* checked = object.if_contains("checked");
    if (checked == nullptr || !checked->is_bool()) return std::nullopt;
    auto common = item_common(object);
    if (!common) return std::nullopt;
    return MenuItemDescription{CheckDesc{std::move(*common), checked->get_bool()}};
}

// The icon is decoded before the common members, and a failure in either lets the later forms try
// the object.
std::optional<MenuItemDescription> as_icon(const json::object& object) {
    const json::value* icon_value = object.if_contains("icon");
    if (icon_value == nullptr) return std::nullopt;
    auto icon = decode_icon(*icon_value);
    if (!icon) return std::nullopt;
    auto common = item_common(object);
    if (!common) return std::nullopt;
    return MenuItemDescription{IconDesc{std::move(*common), std::move(*icon)}};
}

// Calls back into decode_items, so submenus nest as deeply as the JSON does. One child that fits
// no form makes this form fail too, and the parent may then be taken as a text item: {"text":
// "File", "items": [42]} becomes a text item "File". An empty "items" list is accepted.
std::optional<MenuItemDescription> as_submenu(const json::object& object) {
    const json::value* text = object.if_contains("text");
    const json::value* items_value = object.if_contains("items");
    if (text == nullptr || !text->is_string() || items_value == nullptr) return std::nullopt;
    auto items = decode_items(*items_value);
    // item_common is not used because a submenu has no accelerator or handler. Those members are
    // not even looked at, so {"text": "File", "items": [], "accelerator": 5} is still a submenu.
    auto id = optional_member<std::string>(object, "id", read_string);
    auto enabled = optional_member<bool>(object, "enabled", read_bool);
    auto icon = optional_member<IconArg>(object, "icon", decode_icon);
    if (!items || !id || !enabled || !icon) return std::nullopt;
    return MenuItemDescription{SubmenuDesc{std::string(text->get_string()), std::move(*id), enabled->value_or(true),
                                           std::move(*icon), std::move(*items)}};
}

// Asks for nothing beyond the common members, so it would also accept check items and submenus;
// that is why decode_item tries it last.
std::optional<MenuItemDescription> as_text(const json::object& object) {
    auto common = item_common(object);
    if (!common) return std::nullopt;
    return MenuItemDescription{TextDesc{std::move(*common)}};
}

}  // namespace

bool is_system_icon_name(std::string_view name) {
    return std::find(kSystemIcons.begin(), kSystemIcons.end(), name) != kSystemIcons.end();
}

// A value that is not a string and a string that names no kind get different texts; the second one
// lists the accepted names.
std::expected<model::MenuEntryKind, std::string> decode_kind(const json::value& v) {
    if (!v.is_string()) return std::unexpected(wrong_type(v, "a menu item kind"));
    if (auto kind = model::kind_named(v.get_string())) return *kind;
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected one of {}", std::string_view(v.get_string()), kKindList));
}

std::expected<IconArg, std::string> decode_icon(const json::value& v) {
    // A string that equals a system icon name is never passed on as an image argument. Other
    // strings, and values of other types, go to decode_image_arg.
    if (v.is_string() && is_system_icon_name(v.get_string())) {
        return model::NativeIcon{std::string(v.get_string())};
    }
    auto image = image::decode_image_arg(v);
    // The image decoder's own error is replaced by one fixed text, since the value failed both
    // alternatives and neither reason alone would explain it.
    if (!image) return std::unexpected(std::string(kNoIconVariant));
    return IconArg{std::move(*image)};
}

std::expected<AboutArg, std::string> decode_about(const json::value& v) {
    if (!v.is_object()) return std::unexpected(wrong_type(v, "struct AboutMetadata"));
    const auto& object = v.get_object();
    AboutArg about;
    auto& info = about.info;
    // Pairs each JSON key with the field it fills. The pointers lead into the local `about`, so
    // they must not be used after it is returned.
    const std::array<std::pair<std::string_view, std::optional<std::string>*>, 9> texts = {{
        {"name", &info.name},
        {"version", &info.version},
        {"shortVersion", &info.short_version},
        {"comments", &info.comments},
        {"copyright", &info.copyright},
        {"license", &info.license},
        {"website", &info.website},
        {"websiteLabel", &info.website_label},
        {"credits", &info.credits},
    }};
    // Keys are read in table order and the first bad one is reported: {"license": false,
    // "version": 2} complains about `version`.
    for (const auto& [key, field] : texts) {
        auto value = optional_member<std::string>(object, key, read_string);
        if (!value) return std::unexpected(value.error());
        *field = std::move(*value);
    }
    auto authors = optional_member<std::vector<std::string>>(object, "authors", read_strings);
    if (!authors) return std::unexpected(authors.error());
    info.authors = std::move(*authors);
    // Decoded only as far as an argument; it stays outside `info`, which has no place for an icon
    // that is not built yet.
    auto icon = optional_member<image::ImageArg>(object, "icon", image::decode_image_arg);
    if (!icon) return std::unexpected(icon.error());
    about.icon = std::move(*icon);
    return about;
}

std::expected<PredefinedArg, std::string> decode_predefined(const json::value& v) {
    if (v.is_string()) {
        const std::string_view name = v.get_string();
        // Has to come before the lookup by name, so that a bare "About" gets the text explaining
        // the object form whether or not the lookup knows that name.
        if (name == "About") {
            return std::unexpected(std::string(
                R"(the predefined item About is written as an object: {"About": null} or {"About": {...}})"));
        }
        if (auto kind = model::predefined_kind_named(name)) return PredefinedArg{*kind, std::nullopt};
        return std::unexpected(fmt::format("unknown variant `{}`, expected a predefined menu item name", name));
    }
    if (v.is_object()) {
        const auto& object = v.get_object();
        // Besides refusing ambiguous maps, this guarantees that the object has a first member
        // before begin() is dereferenced.
        if (object.size() != 1) {
            return std::unexpected(std::string("expected a predefined menu item name or a map with a single key"));
        }
        const auto& [key, value] = *object.begin();
        if (key != "About") {
            return std::unexpected(fmt::format("unknown variant `{}`, expected `About`", std::string_view(key)));
        }
        // {"About": null} leaves `about` empty, while {"About": {}} gives an AboutArg in which no
        // field is set, so the two remain distinguishable to the caller.
        if (value.is_null()) return PredefinedArg{model::PredefinedKind::About, std::nullopt};
        auto about = decode_about(value);
        if (!about) return std::unexpected(about.error());
        return PredefinedArg{model::PredefinedKind::About, std::move(*about)};
    }
    return std::unexpected(wrong_type(v, "a predefined menu item name"));
}

// Only the shape is checked: exactly two elements, a resource id and a kind name. Whether the id
// is in the page's table, and is of that kind, is not looked up here. When both elements are
// wrong, the error about the id is the one returned.
std::expected<EntryRef, std::string> decode_entry_ref(const json::value& v) {
    if (!v.is_array()) return std::unexpected(wrong_type(v, "a tuple of size 2"));
    const auto& array = v.get_array();
    if (array.size() != 2) {
        return std::unexpected(fmt::format("invalid length {}, expected a tuple of size 2", array.size()));
    }
    auto rid = bridge::ArgDecoder<resources::ResourceId>::decode(array[0]);
    if (!rid) return std::unexpected(rid.error());
    auto kind = decode_kind(array[1]);
    if (!kind) return std::unexpected(kind.error());
    return EntryRef{*rid, *kind};
}

std::expected<MenuItemDescription, std::string> decode_item(const json::value& v) {
    if (auto ref = as_entry_ref(v)) return std::move(*ref);
    if (v.is_object()) {
        const auto& object = v.get_object();
        // The order decides the result, because forms overlap: {"text": "A", "checked": true} fits
        // both as_check and as_text, and trying as_text earlier would lose the check state.
        for (auto form : {as_predefined, as_check, as_icon, as_submenu, as_text}) {
            if (auto item = form(object)) return std::move(*item);
        }
    }
    // The details found by the single forms are gone by now; arrays that are no entry reference
    // and values of other types end here as well.
    return std::unexpected(std::string(kNoItemVariant));
}

// All or nothing: the first element that fits no form fails the list, and those already decoded
// are dropped. Order and duplicates are kept as the page wrote them.
std::expected<std::vector<MenuItemDescription>, std::string> decode_items(const json::value& v) {
    if (!v.is_array()) return std::unexpected(wrong_type(v, "a sequence"));
    std::vector<MenuItemDescription> out;
    out.reserve(v.get_array().size());
    for (const auto& item : v.get_array()) {
        auto decoded = decode_item(item);
        if (!decoded) return std::unexpected(decoded.error());
        out.push_back(std::move(*decoded));
    }
    return out;
}

// Null means no options at all and is no error. Members are checked in a fixed order, "id" first
// and "items" last, and the first failure is returned; unknown members are ignored.
std::expected<NewOptions, std::string> decode_new_options(const json::value& v) {
    if (v.is_null()) return NewOptions{};
    if (!v.is_object()) return std::unexpected(wrong_type(v, "struct NewOptions"));
    const auto& object = v.get_object();
    NewOptions options;
    auto id = optional_member<std::string>(object, "id", read_string);
    if (!id) return std::unexpected(id.error());
    auto text = optional_member<std::string>(object, "text", read_string);
    if (!text) return std::unexpected(text.error());
    auto enabled = optional_member<bool>(object, "enabled", read_bool);
    if (!enabled) return std::unexpected(enabled.error());
    auto checked = optional_member<bool>(object, "checked", read_bool);
    if (!checked) return std::unexpected(checked.error());
    auto accelerator = optional_member<std::string>(object, "accelerator", read_string);
    if (!accelerator) return std::unexpected(accelerator.error());
    // The decoders of these three give the page their own texts, without the member name.
    const json::value* item = given(object, "item");
    const json::value* icon = given(object, "icon");
    const json::value* items = given(object, "items");
    std::optional<PredefinedArg> item_value;
    if (item != nullptr) {
        auto decoded = decode_predefined(*item);
        if (!decoded) return std::unexpected(decoded.error());
        item_value = std::move(*decoded);
    }
    std::optional<IconArg> icon_value;
    if (icon != nullptr) {
        auto decoded = decode_icon(*icon);
        if (!decoded) return std::unexpected(decoded.error());
        icon_value = std::move(*decoded);
    }
    std::optional<std::vector<MenuItemDescription>> items_value;
    // Unlike in as_submenu, a bad list here has no other form to fall back on, so its error goes
    // to the page.
    if (items != nullptr) {
        auto decoded = decode_items(*items);
        if (!decoded) return std::unexpected(decoded.error());
        items_value = std::move(*decoded);
    }
    options.id = std::move(*id);
    options.text = std::move(*text);
    // Kept optional instead of defaulting to true as in item_common, so the caller can tell "not
    // given" from an explicit value.
    options.enabled = *enabled;
    options.checked = *checked;
    options.accelerator = std::move(*accelerator);
    options.item = std::move(item_value);
    options.icon = std::move(icon_value);
    options.items = std::move(items_value);
    return options;
}

// {"Logical": {"x": 10.5, "y": 20}} is read with read_number and keeps the fraction; under
// "Physical" both coordinates go through read_i32 instead.
std::expected<model::MenuPosition, std::string> decode_position(const json::value& v) {
    if (!v.is_object()) return std::unexpected(wrong_type(v, "enum Position"));
    const auto& object = v.get_object();
    if (object.size() != 1) return std::unexpected(std::string("expected a map with a single key"));
    const auto& [key, value] = *object.begin();
    const bool physical = key == "Physical";
    // The unit name has to match exactly, including its capital letter; "physical" is an unknown
    // variant.
    if (!physical && key != "Logical") {
        return std::unexpected(
            fmt::format("unknown variant `{}`, expected `Physical` or `Logical`", std::string_view(key)));
    }
    if (!value.is_object()) return std::unexpected(wrong_type(value, "struct Position"));
    const auto& point = value.get_object();
    model::MenuPosition position;
    position.unit = physical ? model::MenuPosition::Unit::Physical : model::MenuPosition::Unit::Logical;
    // x is handled before y, so x is the one reported when both are missing. Neither has a
    // default, and a null counts as present and is handed to the number reader.
    for (auto [name, field] : {std::pair{"x", &position.x}, std::pair{"y", &position.y}}) {
        const json::value* member = point.if_contains(name);
        if (member == nullptr) return std::unexpected(fmt::format("missing field `{}`", name));
        if (physical) {
            auto n = read_i32(*member);
            if (!n) return std::unexpected(n.error());
            *field = *n;
        } else {
            auto n = read_number(*member);
            if (!n) return std::unexpected(n.error());
            *field = *n;
        }
    }
    return position;
}

}  // namespace orvik::api::menu
