#include "host/native_menus.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_core.hpp"
#include "app/glib_ptr.hpp"
#include "app/log.hpp"
#include "host/desktop.hpp"
#include "model/main_thread.hpp"
#include "model/mnemonic.hpp"

namespace orvik::host {

// The portable accelerator code speaks GDK's numbers without including GDK.
static_assert(gdk_bits::kShiftMask == GDK_SHIFT_MASK);
static_assert(gdk_bits::kControlMask == GDK_CONTROL_MASK);
static_assert(gdk_bits::kMod1Mask == GDK_MOD1_MASK);
static_assert(gdk_bits::kMetaMask == GDK_META_MASK);
static_assert(gdk_bits::kBackSpace == GDK_KEY_BackSpace);
static_assert(gdk_bits::kTab == GDK_KEY_Tab);
static_assert(gdk_bits::kReturn == GDK_KEY_Return);
static_assert(gdk_bits::kScrollLock == GDK_KEY_Scroll_Lock);
static_assert(gdk_bits::kEscape == GDK_KEY_Escape);
static_assert(gdk_bits::kHome == GDK_KEY_Home);
static_assert(gdk_bits::kLeft == GDK_KEY_Left);
static_assert(gdk_bits::kUp == GDK_KEY_Up);
static_assert(gdk_bits::kRight == GDK_KEY_Right);
static_assert(gdk_bits::kDown == GDK_KEY_Down);
static_assert(gdk_bits::kPageUp == GDK_KEY_Page_Up);
static_assert(gdk_bits::kPageDown == GDK_KEY_Page_Down);
static_assert(gdk_bits::kEnd == GDK_KEY_End);
static_assert(gdk_bits::kPrint == GDK_KEY_Print);
static_assert(gdk_bits::kInsert == GDK_KEY_Insert);
static_assert(gdk_bits::kNumLock == GDK_KEY_Num_Lock);
static_assert(gdk_bits::kF1 == GDK_KEY_F1 && gdk_bits::kF1 + 23 == GDK_KEY_F24);
static_assert(gdk_bits::kCapsLock == GDK_KEY_Caps_Lock);
static_assert(gdk_bits::kDelete == GDK_KEY_Delete);

namespace {

struct Shell;
struct ItemWidget;

// The widgets of one entry: every item widget showing it and, for containers, every
// menu shell its children are realised into (menu bars, submenu menus, the pop-up).
struct EntryState final : MenuEntry::Realisations {
    std::vector<ItemWidget*> items;
    std::vector<Shell*> shells;
    std::unique_ptr<Shell> popup;
    GtkAccelGroup* accel_group = nullptr;  // a Menu's group, shared by the windows showing it

