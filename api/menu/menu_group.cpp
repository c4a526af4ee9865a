#include "api/menu/menu_group.hpp"

#include <functional>
#include <optional>
#include <vector>

#include "api/menu/menu_build.hpp"
#include "api/menu/menu_payload.hpp"
#include "app/app_core.hpp"
#include "bridge/args.hpp"
#include "bridge/group_registry.hpp"

// The menu payloads as command arguments; their decoders give the texts pages see.
namespace orvik::bridge {

template <>
struct ArgDecoder<host::MenuEntryKind> {
    static std::expected<host::MenuEntryKind, std::string> decode(const boost::json::value& v) {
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
struct ArgDecoder<host::MenuPosition> {
    static std::expected<host::MenuPosition, std::string> decode(const boost::json::value& v) {
        return api::menu::decode_position(v);
    }
};
// An "items" list, one description each.
struct ItemList {
    std::vector<api::menu::MenuItemDescription> items;
};
template <>
struct ArgDecoder<ItemList> {
    static std::expected<ItemList, std::string> decode(const boost::json::value& v) {
        auto items = api::menu::decode_items(v);
        if (!items) return std::unexpected(items.error());
        return ItemList{std::move(*items)};
    }
};

}  // namespace orvik::bridge

namespace orvik::api::menu {

void MenuChannels::set(const host::MenuEntryPtr& entry, bridge::PageChannel channel) {
    std::lock_guard lock(mutex_);
    std::erase_if(channels_, [](const auto& slot) { return slot.second.entry.expired(); });
    channels_.insert_or_assign(entry->id(), Slot{entry, std::move(channel)});
}

void MenuChannels::deliver(const host::MenuActivation& activation) {
    std::optional<bridge::PageChannel> channel;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(activation.id);
        if (it == channels_.end() || it->second.entry.expired()) return;
        channel = it->second.channel;
    }
    channel->send(boost::json::string(activation.id));
}

bool MenuChannels::has(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    return it != channels_.end() && !it->second.entry.expired();
}

namespace {

namespace json = boost::json;
using bridge::Args;
using bridge::CommandCall;
using bridge::InvokeResponse;
using host::MenuEntry;
using host::MenuEntryKind;
using host::MenuEntryPtr;
using resources::ResourceId;
using resources::ResourceTable;
using resources::ResourceTablePtr;
using Kind = host::MenuEntryKind;

// Answers the call; a void expression, so handlers can `return reply(...)`.
void reply(bridge::CommandCall& call, bridge::InvokeResponse response) {
    call.respond(std::move(response));
}

constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";

// Everything one call needs: the application, its host, the channel map.
struct Menus {
    app::AppCore& core;
    host::MenuHost host;
    std::shared_ptr<MenuChannels> channels;
};

// A step of a command: the value, or the text the page gets.
template <typename T>
using Step = std::expected<T, std::string>;

// The argument values in order, or the first argument error.
template <typename... T>
std::optional<std::string> first_error(const Step<T>&... decoded) {
    std::optional<std::string> failure;
    ((failure || decoded ? void() : void(failure = decoded.error())), ...);
    return failure;
}

void answer(CommandCall& call, const Step<json::value>& result) {
    call.respond(result ? InvokeResponse::ok(*result) : InvokeResponse::error(result.error()));
}

bool is_one_of(Kind kind, std::initializer_list<Kind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

ResourceTablePtr table_of(const Menus& m, const CommandCall& call) {
    return m.core.resources.webview(call.webview_label);
}

BuildContext build_context(const Menus& m, const CommandCall& call, const ResourceTable& table) {
    return BuildContext{
        table,
        // Activations go to the page load that built the item, never to a later document.
        [&m, &call](const host::MenuEntryPtr& entry, bridge::CallbackId handler) {
            m.channels->set(
                entry, bridge::PageChannel(call.link, bridge::BodyOwner{call.webview_label, call.local, call.page_load},
                                           handler));
        },
    };
}

// Puts the entry in the table and answers [rid, id], or [rid, id, kind].
Step<json::value> handle_of(ResourceTable& table, const MenuEntryPtr& entry, bool with_kind) {
    auto rid = table.add(std::make_shared<MenuResource>(entry));
    if (!rid) return std::unexpected(rid.error());
    json::array handle{*rid, json::string(entry->id())};
    if (with_kind) handle.emplace_back(json::string(host::kind_name(entry->kind())));
    return json::value(std::move(handle));
}

Step<json::value> handle_or_null(ResourceTable& table, const MenuEntryPtr& entry, bool with_kind) {
    if (!entry) return json::value(nullptr);
    return handle_of(table, entry, with_kind);
}

// The container named by "rid" and "kind" (a Menu or a Submenu).
Step<MenuEntryPtr> container(const ResourceTable& table, ResourceId rid, Kind kind) {
    if (!is_one_of(kind, {Kind::Menu, Kind::Submenu})) return std::unexpected(std::string(kUnexpectedKind));
    return lookup_entry(table, rid, kind);
}

// The entry named by "rid" and "kind", when the kind is one the operation allows.
Step<MenuEntryPtr> entry_of(const ResourceTable& table, ResourceId rid, Kind kind,
                            std::initializer_list<Kind> allowed) {
    if (!is_one_of(kind, allowed)) return std::unexpected(std::string(kUnexpectedKind));
    return lookup_entry(table, rid, kind);
}

// ---------------------------------------------------------------- new

Step<std::optional<host::MenuIcon>> resolve_optional_icon(const std::optional<IconArg>& icon,
                                                          const ResourceTable& table) {
    if (!icon) return std::optional<host::MenuIcon>{};
    auto resolved = resolve_icon(*icon, table);
    if (!resolved) return std::unexpected(resolved.error());
    return std::optional<host::MenuIcon>(std::move(*resolved));
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

Step<MenuEntryPtr> new_entry(Kind kind, const NewOptions& o, const BuildContext& context) {
    const bool enabled = o.enabled.value_or(true);
    const std::string text = o.text.value_or("");
    auto with_items = [&](MenuEntryPtr container) -> Step<MenuEntryPtr> {
        if (o.items) {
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
            if (!*icon) *icon = host::NativeIcon{"User"};
            return MenuEntry::new_icon(text, enabled, std::move(*icon), view_of(o.accelerator), o.id);
        }
        case Kind::Predefined: {
            if (!o.item) return std::unexpected(std::string(R"(a `Predefined` menu item needs the option "item")"));
            std::optional<host::AboutInfo> about;
            if (o.item->about) {
                auto info = resolve_about(*o.item->about, context.table);
                if (!info) return std::unexpected(info.error());
                about = std::move(*info);
            }
            return MenuEntry::new_predefined(o.item->kind, o.text, std::move(about));
        }
    }
    return std::unexpected(std::string(kUnexpectedKind));
}

void new_command(Menus& m, CommandCall& call) {
    const Args args(call);
    auto kind = args.get<Kind>("kind");
    auto options = args.get<std::optional<NewOptions>>("options");
    auto handler = args.get<bridge::PageChannel>("handler");
    if (auto failure = first_error(kind, options, handler)) return reply(call, InvokeResponse::error(*failure));
    auto table = table_of(m, call);
    const auto context = build_context(m, call, *table);
    auto entry = new_entry(*kind, options->value_or(NewOptions{}), context);
    if (!entry) return reply(call, InvokeResponse::error(entry.error()));
    auto handle = handle_of(*table, *entry, false);
    if (handle) m.channels->set(*entry, std::move(*handler));
    answer(call, handle);
}

// ---------------------------------------------------------------- containers

enum class Placement { Append, Prepend, Insert };

void place_command(Menus& m, CommandCall& call, Placement placement) {
    const Args args(call);
    auto rid = args.get<ResourceId>("rid");
    auto kind = args.get<Kind>("kind");
    auto items = args.get<bridge::ItemList>("items");
    Step<std::uint64_t> position = 0;
    if (placement == Placement::Insert) position = args.get<std::uint64_t>("position");
    if (auto failure = first_error(rid, kind, items, position)) return reply(call, InvokeResponse::error(*failure));
    auto table = table_of(m, call);
    auto target = container(*table, *rid, *kind);
    if (!target) return reply(call, InvokeResponse::error(target.error()));
    const MenuEntryPtr& menu = *target;
    // Inserted entries keep their order: the position moves on after each one.
    std::uint64_t at = *position;
    auto placed = place_items(items->items, build_context(m, call, *table),
                              [&](const MenuEntryPtr& entry) -> std::expected<void, host::MenuError> {
                                  switch (placement) {
                                      case Placement::Append:
                                          return menu->append(entry);
                                      case Placement::Prepend:
                                          return menu->prepend(entry);
                                      case Placement::Insert: {
                                          auto done = menu->insert(entry, at);
                                          if (done) ++at;
                                          return done;
                                      }
                                  }
                                  return {};
                              });
    answer(call, placed ? Step<json::value>(nullptr) : std::unexpected(placed.error()));
}

void remove_command(Menus& m, CommandCall& call) {
    const Args args(call);
    auto rid = args.get<ResourceId>("rid");
    auto kind = args.get<Kind>("kind");
    auto item = args.get<EntryRef>("item");
    if (auto failure = first_error(rid, kind, item)) return reply(call, InvokeResponse::error(*failure));
    auto table = table_of(m, call);
    auto target = container(*table, *rid, *kind);
    if (!target) return reply(call, InvokeResponse::error(target.error()));
    auto entry = lookup_entry(*table, item->rid, item->kind);
    if (!entry) return reply(call, InvokeResponse::error(entry.error()));
    auto removed = (*target)->remove(*entry);
    answer(call, removed ? Step<json::value>(nullptr) : std::unexpected(menu_error(removed.error())));
}

void remove_at_command(Menus& m, CommandCall& call) {
    const Args args(call);
    auto rid = args.get<ResourceId>("rid");
    auto kind = args.get<Kind>("kind");
    auto position = args.get<std::uint64_t>("position");
    if (auto failure = first_error(rid, kind, position)) return reply(call, InvokeResponse::error(*failure));
    auto table = table_of(m, call);
    auto target = container(*table, *rid, *kind);
    if (!target) return reply(call, InvokeResponse::error(target.error()));
    answer(call, handle_or_null(*table, (*target)->remove_at(*position), true));
}

void items_command(Menus& m, CommandCall& call) {
    const Args args(call);
    auto rid = args.get<ResourceId>("rid");
    auto kind = args.get<Kind>("kind");
    if (auto failure = first_error(rid, kind)) return reply(call, InvokeResponse::error(*failure));
    auto table = table_of(m, call);
    auto target = container(*table, *rid, *kind);
    if (!target) return reply(call, InvokeResponse::error(target.error()));
    json::array handles;
    for (const auto& child : (*target)->children()) {
        auto handle = handle_of(*table, child, true);
        if (!handle) return reply(call, InvokeResponse::error(handle.error()));
        handles.push_back(std::move(*handle));
    }
    call.respond(InvokeResponse::ok(handles));
}

void get_command(Menus& m, CommandCall& call) {
    const Args args(call);
    auto rid = args.get<ResourceId>("rid");
    auto kind = args.get<Kind>("kind");
    auto id = args.get<std::string>("id");
    if (auto failure = first_error(rid, kind, id)) return reply(call, InvokeResponse::error(*failure));
    auto table = table_of(m, call);
    auto target = container(*table, *rid, *kind);
    if (!target) return reply(call, InvokeResponse::error(target.error()));
    answer(call, handle_or_null(*table, (*target)->get(*id), true));
}

// ---------------------------------------------------------------- windows (worker pool)

// The window a call means: the one it names, else the one holding the calling web view.
std::string window_meant(const CommandCall& call, const std::optional<std::string>& named) {
    return named ? *named : call.window_label;
}

void popup_command(Menus& m, CommandCall& call) {
    const Args args(call);
    auto rid = args.get<ResourceId>("rid");
    auto kind = args.get<Kind>("kind");
    auto window = args.get<std::optional<std::string>>("window");
    auto at = args.get<std::optional<host::MenuPosition>>("at");
    if (auto failure = first_error(rid, kind, window, at)) return reply(call, InvokeResponse::error(*failure));
    const std::string label = window_meant(call, *window);
    if (!m.host.has_window(label)) return reply(call, InvokeResponse::ok(nullptr));
    auto target = container(*table_of(m, call), *rid, *kind);
    if (!target) return reply(call, InvokeResponse::error(target.error()));
    if (auto showable = (*target)->check_showable(); !showable) {
        return reply(call, InvokeResponse::error(menu_error(showable.error())));
    }
    // Answered once the pop-up has closed; meanwhile no thread waits for it.
    const bridge::Responder respond = call.respond;
    if (!m.host.popup(*target, label, *at, [respond] { respond(InvokeResponse::ok(nullptr)); })) {
        call.respond(InvokeResponse::ok(nullptr));  // the window went meanwhile
    }
}

void set_as_app_menu_command(Menus& m, CommandCall& call) {
    auto rid = Args(call).get<ResourceId>("rid");
    if (!rid) return reply(call, InvokeResponse::error(rid.error()));
    auto table = table_of(m, call);
    auto menu = lookup_entry(*table, *rid, Kind::Menu);
    if (!menu) return reply(call, InvokeResponse::error(menu.error()));
    if (auto showable = (*menu)->check_showable(); !showable) {
        return reply(call, InvokeResponse::error(menu_error(showable.error())));
    }
    answer(call, handle_or_null(*table, m.host.set_app_menu(*menu), false));
}

void set_as_window_menu_command(Menus& m, CommandCall& call) {
    const Args args(call);
    auto rid = args.get<ResourceId>("rid");
    auto window = args.get<std::optional<std::string>>("window");
    if (auto failure = first_error(rid, window)) return reply(call, InvokeResponse::error(*failure));
    const std::string label = window_meant(call, *window);
    if (!m.host.has_window(label)) return reply(call, InvokeResponse::ok(nullptr));
    auto table = table_of(m, call);
    auto menu = lookup_entry(*table, *rid, Kind::Menu);
    if (!menu) return reply(call, InvokeResponse::error(menu.error()));
    if (auto showable = (*menu)->check_showable(); !showable) {
        return reply(call, InvokeResponse::error(menu_error(showable.error())));
    }
    auto previous = m.host.set_window_menu(label, *menu);
    if (!previous) return reply(call, InvokeResponse::ok(nullptr));  // the window went meanwhile
    answer(call, handle_or_null(*table, *previous, false));
}

// ---------------------------------------------------------------- the default menu

// Appends each entry in order; the first failure stops it.
std::expected<void, std::string> append_all(const MenuEntryPtr& container, std::initializer_list<MenuEntryPtr> items) {
    for (const auto& item : items) {
        if (auto done = container->append(item); !done) return std::unexpected(menu_error(done.error()));
    }
    return {};
}

Step<MenuEntryPtr> default_menu(const app::AppManifest& manifest) {
    using host::PredefinedKind;
    auto predefined = [](PredefinedKind k) { return MenuEntry::new_predefined(k); };
    auto edit = MenuEntry::new_submenu("Edit", true);
    auto window = MenuEntry::new_submenu("Window", true, std::nullopt, std::string(kDefaultWindowMenuId));
    auto help = MenuEntry::new_submenu("Help", true, std::nullopt, std::string(kDefaultHelpMenuId));
    host::AboutInfo about;
    about.name = manifest.appName;
    about.version = manifest.appVersion.to_string();
    auto menu = MenuEntry::new_menu();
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

void create_default_command(Menus& m, CommandCall& call) {
    auto menu = default_menu(m.core.manifest);
    if (!menu) return reply(call, InvokeResponse::error(menu.error()));
    answer(call, handle_of(*table_of(m, call), *menu, false));
}

// ---------------------------------------------------------------- getters and setters

constexpr std::initializer_list<Kind> kTextKinds = {Kind::Submenu, Kind::MenuItem, Kind::Check, Kind::Icon,
                                                    Kind::Predefined};
constexpr std::initializer_list<Kind> kEnabledKinds = {Kind::Submenu, Kind::MenuItem, Kind::Check, Kind::Icon};
constexpr std::initializer_list<Kind> kAcceleratorKinds = {Kind::MenuItem, Kind::Check, Kind::Icon};
constexpr std::initializer_list<Kind> kIconKinds = {Kind::Icon, Kind::Submenu};

// No further argument.
struct None {};

// The entry named by "rid" and "kind" (one of `allowed`), with one more argument.
template <typename T>
void with_entry(Menus& m, CommandCall& call, std::initializer_list<Kind> allowed, std::string_view key,
                const std::function<Step<json::value>(const MenuEntryPtr&, T&, const ResourceTable&)>& run) {
    const Args args(call);
    auto rid = args.get<ResourceId>("rid");
    auto kind = args.get<Kind>("kind");
    Step<T> value = T{};
    if constexpr (!std::is_same_v<T, None>) value = args.get<T>(key);
    if (auto failure = first_error(rid, kind, value)) return reply(call, InvokeResponse::error(*failure));
    auto table = table_of(m, call);
    auto entry = entry_of(*table, *rid, *kind, allowed);
    if (!entry) return reply(call, InvokeResponse::error(entry.error()));
    answer(call, run(*entry, *value, *table));
}

// A check item named by "rid" alone, with one more argument.
template <typename T>
void with_check(Menus& m, CommandCall& call, std::string_view key,
                const std::function<json::value(const MenuEntryPtr&, T&)>& run) {
    const Args args(call);
    auto rid = args.get<ResourceId>("rid");
    Step<T> value = T{};
    if constexpr (!std::is_same_v<T, None>) value = args.get<T>(key);
    if (auto failure = first_error(rid, value)) return reply(call, InvokeResponse::error(*failure));
    auto entry = lookup_entry(*table_of(m, call), *rid, Kind::Check);
    if (!entry) return reply(call, InvokeResponse::error(entry.error()));
    call.respond(InvokeResponse::ok(run(*entry, *value)));
}

void text_command(Menus& m, CommandCall& call) {
    with_entry<None>(m, call, kTextKinds, "", [](const MenuEntryPtr& e, None&, const ResourceTable&) {
        return Step<json::value>(json::string(e->text()));
    });
}

void set_text_command(Menus& m, CommandCall& call) {
    with_entry<std::string>(m, call, kTextKinds, "text",
                            [](const MenuEntryPtr& e, std::string& text, const ResourceTable&) {
                                e->set_text(std::move(text));
                                return Step<json::value>(nullptr);
                            });
}

void is_enabled_command(Menus& m, CommandCall& call) {
    with_entry<None>(m, call, kEnabledKinds, "", [](const MenuEntryPtr& e, None&, const ResourceTable&) {
        return Step<json::value>(e->is_enabled());
    });
}

void set_enabled_command(Menus& m, CommandCall& call) {
    with_entry<bool>(m, call, kEnabledKinds, "enabled", [](const MenuEntryPtr& e, bool& enabled, const ResourceTable&) {
        e->set_enabled(enabled);
        return Step<json::value>(nullptr);
    });
}

void set_accelerator_command(Menus& m, CommandCall& call) {
    with_entry<std::optional<std::string>>(
        m, call, kAcceleratorKinds, "accelerator",
        [](const MenuEntryPtr& e, std::optional<std::string>& text, const ResourceTable&) -> Step<json::value> {
            // Text that cannot be read removes the accelerator; a key without a key
            // symbol here is refused and the old accelerator stays.
            auto set = e->set_accelerator(view_of(text));
            if (!set) return std::unexpected(menu_error(set.error()));
            return nullptr;
        });
}

void set_icon_command(Menus& m, CommandCall& call) {
    with_entry<std::optional<IconArg>>(
        m, call, kIconKinds, "icon",
        [](const MenuEntryPtr& e, std::optional<IconArg>& icon, const ResourceTable& table) -> Step<json::value> {
            if (!icon) {
                e->set_icon(std::nullopt);
                return nullptr;
            }
            // A system icon shows nothing here, so naming one changes nothing.
            if (std::holds_alternative<host::NativeIcon>(*icon)) return nullptr;
            auto resolved = resolve_icon(*icon, table);
            if (!resolved) return std::unexpected(resolved.error());
            e->set_icon(std::move(*resolved));
            return nullptr;
        });
}

void is_checked_command(Menus& m, CommandCall& call) {
    with_check<None>(m, call, "", [](const MenuEntryPtr& e, None&) { return json::value(e->is_checked()); });
}

void set_checked_command(Menus& m, CommandCall& call) {
    with_check<bool>(m, call, "checked", [](const MenuEntryPtr& e, bool& checked) {
        e->set_checked(checked);
        return json::value(nullptr);
    });
}

// Menus of another desktop's application menu bar: nothing to do here.
void other_desktop_command(Menus& /*m*/, CommandCall& call) {
    auto rid = Args(call).get<ResourceId>("rid");
    call.respond(rid ? InvokeResponse::ok(nullptr) : InvokeResponse::error(rid.error()));
}

}  // namespace

std::unique_ptr<bridge::CommandGroup> make_menu_group(app::AppCore& core, host::MenuHost host) {
    auto menus = std::make_shared<Menus>(Menus{core, std::move(host), std::make_shared<MenuChannels>()});
    // Activations reach page channels after the application's and windows' handlers.
    core.menus.add_event_hook(
        [channels = menus->channels](const host::MenuActivation& activation) { channels->deliver(activation); });

    using bridge::RunOn;
    auto on = [menus](void (*run)(Menus&, CommandCall&)) {
        return [menus, run](CommandCall& call) { run(*menus, call); };
    };
    auto placing = [menus](Placement placement) {
        return [menus, placement](CommandCall& call) { place_command(*menus, call, placement); };
    };
    return std::make_unique<bridge::CommandTable>(
        "menu", std::vector<bridge::Command>{
                    {"new", RunOn::Main, on(new_command)},
                    {"append", RunOn::Main, placing(Placement::Append)},
                    {"prepend", RunOn::Main, placing(Placement::Prepend)},
                    {"insert", RunOn::Main, placing(Placement::Insert)},
                    {"remove", RunOn::Main, on(remove_command)},
                    {"remove_at", RunOn::Main, on(remove_at_command)},
                    {"items", RunOn::Main, on(items_command)},
                    {"get", RunOn::Main, on(get_command)},
                    {"popup", RunOn::Worker, on(popup_command)},
                    {"create_default", RunOn::Main, on(create_default_command)},
                    {"set_as_app_menu", RunOn::Worker, on(set_as_app_menu_command)},
                    {"set_as_window_menu", RunOn::Worker, on(set_as_window_menu_command)},
                    {"text", RunOn::Main, on(text_command)},
                    {"set_text", RunOn::Main, on(set_text_command)},
                    {"is_enabled", RunOn::Main, on(is_enabled_command)},
                    {"set_enabled", RunOn::Main, on(set_enabled_command)},
                    {"set_accelerator", RunOn::Main, on(set_accelerator_command)},
                    {"is_checked", RunOn::Main, on(is_checked_command)},
                    {"set_checked", RunOn::Main, on(set_checked_command)},
                    {"set_icon", RunOn::Main, on(set_icon_command)},
                    {"set_as_windows_menu_for_nsapp", RunOn::Main, on(other_desktop_command)},
                    {"set_as_help_menu_for_nsapp", RunOn::Main, on(other_desktop_command)},
                });
}

}  // namespace orvik::api::menu
