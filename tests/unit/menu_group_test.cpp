// The image, resources and menu command groups behind the real dispatcher, with the
// desktop replaced by a recording MenuHost. The test thread is the main thread: worker
// commands post their menu work to it, so waiting for an answer keeps its loop turning.
#include "api/menu/menu_group.hpp"

#include <glib.h>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "api/image/image_arg.hpp"
#include "api/image/image_group.hpp"
#include "api/menu/menu_build.hpp"
#include "api/resources/resources_group.hpp"
#include "bridge_fixture.hpp"
#include "model/main_thread.hpp"

namespace orvik::api::menu {
namespace {

namespace json = boost::json;
using bridge::InvokeResponse;
using model::MenuEntryKind;
using model::MenuEntryPtr;
using testing::error_text;

// What one call received. The responder fills it through a shared pointer, and the count lets the
// fixture notice a command that answers twice, which the response alone would hide because the
// later one overwrites the earlier.
struct Answer {
    std::optional<InvokeResponse> response;
    int count = 0;
    // True for a JSON answer only; an error, a bytes answer and no answer at all all give false.
    [[nodiscard]] bool ok() const { return response && response->kind == InvokeResponse::Kind::OkJson; }
    // Needs an answer to be present, since the optional is read without a check. Tests that cannot
    // be sure assert ok first.
    [[nodiscard]] json::value value() const { return json::parse(response->body); }
    [[nodiscard]] std::string error() const { return error_text(response); }
};

// The system icon an entry carries, or "" for none or an image.
std::string system_icon(const MenuEntryPtr& e) {
    // The icon is kept in a local variable because the pointer taken from it below points into
    // that variable.
    auto icon = e->icon();
    const auto* native = icon ? std::get_if<model::NativeIcon>(&*icon) : nullptr;
    return native != nullptr ? native->name : "";
}

// What the page's menu commands asked of the desktop.
struct FakeDesktop {
    std::vector<std::string> windows{"main"};
    std::vector<std::string> popups;  // "<window> <menu id> <at>"
    std::map<std::string, MenuEntryPtr> window_menus;
    MenuEntryPtr app_menu;

    // The callbacks hold a pointer to this object, so it has to stay in place for as long as the
    // menu group may call them. Each one records the request and answers at once, so no test
    // depends on a real window or on the user closing a popup.
    model::MenuHost host() {
        model::MenuHost h;
        h.has_window = [this](const std::string& label) {
            return std::find(windows.begin(), windows.end(), label) != windows.end();
        };
        h.popup = [this](const MenuEntryPtr& menu, const std::string& label, std::optional<model::MenuPosition> at,
                         std::function<void()> closed) {
            std::string where = "pointer";
            if (at) {
                where = fmt::format(
                    "{} {},{}", at->unit == model::MenuPosition::Unit::Physical ? "physical" : "logical", at->x, at->y);
            }
            popups.push_back(label + " " + menu->id() + " " + where);
            closed();  // closed at once: the answer follows
            return true;
        };
        // Reads the old menu before storing the new one, so the command can report what was
        // replaced. For a label seen for the first time the map creates a null entry, and the
        // result is an optional that holds a null pointer.
        h.set_window_menu = [this](const std::string& label, MenuEntryPtr menu) -> std::optional<MenuEntryPtr> {
            auto previous = window_menus[label];
            window_menus[label] = std::move(menu);
            return previous;
        };
        // After the swap the parameter holds the old menu, so returning it hands the previous one
        // back, or null if there was none.
        h.set_app_menu = [this](MenuEntryPtr menu) {
            std::swap(app_menu, menu);
            return menu;
        };
        return h;
    }
};

// Runs menu commands the way a page does, through dispatch and the resource table, and offers
// helpers that build the JSON payloads and read handles out of the answers. Tests can compare two
// views of the same state: what the commands report, and the model entry behind a resource id.
class MenuCommands : public ::testing::Test {
protected:
    // The test thread is marked first because commands post menu work to the marked main thread,
    // and it is this thread that turns the loop in call. The resources and image groups are added
    // alongside since menu entries can refer to images by id and tests close ids.
    void SetUp() override {
        model::mark_main_thread();
        auto& groups = f.core.bridge->groups();
        groups.add(resources::make_resources_group(f.core));
        groups.add(image::make_image_group(f.core));
        groups.add(make_menu_group(f.core, desktop.host()));
    }

    // Sends one call as the page in `webview` would and waits for its answer.
    // `as_text`: the payload comes as text, as a large one over the scheme does.
    Answer call(const std::string& command, std::string_view payload = "{}", const std::string& webview = "main",
                const std::string& page_load = {}, bool as_text = false) {
        auto request = f.request(command);
        if (as_text) {
            request.payload.data = bridge::JsonText{std::string(payload)};
        } else {
            request.payload.data = json::parse(payload);
        }
        request.page_load = page_load;
        // Shared with the responder, so an answer that comes after the deadline still writes to
        // live memory.
        auto answer = std::make_shared<Answer>();
        f.core.bridge->dispatch({webview, "main"}, std::move(request), bridge::Responder([answer](InvokeResponse r) {
                                    answer->response = std::move(r);
                                    ++answer->count;
                                }));
        // The loop is polled without blocking so that the deadline is looked at between turns. A
        // blocking turn could sleep past the five seconds when a command does not answer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (answer->count == 0 && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
        }
        // Anything still queued for this thread runs before the next call.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // Checked after the queue has been emptied, so a second answer that was still waiting
        // there is counted too.
        EXPECT_EQ(answer->count, 1) << command << " answered once";
        return *answer;
    }
    Answer menu(const std::string& command, std::string_view payload = "{}") {
        return call("plugin:menu|" + command, payload);
    }
    // [rid, id] or [rid, id, kind] of an ok answer.
    static std::uint32_t rid_of(const Answer& a) { return a.value().as_array().at(0).to_number<std::uint32_t>(); }
    // The plain id that image|new answers.
    static std::uint32_t image_rid(const Answer& a) { return a.value().to_number<std::uint32_t>(); }
    // Reads the second element of a handle, so it suits the answers that come as an array and not
    // the plain number that image|new gives.
    static std::string id_of(const Answer& a) { return std::string(a.value().as_array().at(1).as_string()); }

