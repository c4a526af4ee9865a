#pragma once
// Turning decoded menu payloads into menu entries: resolving images and icons against the
// calling web view's table, looking up entries the page already holds, creating new ones
// and registering their handler channels.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "api/menu/menu_payload.hpp"
#include "api/resources/resource_table.hpp"
#include "model/menu_model.hpp"

namespace orvik::api::menu {

// A menu entry held for a page. Its kind is the entry's; closing the id only lets go of
// this handle (menus, windows and containers holding the entry keep it).
class MenuResource final : public resources::Resource {
public:
    explicit MenuResource(model::MenuEntryPtr entry) : entry_(std::move(entry)) {}
    [[nodiscard]] resources::ResourceKind kind() const override;
    [[nodiscard]] const model::MenuEntryPtr& entry() const { return entry_; }

private:
    const model::MenuEntryPtr entry_;
};

resources::ResourceKind resource_kind(model::MenuEntryKind kind);

// "menu error: " and the native menu's text.
std::string menu_error(const model::MenuError& error);

// The entry under `rid` in `table` if it is of `kind`; the invalid-id text otherwise.
std::expected<model::MenuEntryPtr, std::string> lookup_entry(const resources::ResourceTable& table,
                                                             resources::ResourceId rid, model::MenuEntryKind kind);

std::expected<model::MenuIcon, std::string> resolve_icon(const IconArg& icon, const resources::ResourceTable& table);
std::expected<model::AboutInfo, std::string> resolve_about(const AboutArg& about,
                                                           const resources::ResourceTable& table);

// What an entry costs the page load that made it, beside its images (charged on their
// own): its part of the model, its channel and its widgets where shown, and its texts.
inline constexpr std::size_t kEntryBytes = 1024;
std::size_t entry_bytes(const model::MenuEntry& entry, std::size_t text_size);
// Charges a new entry (one entry, entry_bytes) to the budget of the document whose
// objects `table` holds; the refusal when it does not fit.
std::expected<void, std::string> charge_entry(const model::MenuEntryPtr& entry, const resources::ResourceTable& table);

struct BuildContext {
    const resources::ResourceTable& table;  // the calling web view's
    // Registers the page channel `handler` for activations of `entry` (by its id), for as
    // long as the entry lives.
    std::function<void(const model::MenuEntryPtr& entry, bridge::CallbackId handler)> register_handler;
};

// The entry a description stands for: the one the page holds (shared, not copied), or a
// new one. A submenu's children are created and appended in order; the first failure
// stops it.
std::expected<model::MenuEntryPtr, std::string> build_entry(const MenuItemDescription& item,
                                                            const BuildContext& context);

// Builds each description and places it with `place` (append, prepend or insert at a
// growing position), in order; the first failure stops the loop and the entries placed
// before it stay.
std::expected<void, std::string> place_items(
    const std::vector<MenuItemDescription>& items, const BuildContext& context,
    const std::function<std::expected<void, model::MenuError>(const model::MenuEntryPtr&)>& place);

}  // namespace orvik::api::menu
