// One class, MenuEntry, whose constructors, tree edits, size limits and accessors each tell
// the realiser what changed; the kind names and the predefined items are in menu_kinds.cpp.
#include "model/menu_model.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "model/main_thread.hpp"

namespace orvik::model {
namespace {

// Builds and edits the tree of shared menu entries, measures it against the display limits and
// passes edits on to the installed realiser. Edits run their body through `call_on_main`, so the
// fields of an entry need no lock; the id counter and the realiser pointer are atomic because they
// are used outside it. An insertion checks everything first, then changes `children_`, then tells
// the realiser. A removal tells the realiser first, while the index still names the child. Setters
// store the new value and then report which property changed.
std::atomic<std::uint64_t> g_next_id{1};
std::atomic<MenuRealiser*> g_realiser{nullptr};

MenuRealiser* realiser() {
    return g_realiser.load();
}

// Missing text and text that cannot be parsed both end as nullopt, so callers cannot tell them
// apart. Whether the key can be bound is not tested here; `set_accelerator` and `first_unbindable`
// do that.
std::optional<Accelerator> read_accelerator(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    auto parsed = parse_accelerator(*text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

// The kinds whose accelerator a page may set. Predefined entries can carry one from their table
// row, yet they are left out, so `set_accelerator` ignores them and `first_unbindable` does not
// test them.
bool has_accelerator_field(MenuEntryKind kind) {
    return kind == MenuEntryKind::MenuItem || kind == MenuEntryKind::Check || kind == MenuEntryKind::Icon;
}

// Submenu passes here although it has no accelerator field; the two sets of kinds differ in that
// one.
bool has_enabled_field(MenuEntryKind kind) {
    return kind != MenuEntryKind::Menu && kind != MenuEntryKind::Predefined;
}

}  // namespace

// Only the pointer is stored, without ownership, so the realiser must stay alive until another one
// or null is installed.
void install_menu_realiser(MenuRealiser* r) {
    g_realiser.store(r);
}

// The counter advances only when no id was given. A caller's own "7" does not reserve that number,
// so a generated id may later equal it.
MenuEntry::MenuEntry(Token /*token*/, MenuEntryKind kind, std::optional<MenuItemId> id)
    : kind_(kind), id_(id ? std::move(*id) : fmt::format("{}", g_next_id.fetch_add(1))) {}

MenuEntry::~MenuEntry() {
    if (realisations_) {
        // The last holder may let go on any thread; widgets die on the main thread.
        std::shared_ptr<Realisations> state(std::move(realisations_));
        post_to_main([state]() mutable { state.reset(); });
    }
    // A page can chain submenus far deeper than the stack would take one destructor per
    // level: children that die with this entry hand theirs over to this loop first.
    std::vector<MenuEntryPtr> orphans = std::move(children_);
    while (!orphans.empty()) {
        MenuEntryPtr next = std::move(orphans.back());
        orphans.pop_back();
        // A count of 1 means `next` is the last reference, so its children move to the loop and
        // its own destructor finds none left. With a higher count the entry lives on elsewhere and
        // must keep its children.
        if (next.use_count() == 1) {
            std::move(next->children_.begin(), next->children_.end(), std::back_inserter(orphans));
            next->children_.clear();
        }
    }
}

MenuEntryPtr MenuEntry::new_menu(std::optional<MenuItemId> id) {
    // `make_shared` needs a public constructor; the private `Token` type in its signature keeps
    // other code from naming that argument, which steers creation to these factories.
    return std::make_shared<MenuEntry>(Token{}, MenuEntryKind::Menu, std::move(id));
}

MenuEntryPtr MenuEntry::new_submenu(std::string text, bool enabled, std::optional<MenuIcon> icon,
                                    std::optional<MenuItemId> id) {
    auto entry = std::make_shared<MenuEntry>(Token{}, MenuEntryKind::Submenu, std::move(id));
    entry->text_ = std::move(text);
    entry->enabled_ = enabled;
    entry->icon_ = std::move(icon);
    return entry;
}

MenuEntryPtr MenuEntry::new_item(std::string text, bool enabled, std::optional<std::string_view> accelerator,
                                 std::optional<MenuItemId> id) {
    auto entry = std::make_shared<MenuEntry>(Token{}, MenuEntryKind::MenuItem, std::move(id));
    entry->text_ = std::move(text);
    entry->enabled_ = enabled;
    // The key is only read here, so an entry can hold an accelerator that cannot be bound. That
    // comes to light when the entry, or a submenu above it, is inserted into a realised container.
    entry->accelerator_ = read_accelerator(accelerator);
    return entry;
}

MenuEntryPtr MenuEntry::new_check(std::string text, bool enabled, bool checked,
                                  std::optional<std::string_view> accelerator, std::optional<MenuItemId> id) {
    auto entry = std::make_shared<MenuEntry>(Token{}, MenuEntryKind::Check, std::move(id));
    entry->text_ = std::move(text);
    entry->enabled_ = enabled;
    entry->checked_ = checked;
    entry->accelerator_ = read_accelerator(accelerator);
    return entry;
}

MenuEntryPtr MenuEntry::new_icon(std::string text, bool enabled, std::optional<MenuIcon> icon,
                                 std::optional<std::string_view> accelerator, std::optional<MenuItemId> id) {
    auto entry = std::make_shared<MenuEntry>(Token{}, MenuEntryKind::Icon, std::move(id));
    entry->text_ = std::move(text);
    entry->enabled_ = enabled;
    entry->icon_ = std::move(icon);
    entry->accelerator_ = read_accelerator(accelerator);
    return entry;
}

// Starts from the table row of `kind` and lets the caller override just the text. There is no id
// parameter, so the entry takes its id from the counter.
MenuEntryPtr MenuEntry::new_predefined(PredefinedKind kind, std::optional<std::string> text,
                                       std::optional<AboutInfo> about) {
    const auto& info = predefined_info(kind);
    auto entry = std::make_shared<MenuEntry>(Token{}, MenuEntryKind::Predefined, std::nullopt);
    entry->predefined_ = kind;
    // A given text wins even when it is empty; the default label is used only for nullopt.
    entry->text_ = text ? std::move(*text) : std::string(info.default_text);
    if (!info.accelerator.empty()) {
        entry->accelerator_ = read_accelerator(info.accelerator);
    }
    // About data passed with another kind is dropped.
    if (kind == PredefinedKind::About) {
        entry->about_ = std::move(about);
    }
    return entry;
}

bool MenuEntry::takes_text() const {
    // For entries that are not predefined, `predefined_` is empty and so compares unequal to
    // `Separator`, which lets them through.
    return kind_ != MenuEntryKind::Menu && predefined_ != PredefinedKind::Separator;
}

// Entries are shared: the walks below visit each distinct entry once, with a stack of
// their own, so neither a submenu repeated many times nor a long chain of them costs
// more than the entries themselves.
bool MenuEntry::contains(const MenuEntry* entry) const {
    std::unordered_set<const MenuEntry*> seen{this};
    std::vector<const MenuEntry*> pending{this};
    while (!pending.empty()) {
        const MenuEntry* next = pending.back();
        pending.pop_back();
        // The walk starts at this entry, so an entry contains itself. `insert_on_main` relies on
        // that to refuse a submenu appended to itself, not only one placed deeper down.
        if (next == entry) return true;
        for (const auto& child : next->children_) {
            // `second` is true only the first time an entry is met; that keeps shared submenus
            // from being walked again.
            if (seen.insert(child.get()).second) pending.push_back(child.get());
        }
    }
    return false;
}

std::optional<MenuError> MenuEntry::first_unbindable() const {
    std::unordered_set<const MenuEntry*> seen{this};
    std::vector<const MenuEntry*> pending{this};
    while (!pending.empty()) {
        const MenuEntry* next = pending.back();
        pending.pop_back();
        if (has_accelerator_field(next->kind_) && next->accelerator_) {
            if (auto bound = bind_accelerator(*next->accelerator_); !bound) return bound.error();
        }
        // In reverse, so that the first child is looked at first.
        for (auto child = next->children_.rbegin(); child != next->children_.rend(); ++child) {
            if (seen.insert(child->get()).second) pending.push_back(child->get());
        }
    }
    return std::nullopt;
}

MenuExtent MenuEntry::extent_on_main() const {
    // Compares before adding, because the sum itself would wrap: with a = SIZE_MAX and b = 1, a is
    // above SIZE_MAX - 1 and the result stays SIZE_MAX. A wrapped count could look small enough to
    // pass the limit.
    auto add = [](std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; };
    std::unordered_map<const MenuEntry*, MenuExtent> known;
    std::unordered_set<const MenuEntry*> open;  // being summed; guards against a cycle
    // Depth first, each container summed once all its containers are.
    std::vector<std::pair<const MenuEntry*, bool>> pending{{this, false}};
    while (!pending.empty()) {
        auto& [next, children_pushed] = pending.back();
        // `next` and `children_pushed` refer into `pending`, and `emplace_back` below may move its
        // storage. The pointer is copied and the flag set before anything is pushed; neither
        // reference may be used after that.
        const MenuEntry* entry = next;
        // A container can be waiting more than once. A submenu that sits twice in one menu is
        // pushed twice, since it is neither known nor open yet; the second copy is simply popped
        // here.
        if (known.contains(entry)) {
            pending.pop_back();
            continue;
        }
        // First visit: the entry stays on the stack below its child containers, so it comes up
        // again only after they are summed.
        if (!children_pushed) {
            children_pushed = true;
            open.insert(entry);
            for (const auto& child : entry->children_) {
                if (child->is_container() && !known.contains(child.get()) && !open.contains(child.get())) {
                    pending.emplace_back(child.get(), false);
                }
            }
            continue;
        }
        pending.pop_back();
        open.erase(entry);
        MenuExtent extent;
        // Each occurrence counts. A submenu of three plain items has 3 items and 1 level; a menu
        // holding that submenu twice gets (1 + 3) + (1 + 3) = 8 items and 2 levels.
        for (const auto& child : entry->children_) {
            extent.items = add(extent.items, 1);
            if (!child->is_container()) continue;
            auto below = known.find(child.get());
            if (below == known.end()) continue;  // only on a cycle, which insert refuses
            extent.items = add(extent.items, below->second.items);
            extent.levels = std::max(extent.levels, below->second.levels + 1);
        }
        known.emplace(entry, extent);
    }
    // This entry was pushed first and is therefore popped last, so its sum is present by now.
    return known.at(this);
}

// A value equal to the free room still fits. Levels are tested first, so a menu that breaks both
// limits reports the nesting. The messages quote the overall limits, even when the room passed in
// is smaller because part of it is already used.
std::optional<MenuError> shown_extent_error(const MenuExtent& extent, std::size_t items_free, std::size_t levels_free) {
    if (extent.levels > levels_free) {
        return MenuError{MenuErrorKind::TooLarge,
                         fmt::format("A menu can be nested at most {} levels deep", kMaxMenuLevels)};
    }
    if (extent.items > items_free) {
        return MenuError{MenuErrorKind::TooLarge,
                         fmt::format("A menu can show at most {} items in all its levels", kMaxShownMenuItems)};
    }
    return std::nullopt;
}

std::expected<void, MenuError> MenuEntry::check_showable() const {
    return call_on_main([&]() -> std::expected<void, MenuError> {
        // An entry that is not a container has no extent to measure and passes.
        if (!is_container()) return {};
        // The menu would stand on its own here, so it is measured against the full limits and not
        // against the room left in a parent.
        if (auto error = shown_extent_error(extent_on_main(), kMaxShownMenuItems, kMaxMenuLevels)) {
            return std::unexpected(*error);
        }
        return {};
    });
}

// The shared path of `append`, `prepend` and `insert`; it must run on the main thread. Refusals
// come before `children_` is touched, and the null check has to precede the checks that look into
// `entry`.
std::expected<void, MenuError> MenuEntry::insert_on_main(const MenuEntryPtr& entry, std::size_t position) {
    if (!is_container()) {
        return std::unexpected(
            MenuError{MenuErrorKind::InvalidChild, "Only a `Menu` or `Submenu` can hold menu items"});
    }
    if (!entry) {
        return std::unexpected(MenuError{MenuErrorKind::InvalidChild, "No menu item was given"});
    }
    if (entry->kind_ == MenuEntryKind::Menu) {
        return std::unexpected(
            MenuError{MenuErrorKind::InvalidChild, "A `Menu` cannot be a child of a `Menu` or `Submenu`"});
    }
    // A submenu inside itself would be realised without end.
    if (entry->contains(this)) {
        return std::unexpected(MenuError{MenuErrorKind::InvalidChild, "A `Submenu` cannot be placed inside itself"});
    }
    if (position > children_.size()) {
        return std::unexpected(
            MenuError{MenuErrorKind::PositionOutOfRange,
                      fmt::format("Cannot insert at position {} of a menu with {} items", position, children_.size())});
    }
    MenuRealiser* r = realiser();
    const bool realised = r != nullptr && r->is_realised(*this);
    // A container that is not shown skips these checks, so an oversized tree can be built freely;
    // `check_showable` measures such a tree as a whole.
    if (realised) {
        // Realising must not fail half-way: refuse before anything changes.
        MenuExtent added{1, 0};
        if (entry->is_container()) {
            const MenuExtent below = entry->extent_on_main();
            added = {below.items == SIZE_MAX ? SIZE_MAX : below.items + 1, below.levels};
        }
        const MenuRealiser::Room room = r->room_in(*this);
        if (auto error = shown_extent_error(added, room.items, room.levels)) return std::unexpected(*error);
        if (auto error = entry->first_unbindable()) return std::unexpected(*error);
    }
    // The model changes before the realiser is called, because `child_inserted` looks the new
    // child up in `children_` by this position.
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), entry);
    if (realised) {
        return r->child_inserted(*this, position);
    }
    return {};
}

std::expected<void, MenuError> MenuEntry::append(const MenuEntryPtr& entry) {
    // `children_.size()` is read inside the call on the main thread. Read outside, it could be
    // stale by the time the insertion runs, if another thread edits the menu in between.
    return call_on_main([&] { return insert_on_main(entry, children_.size()); });
}

std::expected<void, MenuError> MenuEntry::prepend(const MenuEntryPtr& entry) {
    return call_on_main([&] { return insert_on_main(entry, 0); });
}

std::expected<void, MenuError> MenuEntry::insert(const MenuEntryPtr& entry, std::size_t position) {
    return call_on_main([&] { return insert_on_main(entry, position); });
}

std::expected<void, MenuError> MenuEntry::remove(const MenuEntryPtr& entry) {
    return call_on_main([&]() -> std::expected<void, MenuError> {
        auto it = std::find(children_.begin(), children_.end(), entry);
        if (it == children_.end() || !entry) {
            return std::unexpected(MenuError::not_a_child());
        }
        const auto index = static_cast<std::size_t>(it - children_.begin());
        // Must come before the erase: the realiser finds the child by its index in `children_`.
        // Unlike insertion, this does not ask `is_realised` first, so a realiser must cope with
        // containers it does not show.
        if (MenuRealiser* r = realiser()) r->child_removing(*this, index);
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
        return {};
    });
}

MenuEntryPtr MenuEntry::remove_at(std::size_t position) {
    return call_on_main([&]() -> MenuEntryPtr {
        if (position >= children_.size()) return nullptr;
        if (MenuRealiser* r = realiser()) r->child_removing(*this, position);
        // The reference is moved out before the erase, so the child outlives its removal and goes
        // to the caller.
        MenuEntryPtr removed = std::move(children_[position]);
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
        return removed;
    });
}

std::vector<MenuEntryPtr> MenuEntry::children() const {
    // Hands out a copy of the list: later edits of the menu do not alter it, but the entries in it
    // are the same shared objects.
    return call_on_main([&] { return children_; });
}

MenuEntryPtr MenuEntry::get(std::string_view id) const {
    return call_on_main([&]() -> MenuEntryPtr {
        for (const auto& child : children_) {
            if (child->id_ == id) return child;
        }
        return nullptr;
    });
}

std::string MenuEntry::text() const {
    // A Separator may have been created with a text, which is stored but not reported.
    return call_on_main([&] { return takes_text() ? text_ : std::string(); });
}

void MenuEntry::set_text(std::string text) {
    call_on_main([&] {
        if (!takes_text()) return;
        text_ = std::move(text);
        if (MenuRealiser* r = realiser()) r->changed(*this, MenuChange::Text);
    });
}

bool MenuEntry::is_enabled() const {
    // `enabled_` starts as true for every kind, so the test of the kind is what makes a Menu or a
    // predefined entry answer false.
    return call_on_main([&] { return has_enabled_field(kind_) && enabled_; });
}

void MenuEntry::set_enabled(bool enabled) {
    call_on_main([&] {
        if (!has_enabled_field(kind_)) return;
        enabled_ = enabled;
        // Sent even when the new value equals the old one; no setter here compares them.
        if (MenuRealiser* r = realiser()) r->changed(*this, MenuChange::Enabled);
    });
}

std::optional<Accelerator> MenuEntry::accelerator() const {
    // Not filtered by kind, so a predefined entry reports the key of its table row although
    // `set_accelerator` ignores that entry.
    return call_on_main([&] { return accelerator_; });
}

std::expected<void, MenuError> MenuEntry::set_accelerator(std::optional<std::string_view> text) {
    return call_on_main([&]() -> std::expected<void, MenuError> {
        if (!has_accelerator_field(kind_)) return {};
        auto accelerator = read_accelerator(text);
        if (accelerator) {
            // The binding serves only as a test and its result is dropped. It comes before the
            // assignment so that a failure leaves both the stored key and the widgets as they
            // were.
            if (auto bound = bind_accelerator(*accelerator); !bound) return std::unexpected(bound.error());
        }
        accelerator_ = accelerator;
        if (MenuRealiser* r = realiser()) r->changed(*this, MenuChange::Accelerator);
        return {};
    });
}

bool MenuEntry::is_checked() const {
    return call_on_main([&] { return kind_ == MenuEntryKind::Check && checked_; });
}

void MenuEntry::set_checked(bool checked) {
    call_on_main([&] {
        if (kind_ != MenuEntryKind::Check) return;
        checked_ = checked;
        if (MenuRealiser* r = realiser()) r->changed(*this, MenuChange::Checked);
    });
}

std::optional<MenuIcon> MenuEntry::icon() const {
    return call_on_main([&] { return icon_; });
}

void MenuEntry::set_icon(std::optional<MenuIcon> icon) {
    call_on_main([&] {
        if (kind_ != MenuEntryKind::Icon && kind_ != MenuEntryKind::Submenu) return;
        icon_ = std::move(icon);
        if (MenuRealiser* r = realiser()) r->changed(*this, MenuChange::Icon);
    });
}

std::optional<PredefinedKind> MenuEntry::predefined_kind() const {
    // Read without crossing to the main thread: `predefined_` is written only in `new_predefined`,
    // before the entry is handed out.
    return predefined_;
}

std::optional<AboutInfo> MenuEntry::about() const {
    return call_on_main([&] { return about_; });
}

}  // namespace orvik::model
