// Menu item descriptions, the options of a new menu entry, pop-up positions and image
// arguments, as pages send them to the menu and image commands. Input: one JSON value
// (read as each of those). Invariants:
//   - whatever a decoder takes, written back in the form it was taken as and decoded
//     again, is the same data in the same form (so the decoder neither loses nor invents
//     a member, and the order in which forms are tried cannot pick another form for a
//     value it produced);
//   - an icon given as a string that names a system icon is that icon, never a path;
//   - an image argument resolves against a table holding one image: only that id gives
//     pixels (the table's), paths and encoded bytes are refused with their fixed texts,
//     any other id with the invalid-id text naming it; RGBA given inline comes back as
//     given;
//   - every refusal is non-empty and reaches the page as JSON that reads back unchanged.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <boost/json.hpp>

#include "api/image/image_arg.hpp"
#include "api/menu/menu_payload.hpp"
#include "api/resources/resource_table.hpp"
#include "bridge/channel.hpp"
#include "bridge/json_text.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::api;
namespace json = boost::json;

namespace {

// The id of the one image in the table the image arguments resolve against.
constexpr resources::ResourceId kHeldId = 7;

// ---- writing decoded values back in the page's form

json::value encode_image(const image::ImageArg& arg) {
    if (const auto* p = std::get_if<image::ImageFilePath>(&arg)) return json::string(p->path);
    if (const auto* b = std::get_if<image::ImageRawBytes>(&arg)) {
        json::array out;
        for (auto byte : b->bytes) out.emplace_back(byte);
        return out;
    }
    if (const auto* r = std::get_if<image::ImageResourceRef>(&arg)) return r->id;
    const auto& img = std::get<app::Image>(arg);
    json::array rgba;
    for (auto byte : img.rgba) rgba.emplace_back(byte);
    return json::object{{"rgba", std::move(rgba)}, {"width", img.width}, {"height", img.height}};
}

json::value encode_icon(const menu::IconArg& icon) {
    if (const auto* native = std::get_if<model::NativeIcon>(&icon)) return json::string(native->name);
    return encode_image(std::get<image::ImageArg>(icon));
}

void put(json::object& o, std::string_view key, const std::optional<std::string>& v) {
    if (v) o[key] = json::string(*v);
}

json::value encode_about(const menu::AboutArg& about) {
    json::object o;
    const auto& i = about.info;
    put(o, "name", i.name);
    put(o, "version", i.version);
    put(o, "shortVersion", i.short_version);
    put(o, "comments", i.comments);
    put(o, "copyright", i.copyright);
    put(o, "license", i.license);
    put(o, "website", i.website);
    put(o, "websiteLabel", i.website_label);
    put(o, "credits", i.credits);
    if (i.authors) {
        json::array a;
        for (const auto& s : *i.authors) a.emplace_back(json::string(s));
        o["authors"] = std::move(a);
    }
    if (about.icon) o["icon"] = encode_image(*about.icon);
    return o;
}

json::value encode_predefined(const menu::PredefinedArg& p) {
    const auto name = model::predefined_info(p.kind).name;
    if (p.kind != model::PredefinedKind::About) return json::string(name);
    return json::object{{name, p.about ? encode_about(*p.about) : json::value(nullptr)}};
}

void encode_common(json::object& o, const menu::ItemCommon& c) {
    o["text"] = json::string(c.text);
    put(o, "id", c.id);
    if (!c.enabled) o["enabled"] = false;
    put(o, "accelerator", c.accelerator);
    if (c.handler) o["handler"] = json::string(fmt::format("{}{}", bridge::PageChannel::kPrefix, *c.handler));
}

json::value encode_item(const menu::MenuItemDescription& d);

json::array encode_items(const std::vector<menu::MenuItemDescription>& items) {
    json::array out;
    for (const auto& d : items) out.push_back(encode_item(d));
    return out;
}

json::value encode_item(const menu::MenuItemDescription& d) {
    return std::visit(
        [](const auto& f) -> json::value {
            using F = std::decay_t<decltype(f)>;
            json::object o;
            if constexpr (std::is_same_v<F, menu::EntryRef>) {
                return json::array{f.rid, json::string(model::kind_name(f.kind))};
            } else if constexpr (std::is_same_v<F, menu::PredefinedDesc>) {
                o["item"] = encode_predefined(f.item);
                put(o, "text", f.text);
            } else if constexpr (std::is_same_v<F, menu::CheckDesc>) {
                encode_common(o, f.common);
                o["checked"] = f.checked;
            } else if constexpr (std::is_same_v<F, menu::IconDesc>) {
                encode_common(o, f.common);
                o["icon"] = encode_icon(f.icon);
            } else if constexpr (std::is_same_v<F, menu::SubmenuDesc>) {
                o["text"] = json::string(f.text);
                put(o, "id", f.id);
                if (!f.enabled) o["enabled"] = false;
                if (f.icon) {
                    o["icon"] = encode_icon(*f.icon);
                    // With an icon the item forms come first; a member of the wrong type
                    // for them (that a submenu does not read) keeps this a submenu, as
                    // it was when the page's value held one.
                    o["accelerator"] = false;
                }
                o["items"] = encode_items(f.items);
            } else {
                encode_common(o, f.common);
            }
            return o;
        },
        d.form);
}

json::value encode_new_options(const menu::NewOptions& n) {
    json::object o;
    put(o, "id", n.id);
    put(o, "text", n.text);
    if (n.enabled) o["enabled"] = *n.enabled;
    if (n.checked) o["checked"] = *n.checked;
    put(o, "accelerator", n.accelerator);
    if (n.item) o["item"] = encode_predefined(*n.item);
    if (n.icon) o["icon"] = encode_icon(*n.icon);
    if (n.items) o["items"] = encode_items(*n.items);
    return o;
}

// ---- comparing decoded values, through their written form and their form index

bool same_item(const menu::MenuItemDescription& a, const menu::MenuItemDescription& b) {
    return a.form.index() == b.form.index() && json::serialize(encode_item(a)) == json::serialize(encode_item(b));
}

void check_refusal(std::string_view what, const std::string& error, const json::value& input) {
    FUZZ_CHECK(!error.empty(), "an empty refusal", what, json::serialize(input));
    auto body = bridge::InvokeResponse::error(error).body;
    auto back = fuzz::require_page_json(body);
    FUZZ_CHECK(back.is_string() && back.get_string() == error, "refusal changed on the way", what, body);
}

// Decodes `v` with `decode`; when it decodes, writes the result back with `encode`,
// decodes that and requires the same written form (and `same` when given).
template <typename Decode, typename Encode>
void round_trip(std::string_view what, const json::value& v, Decode decode, Encode encode) {
    auto first = decode(v);
    if (!first) {
        check_refusal(what, first.error(), v);
        return;
    }
    const auto written = encode(*first);
    auto second = decode(written);
    FUZZ_CHECK(second.has_value(), "a written-back value no longer decodes", what, json::serialize(written),
               second ? "" : second.error());
    const auto rewritten = json::serialize(encode(*second));
    FUZZ_CHECK(rewritten == json::serialize(written), "decode -> encode -> decode changed the value", what,
               json::serialize(v), json::serialize(written), rewritten);
}

void check_items(const json::value& v) {
    auto first = menu::decode_items(v);
    if (!first) {
        check_refusal("items", first.error(), v);
        return;
    }
    auto second = menu::decode_items(encode_items(*first));
    FUZZ_CHECK(second && second->size() == first->size(), "items no longer decode", json::serialize(v));
    for (std::size_t i = 0; i < first->size(); ++i) {
        FUZZ_CHECK(same_item((*first)[i], (*second)[i]), "an item changed form or data", json::serialize(v));
    }
}

void check_icon(const json::value& v) {
    auto icon = menu::decode_icon(v);
    if (icon && v.is_string()) {
        const bool native = std::holds_alternative<model::NativeIcon>(*icon);
        FUZZ_CHECK(native == menu::is_system_icon_name(v.get_string()), "a system icon name read as a path",
                   json::serialize(v));
    }
    if (!icon) FUZZ_CHECK(icon.error() == menu::kNoIconVariant, "odd icon refusal", icon.error());
    round_trip("icon", v, menu::decode_icon, encode_icon);
}

void check_image(const json::value& v, const resources::ResourceTable& table, resources::ResourceId held,
                 const app::Image& held_image) {
    auto arg = image::decode_image_arg(v);
    if (!arg) {
        // Raw pixels must fill their size: a pixel object with another byte count is refused
        // with the counts, anything else as no image at all.
        const auto* object = v.if_object();
        const auto* rgba = object != nullptr ? object->if_contains("rgba") : nullptr;
        const bool sized = rgba != nullptr && rgba->is_array() && arg.error().starts_with("expected ") &&
                           arg.error().find(" bytes of RGBA data for a ") != std::string::npos &&
                           arg.error().ends_with(", found " + std::to_string(rgba->get_array().size()));
        FUZZ_CHECK(sized || arg.error() == image::kNoImageVariant, "odd image refusal", arg.error());
        return;
    }
    round_trip("image", v, image::decode_image_arg, encode_image);
    auto resolved = image::resolve_image(*arg, table);
    if (std::holds_alternative<image::ImageFilePath>(*arg)) {
        FUZZ_CHECK(!resolved && resolved.error() == image::kFoundFilePath, "a path was not refused");
    } else if (std::holds_alternative<image::ImageRawBytes>(*arg)) {
        FUZZ_CHECK(!resolved && resolved.error() == image::kFoundRawBytes, "encoded bytes were not refused");
    } else if (const auto* ref = std::get_if<image::ImageResourceRef>(&*arg)) {
        if (ref->id == held) {
            FUZZ_CHECK(resolved && resolved->rgba == held_image.rgba && resolved->width == held_image.width &&
                           resolved->height == held_image.height,
                       "the held image did not resolve to its pixels");
        } else {
            FUZZ_CHECK(!resolved && resolved.error() == resources::invalid_id(ref->id),
                       "an id the table does not hold resolved", json::serialize(v));
        }
    } else {
        const auto& given = std::get<app::Image>(*arg);
        FUZZ_CHECK(resolved && resolved->rgba == given.rgba && resolved->width == given.width &&
                       resolved->height == given.height,
                   "inline RGBA changed on resolving");
    }
}

void check_position(const json::value& v) {
    auto p = menu::decode_position(v);
    if (!p) {
        check_refusal("position", p.error(), v);
        return;
    }
    const auto& [key, point] = *v.get_object().begin();
    const bool physical = p->unit == model::MenuPosition::Unit::Physical;
    FUZZ_CHECK(physical == (key == "Physical"), "the position's unit is not its key");
    if (physical) {
        FUZZ_CHECK(p->x == std::trunc(p->x) && p->x >= INT32_MIN && p->x <= INT32_MAX, "physical x not an i32");
        FUZZ_CHECK(p->y == std::trunc(p->y) && p->y >= INT32_MIN && p->y <= INT32_MAX, "physical y not an i32");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = bridge::parse_json(fuzz::as_text(data, size));
    if (!parsed) return 0;
    const json::value& v = parsed->value();

    // A table holding one image; the id comes from a fixed source so that seeds can name it.
    const resources::ResourceId held = kHeldId;
    resources::ResourceTable table([]() -> std::expected<std::uint32_t, std::string> { return kHeldId; });
    const app::Image held_image{{1, 2, 3, 4}, 1, 1};
    FUZZ_CHECK(table.add(std::make_shared<image::ImageResource>(held_image)) == held, "the table refused the image");

    round_trip("item", v, menu::decode_item, encode_item);
    if (auto item = menu::decode_item(v)) {
        if (auto ref = menu::decode_entry_ref(v)) {
            FUZZ_CHECK(std::holds_alternative<menu::EntryRef>(item->form), "an entry reference read as another form");
        }
        if (auto again = menu::decode_item(encode_item(*item))) {
            FUZZ_CHECK(same_item(*item, *again), "an item changed form", json::serialize(v));
        }
    } else {
        FUZZ_CHECK(item.error() == menu::kNoItemVariant, "odd item refusal", item.error());
    }
    check_items(v);
    round_trip("new options", v, menu::decode_new_options, encode_new_options);
    round_trip("predefined", v, menu::decode_predefined, encode_predefined);
    check_icon(v);
    check_image(v, table, held, held_image);
    check_position(v);
    if (v.is_object()) {
        // Members of an object are also tried on their own (a nested description).
        for (const auto& [key, member] : v.get_object()) {
            round_trip("member item", member, menu::decode_item, encode_item);
            check_icon(member);
            check_image(member, table, held, held_image);
        }
    }
    return 0;
}