    // Looks in the table of the web view labelled main and reads the result without a check. Use
    // it only with an id known to be open there and of exactly this kind.
    MenuEntryPtr entry(std::uint32_t rid, MenuEntryKind kind) {
        return *lookup_entry(*f.core.resources.webview("main"), rid, kind);
    }
    // The children of a container as "kind text" lines.
    std::vector<std::string> shown(std::uint32_t rid, std::string_view kind = "Menu") {
        // Asks through the commands instead of reading the model, so it also tests items and text.
        // Each call adds a new resource id for each child to the web view's table, which matters
        // to a test that counts table entries.
        auto items = menu("items", fmt::format(R"({{"rid": {}, "kind": "{}"}})", rid, kind));
        EXPECT_TRUE(items.ok()) << items.error();
        std::vector<std::string> out;
        const auto handles = items.value();
        for (const auto& handle : handles.as_array()) {
            const auto& h = handle.as_array();
            const std::string child_kind(h.at(2).as_string());
            auto text = menu(
                "text", fmt::format(R"({{"rid": {}, "kind": "{}"}})", h.at(0).to_number<std::uint32_t>(), child_kind));
            // A failed text command shows as a dash, while an entry with empty text leaves the
            // kind and a trailing space, as a separator does.
            out.push_back(child_kind + " " + (text.ok() ? std::string(text.value().as_string()) : "-"));
        }
        return out;
    }
    // The items are pasted into the payload as JSON text, so they must be a complete array. A
    // failure is recorded and gives 0, after which the test goes on, so a test that relies on the
    // menu should notice that value.
    std::uint32_t new_menu(std::string_view items) {
        auto made = menu(
            "new", fmt::format(R"({{"kind": "Menu", "options": {{"items": {}}}, "handler": "__CHANNEL__:1"}})", items));
        EXPECT_TRUE(made.ok()) << made.error();
        return made.ok() ? rid_of(made) : 0;
    }

    testing::BridgeFixture f;
    FakeDesktop desktop;
};

TEST_F(MenuCommands, NewMenuTurnsEachDescriptionIntoAnEntryInOrder) {
    // The description carries no kind, so its keys decide: item gives a predefined entry, items a
    // submenu, checked a check entry, icon an icon entry, and text alone a plain item. The result
    // must keep the order of the descriptions.
    auto rid = new_menu(R"([{"text": "A"}, {"text": "B", "checked": true}, {"item": "Separator"},
                           {"text": "I", "icon": "Add"}, {"text": "S", "items": [{"text": "inner"}]},
                           {"item": "Copy", "text": "Duplicate"}])");
    EXPECT_EQ(shown(rid), (std::vector<std::string>{"MenuItem A", "Check B", "Predefined ", "Icon I", "Submenu S",
                                                    "Predefined Duplicate"}));
    // The description gave no id, so the one made for the entry is taken from the model and used
    // to find the entry again through get.
    auto check = menu("get", fmt::format(R"({{"rid": {}, "kind": "Menu", "id": "{}"}})", rid,
                                         entry(rid, MenuEntryKind::Menu)->children()[1]->id()));
    ASSERT_TRUE(check.ok()) << check.error();
    // This command takes no kind, because only check entries have a checked state.
    EXPECT_EQ(menu("is_checked", fmt::format(R"({{"rid": {}}})", rid_of(check))).value(), json::value(true));
}

TEST_F(MenuCommands, NewOfEveryKindWithItsOptions) {
    // One pixel of four bytes, used at the end to show that an icon can be given by resource id.
    auto image = call("plugin:image|new", R"({"rgba": [9, 9, 9, 255], "width": 1, "height": 1})");
    ASSERT_TRUE(image.ok()) << image.error();
    struct Case {
        const char* payload;
        MenuEntryKind kind;
        std::function<void(const MenuEntryPtr&)> expect;
    };
    // The rows with few or no options pin the defaults: empty text, enabled, no accelerator,
    // unchecked, and the system icon User for an icon entry. Null options count as none. A
    // predefined entry brings its own text unless one is given, and a top-level menu takes an id
    // but makes no use of text.
    const Case cases[] = {
        {R"({"kind": "MenuItem", "options": {"id": "m", "text": "&Open", "enabled": false, "accelerator": "Ctrl+O"}})",
         MenuEntryKind::MenuItem,
         [](const MenuEntryPtr& e) {
             EXPECT_EQ(e->id(), "m");
             EXPECT_EQ(e->text(), "&Open");
             EXPECT_FALSE(e->is_enabled());
             EXPECT_TRUE(e->accelerator());
         }},
        {R"({"kind": "MenuItem"})", MenuEntryKind::MenuItem,
         [](const MenuEntryPtr& e) {
             EXPECT_EQ(e->text(), "");
             EXPECT_TRUE(e->is_enabled());
             EXPECT_FALSE(e->accelerator());
         }},
        {R"({"kind": "Check", "options": {"text": "C", "checked": true}})", MenuEntryKind::Check,
         [](const MenuEntryPtr& e) { EXPECT_TRUE(e->is_checked()); }},
        {R"({"kind": "Check", "options": null})", MenuEntryKind::Check,
         [](const MenuEntryPtr& e) { EXPECT_FALSE(e->is_checked()); }},
        {R"({"kind": "Icon", "options": {"text": "I"}})", MenuEntryKind::Icon,
         [](const MenuEntryPtr& e) { EXPECT_EQ(system_icon(e), "User"); }},
        {R"({"kind": "Icon", "options": {"icon": "Share"}})", MenuEntryKind::Icon,
         [](const MenuEntryPtr& e) { EXPECT_EQ(system_icon(e), "Share"); }},
        {R"({"kind": "Submenu", "options": {"text": "S", "enabled": false, "items": [{"text": "x"}, {"text": "y"}]}})",
         MenuEntryKind::Submenu,
         [](const MenuEntryPtr& e) {
             EXPECT_EQ(e->children().size(), 2u);
             EXPECT_FALSE(e->is_enabled());
         }},
        {R"({"kind": "Predefined", "options": {"item": "Paste"}})", MenuEntryKind::Predefined,
         [](const MenuEntryPtr& e) { EXPECT_EQ(e->text(), "&Paste"); }},
        {R"({"kind": "Predefined", "options": {"item": {"About": {"name": "N", "version": "2"}}, "text": "About N"}})",
         MenuEntryKind::Predefined,
         [](const MenuEntryPtr& e) {
             EXPECT_EQ(e->text(), "About N");
             ASSERT_TRUE(e->about());
             EXPECT_EQ(e->about()->name, "N");
             EXPECT_EQ(e->about()->version, "2");
         }},
        {R"({"kind": "Menu", "options": {"id": "top", "text": "ignored"}})", MenuEntryKind::Menu,
         [](const MenuEntryPtr& e) {
             EXPECT_EQ(e->id(), "top");
             EXPECT_TRUE(e->children().empty());
         }},
    };
    for (const auto& c : cases) {
        // Puts the handler right after the opening brace, so the payload {"kind": ...} becomes
        // {"handler": ..., "kind": ...}. It is added here because new refuses a call that has no
        // handler.
        auto made = menu("new", std::string(c.payload).insert(1, R"("handler": "__CHANNEL__:5", )"));
        ASSERT_TRUE(made.ok()) << c.payload << ": " << made.error();
        auto e = entry(rid_of(made), c.kind);
        // The id in the answer must be that of the stored entry, whether it was chosen by the page
        // or made up.
        EXPECT_EQ(e->id(), id_of(made));
        c.expect(e);
    }
    // An icon given as an image id carries the image's pixels.
    auto icon = menu("new", fmt::format(R"({{"kind": "Icon", "options": {{"icon": {}}}, "handler": "__CHANNEL__:5"}})",
                                        image_rid(image)));
    ASSERT_TRUE(icon.ok()) << icon.error();
    auto pixels = entry(rid_of(icon), MenuEntryKind::Icon)->icon();
    ASSERT_TRUE(pixels && std::holds_alternative<app::Image>(*pixels));
    EXPECT_EQ(std::get<app::Image>(*pixels).rgba, (std::vector<std::uint8_t>{9, 9, 9, 255}));
}