    ~EntryState() override;
};

EntryState& state_of(MenuEntry& entry);

template <typename T>
void erase_value(std::vector<T*>& list, T* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// One realisation of a container: a menu bar, a submenu's menu or a pop-up menu. Its
// slots run parallel to the container's children; a slot is empty where the child has
// no widget (a predefined entry that is not shown, or one that failed to realise).
struct Shell {
    Shell(MenuEntry* container_, GtkWidget* widget_, GtkAccelGroup* group_);
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    ~Shell();

    // Where the child at model position `index` goes among the shell's widgets.
    [[nodiscard]] int widget_position(std::size_t index) const {
        const auto end = std::min(index, slots.size());
        return static_cast<int>(std::count_if(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(end),
                                              [](const auto& slot) { return slot != nullptr; }));
    }

    MenuEntry* container;  // alive while the shell is: its holder keeps it
    EntryState* state;
    GtkWidget* widget;
    GtkAccelGroup* group;  // where the items bind their accelerators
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
    ItemWidget(MenuEntryPtr entry_, Shell& parent_, GtkWidget* item_);
    ItemWidget(const ItemWidget&) = delete;
    ItemWidget& operator=(const ItemWidget&) = delete;
    ~ItemWidget();

    MenuEntryPtr entry;
    EntryState* state;
    Shell* parent;
    GtkWidget* item;
    GtkWidget* label = nullptr;  // inside `item`
    std::unique_ptr<Shell> submenu;
    std::optional<KeyBinding> bound;
    gulong handler = 0;
};

EntryState& state_of(MenuEntry& entry) {
    if (entry.realisations() == nullptr) {
        entry.set_realisations(std::make_unique<EntryState>());
    }
    return static_cast<EntryState&>(*entry.realisations());
}

EntryState* existing_state(MenuEntry& entry) {
    return static_cast<EntryState*>(entry.realisations());
}

Shell::Shell(MenuEntry* container_, GtkWidget* widget_, GtkAccelGroup* group_)
    : container(container_), state(&state_of(*container_)), widget(widget_), group(group_) {
    g_object_ref_sink(widget);
    g_object_ref(group);
    state->shells.push_back(this);
}

ItemWidget::ItemWidget(MenuEntryPtr entry_, Shell& parent_, GtkWidget* item_)
    : entry(std::move(entry_)), state(&state_of(*entry)), parent(&parent_), item(item_) {
    g_object_ref_sink(item);
    state->items.push_back(this);
    ++parent->root->shown;
}

EntryState::~EntryState() {
    popup.reset();
    if (accel_group != nullptr) {
        g_object_unref(accel_group);
    }
}

Shell::~Shell() {
    slots.clear();
    erase_value(state->shells, this);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    g_object_unref(group);
}

ItemWidget::~ItemWidget() {
    submenu.reset();
    --parent->root->shown;
    erase_value(state->items, this);
    if (handler != 0) {
        g_signal_handler_disconnect(item, handler);
    }
    if (bound) {
        gtk_widget_remove_accelerator(item, parent->group, bound->keysym,
                                      static_cast<GdkModifierType>(bound->modifier_mask));
    }
    gtk_widget_destroy(item);
    g_object_unref(item);
}

GdkPixbuf* pixbuf_from(const app::Image& image) {
    const auto bytes = static_cast<std::uint64_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() != bytes || image.width > 0x7fffffff / 4) {
        return nullptr;
    }
    auto* copy = static_cast<guchar*>(g_memdup2(image.rgba.data(), image.rgba.size()));
    return gdk_pixbuf_new_from_data(
        copy, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
        static_cast<int>(image.width * 4), [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

// The image beside an icon item's text: 16 × 16, scaled bilinearly.
GtkWidget* icon_image(const std::optional<MenuIcon>& icon) {
    if (!icon) return nullptr;
    const auto* image = std::get_if<app::Image>(&*icon);
    if (image == nullptr) return nullptr;  // system icons show nothing here
    auto full = glib::adopt(pixbuf_from(*image));
    if (!full) return nullptr;
    auto scaled = glib::adopt(gdk_pixbuf_scale_simple(full.get(), 16, 16, GDK_INTERP_BILINEAR));
    if (!scaled) return nullptr;
    return gtk_image_new_from_pixbuf(scaled.get());  // the image takes a reference of its own
}

// Pulls an icon item's image into the space that check items keep free at the left.
GtkCssProvider* icon_box_style() {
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
    MenuEntry& entry = *w.entry;
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(w.item))) {
        gtk_container_remove(GTK_CONTAINER(w.item), old);
    }
    GtkWidget* label = gtk_accel_label_new("");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic_text(entry.text()).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), w.item);
    w.label = label;

    const auto icon = entry.icon();
    const bool image_icon = icon && std::holds_alternative<app::Image>(*icon);
    if (entry.kind() == MenuEntryKind::Icon || (entry.kind() == MenuEntryKind::Submenu && image_icon)) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        if (GtkWidget* image = icon_image(icon)) {
            gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        }
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_style_context_add_provider(gtk_widget_get_style_context(box), GTK_STYLE_PROVIDER(icon_box_style()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_container_add(GTK_CONTAINER(w.item), box);
    } else {
        gtk_container_add(GTK_CONTAINER(w.item), label);
    }
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w.item)));
}

