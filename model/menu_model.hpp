#pragma once
// The model of native menus: menus, submenus and items, shared by reference. It holds no
// toolkit objects; the host realises it as widgets through the `MenuRealiser` that it
// installs, and every operation here runs on the main thread (callers on other threads
// wait for it there).
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/manifest.hpp"
#include "model/accelerator.hpp"
#include "model/menu_error.hpp"

namespace orvik::model {

// Compared byte for byte. Entries made without one get the next number of a counter
// shared by every kind of entry, starting at "1". Ids need not be unique.
using MenuItemId = std::string;

enum class MenuEntryKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };
std::string_view kind_name(MenuEntryKind kind);
std::optional<MenuEntryKind> kind_named(std::string_view name);

enum class PredefinedKind {
    Separator,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    Fullscreen,
    Hide,
    HideOthers,
    ShowAll,
    CloseWindow,
    Quit,
    About,
    Services,
    BringAllToFront,
};

// What a predefined entry becomes in a menu on this desktop.
enum class PredefinedShape {
    SeparatorLine,
    AcceleratorShown,  // a labelled item showing its accelerator; the key goes to the page
    AboutItem,         // opens the About dialog
    NotShown,          // a member of the model without a widget
};

struct PredefinedInfo {
    PredefinedKind kind;
    std::string_view name;          // as pages write it, e.g. "SelectAll"
    std::string_view default_text;  // empty: none
    std::string_view accelerator;   // empty: none
    PredefinedShape shape;
};
const PredefinedInfo& predefined_info(PredefinedKind kind);
std::optional<PredefinedKind> predefined_kind_named(std::string_view name);

// Data of the About dialog; every field is optional. Credits are kept, not shown.
struct AboutInfo {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> short_version;
    std::optional<std::vector<std::string>> authors;
    std::optional<std::string> comments;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<std::string> website_label;
    std::optional<std::string> credits;
    std::optional<app::Image> icon;
};

// A system icon named by the page: stored, and shown as nothing on this desktop.
struct NativeIcon {
    std::string name;
    friend bool operator==(const NativeIcon&, const NativeIcon&) = default;
};
using MenuIcon = std::variant<app::Image, NativeIcon>;

// Where a pop-up opens: physical pixels of the window (divided by its scale factor) or
// logical ones (taken as they are).
struct MenuPosition {
    enum class Unit { Physical, Logical };
    Unit unit = Unit::Logical;
    double x = 0;
    double y = 0;
};

// One activation of an item, as the handlers receive it.
struct MenuActivation {
    MenuItemId id;
};

class MenuEntry;
using MenuEntryPtr = std::shared_ptr<MenuEntry>;

// Entries are shared, so one submenu may sit in another many times over and a page can
// describe a menu far larger than the entries it made: a submenu holding another 100
// times, five levels deep, would show 10^10 items. What is shown is bounded instead:
// a shown menu nests at most kMaxMenuLevels containers (itself included) and holds at
// most kMaxShownMenuItems items in all its levels, counted as shown (an entry that sits
// in two places counts twice).
inline constexpr std::size_t kMaxMenuLevels = 16;
inline constexpr std::size_t kMaxShownMenuItems = 5000;

// The size of a container as it would be shown: every entry below it at every level
// (saturating, so a huge count stays huge), and the levels of containers from it down to
// its deepest item (1 for a container of items only).
struct MenuExtent {
    std::size_t items = 0;
    std::size_t levels = 1;
};

// The error for showing `extent`, given the items and levels still free where it goes.
std::optional<MenuError> shown_extent_error(const MenuExtent& extent, std::size_t items_free, std::size_t levels_free);

// What a setter changed, so that the host can update the entry's widgets.
enum class MenuChange { Text, Enabled, Accelerator, Checked, Icon };

class MenuEntry : public std::enable_shared_from_this<MenuEntry> {
public:
    // Creation. Accelerator text that cannot be read leaves the entry without one.
    static MenuEntryPtr new_menu(std::optional<MenuItemId> id = std::nullopt);
    static MenuEntryPtr new_submenu(std::string text, bool enabled, std::optional<MenuIcon> icon = std::nullopt,
                                    std::optional<MenuItemId> id = std::nullopt);
    static MenuEntryPtr new_item(std::string text, bool enabled, std::optional<std::string_view> accelerator,
                                 std::optional<MenuItemId> id = std::nullopt);
    static MenuEntryPtr new_check(std::string text, bool enabled, bool checked,
                                  std::optional<std::string_view> accelerator,
                                  std::optional<MenuItemId> id = std::nullopt);
    static MenuEntryPtr new_icon(std::string text, bool enabled, std::optional<MenuIcon> icon,
                                 std::optional<std::string_view> accelerator,
                                 std::optional<MenuItemId> id = std::nullopt);
    static MenuEntryPtr new_predefined(PredefinedKind kind, std::optional<std::string> text = std::nullopt,
                                       std::optional<AboutInfo> about = std::nullopt);

    ~MenuEntry();
    MenuEntry(const MenuEntry&) = delete;
    MenuEntry& operator=(const MenuEntry&) = delete;

    // Fixed at creation; safe from any thread.
    [[nodiscard]] MenuEntryKind kind() const { return kind_; }
    [[nodiscard]] const MenuItemId& id() const { return id_; }
    [[nodiscard]] bool is_container() const { return kind_ == MenuEntryKind::Menu || kind_ == MenuEntryKind::Submenu; }