TEST_F(MenuCommands, RefusalsCarryTheirExactTexts) {
    // The rows below use two real ids of the wrong sort, a menu and an image, so that a refusal
    // over kind can be told from one over an id that does not exist.
    auto rid = new_menu(R"([{"text": "A"}])");
    // An image of no size needs no bytes, since 0 times 0 times 4 is 0, so this is a valid
    // resource.
    auto image = call("plugin:image|new", R"({"rgba": [], "width": 0, "height": 0})");
    const auto r = std::to_string(rid);
    const auto img = std::to_string(image_rid(image));
    struct Case {
        std::string command;
        std::string payload;
        std::string error;
    };
    // There are three sorts of refusal. A kind that the command does not serve is named as
    // unexpected even though the id is open. An id that is open but belongs to another kind is
    // reported just like an id that is not open. An argument that cannot be read names itself and
    // its command, and a missing one names the absent key.
    const Case cases[] = {
        {"append", R"({"rid": )" + r + R"(, "kind": "MenuItem", "items": []})", "unexpected menu item kind"},
        {"items", R"({"rid": )" + r + R"(, "kind": "Check"})", "unexpected menu item kind"},
        {"popup", R"({"rid": )" + r + R"(, "kind": "Icon"})", "unexpected menu item kind"},
        {"items", R"({"rid": )" + r + R"(, "kind": "Submenu"})", "The resource id " + r + " is invalid."},
        {"items", R"({"rid": )" + img + R"(, "kind": "Menu"})", "The resource id " + img + " is invalid."},
        {"items", R"({"rid": 1, "kind": "Menu"})", "The resource id 1 is invalid."},
        {"append", R"({"rid": )" + r + R"(, "kind": "Menu", "items": [{"text": 1}]})",
         "invalid args `items` for command `append`: data did not match any variant of untagged enum "
         "MenuItemPayloadKind"},
        {"append", R"({"rid": )" + r + R"(, "kind": "Menu"})",
         "invalid args `items` for command `append`: command append missing required key items"},
        {"items", R"({"rid": )" + r + R"(, "kind": "menu"})",
         "invalid args `kind` for command `items`: unknown variant `menu`, expected one of `Menu`, `MenuItem`, "
         "`Predefined`, `Submenu`, `Check`, `Icon`"},
        {"new", R"({"kind": "Menu"})",
         "invalid args `handler` for command `new`: command new missing required key handler"},
        {"new", R"({"kind": "Menu", "handler": "7"})",
         "invalid args `handler` for command `new`: invalid channel string"},
        {"new", R"({"kind": "Icon", "options": {"icon": false}, "handler": "__CHANNEL__:1"})",
         "invalid args `options` for command `new`: data did not match any variant of untagged enum Icon"},
        {"new", R"({"kind": "Icon", "options": {"icon": "/tmp/x.png"}, "handler": "__CHANNEL__:1"})",
         "expected RGBA image data, found a file path"},
        {"new", R"({"kind": "Icon", "options": {"icon": [137, 80]}, "handler": "__CHANNEL__:1"})",
         "expected RGBA image data, found raw bytes"},
        {"new", R"({"kind": "Icon", "options": {"icon": )" + r + R"(}, "handler": "__CHANNEL__:1"})",
         "The resource id " + r + " is invalid."},
        {"new", R"({"kind": "Predefined", "handler": "__CHANNEL__:1"})",
         R"(a `Predefined` menu item needs the option "item")"},
        {"text", R"({"rid": )" + r + R"(, "kind": "Menu"})", "unexpected menu item kind"},
        {"is_checked", R"({"rid": )" + r + "}", "The resource id " + r + " is invalid."},
        {"set_icon", R"({"rid": )" + r + R"(, "kind": "MenuItem", "icon": null})", "unexpected menu item kind"},
        {"remove_at", R"({"rid": )" + r + R"(, "kind": "Menu", "position": -1})",
         "invalid args `position` for command `remove_at`: invalid value: integer `-1`, expected u64"},
        {"popup", R"({"rid": )" + r + R"(, "kind": "Menu", "at": {"Physical": {"x": 0.5, "y": 0}}})",
         "invalid args `at` for command `popup`: invalid type: floating point `0.5`, expected i32"},
        {"set_as_app_menu", R"({"rid": )" + img + "}", "The resource id " + img + " is invalid."},
        {"set_as_windows_menu_for_nsapp", "{}",
         "invalid args `rid` for command `set_as_windows_menu_for_nsapp`: command set_as_windows_menu_for_nsapp "
         "missing required key rid"},
    };
    for (const auto& c : cases) {
        auto a = menu(c.command, c.payload);
        EXPECT_EQ(a.error(), c.error) << c.command << " " << c.payload;
    }
}

