// Over 400 lines on purpose: the widget records (entry state, shells, item widgets) and
// the realiser that keeps them in step with the model share their invariants (slots
// parallel to the children, shown-item counts per root); one file keeps them in view.
#include "host/menu_widgets.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "app/glib_ptr.hpp"
#include "app/log.hpp"
#include "host/about_dialog.hpp"
#include "host/desktop.hpp"
#include "host/pixbuf.hpp"
#include "model/menu_registry.hpp"
#include "model/mnemonic.hpp"

namespace orvik::host {

// The portable accelerator code speaks GDK's numbers without including GDK.
static_assert(model::gdk_bits::kShiftMask == GDK_SHIFT_MASK);
static_assert(model::gdk_bits::kControlMask == GDK_CONTROL_MASK);
static_assert(model::gdk_bits::kMod1Mask == GDK_MOD1_MASK);
static_assert(model::gdk_bits::kMetaMask == GDK_META_MASK);
static_assert(model::gdk_bits::kBackSpace == GDK_KEY_BackSpace);
static_assert(model::gdk_bits::kTab == GDK_KEY_Tab);
static_assert(model::gdk_bits::kReturn == GDK_KEY_Return);
static_assert(model::gdk_bits::kScrollLock == GDK_KEY_Scroll_Lock);
static_assert(model::gdk_bits::kEscape == GDK_KEY_Escape);
static_assert(model::gdk_bits::kHome == GDK_KEY_Home);
static_assert(model::gdk_bits::kLeft == GDK_KEY_Left);
static_assert(model::gdk_bits::kUp == GDK_KEY_Up);
static_assert(model::gdk_bits::kRight == GDK_KEY_Right);
static_assert(model::gdk_bits::kDown == GDK_KEY_Down);
static_assert(model::gdk_bits::kPageUp == GDK_KEY_Page_Up);
static_assert(model::gdk_bits::kPageDown == GDK_KEY_Page_Down);
static_assert(model::gdk_bits::kEnd == GDK_KEY_End);
static_assert(model::gdk_bits::kPrint == GDK_KEY_Print);
static_assert(model::gdk_bits::kInsert == GDK_KEY_Insert);
static_assert(model::gdk_bits::kNumLock == GDK_KEY_Num_Lock);
// GDK numbers its function keys consecutively, so checking both ends covers all 24: F5, for
// example, is kF1 + 4.
static_assert(model::gdk_bits::kF1 == GDK_KEY_F1 && model::gdk_bits::kF1 + 23 == GDK_KEY_F24);
static_assert(model::gdk_bits::kCapsLock == GDK_KEY_Caps_Lock);
static_assert(model::gdk_bits::kDelete == GDK_KEY_Delete);

namespace {

template <typename T>
void erase_value(std::vector<T*>& list, T* value) {
    // Takes out every occurrence and does nothing when the value is absent.
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

// The entry owns the state, so the raw `state` pointers in shells and item widgets hold only while
// the entry lives. The cast is unchecked: nothing but an EntryState may be stored as an entry's
// realisations.
EntryState& state_of(model::MenuEntry& entry) {
    if (entry.realisations() == nullptr) {
        entry.set_realisations(std::make_unique<EntryState>());
    }
    return static_cast<EntryState&>(*entry.realisations());
}

namespace {

// Unlike state_of, this creates nothing: null means the entry has never had a widget, and the
// realiser then has nothing to update.
EntryState* existing_state(model::MenuEntry& entry) {
    return static_cast<EntryState*>(entry.realisations());
}

}  // namespace

// Registering in the container's state is what lets the realiser find this shell when the model
// changes. The root stays the shell itself unless make_item points it at the bar or pop-up above.
Shell::Shell(model::MenuEntry* container_, GtkWidget* widget_, GtkAccelGroup* group_)
    : container(container_), state(&state_of(*container_)), widget(glib::sink(widget_)), group(glib::ref(group_)) {
    state->shells.push_back(this);
}

// The state is looked up through the member `entry`, not the parameter, which has been moved from
// by then; this relies on `entry` being declared before `state`. The root's count goes up here and
// down in the destructor, so a widget given up halfway through building leaves the count right.
ItemWidget::ItemWidget(model::MenuEntryPtr entry_, Shell& parent_, GtkWidget* item_)
    : entry(std::move(entry_)), state(&state_of(*entry)), parent(&parent_), item(glib::sink(item_)) {
    state->items.push_back(this);
    ++parent->root->shown;
}

EntryState::~EntryState() {
    // The pop-up's shell takes itself off `shells` while it is destroyed, so it has to go while
    // that list still exists.
    popup.reset();
}

Shell::~Shell() {
    // The items go first because their destructors still use this shell: they lower the root's
    // count and take their accelerators out of `group`.
    slots.clear();
    erase_value(state->shells, this);
    gtk_widget_destroy(widget.get());
}

ItemWidget::~ItemWidget() {
    // The submenu's items count towards the same root, and its shell points at this entry without
    // owning it, so it must go while `entry` and `parent` are still valid.
    submenu.reset();
    --parent->root->shown;
    erase_value(state->items, this);
    // The signal handlers get this object as a raw pointer. Disconnecting them keeps a widget that
    // someone else still references from calling into freed memory.
    if (handler != 0) {
        g_signal_handler_disconnect(item.get(), handler);
    }
    if (bound) {
        gtk_widget_remove_accelerator(item.get(), parent->group.get(), bound->keysym,
                                      static_cast<GdkModifierType>(bound->modifier_mask));
    }
    gtk_widget_destroy(item.get());
}

namespace {

// The image beside an icon item's text: 16 × 16, scaled bilinearly.
GtkWidget* icon_image(const std::optional<model::MenuIcon>& icon) {
    // A null result at any step is not an error: build_content then simply packs no image. Scaling
    // ignores proportions, so a 32 × 16 image is squeezed to half its width.
    if (!icon) return nullptr;
    const auto* image = std::get_if<app::Image>(&*icon);
    if (image == nullptr) return nullptr;  // system icons show nothing here
    auto full = pixbuf_from(*image);
    if (!full) return nullptr;
    auto scaled = glib::adopt(gdk_pixbuf_scale_simple(full.get(), 16, 16, GDK_INTERP_BILINEAR));
    if (!scaled) return nullptr;
    return gtk_image_new_from_pixbuf(scaled.get());  // the image takes a reference of its own
}

// Pulls an icon item's image into the space that check items keep free at the left.
GtkCssProvider* icon_box_style() {
    // Made on first use and kept for the rest of the program, so that all icon boxes share one
    // provider.
    static GtkCssProvider* provider = [] {
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(p, "box { margin-left: -22px; }", -1, nullptr);
        return p;
    }();
    return provider;
}

// (Re)builds the child of an item: the mnemonic label alone, or, for icon items and
// submenus with an image, a box of the image and the label.
void build_content(ItemWidget& w) {
    model::MenuEntry& entry = *w.entry;
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(w.item.get()))) {
        // This usually destroys the old label with its box, so `w.label` must not be used again
        // until it is set to the new one below.
        gtk_container_remove(GTK_CONTAINER(w.item.get()), old);
    }
    GtkWidget* label = gtk_accel_label_new("");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), model::mnemonic_text(entry.text()).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    // The label takes the shortcut it displays from the item's accelerators. That is why bind may
    // run after this, and why a rebuilt label shows the shortcut again without a new bind.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), w.item.get());
    w.label = label;

