/*
 * Builds menu entries from the descriptions a page sent. build_entry picks the build overload for
 * a description's form; the one for submenus calls place_items, which calls build_entry for each
 * child, so nesting is handled by recursion. A reference gives an entry that the resource table
 * already holds, while the other forms make a new entry and charge it to the table's budget before
 * it is used. The first failure ends the build and travels up as text.
 */
#include "api/menu/menu_build.hpp"

#include <type_traits>

namespace orvik::api::menu {

using model::MenuEntry;
using model::MenuEntryPtr;
using resources::ResourceKind;

// MenuResource::kind() and lookup_entry both go through this mapping, so the kind an entry is
// stored under and the kind it is looked up by agree.
resources::ResourceKind resource_kind(model::MenuEntryKind kind) {
    switch (kind) {
        case model::MenuEntryKind::Menu:
            return ResourceKind::Menu;
        case model::MenuEntryKind::Submenu:
            return ResourceKind::Submenu;
        case model::MenuEntryKind::MenuItem:
            return ResourceKind::MenuItem;
        case model::MenuEntryKind::Check:
            return ResourceKind::Check;
        case model::MenuEntryKind::Icon:
            return ResourceKind::Icon;
        case model::MenuEntryKind::Predefined:
            return ResourceKind::Predefined;
    }
    // For a value that no case names. Leaving out a default label lets compilers warn when an
    // enumerator has no case.
    return ResourceKind::MenuItem;
}

ResourceKind MenuResource::kind() const {
    return resource_kind(entry_->kind());
}

std::string menu_error(const model::MenuError& error) {
    return "menu error: " + error.message;
}

// The kind is part of the lookup: the table is asked for a menu resource of exactly the mapped
// kind, and its error text is passed on unchanged.
std::expected<MenuEntryPtr, std::string> lookup_entry(const resources::ResourceTable& table, resources::ResourceId rid,
                                                      model::MenuEntryKind kind) {
    auto found = table.get_as<MenuResource>(rid, resource_kind(kind));
    if (!found) return std::unexpected(found.error());
    return (*found)->entry();
}

std::expected<model::MenuIcon, std::string> resolve_icon(const IconArg& icon, const resources::ResourceTable& table) {
    // A native icon has no pixels to fetch or charge. Any other icon goes through resolve_image,
    // so a file path or encoded bytes fail here.
    if (const auto* native = std::get_if<model::NativeIcon>(&icon)) return *native;
    auto image = image::resolve_image(std::get<image::ImageArg>(icon), table);
    if (!image) return std::unexpected(image.error());
    return model::MenuIcon{std::move(*image)};
}

std::expected<model::AboutInfo, std::string> resolve_about(const AboutArg& about,
                                                           const resources::ResourceTable& table) {
    // Works on a copy, since the description is const. The texts are ready as decoded; only the
    // icon needs the table.
    model::AboutInfo info = about.info;
    if (about.icon) {
        auto image = image::resolve_image(*about.icon, table);
        if (!image) return std::unexpected(image.error());
        info.icon = std::move(*image);
    }
    return info;
}

// The caller gives the size of the text, so the sum can also be worked out for a text the entry
// does not hold. An id of 4 bytes and a text of 10 make kEntryBytes + 14, plus any About texts.
// Icon pixels are not counted, because resolve_image has charged them already.
std::size_t entry_bytes(const model::MenuEntry& entry, std::size_t text_size) {
    std::size_t bytes = kEntryBytes + entry.id().size() + text_size;
    if (auto about = entry.about()) {
        for (const auto* text :
             {&about->name, &about->version, &about->short_version, &about->comments, &about->copyright,
              &about->license, &about->website, &about->website_label, &about->credits}) {
            if (*text) bytes += (*text)->size();
        }
        if (about->authors) {
            for (const auto& author : *about->authors) bytes += author.size();
        }
    }
    return bytes;
}

std::expected<void, std::string> charge_entry(const MenuEntryPtr& entry, const resources::ResourceTable& table) {
    // Measures the entry with its present text; the entry is given the charge only if the budget
    // grants it.
    auto charge = table.budget()->charge(entry_bytes(*entry, entry->text().size()), 1);
    if (!charge) return std::unexpected(charge.error());
    entry->set_charge(std::move(*charge));
    return {};
}

namespace {

// A new entry, charged to the page load.
std::expected<MenuEntryPtr, std::string> charged(MenuEntryPtr entry, const BuildContext& context) {
    // A refused entry is not returned, so the callers can neither register a handler for it nor
    // place it in a menu.
    if (auto done = charge_entry(entry, context.table); !done) return std::unexpected(done.error());
    return entry;
}

// The view points into the given string, which must outlive its use. An unset text stays unset and
// does not become an empty one.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

void register_if_given(const BuildContext& context, const MenuEntryPtr& entry,
                       const std::optional<bridge::CallbackId>& handler) {
    // Both parts may be missing: an item without a handler registers nothing, and a context
    // without the function ignores handlers.
    if (handler && context.register_handler) context.register_handler(entry, *handler);
}

// The entry exists already, so it is not charged again and no handler is registered.
std::expected<MenuEntryPtr, std::string> build(const EntryRef& ref, const BuildContext& context) {
    return lookup_entry(context.table, ref.rid, ref.kind);
}

std::expected<MenuEntryPtr, std::string> build(const PredefinedDesc& desc, const BuildContext& context) {
    std::optional<model::AboutInfo> about;
    if (desc.item.about) {
        // Resolved before the entry is made, so a bad icon ends the build with no entry created or
        // charged.
        auto info = resolve_about(*desc.item.about, context.table);
        if (!info) return std::unexpected(info.error());
        about = std::move(*info);
    }
    return charged(MenuEntry::new_predefined(desc.item.kind, desc.text, std::move(about)), context);
}

std::expected<MenuEntryPtr, std::string> build(const CheckDesc& desc, const BuildContext& context) {
    const auto& c = desc.common;
    auto entry = charged(MenuEntry::new_check(c.text, c.enabled, desc.checked, view_of(c.accelerator), c.id), context);
    // Registered only after the charge succeeded, so a refused item leaves no handler behind.
    if (entry) register_if_given(context, *entry, c.handler);
    return entry;
}

std::expected<MenuEntryPtr, std::string> build(const IconDesc& desc, const BuildContext& context) {
    const auto& c = desc.common;
    // The pixels are charged here and the entry separately below; either charge can be refused.
    auto icon = resolve_icon(desc.icon, context.table);
    if (!icon) return std::unexpected(icon.error());
    auto entry =
        charged(MenuEntry::new_icon(c.text, c.enabled, std::move(*icon), view_of(c.accelerator), c.id), context);
    if (entry) register_if_given(context, *entry, c.handler);
    return entry;
}

std::expected<MenuEntryPtr, std::string> build(const TextDesc& desc, const BuildContext& context) {
    const auto& c = desc.common;
    // There is no icon to resolve, so the charge is the only step here that reports a failure.
    auto entry = charged(MenuEntry::new_item(c.text, c.enabled, view_of(c.accelerator), c.id), context);
    if (entry) register_if_given(context, *entry, c.handler);
    return entry;
}

std::expected<MenuEntryPtr, std::string> build(const SubmenuDesc& desc, const BuildContext& context) {
    std::optional<model::MenuIcon> icon;
    if (desc.icon) {
        auto resolved = resolve_icon(*desc.icon, context.table);
        if (!resolved) return std::unexpected(resolved.error());
        icon = std::move(*resolved);
    }
    // Made before its children, because each child is appended to it as soon as it is built. The
    // children are in place before the caller puts this submenu into its own parent.
    auto submenu = charged(MenuEntry::new_submenu(desc.text, desc.enabled, std::move(icon), desc.id), context);
    if (!submenu) return submenu;
    auto placed =
        place_items(desc.items, context, [&](const MenuEntryPtr& child) { return (*submenu)->append(child); });
    // When a child fails, the submenu is not returned, not even with the children placed so far.
    if (!placed) return std::unexpected(placed.error());
    return submenu;
}

}  // namespace

std::expected<MenuEntryPtr, std::string> build_entry(const MenuItemDescription& item, const BuildContext& context) {
    // The overload is chosen at compile time, so a new form in the variant needs a build overload
    // above.
    return std::visit([&](const auto& form) { return build(form, context); }, item.form);
}

std::expected<void, std::string> place_items(
    const std::vector<MenuItemDescription>& items, const BuildContext& context,
    const std::function<std::expected<void, model::MenuError>(const MenuEntryPtr&)>& place) {
    // Each item is placed before the next is built, which keeps the order of the description. If
    // the second of three items fails, the first has been placed and the third is never built. An
    // empty list succeeds.
    for (const auto& item : items) {
        auto entry = build_entry(item, context);
        if (!entry) return std::unexpected(entry.error());
        // Only errors from placing get the menu error prefix here. Those from building are passed
        // on as they are, so a nested failure is not prefixed again at each level.
        if (auto placed = place(*entry); !placed) return std::unexpected(menu_error(placed.error()));
    }
    return {};
}

}  // namespace orvik::api::menu
