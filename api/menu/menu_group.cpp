// Over 400 lines on purpose: the group's 22 table lines and their handlers share the
// group's state and the entry look-ups; decoding the payloads lives in menu_payload.cpp,
// building entries from descriptions in menu_build.cpp and the activation channels in
// menu_channels.cpp.
#include "api/menu/menu_group.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/menu/menu_build.hpp"
#include "api/menu/menu_payload.hpp"
#include "app/app_core.hpp"
#include "bridge/args.hpp"
#include "bridge/command_table.hpp"

// The menu payloads as command arguments; their decoders give the texts pages see.
namespace orvik::bridge {

// Serves the "menu" commands of a page, from the decoding of each argument to the JSON answer. A
// handler takes the calling web view's resource table, turns a rid and kind into a shared entry,
// works on that entry and answers with a value, a handle or an error text. New entries are charged
// to the page's budget before a handle is made for them, and their activations travel through a
// channel map shared by the handlers and two hooks on the application. The window commands go
// through the menu host, and the pop-up answers from a callback once it has closed.
template <>
struct ArgDecoder<model::MenuEntryKind> {
    static std::expected<model::MenuEntryKind, std::string> decode(const boost::json::value& v) {
        return api::menu::decode_kind(v);
    }
};
template <>
struct ArgDecoder<api::menu::IconArg> {
    static std::expected<api::menu::IconArg, std::string> decode(const boost::json::value& v) {
        return api::menu::decode_icon(v);
    }
};
template <>
struct ArgDecoder<api::menu::EntryRef> {
    static std::expected<api::menu::EntryRef, std::string> decode(const boost::json::value& v) {
        return api::menu::decode_entry_ref(v);
    }
};
template <>
struct ArgDecoder<api::menu::NewOptions> {
    static std::expected<api::menu::NewOptions, std::string> decode(const boost::json::value& v) {
        return api::menu::decode_new_options(v);
    }
};
template <>
struct ArgDecoder<model::MenuPosition> {
    static std::expected<model::MenuPosition, std::string> decode(const boost::json::value& v) {
        return api::menu::decode_position(v);
    }
};
// An "items" list, one description each.
struct ItemList {
    std::vector<api::menu::MenuItemDescription> items;
};
template <>
struct ArgDecoder<ItemList> {
    // One bad item fails the whole argument: the error text of decode_items goes on unchanged, and
    // no partial list reaches a handler. The list has its own wrapper type so that this decoder is
    // the one chosen for it.
    static std::expected<ItemList, std::string> decode(const boost::json::value& v) {
        auto items = api::menu::decode_items(v);
        if (!items) return std::unexpected(items.error());
        return ItemList{std::move(*items)};
    }
};

}  // namespace orvik::bridge