    const auto icon = entry.icon();
    const bool image_icon = icon && std::holds_alternative<app::Image>(*icon);
    // An icon item gets the box even without an image, while a submenu gets it only for an image
    // of the application's own, since icon_image yields nothing for system icons.
    if (entry.kind() == model::MenuEntryKind::Icon || (entry.kind() == model::MenuEntryKind::Submenu && image_icon)) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        if (GtkWidget* image = icon_image(icon)) {
            gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        }
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        // A provider added to a widget's own style context does not reach its children or other
        // widgets, so the broad "box" selector affects this box alone.
        gtk_style_context_add_provider(gtk_widget_get_style_context(box), GTK_STYLE_PROVIDER(icon_box_style()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_container_add(GTK_CONTAINER(w.item.get()), box);
    } else {
        gtk_container_add(GTK_CONTAINER(w.item.get()), label);
    }
    // Shows the new child but not the item itself, whose visibility make_item decides once it is
    // fully built.
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w.item.get())));
}

void unbind(ItemWidget& w) {
    // Removal needs the very key and modifiers that were added. They come from `bound` because the
    // model's accelerator may already be a different one by now.
    if (w.bound) {
        gtk_widget_remove_accelerator(w.item.get(), w.parent->group.get(), w.bound->keysym,
                                      static_cast<GdkModifierType>(w.bound->modifier_mask));
        w.bound.reset();
    }
}