TEST_F(MenuCommands, ListedEntriesGetFreshRidsThatNameTheSameEntry) {
    auto rid = new_menu(R"([{"text": "A", "id": "a"}, {"text": "B", "id": "b"}])");
    // The array is taken as a value and not as a reference, because the parsed answer it comes
    // from is a temporary that ends with the statement.
    auto first = menu("items", fmt::format(R"({{"rid": {}, "kind": "Menu"}})", rid)).value().as_array();
    auto second = menu("items", fmt::format(R"({{"rid": {}, "kind": "Menu"}})", rid)).value().as_array();
    ASSERT_EQ(first.size(), 2u);
    // A handle is the resource id, the entry id and the kind, in that order. Listing twice gives
    // new resource ids, but the entry id stays the same because both handles name one entry.
    EXPECT_NE(first[0].as_array()[0], second[0].as_array()[0]);
    EXPECT_EQ(first[0].as_array()[1], second[0].as_array()[1]);
    EXPECT_EQ(first[0].as_array()[2], json::value("MenuItem"));

    // Removing through the second rid; the first then names an entry that is no child.
    auto remove = [&](const json::value& handle) {
        // An existing entry is passed as a pair of resource id and kind, unlike a description of a
        // new entry, which is an object.
        return menu("remove", fmt::format(R"({{"rid": {}, "kind": "Menu", "item": [{}, "MenuItem"]}})", rid,
                                          json::serialize(handle.as_array()[0])));
    };
    EXPECT_TRUE(remove(second[0]).ok());
    // The first resource id is still open after the removal. That is why the refusal speaks of a
    // missing child and not of an invalid id: removing an entry from its menu does not close the
    // handles to it.
    EXPECT_EQ(remove(first[0]).error(), "menu error: This menu item is not a child of this `Menu` or `Submenu`");
    EXPECT_EQ(shown(rid), (std::vector<std::string>{"MenuItem B"}));
}

TEST_F(MenuCommands, GetLooksAtDirectChildrenAndRemoveAtPastTheEndIsNull) {
    auto rid = new_menu(R"([{"text": "S", "id": "s", "items": [{"text": "deep", "id": "deep"}]}, {"text": "x"}])");
    auto get = [&](const char* id) {
        return menu("get", fmt::format(R"({{"rid": {}, "kind": "Menu", "id": "{}"}})", rid, id));
    };
    // The entry exists, but one level down inside the submenu. The search does not descend, and
    // not finding an entry is answered with null rather than an error.
    EXPECT_EQ(get("deep").value(), json::value(nullptr));
    auto s = get("s");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value().as_array()[2], json::value("Submenu"));
    EXPECT_EQ(shown(rid_of(s), "Submenu"), (std::vector<std::string>{"MenuItem deep"}));

    // With two children the valid positions are 0 and 1, so 2 is just past the end. Nothing is
    // removed, as the unchanged size on the next check shows.
    EXPECT_EQ(menu("remove_at", fmt::format(R"({{"rid": {}, "kind": "Menu", "position": 2}})", rid)).value(),
              json::value(nullptr));
    EXPECT_EQ(shown(rid).size(), 2u);
    auto removed = menu("remove_at", fmt::format(R"({{"rid": {}, "kind": "Menu", "position": 0}})", rid));
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(id_of(removed), "s");
    EXPECT_EQ(shown(rid), (std::vector<std::string>{"MenuItem x"}));
    // The removed submenu lives on under its new rid and can go into another menu.
    auto other = new_menu("[]");
    // The items list takes a pair of resource id and kind as well as descriptions, and the pair
    // moves the existing submenu with its child instead of making a copy.
    ASSERT_TRUE(menu("append", fmt::format(R"({{"rid": {}, "kind": "Menu", "items": [[{}, "Submenu"]]}})", other,
                                           rid_of(removed)))
                    .ok());
    EXPECT_EQ(shown(other), (std::vector<std::string>{"Submenu S"}));
}

TEST_F(MenuCommands, InsertKeepsTheListsOrderAndAnErrorKeepsWhatWasPlaced) {
    auto rid = new_menu(R"([{"text": "1"}, {"text": "4"}])");
    // Both entries go in at position 1 as a block. The list 1, 4 becomes 1, 2, 3, 4 and not 1, 3,
    // 2, 4, so the position has to advance with each entry placed.
    ASSERT_TRUE(menu("insert", fmt::format(R"({{"rid": {}, "kind": "Menu", "position": 1,
                                                "items": [{{"text": "2"}}, {{"text": "3"}}]}})",
                                           rid))
                    .ok());
    ASSERT_TRUE(menu("prepend", fmt::format(R"({{"rid": {}, "kind": "Menu", "items": [{{"text": "0"}}]}})", rid)).ok());
    EXPECT_EQ(shown(rid),
              (std::vector<std::string>{"MenuItem 0", "MenuItem 1", "MenuItem 2", "MenuItem 3", "MenuItem 4"}));
    // Unlike remove_at, inserting past the end is an error, and the text gives both the position
    // and the current number of items.
    auto beyond =
        menu("insert", fmt::format(R"({{"rid": {}, "kind": "Menu", "position": 9, "items": [{{"text": "x"}}]}})", rid));
    EXPECT_EQ(beyond.error(), "menu error: Cannot insert at position 9 of a menu with 5 items");

    // The second description names a closed image: the first stays appended.
    auto image = call("plugin:image|new", R"({"rgba": [], "width": 0, "height": 0})");
    // Closing the image frees its id, so the description below has the right form and fails only
    // when the id is looked up.
    ASSERT_TRUE(call("plugin:resources|close", fmt::format(R"({{"rid": {}}})", image_rid(image))).ok());
    auto broken = menu("append", fmt::format(R"({{"rid": {}, "kind": "Menu",
                                                  "items": [{{"text": "5"}}, {{"text": "6", "icon": {}}}, {{"text": "7"}}]}})",
                                             rid, image_rid(image)));
    EXPECT_EQ(broken.error(), fmt::format("The resource id {} is invalid.", image_rid(image)));
    EXPECT_EQ(shown(rid).back(), "MenuItem 5");
    // Five entries were there and one was added. The failing description stops the list, so the
    // third one is not placed, and the first is not taken back.
    EXPECT_EQ(shown(rid).size(), 6u);
}

