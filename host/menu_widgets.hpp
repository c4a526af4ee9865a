#pragma once
// The menu model realised as GTK widgets: every menu bar, submenu and pop-up that shows a
// container, kept in step with the model through the realiser the model calls. The
// window menus (native_menus.cpp) and pop-ups (popup_menus.cpp) make the shells; this
// unit fills and updates them. Main thread only.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "app/glib_ptr.hpp"
#include "model/accelerator.hpp"
#include "model/menu_error.hpp"
#include "model/menu_model.hpp"

namespace orvik::host {

struct Shell;
struct ItemWidget;

// The widgets of one entry: every item widget showing it and, for containers, every
// menu shell its children are realised into (menu bars, submenu menus, the pop-up).
struct EntryState final : model::MenuEntry::Realisations {
    std::vector<ItemWidget*> items;
    std::vector<Shell*> shells;
    std::unique_ptr<Shell> popup;
    glib::Object<GtkAccelGroup> accel_group;  // a Menu's group, shared by the windows showing it

    ~EntryState() override;
};

// One realisation of a container: a menu bar, a submenu's menu or a pop-up menu. Its
// slots run parallel to the container's children; a slot is empty where the child has
// no widget (a predefined entry that is not shown, or one that failed to realise).
struct Shell {
    // Takes a reference of its own to both (the widget may be floating).
    Shell(model::MenuEntry* container_, GtkWidget* widget_, GtkAccelGroup* group_);
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    ~Shell();

    // Where the child at model position `index` goes among the shell's widgets.
    [[nodiscard]] int widget_position(std::size_t index) const {
        const auto end = std::min(index, slots.size());
        return static_cast<int>(std::count_if(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(end),
                                              [](const auto& slot) { return slot != nullptr; }));
    }

    model::MenuEntry* container;  // alive while the shell is: its holder keeps it
    EntryState* state;
    glib::Object<GtkWidget> widget;     // sunk: the shell holds its own reference
    glib::Object<GtkAccelGroup> group;  // where the items bind their accelerators
    // The bar or pop-up this shell is part of (itself for those), and its level there
    // (1 for the bar or pop-up itself). A root counts the items shown in all its levels,
    // which the limits of menu_model.hpp bound. Declared before the slots, so the count
    // outlives the items that leave it.
    Shell* root = this;
    std::size_t level = 1;
    std::size_t shown = 0;
    std::vector<std::unique_ptr<ItemWidget>> slots;
};

// One widget showing one entry.
struct ItemWidget {
    ItemWidget(model::MenuEntryPtr entry_, Shell& parent_, GtkWidget* item_);
    ItemWidget(const ItemWidget&) = delete;
    ItemWidget& operator=(const ItemWidget&) = delete;
    ~ItemWidget();

    model::MenuEntryPtr entry;
    EntryState* state;
    Shell* parent;
    glib::Object<GtkWidget> item;  // sunk: the item widget holds its own reference
    GtkWidget* label = nullptr;    // inside `item`
    std::unique_ptr<Shell> submenu;
    std::optional<model::KeyBinding> bound;
    gulong handler = 0;
};

// The widgets of `entry`, made on first use.
EntryState& state_of(model::MenuEntry& entry);
// Realises every child of the shell's container in order, stopping at the first that
// fails; the rest stay empty.
std::expected<void, model::MenuError> realise_all(Shell& shell);
// What the model calls when realised containers change.
model::MenuRealiser& gtk_menu_realiser();

}  // namespace orvik::host