// Expects no binding to be in place, as `bound` is overwritten. An entry without an accelerator
// succeeds with nothing bound, and on an error the widget is left untouched. The key emits
// "activate", which on a check item also toggles it, so key and click take the same path.
std::expected<void, model::MenuError> bind(ItemWidget& w) {
    const auto accelerator = w.entry->accelerator();
    if (!accelerator) return {};
    auto binding = bind_accelerator(*accelerator);
    if (!binding) return std::unexpected(binding.error());
    gtk_widget_add_accelerator(w.item.get(), "activate", w.parent->group.get(), binding->keysym,
                               static_cast<GdkModifierType>(binding->modifier_mask), GTK_ACCEL_VISIBLE);
    w.bound = *binding;
    return {};
}

// Setting a check item from code emits "toggled" just as a click does. Without the block,
// on_check_toggled would run again for each widget being synchronised and report extra
// activations.
void set_active_quietly(ItemWidget& w, bool active) {
    if (w.handler != 0) g_signal_handler_block(w.item.get(), w.handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w.item.get()), active ? TRUE : FALSE);
    if (w.handler != 0) g_signal_handler_unblock(w.item.get(), w.handler);
}

void on_item_activate(GtkMenuItem* /*item*/, gpointer data) {
    model::report_activation(static_cast<ItemWidget*>(data)->entry->id());
}

// The user toggled one widget of a check item: the model and every other widget follow
// without counting as toggles, and one activation goes out.
void on_check_toggled(GtkCheckMenuItem* item, gpointer data) {
    auto* self = static_cast<ItemWidget*>(data);
    const bool active = gtk_check_menu_item_get_active(item) != FALSE;
    // A reference of its own keeps the entry alive until the activation has been reported at the
    // end.
    model::MenuEntryPtr entry = self->entry;
    entry->checked_by_user(active);
    const auto others = self->state->items;
    for (ItemWidget* other : others) {
        if (other != self) set_active_quietly(*other, active);
    }
    // Reported last, when the entry's other widgets already show the new value.
    model::report_activation(entry->id());
}

// The window a menu item is shown in, following submenus up to their menu bar.
GtkWindow* owning_window(GtkWidget* widget) {
    // A menu lives in a pop-up window of its own, so following parents alone would end there.
    // Jumping to the widget the menu is attached to leads on: item, Help menu, Help item, menu
    // bar, then the real window. A menu attached to nothing gives null.
    for (GtkWidget* w = widget; w != nullptr;) {
        if (GTK_IS_MENU(w)) {
            w = gtk_menu_get_attach_widget(GTK_MENU(w));
            continue;
        }
        if (GTK_IS_WINDOW(w)) return GTK_WINDOW(w);
        w = gtk_widget_get_parent(w);
    }
    return nullptr;
}

void on_about_activate(GtkMenuItem* item, gpointer data) {
    auto info = static_cast<ItemWidget*>(data)->entry->about();
    if (!info) return;
    GtkWindow* parent = owning_window(GTK_WIDGET(item));
    // With no window found through the menu, the active one is used; the parent may still be null
    // after that.
    if (parent == nullptr) {
        if (Desktop* desktop = Desktop::instance()) {
            parent = gtk_application_get_active_window(desktop->application());
        }
    }
    show_about_dialog(*info, parent);
}