TEST_F(MenuCommands, GettersAndSettersApplyToTheirKinds) {
    auto made =
        menu("new",
             R"({"kind": "Check", "options": {"text": "&Wrap", "accelerator": "Ctrl+W"}, "handler": "__CHANNEL__:1"})");
    const auto rid = rid_of(made);
    // The extra text is pasted in just before the closing brace, so it must begin with a comma, or
    // be empty for a command that needs nothing more than id and kind.
    auto with = [&](std::string_view extra) { return fmt::format(R"({{"rid": {}, "kind": "Check"{}}})", rid, extra); };
    EXPECT_EQ(menu("text", with("")).value(), json::value("&Wrap"));
    ASSERT_TRUE(menu("set_text", with(R"(, "text": "Save && E&xit")")).ok());
    // The ampersands come back as they were written; the mnemonic marks are not stripped from the
    // text that a page reads.
    EXPECT_EQ(menu("text", with("")).value(), json::value("Save && E&xit"));
    EXPECT_EQ(menu("is_enabled", with("")).value(), json::value(true));
    ASSERT_TRUE(menu("set_enabled", with(R"(, "enabled": false)")).ok());
    EXPECT_EQ(menu("is_enabled", with("")).value(), json::value(false));
    ASSERT_TRUE(menu("set_checked", fmt::format(R"({{"rid": {}, "checked": true}})", rid)).ok());
    EXPECT_EQ(menu("is_checked", fmt::format(R"({{"rid": {}}})", rid)).value(), json::value(true));

    // A pointer to the entry itself, so the checks below see what each command did to it without
    // asking through another command.
    auto item = entry(rid, MenuEntryKind::Check);
    ASSERT_TRUE(item->accelerator());
    // Text that cannot be read as an accelerator is answered as a success, and the old accelerator
    // is dropped, the same outcome as giving null.
    EXPECT_EQ(menu("set_accelerator", with(R"(, "accelerator": "Foo+K")")).value(), json::value(nullptr));
    EXPECT_FALSE(item->accelerator()) << "unreadable text removes the accelerator";
    ASSERT_TRUE(menu("set_accelerator", with(R"(, "accelerator": "Shift+F2")")).ok());
    EXPECT_TRUE(item->accelerator());
    auto volume = menu("set_accelerator", with(R"(, "accelerator": "VolumeUp")"));
    // A search from the back that may start only at position 0 tests for a prefix, so the rest of
    // the message stays open. This key name is understood but cannot be used, which is an error
    // and not a removal.
    EXPECT_EQ(volume.error().rfind("menu error: Couldn't recognize \"AudioVolumeUp\" as a valid key", 0), 0u)
        << volume.error();
    EXPECT_TRUE(item->accelerator()) << "the old one stays";
    ASSERT_TRUE(menu("set_accelerator", with(R"(, "accelerator": null)")).ok());
    EXPECT_FALSE(item->accelerator());

    // Predefined entries have text but no enabled flag.
    auto copy = menu("new", R"({"kind": "Predefined", "options": {"item": "Copy"}, "handler": "__CHANNEL__:1"})");
    const auto p = fmt::format(R"({{"rid": {}, "kind": "Predefined"}})", rid_of(copy));
    // A predefined entry made without text reports its built-in label, with the mnemonic mark.
    EXPECT_EQ(menu("text", p).value(), json::value("&Copy"));
    EXPECT_EQ(menu("is_enabled", p).error(), "unexpected menu item kind");
}

TEST_F(MenuCommands, SetIconTakesImagesRemovesWithNullAndIgnoresSystemNames) {
    auto image = call("plugin:image|new", R"({"rgba": [1, 2, 3, 4], "width": 1, "height": 1})");
    auto made =
        menu("new", R"({"kind": "Icon", "options": {"text": "I", "icon": "Home"}, "handler": "__CHANNEL__:1"})");
    auto item = entry(rid_of(made), MenuEntryKind::Icon);
    // The icon is pasted in as JSON text: a bare number is an image id, a quoted string is a
    // system name or a path, and null removes the icon. The caller therefore supplies the quotes
    // of a string.
    auto set = [&](std::string_view icon) {
        return menu("set_icon", fmt::format(R"({{"rid": {}, "kind": "Icon", "icon": {}}})", rid_of(made), icon));
    };
    ASSERT_TRUE(set(std::to_string(image_rid(image))).ok());
    ASSERT_TRUE(item->icon() && std::holds_alternative<app::Image>(*item->icon()));
    ASSERT_TRUE(set(R"("Folder")").ok());
    EXPECT_TRUE(std::holds_alternative<app::Image>(*item->icon())) << "a system name changes nothing";
    // A string that is not a known system name is taken as a file path and refused, so a misspelt
    // name gives an error where a correct one is ignored.
    EXPECT_EQ(set(R"("no/such.png")").error(), "expected RGBA image data, found a file path");
    ASSERT_TRUE(set("null").ok());
    EXPECT_FALSE(item->icon());
}

TEST_F(MenuCommands, TheDefaultMenuHasEditWindowAndHelp) {
    auto made = menu("create_default");
    ASSERT_TRUE(made.ok()) << made.error();
    auto top = entry(rid_of(made), MenuEntryKind::Menu);
    EXPECT_EQ(top->id(), id_of(made));
    EXPECT_EQ(shown(rid_of(made)), (std::vector<std::string>{"Submenu Edit", "Submenu Window", "Submenu Help"}));
    const auto subs = top->children();
    // These two ids are fixed and not generated, so other code can find the window and help menus
    // by them. Changing the ids would break that.
    EXPECT_EQ(subs[1]->id(), "__velka_window_menu__");
    EXPECT_EQ(subs[2]->id(), "__velka_help_menu__");
    // Reads the predefined kind of each child without a check, so it suits submenus made up of
    // predefined entries alone.
    auto kinds = [](const MenuEntryPtr& submenu) {
        std::vector<std::string_view> out;
        for (const auto& e : submenu->children()) out.push_back(model::predefined_info(*e->predefined_kind()).name);
        return out;
    };
    EXPECT_EQ(kinds(subs[0]),
              (std::vector<std::string_view>{"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"}));
    EXPECT_EQ(kinds(subs[1]), (std::vector<std::string_view>{"Minimize", "Maximize", "CloseWindow"}));
    EXPECT_EQ(kinds(subs[2]), (std::vector<std::string_view>{"About"}));
    auto about = subs[2]->children()[0]->about();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->name, "Mirevault Orvik");
    EXPECT_EQ(about->version, f.core.manifest.appVersion.to_string());
    // The optional fields have to stay unset rather than empty, so only the name and version come
    // from the manifest.
    EXPECT_FALSE(about->copyright || about->authors || about->icon);
    EXPECT_EQ(subs[2]->children()[0]->text(), "&About");
}