void unbind(ItemWidget& w) {
    if (w.bound) {
        gtk_widget_remove_accelerator(w.item, w.parent->group, w.bound->keysym,
                                      static_cast<GdkModifierType>(w.bound->modifier_mask));
        w.bound.reset();
    }
}

std::expected<void, MenuError> bind(ItemWidget& w) {
    const auto accelerator = w.entry->accelerator();
    if (!accelerator) return {};
    auto binding = bind_accelerator(*accelerator);
    if (!binding) return std::unexpected(binding.error());
    gtk_widget_add_accelerator(w.item, "activate", w.parent->group, binding->keysym,
                               static_cast<GdkModifierType>(binding->modifier_mask), GTK_ACCEL_VISIBLE);
    w.bound = *binding;
    return {};
}

void set_active_quietly(ItemWidget& w, bool active) {
    if (w.handler != 0) g_signal_handler_block(w.item, w.handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w.item), active ? TRUE : FALSE);
    if (w.handler != 0) g_signal_handler_unblock(w.item, w.handler);
}

void on_item_activate(GtkMenuItem* /*item*/, gpointer data) {
    report_activation(static_cast<ItemWidget*>(data)->entry->id());
}

// The user toggled one widget of a check item: the model and every other widget follow
// without counting as toggles, and one activation goes out.
void on_check_toggled(GtkCheckMenuItem* item, gpointer data) {
    auto* self = static_cast<ItemWidget*>(data);
    const bool active = gtk_check_menu_item_get_active(item) != FALSE;
    MenuEntryPtr entry = self->entry;
    entry->checked_by_user(active);
    const auto others = self->state->items;
    for (ItemWidget* other : others) {
        if (other != self) set_active_quietly(*other, active);
    }
    report_activation(entry->id());
}

// The window a menu item is shown in, following submenus up to their menu bar.
GtkWindow* owning_window(GtkWidget* widget) {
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
    if (parent == nullptr) {
        if (Desktop* desktop = Desktop::instance()) {
            parent = gtk_application_get_active_window(desktop->application());
        }
    }
    show_about_dialog(*info, parent);
}

std::expected<void, MenuError> realise_all(Shell& shell);

// Builds the widget of one entry for `parent`; null for an entry that is not shown.
std::expected<std::unique_ptr<ItemWidget>, MenuError> make_item(const MenuEntryPtr& entry, Shell& parent) {
    switch (entry->kind()) {
        case MenuEntryKind::Menu:
            return nullptr;
        case MenuEntryKind::Predefined: {
            const auto kind = entry->predefined_kind();
            if (!kind) return nullptr;
            const auto& info = predefined_info(*kind);
            if (info.shape == PredefinedShape::NotShown) return nullptr;
            if (info.shape == PredefinedShape::SeparatorLine) {
                auto w = std::make_unique<ItemWidget>(entry, parent, gtk_separator_menu_item_new());
                gtk_widget_show(w->item);
                return w;
            }
            auto w = std::make_unique<ItemWidget>(entry, parent, gtk_menu_item_new());
            build_content(*w);
            if (info.shape == PredefinedShape::AcceleratorShown) {
                // Shown only: the key press itself belongs to the web view.
                if (auto accelerator = entry->accelerator()) {
                    if (auto binding = bind_accelerator(*accelerator)) {
                        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(w->label), binding->keysym,
                                                  static_cast<GdkModifierType>(binding->modifier_mask));
                    }
                }
            } else {
                w->handler = g_signal_connect(w->item, "activate", G_CALLBACK(on_about_activate), w.get());
            }
            gtk_widget_show(w->item);
            return w;
        }
        case MenuEntryKind::MenuItem:
        case MenuEntryKind::Icon:
        case MenuEntryKind::Check:
        case MenuEntryKind::Submenu:
            break;
    }

    const bool check = entry->kind() == MenuEntryKind::Check;
    auto w = std::make_unique<ItemWidget>(entry, parent, check ? gtk_check_menu_item_new() : gtk_menu_item_new());
    build_content(*w);
    gtk_widget_set_sensitive(w->item, entry->is_enabled() ? TRUE : FALSE);
    if (entry->kind() == MenuEntryKind::Submenu) {
        w->submenu = std::make_unique<Shell>(entry.get(), gtk_menu_new(), parent.group);
        w->submenu->root = parent.root;
        w->submenu->level = parent.level + 1;
        if (auto done = realise_all(*w->submenu); !done) {
            return std::unexpected(done.error());
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w->item), w->submenu->widget);
    } else {
        if (auto bound = bind(*w); !bound) {
            return std::unexpected(bound.error());
        }
        if (check) {
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w->item), entry->is_checked() ? TRUE : FALSE);
            w->handler = g_signal_connect(w->item, "toggled", G_CALLBACK(on_check_toggled), w.get());
        } else {
            w->handler = g_signal_connect(w->item, "activate", G_CALLBACK(on_item_activate), w.get());
        }
    }
    gtk_widget_show(w->item);
    return w;
}