    // Container operations (Menu and Submenu). A position counts from 0 among the
    // children; insert accepts at most the number of children.
    std::expected<void, MenuError> append(const MenuEntryPtr& entry);
    std::expected<void, MenuError> prepend(const MenuEntryPtr& entry);
    std::expected<void, MenuError> insert(const MenuEntryPtr& entry, std::size_t position);
    // Removes the first occurrence of `entry`; the not-a-child error when there is none.
    std::expected<void, MenuError> remove(const MenuEntryPtr& entry);
    // Removes and returns the child at `position`; nothing at or past the end.
    MenuEntryPtr remove_at(std::size_t position);
    std::vector<MenuEntryPtr> children() const;
    // The first direct child with exactly this id; submenus are not searched.
    MenuEntryPtr get(std::string_view id) const;

    // Entry operations. Each applies to the kinds the host documents (text: all but Menu
    // and the Separator; enabled: Submenu, MenuItem, Check, Icon; accelerator:
    // MenuItem, Check, Icon; checked: Check; icon: Icon, Submenu) and is ignored on others.
    std::string text() const;
    void set_text(std::string text);
    bool is_enabled() const;
    void set_enabled(bool enabled);
    std::optional<Accelerator> accelerator() const;
    // Text that cannot be read removes the accelerator. A key without a key symbol here
    // fails with the unsupported-key error and changes nothing.
    std::expected<void, MenuError> set_accelerator(std::optional<std::string_view> text);
    bool is_checked() const;
    // Updates every widget of the entry without reporting an activation.
    void set_checked(bool checked);
    std::optional<MenuIcon> icon() const;
    void set_icon(std::optional<MenuIcon> icon);
    std::optional<PredefinedKind> predefined_kind() const;
    std::optional<AboutInfo> about() const;

    // The entry's charge on the budget of the page load that made it (none for the
    // shell's own menus); it goes with the entry. Set once, right after creation.
    void set_charge(app::PageChargePtr charge) { charge_ = std::move(charge); }
    [[nodiscard]] const app::PageChargePtr& charge() const { return charge_; }

    // --- For the host that realises the model (main thread only). ---
    struct Realisations {
        virtual ~Realisations() = default;
    };
    Realisations* realisations() { return realisations_.get(); }
    void set_realisations(std::unique_ptr<Realisations> state) { realisations_ = std::move(state); }
    // The children, without crossing threads (main thread only).
    [[nodiscard]] const std::vector<MenuEntryPtr>& children_on_main() const { return children_; }
    // The user toggled a check item's widget: the flag follows it.
    void checked_by_user(bool checked) { checked_ = checked; }
    // The first accelerator in this entry or below it that cannot be bound here.
    [[nodiscard]] std::optional<MenuError> first_unbindable() const;
    // This container's extent as shown (main thread only). Visits each distinct entry
    // once, however often it is shared.
    [[nodiscard]] MenuExtent extent_on_main() const;
    // Whether this container may be shown as a menu of its own (a bar or a pop-up): the
    // limits above, as a MenuError with the text the page sees. Any thread.
    [[nodiscard]] std::expected<void, MenuError> check_showable() const;

private:
    struct Token {};

public:
    MenuEntry(Token, MenuEntryKind kind, std::optional<MenuItemId> id);

private:
    std::expected<void, MenuError> insert_on_main(const MenuEntryPtr& entry, std::size_t position);
    [[nodiscard]] bool contains(const MenuEntry* entry) const;
    [[nodiscard]] bool takes_text() const;

    const MenuEntryKind kind_;
    const MenuItemId id_;
    std::string text_;
    bool enabled_ = true;
    bool checked_ = false;
    std::optional<Accelerator> accelerator_;
    std::optional<MenuIcon> icon_;
    std::optional<PredefinedKind> predefined_;
    std::optional<AboutInfo> about_;
    std::vector<MenuEntryPtr> children_;
    std::unique_ptr<Realisations> realisations_;
    app::PageChargePtr charge_;
};

// The host's side of the model: keeps the widgets of every realisation in step.
// Called on the main thread, after the model has been updated (insert) or before the
// child leaves the model (remove).
class MenuRealiser {
public:
    virtual ~MenuRealiser() = default;
    // Whether the container is shown anywhere (in a window or a pop-up).
    virtual bool is_realised(MenuEntry& container) = 0;
    // Where the container is shown, the fewest items and levels that its shown menus
    // still have free: what a new child may add (see kMaxShownMenuItems).
    struct Room {
        std::size_t items = kMaxShownMenuItems;
        std::size_t levels = kMaxMenuLevels;
    };
    virtual Room room_in(MenuEntry& /*container*/) { return {}; }
    // Shows children_on_main()[index] in every realisation of the container.
    virtual std::expected<void, MenuError> child_inserted(MenuEntry& container, std::size_t index) = 0;
    // Takes children_on_main()[index] out of every realisation of the container.
    virtual void child_removing(MenuEntry& container, std::size_t index) = 0;
    virtual void changed(MenuEntry& entry, MenuChange change) = 0;
};

// Installs the process-wide realiser (null: none; the model then changes alone).
void install_menu_realiser(MenuRealiser* realiser);

}  // namespace orvik::model