// Builds the widget of one entry for `parent`; null for an entry that is not shown.
std::expected<std::unique_ptr<ItemWidget>, model::MenuError> make_item(const model::MenuEntryPtr& entry,
                                                                       Shell& parent) {
    switch (entry->kind()) {
        case model::MenuEntryKind::Menu:
            return nullptr;
        case model::MenuEntryKind::Predefined: {
            const auto kind = entry->predefined_kind();
            if (!kind) return nullptr;
            const auto& info = predefined_info(*kind);
            // A null result is a success: the caller keeps an empty slot, and nothing is added to
            // the root's count.
            if (info.shape == model::PredefinedShape::NotShown) return nullptr;
            if (info.shape == model::PredefinedShape::SeparatorLine) {
                auto w = std::make_unique<ItemWidget>(entry, parent, gtk_separator_menu_item_new());
                gtk_widget_show(w->item.get());
                return w;
            }
            auto w = std::make_unique<ItemWidget>(entry, parent, gtk_menu_item_new());
            build_content(*w);
            if (info.shape == model::PredefinedShape::AcceleratorShown) {
                // Shown only: the key press itself belongs to the web view.
                if (auto accelerator = entry->accelerator()) {
                    if (auto binding = bind_accelerator(*accelerator)) {
                        // Sets the text on the label only. `bound` stays empty, so there is no
                        // accelerator to remove later.
                        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(w->label), binding->keysym,
                                                  static_cast<GdkModifierType>(binding->modifier_mask));
                    }
                }
            } else {
                w->handler = g_signal_connect(w->item.get(), "activate", G_CALLBACK(on_about_activate), w.get());
            }
            gtk_widget_show(w->item.get());
            return w;
        }
        case model::MenuEntryKind::MenuItem:
        case model::MenuEntryKind::Icon:
        case model::MenuEntryKind::Check:
        case model::MenuEntryKind::Submenu:
            break;
    }

    const bool check = entry->kind() == model::MenuEntryKind::Check;
    // From here on an early return destroys `w`, and its destructor takes back the count, the
    // registration and whatever was already built below it.
    auto w = std::make_unique<ItemWidget>(entry, parent, check ? gtk_check_menu_item_new() : gtk_menu_item_new());
    build_content(*w);
    gtk_widget_set_sensitive(w->item.get(), entry->is_enabled() ? TRUE : FALSE);
    if (entry->kind() == model::MenuEntryKind::Submenu) {
        // The submenu shares its parent's accelerator group, so shortcuts at every depth end up in
        // the group of the bar or pop-up.
        w->submenu = std::make_unique<Shell>(entry.get(), gtk_menu_new(), parent.group.get());
        // Root and level must be set before realise_all, because each new item counts itself at
        // its shell's root. A bar with one submenu of three items has `shown` at 4, and the
        // submenu is at level 2.
        w->submenu->root = parent.root;
        w->submenu->level = parent.level + 1;
        // One failing child fails the whole submenu item, which then leaves an empty slot in its
        // parent.
        if (auto done = realise_all(*w->submenu); !done) {
            return std::unexpected(done.error());
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w->item.get()), w->submenu->widget.get());
    } else {
        if (auto bound = bind(*w); !bound) {
            return std::unexpected(bound.error());
        }
        if (check) {
            // Set before the handler is connected, so that the initial state is not reported as a
            // toggle by the user.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w->item.get()), entry->is_checked() ? TRUE : FALSE);
            w->handler = g_signal_connect(w->item.get(), "toggled", G_CALLBACK(on_check_toggled), w.get());
        } else {
            w->handler = g_signal_connect(w->item.get(), "activate", G_CALLBACK(on_item_activate), w.get());
        }
    }
    gtk_widget_show(w->item.get());
    return w;
}

// Realises the child at `index` into the shell. A child that fails keeps an empty slot
// so that the slots stay parallel to the children.
std::expected<void, model::MenuError> realise_into(Shell& shell, std::size_t index) {
    const auto& children = shell.container->children_on_main();
    // During realise_all the slots grow one by one, so `index` equals their number and this
    // appends; for a later insertion it opens a gap in the middle.
    const auto at = static_cast<std::ptrdiff_t>(std::min(index, shell.slots.size()));
    auto made = make_item(children.at(index), shell);
    if (!made) {
        shell.slots.insert(shell.slots.begin() + at, nullptr);
        return std::unexpected(made.error());
    }
    if (*made) {
        // Children without a widget must not count in the GTK position. With slots {item, empty,
        // item}, a child inserted at index 2 goes to widget position 1. The position is worked out
        // before the new slot is added.
        gtk_menu_shell_insert(GTK_MENU_SHELL(shell.widget.get()), (*made)->item.get(), shell.widget_position(index));
    }
    shell.slots.insert(shell.slots.begin() + at, std::move(*made));
    return {};
}

class GtkMenuRealiser final : public model::MenuRealiser {
public:
    bool is_realised(model::MenuEntry& container) override {
        EntryState* state = existing_state(container);
        return state != nullptr && !state->shells.empty();
    }