// Realises the child at `index` into the shell. A child that fails keeps an empty slot
// so that the slots stay parallel to the children.
std::expected<void, MenuError> realise_into(Shell& shell, std::size_t index) {
    const auto& children = shell.container->children_on_main();
    const auto at = static_cast<std::ptrdiff_t>(std::min(index, shell.slots.size()));
    auto made = make_item(children.at(index), shell);
    if (!made) {
        shell.slots.insert(shell.slots.begin() + at, nullptr);
        return std::unexpected(made.error());
    }
    if (*made) {
        gtk_menu_shell_insert(GTK_MENU_SHELL(shell.widget), (*made)->item, shell.widget_position(index));
    }
    shell.slots.insert(shell.slots.begin() + at, std::move(*made));
    return {};
}

// Realises every child in order, stopping at the first that fails; the rest stay empty.
std::expected<void, MenuError> realise_all(Shell& shell) {
    const std::size_t count = shell.container->children_on_main().size();
    for (std::size_t i = 0; i < count; ++i) {
        if (auto done = realise_into(shell, i); !done) {
            shell.slots.resize(count);
            return done;
        }
    }
    return {};
}

class GtkMenuRealiser final : public MenuRealiser {
public:
    bool is_realised(MenuEntry& container) override {
        EntryState* state = existing_state(container);
        return state != nullptr && !state->shells.empty();
    }

    // A child inserted here is shown once in every shell of the container: a bar or
    // pop-up that shows the container n times gets n copies.
    Room room_in(MenuEntry& container) override {
        Room room;
        EntryState* state = existing_state(container);
        if (state == nullptr) return room;
        std::map<Shell*, std::size_t> copies;
        for (Shell* shell : state->shells) {
            ++copies[shell->root];
            room.levels = std::min(room.levels, kMaxMenuLevels - std::min(shell->level, kMaxMenuLevels));
        }
        for (const auto& [root, n] : copies) {
            room.items = std::min(room.items, (kMaxShownMenuItems - std::min(root->shown, kMaxShownMenuItems)) / n);
        }
        return room;
    }

    std::expected<void, MenuError> child_inserted(MenuEntry& container, std::size_t index) override {
        EntryState* state = existing_state(container);
        if (state == nullptr) return {};
        std::expected<void, MenuError> result;
        const auto shells = state->shells;
        for (Shell* shell : shells) {
            if (auto done = realise_into(*shell, index); !done && result) {
                result = std::unexpected(done.error());
            }
        }
        return result;
    }