TEST_F(MenuCommands, WindowCommandsAnswerPreviousMenusAndNullForMissingWindows) {
    auto first = new_menu(R"([{"text": "one"}])");
    auto second = new_menu(R"([{"text": "two"}])");
    // The start-up menu stands in the application slot.
    desktop.app_menu = model::MenuEntry::new_menu(std::string("startup"));

    auto previous = menu("set_as_app_menu", fmt::format(R"({{"rid": {}}})", first));
    ASSERT_TRUE(previous.ok()) << previous.error();
    EXPECT_EQ(id_of(previous), "startup");
    // The menu that is replaced is always a top-level one, so the answer leaves out the kind and
    // holds just the resource id and the entry id.
    EXPECT_EQ(previous.value().as_array().size(), 2u);
    EXPECT_EQ(entry(rid_of(previous), MenuEntryKind::Menu)->id(), "startup") << "added to the caller's table";
    EXPECT_EQ(desktop.app_menu, entry(first, MenuEntryKind::Menu));

    // Without a window the command applies to the window of the caller. It had no menu yet, so the
    // desktop gives back a null pointer, which is answered as null and not as a handle.
    EXPECT_EQ(menu("set_as_window_menu", fmt::format(R"({{"rid": {}}})", first)).value(), json::value(nullptr));
    // The menu set just before comes back under a new resource id, so it is compared by entry id
    // and not by resource id.
    auto replaced = menu("set_as_window_menu", fmt::format(R"({{"rid": {}, "window": "main"}})", second));
    EXPECT_EQ(id_of(replaced), entry(first, MenuEntryKind::Menu)->id());
    EXPECT_EQ(desktop.window_menus["main"], entry(second, MenuEntryKind::Menu));

    // A window that is not there: null, before the rid is even looked at.
    EXPECT_EQ(menu("set_as_window_menu", R"({"rid": 1, "window": "nowhere"})").value(), json::value(nullptr));
    EXPECT_EQ(menu("popup", R"({"rid": 1, "kind": "Menu", "window": "nowhere"})").value(), json::value(nullptr));
    EXPECT_TRUE(desktop.popups.empty());

    EXPECT_EQ(menu("popup", fmt::format(R"({{"rid": {}, "kind": "Menu"}})", first)).value(), json::value(nullptr));
    EXPECT_EQ(menu("popup",
                   fmt::format(R"({{"rid": {}, "kind": "Menu", "at": {{"Logical": {{"x": 1.5, "y": 2}}}}}})", second))
                  .value(),
              json::value(nullptr));
    const auto one = entry(first, MenuEntryKind::Menu)->id();
    const auto two = entry(second, MenuEntryKind::Menu)->id();
    // The desktop saw one popup at the pointer and one at the given logical position. The two
    // calls for a missing window left no trace, since the list has exactly these entries.
    EXPECT_EQ(desktop.popups, (std::vector<std::string>{"main " + one + " pointer", "main " + two + " logical 1.5,2"}));

    EXPECT_EQ(menu("set_as_help_menu_for_nsapp", fmt::format(R"({{"rid": {}}})", first)).value(), json::value(nullptr));
}

TEST_F(MenuCommands, ActivationsReachTheRegisteredChannelOncePerActivation) {
    auto rid = new_menu(R"([{"text": "A", "id": "a", "handler": "__CHANNEL__:41"},
                           {"text": "B", "id": "b", "checked": false, "handler": "__CHANNEL__:42"},
                           {"text": "N", "id": "n"}])");
    ASSERT_NE(rid, 0u);
    // Starts from an empty record, so the scripts compared below stem from the activations alone.
    f.clear_scripts();
    // Entry a is activated twice with b in between. Entry n was made without a handler and the
    // last id belongs to no entry, so neither of them produces a script.
    for (const char* id : {"a", "b", "a", "n", "unknown"}) {
        f.core.menus.deliver(f.core, model::MenuActivation{id});
    }
    std::vector<std::string> scripts;
    for (const auto& s : f.scripts()) {
        EXPECT_EQ(s.label, "main");
        scripts.push_back(s.script);
    }
    // Each channel counts its own messages from 0, so the second message for a has index 1
    // although b was delivered between the two.
    EXPECT_EQ(scripts, (std::vector<std::string>{
                           R"(window.__VELKA_INTERNALS__.runCallback(41, { message: "a", index: 0 }))",
                           R"(window.__VELKA_INTERNALS__.runCallback(42, { message: "b", index: 0 }))",
                           R"(window.__VELKA_INTERNALS__.runCallback(41, { message: "a", index: 1 }))",
                       }));

    // A new entry with the same id takes the id over; the old channel is told it ended.
    f.clear_scripts();
    ASSERT_TRUE(menu("new", R"({"kind": "MenuItem", "options": {"id": "a"}, "handler": "__CHANNEL__:50"})").ok());
    f.core.menus.deliver(f.core, model::MenuActivation{"a"});
    std::vector<std::string> after;
    for (const auto& s : f.scripts()) after.push_back(s.script);
    // The old channel had sent messages 0 and 1, so its end carries index 2. That comes before the
    // first message of the new channel, whose own count starts at 0.
    EXPECT_EQ(after, (std::vector<std::string>{
                         R"(window.__VELKA_INTERNALS__.runCallback(41, { end: true, index: 2 }))",
                         R"(window.__VELKA_INTERNALS__.runCallback(50, { message: "a", index: 0 }))",
                     }));
}