    // A child inserted here is shown once in every shell of the container: a bar or
    // pop-up that shows the container n times gets n copies.
    Room room_in(model::MenuEntry& container) override {
        // A container without any realisation leaves the default room unreduced.
        Room room;
        EntryState* state = existing_state(container);
        if (state == nullptr) return room;
        std::map<Shell*, std::size_t> copies;
        for (Shell* shell : state->shells) {
            ++copies[shell->root];
            // The tightest shell decides. The inner minimum keeps the unsigned subtraction from
            // wrapping when a shell is already at or beyond the limit.
            room.levels = std::min(room.levels, model::kMaxMenuLevels - std::min(shell->level, model::kMaxMenuLevels));
        }
        for (const auto& [root, n] : copies) {
            // Each new child costs `n` items under this root, and the division rounds down: with 7
            // items left and two copies there is room for 3, as a fourth would need 8.
            room.items = std::min(room.items,
                                  (model::kMaxShownMenuItems - std::min(root->shown, model::kMaxShownMenuItems)) / n);
        }
        return room;
    }

    // Expects the child to be in the model's list already, as realise_into reads it from there. A
    // failure in one shell does not stop the others, and the first error is the one returned.
    std::expected<void, model::MenuError> child_inserted(model::MenuEntry& container, std::size_t index) override {
        EntryState* state = existing_state(container);
        if (state == nullptr) return {};
        std::expected<void, model::MenuError> result;
        const auto shells = state->shells;
        for (Shell* shell : shells) {
            if (auto done = realise_into(*shell, index); !done && result) {
                result = std::unexpected(done.error());
            }
        }
        return result;
    }

    void child_removing(model::MenuEntry& container, std::size_t index) override {
        EntryState* state = existing_state(container);
        if (state == nullptr) return;
        const auto shells = state->shells;
        for (Shell* shell : shells) {
            if (index < shell->slots.size()) {
                // Erasing the slot destroys the item widget together with any submenu below it,
                // and shifts the later slots down to match the children after the removal.
                shell->slots.erase(shell->slots.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
    }

    void changed(model::MenuEntry& entry, model::MenuChange change) override {
        EntryState* state = existing_state(entry);
        if (state == nullptr) return;
        const auto items = state->items;
        for (ItemWidget* w : items) {
            switch (change) {
                case model::MenuChange::Text:
                    // Separators have no label. For the rest the text is replaced in place, which
                    // keeps the image and the displayed shortcut.
                    if (w->label != nullptr) {
                        gtk_label_set_text_with_mnemonic(GTK_LABEL(w->label),
                                                         model::mnemonic_text(entry.text()).c_str());
                    }
                    break;
                case model::MenuChange::Enabled:
                    gtk_widget_set_sensitive(w->item.get(), entry.is_enabled() ? TRUE : FALSE);
                    break;
                case model::MenuChange::Accelerator:
                    // The old key has to go first: bind overwrites `bound`, the only record of
                    // what to remove. If bind fails, the item is left without a shortcut.
                    unbind(*w);
                    if (auto bound = bind(*w); !bound) {  // the model refuses such keys first
                        log::debug("menu: {}", bound.error().message);
                    }
                    break;
                case model::MenuChange::Checked:
                    // Quietly, because a change coming from the model is not a toggle by the user
                    // and must not report an activation.
                    if (GTK_IS_CHECK_MENU_ITEM(w->item.get())) set_active_quietly(*w, entry.is_checked());
                    break;
                case model::MenuChange::Icon:
                    if (w->label != nullptr) build_content(*w);
                    break;
            }
        }
    }
};

// Holds no data of its own, since everything is kept in the entries' states; one instance
// therefore serves all menus.
GtkMenuRealiser g_realiser;

}  // namespace

std::expected<void, model::MenuError> realise_all(Shell& shell) {
    const std::size_t count = shell.container->children_on_main().size();
    for (std::size_t i = 0; i < count; ++i) {
        if (auto done = realise_into(shell, i); !done) {
            // Expects a shell with no slots yet. If the third of five children fails, there are
            // three slots by now, the last one empty; this adds two empty ones so that later
            // indexes from the model still fit.
            shell.slots.resize(count);
            return done;
        }
    }
    return {};
}

model::MenuRealiser& gtk_menu_realiser() {
    return g_realiser;
}

}  // namespace orvik::host
