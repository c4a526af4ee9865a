/*
 * Checks how JSON values are decoded into menu item descriptions, predefined items, icons,
 * positions and new-item options. Most tests run a table of JSON text through json::parse and one
 * decoder, flatten the result to a short string and compare it with the expected one, so accepted
 * values and exact error texts sit side by side. The describe helpers do the flattening and
 * recurse through submenus; their wording is part of the expected strings, so changing it means
 * changing the tables too. No state is shared between tests.
 */
#include "api/menu/menu_payload.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

namespace orvik::api::menu {
namespace {

namespace json = boost::json;

// The variant is nested: the outer level holds a native icon or an ImageArg, and the ImageArg
// holds one of several image forms. Paths and raw bytes print only a fixed word, so these strings
// prove which alternative was chosen, not its contents. The closing std::get throws if an image
// alternative is not handled above it.
std::string describe(const IconArg& icon) {
    if (const auto* native = std::get_if<model::NativeIcon>(&icon)) return "system " + native->name;
    const auto& image = std::get<image::ImageArg>(icon);
    if (std::holds_alternative<image::ImageFilePath>(image)) return "path";
    if (std::holds_alternative<image::ImageRawBytes>(image)) return "bytes";
    if (const auto* ref = std::get_if<image::ImageResourceRef>(&image)) return fmt::format("image #{}", ref->id);
    const auto& rgba = std::get<app::Image>(image);
    return fmt::format("rgba {}x{}", rgba.width, rgba.height);
}

// Apart from the text, only members that are set, or a disabled state, are printed. An item with
// "enabled": true therefore reads the same as one that leaves the member out. The handler prints
// as the decoded number, so "__CHANNEL__:12" shows up as handler=12.
std::string describe(const ItemCommon& c) {
    std::string out = "\"" + c.text + "\"";
    if (c.id) out += " id=" + *c.id;
    if (!c.enabled) out += " disabled";
    if (c.accelerator) out += " accel=" + *c.accelerator;
    if (c.handler) out += fmt::format(" handler={}", *c.handler);
    return out;
}

// Declared ahead because the recursion is mutual: the submenu overload below calls this for each
// child, and its definition in turn calls describe_form.
std::string describe(const MenuItemDescription& item);

std::string describe_form(const EntryRef& r) {
    return fmt::format("existing {} {}", r.rid, model::kind_name(r.kind));
}
std::string describe_form(const PredefinedDesc& p) {
    std::string out = fmt::format("predefined {}", model::predefined_info(p.item.kind).name);
    // Shows only that about data is present. {"About": null} gives "predefined About", while
    // {"About": {"name": "N"}} gives "predefined About with about".
    if (p.item.about) out += " with about";
    if (p.text) out += " text=" + *p.text;
    return out;
}
std::string describe_form(const CheckDesc& c) {
    return fmt::format("check {} {}", describe(c.common), c.checked ? "on" : "off");
}
std::string describe_form(const IconDesc& i) {
    return fmt::format("icon {} {}", describe(i.common), describe(i.icon));
}
std::string describe_form(const SubmenuDesc& s) {
    std::string out = "submenu \"" + s.text + "\"";
    if (s.id) out += " id=" + *s.id;
    if (!s.enabled) out += " disabled";
    if (s.icon) out += " " + describe(*s.icon);
    out += " [";
    // The separator goes before each child but the first, and children print in stored order, so
    // the expected strings also pin the order of the items.
    for (std::size_t i = 0; i < s.items.size(); ++i) out += (i ? ", " : "") + describe(s.items[i]);
    return out + "]";
}
std::string describe_form(const TextDesc& t) {
    return "text " + describe(t.common);
}
std::string describe(const MenuItemDescription& item) {
    // The generic lambda lets overload resolution pick the describe_form for the alternative held,
    // so a new form needs an overload it can call before this compiles.
    return std::visit([](const auto& form) { return describe_form(form); }, item.form);
}

// Folds success and failure into one string. The forms start with words such as "existing" or
// "text", never with "error: ", so a failed decode cannot pass for a described item.
std::string outcome(const std::expected<MenuItemDescription, std::string>& item) {
    return item ? describe(*item) : "error: " + item.error();
}

// Many rows fit more than one form on purpose, and the expected string pins which one wins. A
// member that does not read only rules out the forms that use it: with "icon": 1.5 and "items":
// [], both the icon and submenu forms fail, and the text form, which ignores both members, takes
// the value. Likewise one unreadable child rules out the whole submenu form, leaving a plain text
// item.
TEST(MenuItemDescriptions, TheFirstFormThatFitsIsTaken) {
    struct Case {
        const char* json;
        const char* form;
    };
    const Case cases[] = {
        // 1. an entry the page holds
        {R"([5, "Check"])", "existing 5 Check"},
        {R"([4294967295, "Menu"])", "existing 4294967295 Menu"},
        // 2. predefined, before everything that also has "text"
        {R"({"item": "Separator"})", "predefined Separator"},
        {R"({"item": "Copy", "text": "Duplicate"})", "predefined Copy text=Duplicate"},
        {R"({"item": "Copy", "text": "X", "checked": true})", "predefined Copy text=X"},
        {R"({"item": {"About": null}})", "predefined About"},
        {R"({"item": {"About": {"name": "N", "authors": ["a"], "icon": 7}}})", "predefined About with about"},
        // a predefined name that does not read falls through to the forms with text
        {R"({"item": "About", "text": "T"})", "text \"T\""},
        {R"({"item": "Nope", "text": "T", "checked": false})", "check \"T\" off"},
        // 3. check: "checked" must be a bool
        {R"({"text": "B", "checked": true})", "check \"B\" on"},
        {R"({"text": "B", "checked": false, "id": "b", "enabled": false, "accelerator": "Ctrl+B",
            "handler": "__CHANNEL__:12"})",
         "check \"B\" id=b disabled accel=Ctrl+B handler=12 off"},
        {R"({"text": "A", "checked": "yes"})", "text \"A\""},
        {R"({"text": "B", "checked": true, "icon": "Add"})", "check \"B\" on"},
        // 4. icon: a system name first, then any image form
        {R"({"text": "I", "icon": "Add"})", "icon \"I\" system Add"},
        {R"({"text": "I", "icon": "add"})", "icon \"I\" path"},
        {R"({"text": "I", "icon": 3})", "icon \"I\" image #3"},
        {R"({"text": "I", "icon": [1, 2]})", "icon \"I\" bytes"},
        {R"({"text": "I", "icon": {"rgba": [0, 0, 0, 0], "width": 1, "height": 1}})", "icon \"I\" rgba 1x1"},
        {R"({"text": "I", "icon": true})", "text \"I\""},
        {R"({"text": "I", "icon": null})", "text \"I\""},
        // 5. submenu, with nested descriptions in order
        {R"({"text": "S", "items": []})", "submenu \"S\" []"},
        {R"({"text": "S", "id": "s", "enabled": false,
            "items": [{"text": "x"}, {"item": "Separator"}, [9, "Icon"]]})",
         "submenu \"S\" id=s disabled [text \"x\", predefined Separator, existing 9 Icon]"},
        // An icon makes a described submenu an icon item (that form comes first), unless
        // the icon does not read as one.
        {R"({"text": "S", "icon": "Folder", "items": []})", "icon \"S\" system Folder"},
        {R"({"text": "S", "icon": 1.5, "items": []})", "text \"S\""},
        {R"({"text": "S", "items": [{"nope": 1}]})", "text \"S\""},
        {R"({"text": "S", "items": "x"})", "text \"S\""},
        // 6. text
        {R"({"text": "A"})", "text \"A\""},
        {R"({"text": "A", "id": "a", "enabled": true, "accelerator": null, "handler": null, "extra": [1]})",
         "text \"A\" id=a"},
        {R"({"text": "&Save && Exit"})", "text \"&Save && Exit\""},
    };
    for (const auto& c : cases) {
        // outcome returns a std::string, so this compares contents although the table holds char
        // pointers. Malformed JSON in a row would make json::parse throw instead of giving a
        // mismatch.
        EXPECT_EQ(outcome(decode_item(json::parse(c.json))), c.form) << c.json;
    }
}