namespace orvik::api::menu {

namespace {

namespace json = boost::json;
using bridge::arg;
using bridge::args;
using bridge::CommandCall;
using bridge::InvokeResponse;
using bridge::ItemList;
using bridge::RunOn;
using model::MenuEntry;
using model::MenuEntryPtr;
using resources::ResourceId;
using resources::ResourceTable;
using resources::ResourceTablePtr;
using Kind = model::MenuEntryKind;

// The text for a kind the command does not take. It is given before the rid is looked up, so it
// says nothing about whether the rid exists.
constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";

// Everything one call needs: the application, its host, the channel map.
struct Menus {
    // Held by reference, so the application core has to outlive each handler that shares this
    // struct.
    app::AppCore& core;
    model::MenuHost host;
    // Shared rather than owned outright: the hooks that make_menu_group leaves with the core hold
    // the map too, without holding the rest of this struct.
    std::shared_ptr<MenuChannels> channels;
};

// A step of a command: the value, or the text the page gets.
template <typename T>
using Step = std::expected<T, std::string>;
// What most commands answer.
using Answer = Step<json::value>;

bool is_one_of(Kind kind, std::initializer_list<Kind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The table is found by the label of the calling web view, so a rid is only ever looked up among
// the objects of the view that sent it. Callers that go on using a reference to the table keep the
// returned pointer in a local for that time.
ResourceTablePtr table_of(const Menus& m, const CommandCall& call) {
    return m.core.resources.webview(call.webview_label);
}

// The result borrows all three arguments: the table by reference, and the other two through the
// lambda's captures. It is therefore good only while the command is running and must not be stored
// or handed to a later callback.
BuildContext build_context(const Menus& m, const CommandCall& call, const ResourceTable& table) {
    return BuildContext{
        table,
        // Activations go to the page load that built the item, never to a later document.
        [&m, &call](const model::MenuEntryPtr& entry, bridge::CallbackId handler) {
            // Slots are keyed by the entry's id, so if two live entries are both called "save",
            // the one registered later takes the activations for that id.
            m.channels->set(
                entry, bridge::PageChannel(call.link, bridge::BodyOwner{call.webview_label, call.local, call.page_load},
                                           handler));
        },
    };
}

// Puts the entry in the table and answers [rid, id], or [rid, id, kind].
Step<json::value> handle_of(ResourceTable& table, const CommandCall& call, const MenuEntryPtr& entry, bool with_kind) {
    // Each call wraps the entry in a new MenuResource, so one entry can be in the table several
    // times, and closing one of those handles leaves the others usable. For an entry "save" stored
    // under 7 the answer is [7, "save"], with the kind's name as a third element on request. A
    // refusal by the table is passed on as the page's error text.
    auto rid = table.add(std::make_shared<MenuResource>(entry), call.page_load);
    if (!rid) return std::unexpected(rid.error());
    json::array handle{*rid, json::string(entry->id())};
    if (with_kind) handle.emplace_back(json::string(model::kind_name(entry->kind())));
    return json::value(std::move(handle));
}

Step<json::value> handle_or_null(ResourceTable& table, const CommandCall& call, const MenuEntryPtr& entry,
                                 bool with_kind) {
    // A null entry is an ordinary result here, such as no match for an id or no menu set before,
    // so it becomes a JSON null and not an error. Nothing is added to the table for it.
    if (!entry) return json::value(nullptr);
    return handle_of(table, call, entry, with_kind);
}

// The container named by "rid" and "kind" (a Menu or a Submenu).
Step<MenuEntryPtr> container(const ResourceTable& table, ResourceId rid, Kind kind) {
    // Tested first, so a kind such as MenuItem gets the unexpected-kind text even with a valid
    // rid. With an allowed kind, a rid that is missing or belongs to the other kind of container
    // gets the invalid-id text from lookup_entry.
    if (!is_one_of(kind, {Kind::Menu, Kind::Submenu})) return std::unexpected(std::string(kUnexpectedKind));
    return lookup_entry(table, rid, kind);
}

// ---------------------------------------------------------------- new

Step<std::optional<model::MenuIcon>> resolve_optional_icon(const std::optional<IconArg>& icon,
                                                           const ResourceTable& table) {
    // There are three outcomes to keep apart: no icon asked for is a success holding an empty
    // optional, a resolved icon is a success holding a value, and an icon that cannot be resolved
    // is an error.
    if (!icon) return std::optional<model::MenuIcon>{};
    auto resolved = resolve_icon(*icon, table);
    if (!resolved) return std::unexpected(resolved.error());
    return std::optional<model::MenuIcon>(std::move(*resolved));
}

// The view borrows the characters of `text`, so the string must live until the call that takes the
// view returns. An absent text stays absent and is not turned into an empty one.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// Makes the entry only; the handle and the channel are added by new_command. Left-out options mean
// enabled, empty text and unchecked. A Menu or Submenu comes back already charged, while the other
// kinds come back without a charge, which the caller has to add.
Step<MenuEntryPtr> new_entry(Kind kind, const NewOptions& o, const BuildContext& context) {
    const bool enabled = o.enabled.value_or(true);
    const std::string text = o.text.value_or("");
    auto with_items = [&](MenuEntryPtr container) -> Step<MenuEntryPtr> {
        // Charged before its items, so that a list past the limit stops at the limit.
        if (auto done = charge_entry(container, context.table); !done) return std::unexpected(done.error());
        if (o.items) {
            // Items go in one by one, and the first failure ends the whole creation. The container
            // has no handle yet at that point, so returning the error lets go of it; entries that
            // the page already held stay alive through their own handles.
            auto placed = place_items(*o.items, context, [&](const MenuEntryPtr& e) { return container->append(e); });
            if (!placed) return std::unexpected(placed.error());
        }
        return container;
    };
    switch (kind) {
        case Kind::Menu:
            return with_items(MenuEntry::new_menu(o.id));
        case Kind::Submenu: {
            auto icon = resolve_optional_icon(o.icon, context.table);
            if (!icon) return std::unexpected(icon.error());
            return with_items(MenuEntry::new_submenu(text, enabled, std::move(*icon), o.id));
        }
        case Kind::MenuItem:
            return MenuEntry::new_item(text, enabled, view_of(o.accelerator), o.id);
        case Kind::Check:
            return MenuEntry::new_check(text, enabled, o.checked.value_or(false), view_of(o.accelerator), o.id);
        case Kind::Icon: {
            auto icon = resolve_optional_icon(o.icon, context.table);
            if (!icon) return std::unexpected(icon.error());
            if (!*icon) *icon = model::NativeIcon{"User"};
            return MenuEntry::new_icon(text, enabled, std::move(*icon), view_of(o.accelerator), o.id);
        }
        case Kind::Predefined: {
            if (!o.item) return std::unexpected(std::string(R"(a `Predefined` menu item needs the option "item")"));
            std::optional<model::AboutInfo> about;
            if (o.item->about) {
                auto info = resolve_about(*o.item->about, context.table);
                if (!info) return std::unexpected(info.error());
                about = std::move(*info);
            }
            // Passes the optional `o.text` and not the local `text`, because the local has already
            // turned a missing text into "". This way new_predefined can tell "no text given" from
            // "empty text given".
            return MenuEntry::new_predefined(o.item->kind, o.text, std::move(about));
        }
    }
    // Each named case returns, so this is reached only by a kind that has no case above.
    return std::unexpected(std::string(kUnexpectedKind));
}

Answer new_command(Menus& m, const CommandCall& call, Kind kind, const std::optional<NewOptions>& options,
                   bridge::PageChannel& handler) {
    auto table = table_of(m, call);
    const auto context = build_context(m, call, *table);
    auto entry = new_entry(kind, options.value_or(NewOptions{}), context);
    if (!entry) return std::unexpected(entry.error());
    // Charging is skipped for an entry that has a charge, since a second one would count the same
    // Menu or Submenu twice against the budget.
    if (!(*entry)->charge()) {  // containers were charged before their items
        if (auto done = charge_entry(*entry, *table); !done) return std::unexpected(done.error());
    }
    auto handle = handle_of(*table, call, *entry, false);
    // The channel is registered last, and only once the page has a handle. If the charge or the
    // table refuses, the entry goes away with this function and no slot is left behind in the
    // channel map.
    if (handle) m.channels->set(*entry, std::move(handler));
    return handle;
}

// ---------------------------------------------------------------- containers

enum class Placement { Append, Prepend, Insert };

// Shared by append, prepend and insert; `position` is read for Insert alone. Prepend is called
// once per entry in list order, so for [A, B] the entry A is put in front first and B is then put
// in front of that.
Answer place_command(Menus& m, const CommandCall& call, ResourceId rid, Kind kind, const ItemList& items,
                     Placement placement, std::uint64_t position) {
    auto table = table_of(m, call);
    auto target = container(*table, rid, kind);
    if (!target) return std::unexpected(target.error());
    const MenuEntryPtr& menu = *target;
    // Inserted entries keep their order: the position moves on after each one.
    std::uint64_t at = position;
    auto placed = place_items(items.items, build_context(m, call, *table),
                              [&](const MenuEntryPtr& entry) -> std::expected<void, model::MenuError> {
                                  switch (placement) {
                                      case Placement::Append:
                                          return menu->append(entry);
                                      case Placement::Prepend:
                                          return menu->prepend(entry);
                                      case Placement::Insert: {
                                          auto done = menu->insert(entry, at);
                                          // Moves on only after a successful insert. Three items
                                          // inserted at position 2 are placed at 2, 3 and 4, which
                                          // keeps their order; without the step each one would be
                                          // inserted at 2, ahead of the one before it.
                                          if (done) ++at;
                                          return done;
                                      }
                                  }
                                  return {};
                              });
    if (!placed) return std::unexpected(placed.error());
    return nullptr;
}

// Container and item are both looked up in the calling web view's table, each with its own kind.
// Removing touches only the container: both rids stay in the table, so the page can go on using
// the item or place it elsewhere.
Answer remove_command(Menus& m, const CommandCall& call, ResourceId rid, Kind kind, const EntryRef& item) {
    auto table = table_of(m, call);
    auto target = container(*table, rid, kind);
    if (!target) return std::unexpected(target.error());
    auto entry = lookup_entry(*table, item.rid, item.kind);
    if (!entry) return std::unexpected(entry.error());
    auto removed = (*target)->remove(*entry);
    if (!removed) return std::unexpected(menu_error(removed.error()));
    return nullptr;
}

Answer remove_at_command(Menus& m, const CommandCall& call, ResourceId rid, Kind kind, std::uint64_t position) {
    auto table = table_of(m, call);
    auto target = container(*table, rid, kind);
    if (!target) return std::unexpected(target.error());
    // The page may hold no handle for the entry taken out, so it gets a new one, with the kind
    // included because a position alone does not tell it. A null from remove_at is answered as
    // null.
    return handle_or_null(*table, call, (*target)->remove_at(position), true);
}

Answer items_command(Menus& m, const CommandCall& call, ResourceId rid, Kind kind) {
    auto table = table_of(m, call);
    auto target = container(*table, rid, kind);
    if (!target) return std::unexpected(target.error());
    json::array handles;
    // Each child gets a new handle on each call, even if the page already holds one. Asking twice
    // for the items of a menu with three children adds six resources to the table. An empty
    // container answers with an empty array.
    for (const auto& child : (*target)->children()) {
        auto handle = handle_of(*table, call, child, true);
        if (!handle) return std::unexpected(handle.error());
        handles.push_back(std::move(*handle));
    }
    return handles;
}

Answer get_command(Menus& m, const CommandCall& call, ResourceId rid, Kind kind, const std::string& id) {
    auto table = table_of(m, call);
    auto target = container(*table, rid, kind);
    if (!target) return std::unexpected(target.error());
    // An id that yields no entry is answered with null, so a page can use this to test for an
    // entry without handling an error.
    return handle_or_null(*table, call, (*target)->get(id), true);
}

// ---------------------------------------------------------------- windows (worker pool)

// The window a call means: the one it names, else the one holding the calling web view.
std::string window_meant(const CommandCall& call, const std::optional<std::string>& named) {
    return named ? *named : call.window_label;
}

// The pop-up's answer: null once it has closed, or at once when it cannot be shown.
// Meanwhile no thread waits for it.
void popup_command(Menus& m, CommandCall& call, ResourceId rid, Kind kind, const std::optional<std::string>& window,
                   const std::optional<model::MenuPosition>& at) {
    const std::string label = window_meant(call, window);
    // The window is checked before the rid, so a pop-up for a window that is not there answers
    // null even when the rid is wrong.
    if (!m.host.has_window(label)) {
        call.respond(InvokeResponse::ok(nullptr));
        return;
    }
    auto target = container(*table_of(m, call), rid, kind);
    if (target) {
        // A menu that cannot be shown replaces the found entry with its error text, so this case
        // and a failed lookup share the single error answer below.
        if (auto showable = (*target)->check_showable(); !showable) {
            target = std::unexpected(menu_error(showable.error()));
        }
    }
    if (!target) {
        call.respond(InvokeResponse::error(target.error()));
        return;
    }
    // A copy of the responder goes into the callback, since the pop-up can close long after `call`
    // has gone. The command must be answered once: by the callback when popup returns true, or by
    // the line below when it returns false, which relies on the callback not being run in that
    // case.
    const bridge::Responder respond = call.respond;
    if (!m.host.popup(*target, label, at, [respond] { respond(InvokeResponse::ok(nullptr)); })) {
        call.respond(InvokeResponse::ok(nullptr));  // the window went meanwhile
    }
}

// The menu under `rid`, when it can be shown.
Step<MenuEntryPtr> showable_menu(const ResourceTable& table, ResourceId rid) {
    // Looks for a Menu only. The rid of a Submenu therefore gets the invalid-id text, although a
    // Submenu can be popped up. The showable check comes before the host is asked to change
    // anything, so a refused menu leaves the current one in place.
    auto menu = lookup_entry(table, rid, Kind::Menu);
    if (!menu) return menu;
    if (auto showable = (*menu)->check_showable(); !showable) return std::unexpected(menu_error(showable.error()));
    return menu;
}

Answer set_as_app_menu_command(Menus& m, const CommandCall& call, ResourceId rid) {
    auto table = table_of(m, call);
    auto menu = showable_menu(*table, rid);
    if (!menu) return std::unexpected(menu.error());
    // The host hands back an entry or null. An entry becomes a new handle [rid, id] for the
    // calling page, and null is passed on as it is.
    return handle_or_null(*table, call, m.host.set_app_menu(*menu), false);
}

Answer set_as_window_menu_command(Menus& m, const CommandCall& call, ResourceId rid,
                                  const std::optional<std::string>& window) {
    const std::string label = window_meant(call, window);
    if (!m.host.has_window(label)) return nullptr;
    auto table = table_of(m, call);
    auto menu = showable_menu(*table, rid);
    if (!menu) return std::unexpected(menu.error());
    // The result has two levels: an empty one means that the window closed after the check above,
    // and a filled one holds the entry handed back, which may itself be null. The page sees null
    // in both of those cases and a handle otherwise.
    auto previous = m.host.set_window_menu(label, *menu);
    if (!previous) return nullptr;  // the window went meanwhile
    return handle_or_null(*table, call, *previous, false);
}

// ---------------------------------------------------------------- the default menu

// Appends each entry in order; the first failure stops it.
std::expected<void, std::string> append_all(const MenuEntryPtr& container, std::initializer_list<MenuEntryPtr> items) {
    for (const auto& item : items) {
        if (auto done = container->append(item); !done) return std::unexpected(menu_error(done.error()));
    }
    return {};
}

// Builds the tree without charging it or making handles, so a failure leaves nothing to undo in
// the page's table. Window and Help get fixed ids, by which they can be found later, while Edit
// and the top menu are created without an id argument.
Step<MenuEntryPtr> default_menu(const app::AppManifest& manifest) {
    using model::PredefinedKind;
    auto predefined = [](PredefinedKind k) { return MenuEntry::new_predefined(k); };
    auto edit = MenuEntry::new_submenu("Edit", true);
    auto window = MenuEntry::new_submenu("Window", true, std::nullopt, std::string(kDefaultWindowMenuId));
    auto help = MenuEntry::new_submenu("Help", true, std::nullopt, std::string(kDefaultHelpMenuId));
    model::AboutInfo about;
    about.name = manifest.appName;
    about.version = manifest.appVersion.to_string();
    auto menu = MenuEntry::new_menu();
    // The elements of a braced list are evaluated from left to right, so the three submenus are
    // filled before they are appended to the menu. All four calls have run by the time the loop
    // looks at the first result, and the error reported is the first in that order.
    for (auto filled : {
             append_all(edit, {predefined(PredefinedKind::Undo), predefined(PredefinedKind::Redo),
                               predefined(PredefinedKind::Separator), predefined(PredefinedKind::Cut),
                               predefined(PredefinedKind::Copy), predefined(PredefinedKind::Paste),
                               predefined(PredefinedKind::SelectAll)}),
             append_all(window, {predefined(PredefinedKind::Minimize), predefined(PredefinedKind::Maximize),
                                 predefined(PredefinedKind::CloseWindow)}),
             append_all(help, {MenuEntry::new_predefined(PredefinedKind::About, std::nullopt, std::move(about))}),
             append_all(menu, {edit, window, help}),
         }) {
        if (!filled) return std::unexpected(filled.error());
    }
    return menu;
}

// Charges the container and every entry below it that has no charge yet.
std::expected<void, std::string> charge_tree(const MenuEntryPtr& root, const ResourceTable& table) {
    // Walks the tree with a stack of its own instead of recursion, parents before their children.
    // For the default menu this makes 15 charges: the menu, its three submenus and the 7, 3 and 1
    // entries within them. The last child pushed is the next one handled, so Help comes before
    // Window and Edit.
    std::vector<MenuEntryPtr> pending{root};
    while (!pending.empty()) {
        MenuEntryPtr next = std::move(pending.back());
        pending.pop_back();
        // An entry with a charge is passed over together with what lies below it, since its
        // children are not pushed.
        if (next->charge()) continue;
        if (auto done = charge_entry(next, table); !done) return done;
        for (auto& child : next->children()) pending.push_back(std::move(child));
    }
    return {};
}

// The charge comes before the handle, so a tree that does not fit the budget is let go without the
// page ever having a rid for it. Only the top menu gets a handle; the page reaches the submenus
// through "items" or "get".
Answer create_default_command(Menus& m, const CommandCall& call) {
    auto menu = default_menu(m.core.manifest);
    if (!menu) return std::unexpected(menu.error());
    auto table = table_of(m, call);
    if (auto charged = charge_tree(*menu, *table); !charged) return std::unexpected(charged.error());
    return handle_of(*table, call, *menu, false);
}

// ---------------------------------------------------------------- getters and setters

constexpr std::initializer_list<Kind> kTextKinds = {Kind::Submenu, Kind::MenuItem, Kind::Check, Kind::Icon,
                                                    Kind::Predefined};
// Lacks Predefined, which has a text but is not offered the enabled commands. A plain Menu is in
// none of these lists, so the commands that use them answer it with the unexpected-kind text.
constexpr std::initializer_list<Kind> kEnabledKinds = {Kind::Submenu, Kind::MenuItem, Kind::Check, Kind::Icon};
constexpr std::initializer_list<Kind> kAcceleratorKinds = {Kind::MenuItem, Kind::Check, Kind::Icon};
constexpr std::initializer_list<Kind> kIconKinds = {Kind::Icon, Kind::Submenu};

Answer set_accelerator(const MenuEntryPtr& e, const std::optional<std::string>& text) {
    // Text that cannot be read removes the accelerator; a key without a key symbol here
    // is refused and the old accelerator stays.
    auto set = e->set_accelerator(view_of(text));
    if (!set) return std::unexpected(menu_error(set.error()));
    return nullptr;
}

Answer set_icon(const MenuEntryPtr& e, const std::optional<IconArg>& icon, const ResourceTable& table) {
    if (!icon) {
        e->set_icon(std::nullopt);
        return nullptr;
    }
    // A system icon shows nothing here, so naming one changes nothing.
    if (std::holds_alternative<model::NativeIcon>(*icon)) return nullptr;
    // Resolved before the entry is touched, so an icon that cannot be resolved leaves the old one
    // showing. The table is needed because the icon may refer to an image the page holds there.
    auto resolved = resolve_icon(*icon, table);
    if (!resolved) return std::unexpected(resolved.error());
    e->set_icon(std::move(*resolved));
    return nullptr;
}

// The table's lines for one group instance: each handler gets the shared Menus first.
class MenuLines {
public:
    explicit MenuLines(std::shared_ptr<Menus> menus) : menus_(std::move(menus)) {}

    // A line whose handler is `run(Menus&, call, arguments...)`.
    template <typename... T, typename Run>
    bridge::Command line(std::string_view name, RunOn run_on, bridge::ArgList<T...> list, Run run) const {
        // The lambda owns a share of the Menus, so the state lives as long as the command does.
        // The values are passed as non-const references, which is what lets a handler such as
        // new_command move the page channel out of its argument.
        return bridge::command(name, run_on, list, [menus = menus_, run](const CommandCall& call, T&... values) {
            return run(*menus, call, values...);
        });
    }

    // A line on the entry under "rid" and "kind" (one of `allowed`), then the arguments of
    // `list`: `run(entry, arguments..., the calling web view's table)`.
    template <typename... T, typename Run>
    bridge::Command on_entry(std::string_view name, std::initializer_list<Kind> allowed, bridge::ArgList<T...> list,
                             Run run) const {
        // Copied into a vector because an initializer_list does not own its elements, while the
        // handler below is called long after this function has returned.
        const std::vector<Kind> kinds(allowed);
        // Unpacks the tuple of further arguments so that "rid" and "kind" can be put in front of
        // them in one argument list. The handler's parameters follow the same order.
        return std::apply(
            [&](const auto&... extra) {
                return bridge::command(name, RunOn::Main, args(arg<ResourceId>("rid"), arg<Kind>("kind"), extra...),
                                       [menus = menus_, kinds, run](const CommandCall& call, ResourceId rid, Kind kind,
                                                                    T&... values) -> Answer {
                                           if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
                                               return std::unexpected(std::string(kUnexpectedKind));
                                           }
                                           auto table = table_of(*menus, call);
                                           auto entry = lookup_entry(*table, rid, kind);
                                           if (!entry) return std::unexpected(entry.error());
                                           // The table goes last, after the line's own arguments,
                                           // so each `run` has to accept it even when it has no
                                           // use for it. `table` stays in a local until `run`
                                           // returns, which keeps the reference valid.
                                           return run(*entry, values..., *table);
                                       });
            },
            list.items);
    }

    // A line on the check item under "rid", then the arguments of `list`.
    template <typename... T, typename Run>
    bridge::Command on_check(std::string_view name, bridge::ArgList<T...> list, Run run) const {
        // Differs from on_entry in that the page sends no "kind": the lookup asks for Kind::Check
        // itself, so the rid of another entry gets the invalid-id text. `run` gets no table.
        return std::apply(
            [&](const auto&... extra) {
                return bridge::command(
                    name, RunOn::Main, args(arg<ResourceId>("rid"), extra...),
                    [menus = menus_, run](const CommandCall& call, ResourceId rid, T&... values) -> Answer {
                        auto entry = lookup_entry(*table_of(*menus, call), rid, Kind::Check);
                        if (!entry) return std::unexpected(entry.error());
                        return run(*entry, values...);
                    });
            },
            list.items);
    }

private:
    std::shared_ptr<Menus> menus_;
};

}  // namespace

// Each call makes a new channel map and adds two hooks to the core, so it is meant to run once per
// group. The hooks share the map alone, and it stays valid for them even after the command table
// has gone.
std::unique_ptr<bridge::CommandGroup> make_menu_group(app::AppCore& core, model::MenuHost host) {
    auto menus = std::make_shared<Menus>(Menus{core, std::move(host), std::make_shared<MenuChannels>()});
    // Activations reach page channels after the application's and windows' handlers.
    core.menus.add_event_hook(
        [channels = menus->channels](const model::MenuActivation& activation) { channels->deliver(activation); });
    // A page load's channels end with it, also those of a menu that a window still shows:
    // what they would send could only reach the document that has gone.
    core.on_page_loads_ended.emplace_back(
        [channels = menus->channels](std::string_view webview, bool) { channels->end_page_loads(webview); });

    const MenuLines lines(menus);
    const auto rid = arg<ResourceId>("rid");
    const auto kind = arg<Kind>("kind");
    const auto window = arg<std::optional<std::string>>("window");
    // Binds a Placement into a handler of the form that `line` expects. The 0 stands in for a
    // position, which append and prepend do not read.
    auto placing = [](Placement placement) {
        return [placement](Menus& m, const CommandCall& call, ResourceId r, Kind k, const ItemList& items) {
            return place_command(m, call, r, k, items, placement, 0);
        };
    };
    const auto no_argument = args();
    // Arguments reach a handler by position, so the order in each `args` has to match the
    // handler's parameters, whatever the names say. The three commands that go through the menu
    // host run on the worker; of these "popup" alone is registered as answered later, because its
    // answer may come from a callback after the handler has returned.
    return std::make_unique<bridge::CommandTable>(
        "menu",
        std::vector<bridge::Command>{
            lines.line("new", RunOn::Main,
                       args(kind, arg<std::optional<NewOptions>>("options"), arg<bridge::PageChannel>("handler")),
                       new_command),
            lines.line("append", RunOn::Main, args(rid, kind, arg<ItemList>("items")), placing(Placement::Append)),
            lines.line("prepend", RunOn::Main, args(rid, kind, arg<ItemList>("items")), placing(Placement::Prepend)),
            lines.line("insert", RunOn::Main, args(rid, kind, arg<ItemList>("items"), arg<std::uint64_t>("position")),
                       [](Menus& m, const CommandCall& call, ResourceId r, Kind k, const ItemList& items,
                          std::uint64_t position) {
                           return place_command(m, call, r, k, items, Placement::Insert, position);
                       }),
            lines.line("remove", RunOn::Main, args(rid, kind, arg<EntryRef>("item")), remove_command),
            lines.line("remove_at", RunOn::Main, args(rid, kind, arg<std::uint64_t>("position")), remove_at_command),
            lines.line("items", RunOn::Main, args(rid, kind), items_command),
            lines.line("get", RunOn::Main, args(rid, kind, arg<std::string>("id")), get_command),
            bridge::answered_later(
                "popup", RunOn::Worker, args(rid, kind, window, arg<std::optional<model::MenuPosition>>("at")),
                [menus](CommandCall& call, ResourceId r, Kind k, const std::optional<std::string>& w,
                        const std::optional<model::MenuPosition>& at) { popup_command(*menus, call, r, k, w, at); }),
            lines.line("create_default", RunOn::Main, no_argument, create_default_command),
            lines.line("set_as_app_menu", RunOn::Worker, args(rid), set_as_app_menu_command),
            lines.line("set_as_window_menu", RunOn::Worker, args(rid, window), set_as_window_menu_command),
            lines.on_entry(
                "text", kTextKinds, no_argument,
                [](const MenuEntryPtr& e, const ResourceTable&) -> Answer { return json::string(e->text()); }),
            lines.on_entry("set_text", kTextKinds, args(arg<std::string>("text")),
                           [](const MenuEntryPtr& e, std::string& text, const ResourceTable&) -> Answer {
                               // The charge is resized first, so a text that does not fit the
                               // budget is refused while the old text still stands. The size also
                               // has to be read before the text is moved into the entry. An entry
                               // without a charge takes the new text with no budget check.
                               if (const auto& charge = e->charge()) {
                                   auto resized = charge->resize(entry_bytes(*e, text.size()));
                                   if (!resized) return std::unexpected(resized.error());
                               }
                               e->set_text(std::move(text));
                               return nullptr;
                           }),
            lines.on_entry("is_enabled", kEnabledKinds, no_argument,
                           [](const MenuEntryPtr& e, const ResourceTable&) -> Answer { return e->is_enabled(); }),
            lines.on_entry("set_enabled", kEnabledKinds, args(arg<bool>("enabled")),
                           [](const MenuEntryPtr& e, bool enabled, const ResourceTable&) -> Answer {
                               e->set_enabled(enabled);
                               return nullptr;
                           }),
            lines.on_entry("set_accelerator", kAcceleratorKinds, args(arg<std::optional<std::string>>("accelerator")),
                           [](const MenuEntryPtr& e, const std::optional<std::string>& text, const ResourceTable&) {
                               return set_accelerator(e, text);
                           }),
            lines.on_check("is_checked", no_argument, [](const MenuEntryPtr& e) -> Answer { return e->is_checked(); }),
            lines.on_check("set_checked", args(arg<bool>("checked")),
                           [](const MenuEntryPtr& e, bool checked) -> Answer {
                               e->set_checked(checked);
                               return nullptr;
                           }),
            lines.on_entry("set_icon", kIconKinds, args(arg<std::optional<IconArg>>("icon")), set_icon),
            // Menus of another desktop's application menu bar: nothing to do here.
            bridge::command("set_as_windows_menu_for_nsapp", RunOn::Main, args(rid),
                            [](const CommandCall&, ResourceId) {}),
            bridge::command("set_as_help_menu_for_nsapp", RunOn::Main, args(rid),
                            [](const CommandCall&, ResourceId) {}),
        });
}

}  // namespace orvik::api::menu