TEST_F(MenuCommands, ImagesAndTheirIdsAcrossWebViews) {
    auto a = call("plugin:image|new", R"({"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 1, "height": 2})");
    auto b = call("plugin:image|new", R"({"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 1, "height": 2})");
    ASSERT_TRUE(a.ok() && b.ok());
    // Two images with the same pixels are two resources, so closing one leaves the other open.
    EXPECT_NE(image_rid(a), image_rid(b));
    const auto id = std::to_string(image_rid(a));
    EXPECT_EQ(call("plugin:image|size", R"({"rid": )" + id + "}").value(), json::parse(R"({"width":1,"height":2})"));
    EXPECT_EQ(call("plugin:image|rgba", R"({"rid": )" + id + "}").value(), json::parse("[1,2,3,4,5,6,7,8]"));
    // Pixels that do not fill the size (whatever draws the image would read past them).
    EXPECT_EQ(call("plugin:image|new", R"({"rgba": [1, 2, 3], "width": 100, "height": 100})").error(),
              "invalid args `rgba` for command `new`: expected 40000 bytes of RGBA data for a 100x100 image, found 3");
    EXPECT_EQ(call("plugin:image|new", R"({"rgba": [1, 2, 3, 4], "width": 0, "height": 1})").error(),
              "invalid args `rgba` for command `new`: expected 0 bytes of RGBA data for a 0x1 image, found 4");
    auto menu_rid = new_menu("[]");
    EXPECT_EQ(call("plugin:image|rgba", fmt::format(R"({{"rid": {}}})", menu_rid)).error(),
              fmt::format("The resource id {} is invalid.", menu_rid));
    // One value is also too few for this size, but the refusal speaks of the value: the range of
    // each byte is judged before the number of bytes.
    EXPECT_EQ(call("plugin:image|new", R"({"rgba": [256], "width": 1, "height": 1})").error(),
              "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8");
    EXPECT_EQ(call("plugin:image|from_bytes", R"({"bytes": [1]})").error(),
              "`from_bytes` is only supported when the program is built with ICO or PNG image decoding support");
    // The payload is not even an object and still gets this text, so the command answers before it
    // looks at its arguments.
    EXPECT_EQ(call("plugin:image|from_path", "7").error(),
              "`from_path` is only supported when the program is built with ICO or PNG image decoding support");

    // Another web view's table is not searched.
    EXPECT_EQ(call("plugin:resources|close", R"({"rid": )" + id + "}", "other").error(),
              "The resource id " + id + " is invalid.");
    // Closing works once. After that the id is treated like one that was never given out, both by
    // close and by the image commands.
    EXPECT_EQ(call("plugin:resources|close", R"({"rid": )" + id + "}").value(), json::value(nullptr));
    EXPECT_EQ(call("plugin:resources|close", R"({"rid": )" + id + "}").error(),
              "The resource id " + id + " is invalid.");
    EXPECT_EQ(call("plugin:image|size", R"({"rid": )" + id + "}").error(), "The resource id " + id + " is invalid.");
}

// The end of a web view's page loads (a new document, or the web view closed) lets go of
// everything they made, except what a window shows; a late call of an ended page load
// stores nothing.
TEST_F(MenuCommands, WhatAPageLoadMadeEndsWithItExceptTheWindowsMenu) {
    // Two page loads of one web view, each 32 characters long. Work done under the first must end
    // with it, and work done under the second must be accepted.
    const std::string load_a(32, 'a');
    const std::string load_b(32, 'b');
    auto shown_menu = call("plugin:menu|new",
                           R"({"kind": "Menu", "handler": "__CHANNEL__:1",
                               "options": {"items": [{"text": "Shown", "id": "shown", "handler": "__CHANNEL__:2"}]}})",
                           "main", load_a);
    ASSERT_TRUE(shown_menu.ok()) << shown_menu.error();
    ASSERT_TRUE(menu("set_as_window_menu", fmt::format(R"({{"rid": {}}})", rid_of(shown_menu))).ok());
    auto image = call("plugin:image|new", R"({"rgba": [1, 2, 3, 4], "width": 1, "height": 1})", "main", load_a);
    ASSERT_TRUE(image.ok()) << image.error();
    // Keeps a weak pointer only. The pointer from entry ends with this statement, so from then on
    // just the resource table holds the menu, and the check below can tell whether it was let go.
    std::weak_ptr<model::MenuEntry> dropped =
        entry(new_menu(R"([{"text": "Gone", "id": "gone"}])"), MenuEntryKind::Menu);
    // Belongs to another web view, to show that ending the page loads of main leaves this table
    // alone.
    auto elsewhere = call("plugin:image|new", R"({"rgba": [1, 2, 3, 4], "width": 1, "height": 1})", "side");
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error();

    // Passing false ends the page loads while the web view itself stays, so its table is emptied
    // and can be used again by the next document.
    f.core.end_page_loads("main", false);
    EXPECT_EQ(f.core.resources.webview("main")->size(), 0u);
    EXPECT_EQ(f.core.resources.webview("side")->size(), 1u) << "another web view's page load goes on";
    EXPECT_TRUE(dropped.expired()) << "nothing but the ended page load held it";
    const auto& window_menu = desktop.window_menus["main"];
    ASSERT_TRUE(window_menu) << "the window still shows its menu";
    // The submenu entry is still there as well, so keeping the menu keeps its children and not
    // just the outer object.
    EXPECT_EQ(window_menu->children().size(), 1u);
    EXPECT_EQ(call("plugin:image|size", fmt::format(R"({{"rid": {}}})", image_rid(image))).error(),
              fmt::format("The resource id {} is invalid.", image_rid(image)));
    // Its channel could only have reached the document that has gone.
    f.clear_scripts();
    f.core.menus.deliver(f.core, model::MenuActivation{"shown"});
    // A script that ends a channel would be acceptable here; one that carries a message would not,
    // since the document that registered the callback has gone.
    for (const auto& script : f.scripts()) EXPECT_EQ(script.script.find("message"), std::string::npos) << script.script;

    // The ended page load's late call stores nothing; the next page load's does.
    EXPECT_FALSE(call("plugin:image|new", R"({"rgba": [1, 2, 3, 4], "width": 1, "height": 1})", "main", load_a).ok());
    EXPECT_TRUE(call("plugin:image|new", R"({"rgba": [1, 2, 3, 4], "width": 1, "height": 1})", "main", load_b).ok());
    // Only the image of the second page load is counted, which confirms that the refused call left
    // nothing in the table.
    EXPECT_EQ(f.core.resources.webview("main")->size(), 1u);

    // A closed web view's table goes; one of the same label later starts empty.
    f.core.end_page_loads("side", true);
    EXPECT_EQ(f.core.resources.webview("side")->size(), 0u);
}