// Each row must fail every form, since a single fit would be accepted. {"item": "About"} is
// refused here only because it has no text to fall back on. The text form ignores a bad "checked"
// or "icon", but a wrongly typed id, enabled, accelerator or handler sinks it as well. An entry
// reference must have exactly two elements.
TEST(MenuItemDescriptions, ValuesThatFitNoFormAreRefusedWithTheEnumText) {
    const char* cases[] = {
        "null",
        "7",
        R"("text")",
        "{}",
        R"({"text": 5})",
        R"({"text": "A", "id": 5})",
        R"({"text": "A", "enabled": "yes"})",
        R"({"text": "A", "accelerator": 1})",
        R"({"text": "A", "handler": "7"})",
        R"({"text": "A", "handler": "__CHANNEL__:-1"})",
        R"({"item": "About"})",
        R"({"item": {"About": null, "x": 1}})",
        R"({"item": {"About": {"authors": "me"}}})",
        R"({"item": "Copy", "text": 5})",
        R"([5])",
        R"([5, "Check", 1])",
        R"([-1, "Check"])",
        R"([5, "check"])",
        R"(["5", "Check"])",
    };
    for (const char* c : cases) {
        EXPECT_EQ(outcome(decode_item(json::parse(c))),
                  "error: data did not match any variant of untagged enum MenuItemPayloadKind")
            << c;
    }
    // One bad element fails the whole list, and the good first item is not returned. The message
    // is the bare enum text, because the "error: " prefix above comes from outcome.
    auto list = decode_items(json::parse(R"([{"text": "ok"}, {"text": 1}])"));
    // Must stop the test here, as calling error() on an expected that holds a value is undefined.
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "data did not match any variant of untagged enum MenuItemPayloadKind");
}