    void child_removing(MenuEntry& container, std::size_t index) override {
        EntryState* state = existing_state(container);
        if (state == nullptr) return;
        const auto shells = state->shells;
        for (Shell* shell : shells) {
            if (index < shell->slots.size()) {
                shell->slots.erase(shell->slots.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
    }

    void changed(MenuEntry& entry, MenuChange change) override {
        EntryState* state = existing_state(entry);
        if (state == nullptr) return;
        const auto items = state->items;
        for (ItemWidget* w : items) {
            switch (change) {
                case MenuChange::Text:
                    if (w->label != nullptr) {
                        gtk_label_set_text_with_mnemonic(GTK_LABEL(w->label), mnemonic_text(entry.text()).c_str());
                    }
                    break;
                case MenuChange::Enabled:
                    gtk_widget_set_sensitive(w->item, entry.is_enabled() ? TRUE : FALSE);
                    break;
                case MenuChange::Accelerator:
                    unbind(*w);
                    if (auto bound = bind(*w); !bound) {  // the model refuses such keys first
                        log::debug("menu: {}", bound.error().message);
                    }
                    break;
                case MenuChange::Checked:
                    if (GTK_IS_CHECK_MENU_ITEM(w->item)) set_active_quietly(*w, entry.is_checked());
                    break;
                case MenuChange::Icon:
                    if (w->label != nullptr) build_content(*w);
                    break;
            }
        }
    }
};

GtkMenuRealiser g_realiser;

}  // namespace

// The menus of one window: its menu slot and the bars realised in it.
struct WindowMenus {
    struct Bar {
        MenuEntryPtr menu;  // held while the bar shows it
        std::unique_ptr<Shell> shell;
    };
    MenuEntryPtr menu;
    bool app_wide = false;
    std::vector<Bar> bars;
};

namespace {

WindowMenus& menus_of(HostWindow& window) {
    if (!window.menus) window.menus = std::make_shared<WindowMenus>();
    return *window.menus;
}

void drop_bar(HostWindow& window, std::vector<WindowMenus::Bar>::iterator bar) {
    if (window.window != nullptr) {
        gtk_window_remove_accel_group(window.window, bar->shell->group);
    }
    window.menus->bars.erase(bar);
}

MenuEntryPtr replace_window_menu(HostWindow& window, MenuEntryPtr menu, bool app_wide) {
    WindowMenus& menus = menus_of(window);
    MenuEntryPtr previous = std::move(menus.menu);
    if (previous) {
        if (auto detached = detach_menu(window, previous); !detached) {
            log::debug("menu: {}", detached.error().message);
        }
    }
    menus.menu = std::move(menu);
    menus.app_wide = app_wide && menus.menu != nullptr;
    if (menus.menu) {
        if (auto attached = attach_menu(window, menus.menu); !attached) {
            log::debug("menu: {}", attached.error().message);  // not reported to the caller
        }
    }
    return previous;
}

}  // namespace

void install_native_menus(app::AppCore& core) {
    install_menu_realiser(&g_realiser);
    core.menus.set_window_exists([](std::string_view label) {
        Desktop* desktop = Desktop::instance();
        return desktop != nullptr && desktop->find_window(label) != nullptr;
    });
    install_activation_forwarder([&core](MenuActivation activation) {
        // Always through the loop, even on the main thread: handlers never run inside
        // the widget's own signal emission.
        post_to_main_later([&core, activation = std::move(activation)] { core.menus.deliver(core, activation); });
    });
}

void uninstall_native_menus() {
    install_activation_forwarder(nullptr);
    install_menu_realiser(nullptr);
}

std::expected<void, MenuError> attach_menu(HostWindow& window, const MenuEntryPtr& menu) {
    if (!menu || menu->kind() != MenuEntryKind::Menu) {
        return std::unexpected(MenuError{MenuErrorKind::InvalidChild, "Only a `Menu` can be a window's menu bar"});
    }
    WindowMenus& menus = menus_of(window);
    const bool attached = std::any_of(menus.bars.begin(), menus.bars.end(),
                                      [&](const WindowMenus::Bar& bar) { return bar.menu == menu; });
    if (attached) {
        return std::unexpected(MenuError::already_initialised());
    }
    if (auto too_large = shown_extent_error(menu->extent_on_main(), kMaxShownMenuItems, kMaxMenuLevels)) {
        return std::unexpected(*too_large);
    }
    EntryState& state = state_of(*menu);
    if (state.accel_group == nullptr) {
        state.accel_group = gtk_accel_group_new();
    }
    auto shell = std::make_unique<Shell>(menu.get(), gtk_menu_bar_new(), state.accel_group);
    if (window.window != nullptr) {
        gtk_window_add_accel_group(window.window, state.accel_group);
    }
    Shell& bar = *shell;
    const auto realised = realise_all(bar);
    menus.bars.push_back({menu, std::move(shell)});
    if (!realised) {
        // The menu counts as attached, but a bar that stopped half-way is never shown.
        return {};
    }
    if (window.content != nullptr) {
        gtk_box_pack_start(window.content, bar.widget, FALSE, FALSE, 0);
        gtk_box_reorder_child(window.content, bar.widget, 0);
    } else if (window.window != nullptr) {
        gtk_container_add(GTK_CONTAINER(window.window), bar.widget);
    }
    gtk_widget_show(bar.widget);
    return {};
}

std::expected<void, MenuError> detach_menu(HostWindow& window, const MenuEntryPtr& menu) {
    if (!window.menus) {
        return std::unexpected(MenuError::not_initialised());
    }
    auto& bars = window.menus->bars;
    auto it = std::find_if(bars.begin(), bars.end(), [&](const WindowMenus::Bar& bar) { return bar.menu == menu; });
    if (it == bars.end()) {
        return std::unexpected(MenuError::not_initialised());
    }
    drop_bar(window, it);
    return {};
}

MenuEntryPtr window_menu(const HostWindow& window) {
    return window.menus ? window.menus->menu : nullptr;
}

bool window_menu_is_app_wide(const HostWindow& window) {
    return window.menus && window.menus->app_wide;
}

MenuEntryPtr set_window_menu(HostWindow& window, MenuEntryPtr menu) {
    return replace_window_menu(window, std::move(menu), false);
}

MenuEntryPtr set_app_menu_in(MenuRegistry& registry, const std::vector<HostWindow*>& windows,
                             const MenuEntryPtr& menu) {
    MenuEntryPtr previous = registry.app_menu();
    for (HostWindow* window : windows) {
        if (window->menus && window->menus->app_wide && window->menus->menu == previous) {
            replace_window_menu(*window, nullptr, false);
        }
    }
    registry.exchange_app_menu(menu);
    if (menu) {
        for (HostWindow* window : windows) {
            if (!window_menu(*window) || window_menu_is_app_wide(*window)) {
                replace_window_menu(*window, menu, true);
            }
        }
    }
    return previous;
}

MenuEntryPtr set_app_menu(app::AppCore& core, MenuEntryPtr menu) {
    return call_on_main([&]() -> MenuEntryPtr {
        std::vector<HostWindow*> windows;
        if (Desktop* desktop = Desktop::instance()) {
            for (const auto& [label, window] : desktop->windows()) windows.push_back(window.get());
        }
        return set_app_menu_in(core.menus, windows, menu);
    });
}

void install_menu_on_new_window(const MenuRegistry& registry, HostWindow& window) {
    if (window_menu(window)) return;
    if (MenuEntryPtr menu = registry.app_menu()) {
        replace_window_menu(window, std::move(menu), true);
    }
}

void release_window_menus(HostWindow& window) {
    if (!window.menus) return;
    while (!window.menus->bars.empty()) {
        drop_bar(window, window.menus->bars.begin());
    }
    window.menus->menu.reset();
    window.menus->app_wide = false;
}

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// One open pop-up: the menu widget is held and `closed` waits until the menu closes.
struct OpenPopup {
    std::unique_ptr<GtkWidget, Unref> menu;
    std::function<void()> closed;
    std::array<gulong, 4> handlers{};

    // Runs once, whichever signal comes first; frees the record (the signals' data).
    static void finish(OpenPopup* data) {
        std::unique_ptr<OpenPopup> open(data);
        for (gulong handler : open->handlers) {
            if (handler != 0) g_signal_handler_disconnect(open->menu.get(), handler);
        }
        auto closed = std::move(open->closed);
        open.reset();
        if (closed) closed();
    }
};

}  // namespace

void popup_menu(const MenuEntryPtr& container, HostWindow& window, std::optional<MenuPosition> at,
                std::function<void()> closed) {
    auto not_shown = [&closed] {
        if (closed) closed();
    };
    if (!container || !container->is_container() || window.window == nullptr) return not_shown();
    if (auto too_large = shown_extent_error(container->extent_on_main(), kMaxShownMenuItems, kMaxMenuLevels)) {
        log::debug("menu: {}", too_large->message);  // the page's command refuses such menus first
        return not_shown();
    }
    EntryState& state = state_of(*container);
    if (!state.popup) {
        GtkAccelGroup* group = gtk_accel_group_new();
        state.popup = std::make_unique<Shell>(container.get(), gtk_menu_new(), group);
        g_object_unref(group);
        if (auto realised = realise_all(*state.popup); !realised) {
            log::debug("menu: {}", realised.error().message);  // the rest of the pop-up stays empty
        }
    }
    GtkWidget* menu = state.popup->widget;

    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* anchor = nullptr;
    int x = 0;
    int y = 0;
    if (at) {
        anchor = gtk_widget_get_window(GTK_WIDGET(window.window));
        double px = at->x;
        double py = at->y;
        if (at->unit == MenuPosition::Unit::Physical) {
            const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window.window)));
            px /= scale;
            py /= scale;
        }
        x = static_cast<int>(std::lround(px));
        y = static_cast<int>(std::lround(py));
    } else {
        anchor = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(window.window)));
        gdk_window_get_device_position(anchor, pointer, &x, &y, nullptr);
    }
    if (anchor == nullptr) return not_shown();

    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(anchor));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 1;
    gdk_event_set_device(trigger, pointer);

    const GdkRectangle rect{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), anchor, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (!gtk_widget_get_visible(menu)) return not_shown();

    // g_object_ref: transfer full, the record's own reference while the menu is open.
    auto* open =
        new OpenPopup{std::unique_ptr<GtkWidget, Unref>(GTK_WIDGET(g_object_ref(menu))), std::move(closed), {}};
    auto on_closed = +[](GtkWidget* /*menu*/, gpointer data) { OpenPopup::finish(static_cast<OpenPopup*>(data)); };
    // A menu that loses its grab only deactivates, and one whose entry goes is destroyed:
    // every way out ends the wait.
    open->handlers = {g_signal_connect(menu, "cancel", G_CALLBACK(on_closed), open),
                      g_signal_connect(menu, "selection-done", G_CALLBACK(on_closed), open),
                      g_signal_connect(menu, "deactivate", G_CALLBACK(on_closed), open),
                      g_signal_connect(menu, "destroy", G_CALLBACK(on_closed), open)};
}

void show_about_dialog(const AboutInfo& info, GtkWindow* parent) {
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* about = GTK_ABOUT_DIALOG(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    }
    if (info.name) gtk_about_dialog_set_program_name(about, info.name->c_str());
    if (info.version) {
        std::string version = *info.version;
        if (info.short_version) version += " (" + *info.short_version + ")";
        gtk_about_dialog_set_version(about, version.c_str());
    }
    if (info.authors) {
        std::vector<const gchar*> authors;
        for (const auto& author : *info.authors) authors.push_back(author.c_str());
        authors.push_back(nullptr);
        gtk_about_dialog_set_authors(about, authors.data());
    }
    if (info.comments) gtk_about_dialog_set_comments(about, info.comments->c_str());
    if (info.copyright) gtk_about_dialog_set_copyright(about, info.copyright->c_str());
    if (info.license) gtk_about_dialog_set_license(about, info.license->c_str());
    if (info.website) gtk_about_dialog_set_website(about, info.website->c_str());
    if (info.website_label) gtk_about_dialog_set_website_label(about, info.website_label->c_str());
    if (info.icon) {
        if (auto logo = glib::adopt(pixbuf_from(*info.icon))) gtk_about_dialog_set_logo(about, logo.get());
    }
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace orvik::host