// Channels of entries that have gone are swept as registrations go on: the map stays
// within a constant factor of the live entries, and live channels stay.
TEST_F(MenuCommands, ChannelsOfGoneEntriesAreSweptAsRegistrationsGoOn) {
    MenuChannels channels;
    const auto page = bridge::BodyOwner{"main", true, ""};
    // Held by this variable to the end of the test, so its channel counts as live and must survive
    // each sweep.
    auto kept = model::MenuEntry::new_item("kept", true, std::nullopt, std::string("kept"));
    channels.set(kept, bridge::PageChannel(f.core.bridge->link(), page, 1));
    std::size_t largest = 0;
    for (int i = 0; i < 5000; ++i) {
        // The entry is destroyed at the end of each turn, so by the next registration its channel
        // belongs to an entry that has gone. Each one gets its own id, or it would replace the one
        // before and the map would not grow.
        auto passing = model::MenuEntry::new_item("p", true, std::nullopt, "p" + std::to_string(i));
        channels.set(passing, bridge::PageChannel(f.core.bridge->link(), page, 2));
        // The peak is tracked because the size at the end might be read just after a sweep and
        // hide an earlier growth.
        largest = std::max(largest, channels.size());
    }
    // With one live entry among 5000 passing ones, a bound of 130 shows that the size follows the
    // live entries and not the number of registrations.
    EXPECT_LE(largest, 130u) << "swept once the map had doubled";
    EXPECT_TRUE(channels.has("kept"));
    channels.end_page_loads("side");
    EXPECT_TRUE(channels.has("kept")) << "another web view's page loads ended";
    // The entry named kept is still alive at this point. Its channel goes because the page that
    // would receive the messages has ended, which is a separate reason from the sweep of dead
    // entries.
    channels.end_page_loads("main");
    EXPECT_FALSE(channels.has("kept"));
    EXPECT_EQ(channels.size(), 0u);
}

// A large image's payload comes as text and is read in one pass: every payload answers as
// it does when it comes as a value, the same pixels or the same refusal.
TEST_F(MenuCommands, AnImagesPayloadAsTextAnswersAsTheParsedPayloadDoes) {
    // The rows aim at places where a reader working in one pass could differ from a parsed value:
    // repeated names, a nested rgba that must not count, numbers with a fraction, exponents,
    // escapes inside strings, and values of the wrong type. 1099511627776 is 2 to the power of 40,
    // too large for 32 bits, and 18446744073709551615 is the largest 64-bit unsigned value.
    const char* payloads[] = {
        R"({"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 2, "height": 1})",
        R"({"note": {"rgba": [999]}, "rgba": [9, 8, 7, 6], "width": 1, "height": 1, "more": [1, "x", {"a": []}]})",
        R"({"rgba": [300], "rgba": [1, 2, 3, 4], "width": 1, "height": 1})",  // the last of a name counts
        R"({"rgba": [1, 2, 3, 4], "rgba": [1, 256], "width": 1, "height": 1})",
        R"({"rgba": [1, 2, 256, 3, -1], "width": 1, "height": 1})",
        R"({"rgba": [1, "x\u0041", 2], "width": 1, "height": 1})",
        R"({"rgba": [1, [2, [3]], 2], "width": 1, "height": 1})",
        R"({"rgba": [1, {"a": 2}], "width": 1, "height": 1})",
        R"({"rgba": [1.5], "width": 1, "height": 1})",
        R"({"rgba": [1.0, 2, 3, 4], "width": 1, "height": 1})",
        R"({"rgba": [1e400], "width": 1, "height": 1})",
        R"({"rgba": [true], "width": 1, "height": 1})",
        R"({"rgba": [null], "width": 1, "height": 1})",
        R"({"rgba": [18446744073709551615], "width": 1, "height": 1})",
        R"({"rgba": "pixels", "width": 1, "height": 1})",
        R"({"rgba": {"0": 1}, "width": 1, "height": 1})",
        R"({"rgba": 7, "width": 1, "height": 1})",
        R"({"rgba": [1, 2, 3, 4], "width": "1", "height": 1})",
        R"({"rgba": [1, 2, 3, 4], "width": [1], "height": 1})",
        R"({"rgba": [1, 2, 3, 4], "width": 1, "height": -1})",
        R"({"rgba": [1, 2, 3, 4], "width": 1099511627776, "height": 1})",
        R"({"rgba": [1, 2, 3], "width": 1, "height": 1})",
        R"({"rgba": [1, 2, 3, 4], "height": 1})",
        R"({"width": 1, "height": 1})",
        R"([1, 2, 3, 4])",
        R"("text")",
        R"(5)",
        R"({"rgba": [], "width": 0, "height": 0})",
    };
    for (const char* payload : payloads) {
        const auto parsed = call("plugin:image|new", payload);
        // The final argument sends the same payload as text; the page load stays empty, as in the
        // call above, so the form of the payload is the one difference.
        const auto text = call("plugin:image|new", payload, "main", {}, true);
        ASSERT_EQ(text.ok(), parsed.ok()) << payload << ": " << text.error() << " / " << parsed.error();
        // Refused payloads must agree on the exact text, which also pins which problem is reported
        // first when a payload has more than one.
        if (!parsed.ok()) {
            EXPECT_EQ(text.error(), parsed.error()) << payload;
            continue;
        }
        // The two images have different resource ids, so they are compared by the pixels read back
        // and not by the answers themselves.
        auto pixels = [&](const Answer& a) {
            return call("plugin:image|rgba", fmt::format(R"({{"rid": {}}})", image_rid(a))).value();
        };
        EXPECT_EQ(pixels(text), pixels(parsed)) << payload;
    }
}

}  // namespace
}  // namespace orvik::api::menu