TEST(MenuPredefinedNames, EveryKindByNameAndAboutOnlyAsAnObject) {
    // Relies on the enumerators running from 0 without gaps and on BringAllToFront being the last;
    // a kind added after it would not be visited.
    for (int k = 0; k <= static_cast<int>(model::PredefinedKind::BringAllToFront); ++k) {
        const auto kind = static_cast<model::PredefinedKind>(k);
        const auto name = model::predefined_info(kind).name;
        // Feeds the name from the info table back into the decoder, so the two must agree on the
        // spelling of each kind.
        auto bare = decode_predefined(json::string(name));
        if (kind == model::PredefinedKind::About) {
            EXPECT_FALSE(bare) << "the bare string About is rejected";
            // Skips the checks below, which require the bare name to decode.
            continue;
        }
        ASSERT_TRUE(bare) << name;
        EXPECT_EQ(bare->kind, kind);
        EXPECT_FALSE(bare->about);
    }
    // Sets every about member this test checks, to see that camel-case keys such as shortVersion
    // land in the matching fields. The unknown key is ignored inside the About object, whereas an
    // extra key beside "About" makes the value unreadable.
    auto about = decode_predefined(json::parse(R"({"About": {"name": "N", "version": "1", "shortVersion": "s",
        "comments": "c", "copyright": "cc", "license": "L", "website": "w", "websiteLabel": "wl", "credits": "cr",
        "authors": ["a", "b"], "icon": {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}, "unknown": 1}})"));
    ASSERT_TRUE(about) << about.error();
    ASSERT_TRUE(about->about);
    const auto& info = about->about->info;
    EXPECT_EQ(info.name, "N");
    EXPECT_EQ(info.version, "1");
    EXPECT_EQ(info.short_version, "s");
    EXPECT_EQ(info.comments, "c");
    EXPECT_EQ(info.copyright, "cc");
    EXPECT_EQ(info.license, "L");
    EXPECT_EQ(info.website, "w");
    EXPECT_EQ(info.website_label, "wl");
    EXPECT_EQ(info.credits, "cr");
    EXPECT_EQ(info.authors, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(about->about->icon);
    // An empty object still produces about data, just with the name unset, unlike null, which
    // produces none.
    auto empty = decode_predefined(json::parse(R"({"About": {}})"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->about->info.name);
    EXPECT_FALSE(decode_predefined(json::parse(R"({"Copy": null})")));
    EXPECT_FALSE(decode_predefined(json::parse(R"("copy")"))) << "names are matched exactly";
}

// A string that is not exactly a system name is still accepted, as a path: the trailing space in
// "Folder " is enough to cause that. Numbers become image resource ids, but -3 is refused.
TEST(MenuIcons, SystemNamesFirstThenImagesElseTheIconText) {
    EXPECT_TRUE(is_system_icon_name("UserGuest"));
    EXPECT_TRUE(is_system_icon_name("Add"));
    EXPECT_FALSE(is_system_icon_name("user"));
    EXPECT_FALSE(is_system_icon_name(""));
    struct Case {
        const char* json;
        const char* outcome;
    };
    const Case cases[] = {
        {R"("StopProgressFreestanding")", "system StopProgressFreestanding"},
        {R"("Folder ")", "path"},
        {"12", "image #12"},
        {"false", "data did not match any variant of untagged enum Icon"},
        {"{}", "data did not match any variant of untagged enum Icon"},
        {"-3", "data did not match any variant of untagged enum Icon"},
    };
    for (const auto& c : cases) {
        auto icon = decode_icon(json::parse(c.json));
        // Errors appear without a prefix here because decode_icon is called directly and not
        // through outcome.
        EXPECT_EQ(icon ? describe(*icon) : icon.error(), c.outcome) << c.json;
    }
}

TEST(MenuPositions, PhysicalTakesIntegersAndLogicalAnyNumber) {
    struct Case {
        const char* json;
        const char* outcome;
    };
    // 2147483648 is one more than the largest i32, 2147483647, so it is reported as an invalid
    // value, while 1.5 is an invalid type. Logical positions take whole numbers too, and 1e3
    // prints as 1000.
    const Case cases[] = {
        {R"({"Physical": {"x": 10, "y": -20}})", "physical 10,-20"},
        {R"({"Logical": {"x": 1.5, "y": 2}})", "logical 1.5,2"},
        {R"({"Logical": {"x": -0.25, "y": 1e3}})", "logical -0.25,1000"},
        {R"({"Physical": {"x": 1.5, "y": 2}})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"Physical": {"x": 2147483648, "y": 0}})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"Physical": {"x": 1}})", "missing field `y`"},
        {R"({"Logical": {"x": "1", "y": 2}})", "invalid type: string \"1\", expected f64"},
        {R"({"Screen": {"x": 1, "y": 2}})", "unknown variant `Screen`, expected `Physical` or `Logical`"},
        {R"({"Physical": {"x": 1, "y": 2}, "Logical": {"x": 1, "y": 2}})", "expected a map with a single key"},
        {R"([1, 2])", "invalid type: sequence, expected enum Position"},
    };
    for (const auto& c : cases) {
        auto p = decode_position(json::parse(c.json));
        // error() may be read only when decoding failed, so a success starts with an empty string
        // that the block below replaces.
        std::string got = p ? std::string() : p.error();
        if (p) {
            got = fmt::format("{} {},{}", p->unit == model::MenuPosition::Unit::Physical ? "physical" : "logical", p->x,
                              p->y);
        }
        EXPECT_EQ(got, c.outcome) << c.json;
    }
}

TEST(MenuNewOptions, EveryMemberIsOptionalAndBadOnesAreNamed) {
    auto none = decode_new_options(json::parse("{}"));
    ASSERT_TRUE(none);
    // For the string members this tests presence, not content: an empty string that was given
    // would still count as set.
    EXPECT_FALSE(none->id || none->text || none->enabled || none->checked || none->accelerator || none->item ||
                 none->icon || none->items);
    // Members that would compete for a form in decode_item are all kept here: item, icon, items
    // and checked are filled in together, with no precedence among them. The unknown "other" is
    // ignored.
    auto all = decode_new_options(json::parse(R"({"id": "i", "text": "T", "enabled": false, "checked": true,
        "accelerator": "Ctrl+K", "item": "Paste", "icon": "Info", "items": [{"text": "c"}], "other": 1})"));
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->id, "i");
    EXPECT_EQ(all->text, "T");
    EXPECT_EQ(all->enabled, false);
    EXPECT_EQ(all->checked, true);
    EXPECT_EQ(all->accelerator, "Ctrl+K");
    EXPECT_EQ(all->item->kind, model::PredefinedKind::Paste);
    EXPECT_EQ(describe(*all->icon), "system Info");
    ASSERT_EQ(all->items->size(), 1u);

    struct Case {
        const char* json;
        const char* error;
    };
    // Type errors in text and enabled carry the member name as a suffix, while errors from icon,
    // items and item keep the text of their own decoders. In the items row the second element, 5,
    // fails the whole value.
    const Case cases[] = {
        {R"({"text": 5})", "invalid type: integer `5`, expected a string (member `text`)"},
        {R"({"enabled": "no"})", "invalid type: string \"no\", expected a boolean (member `enabled`)"},
        {R"({"icon": 1.5})", "data did not match any variant of untagged enum Icon"},
        {R"({"items": [{"text": "a"}, 5]})", "data did not match any variant of untagged enum MenuItemPayloadKind"},
        {R"({"item": "Nope"})", "unknown variant `Nope`, expected a predefined menu item name"},
        {R"([])", "invalid type: sequence, expected struct NewOptions"},
    };
    for (const auto& c : cases) {
        auto o = decode_new_options(json::parse(c.json));
        // Ends the test at the first row that decodes, since the next line reads error(), which is
        // valid only on failure.
        ASSERT_FALSE(o) << c.json;
        EXPECT_EQ(o.error(), c.error) << c.json;
    }
}

}  // namespace
}  // namespace orvik::api::menu
