/*
 * Keeps one menu slot per window, the bars realised in that window, and the application-wide menu
 * in step. Changes to the slot go through replace_window_menu, which detaches the old bar, fills
 * the slot and attaches the new bar; attach_menu and detach_menu work on the bars alone and leave
 * the slot as it is. The app_wide flag tells a shared menu from a window's own, and decides which
 * windows a new application-wide menu may take over. Activations travel the other way, from the
 * widgets through the main loop to the registry.
 */
#include "host/native_menus.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_core.hpp"
#include "app/log.hpp"
#include "host/desktop.hpp"
#include "host/menu_widgets.hpp"
#include "model/main_thread.hpp"

namespace orvik::host {

// The menus of one window: its menu slot and the bars realised in it.
struct WindowMenus {
    struct Bar {
        model::MenuEntryPtr menu;  // held while the bar shows it
        std::unique_ptr<Shell> shell;
    };
    model::MenuEntryPtr menu;
    bool app_wide = false;
    std::vector<Bar> bars;
};

namespace {

WindowMenus& menus_of(HostWindow& window) {
    if (!window.menus) window.menus = std::make_shared<WindowMenus>();
    return *window.menus;
}

// `bar` must point into this window's own list. The accelerator group comes off the window first,
// while the shell that refers to it still exists. Other windows showing the same menu keep the
// group.
void drop_bar(HostWindow& window, std::vector<WindowMenus::Bar>::iterator bar) {
    if (window.window != nullptr) {
        gtk_window_remove_accel_group(window.window, bar->shell->group.get());
    }
    window.menus->bars.erase(bar);
}

// Detaching comes first, so setting the same menu again does not fail as already attached. Errors
// are only logged: a menu that could not be attached still fills the slot and is returned as the
// previous one next time.
model::MenuEntryPtr replace_window_menu(HostWindow& window, model::MenuEntryPtr menu, bool app_wide) {
    WindowMenus& menus = menus_of(window);
    model::MenuEntryPtr previous = std::move(menus.menu);
    if (previous) {
        if (auto detached = detach_menu(window, previous); !detached) {
            log::debug("menu: {}", detached.error().message);
        }
    }
    menus.menu = std::move(menu);
    // An empty slot is never application-wide, even when the caller passes true.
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
    install_menu_realiser(&gtk_menu_realiser());
    core.menus.set_window_exists([](std::string_view label) {
        Desktop* desktop = Desktop::instance();
        return desktop != nullptr && desktop->find_window(label) != nullptr;
    });
    model::install_activation_forwarder([&core](model::MenuActivation activation) {
        // Always through the loop, even on the main thread: handlers never run inside
        // the widget's own signal emission.
        model::post_to_main_later(
            [&core, activation = std::move(activation)] { core.menus.deliver(core, activation); });
    });
}

// The window-exists callback stays in the registry; it captures nothing and looks the desktop up
// at each call.
void uninstall_native_menus() {
    model::install_activation_forwarder(nullptr);
    model::install_menu_realiser(nullptr);
}

std::expected<void, model::MenuError> attach_menu(HostWindow& window, const model::MenuEntryPtr& menu) {
    if (!menu || menu->kind() != model::MenuEntryKind::Menu) {
        return std::unexpected(
            model::MenuError{model::MenuErrorKind::InvalidChild, "Only a `Menu` can be a window's menu bar"});
    }
    WindowMenus& menus = menus_of(window);
    const bool attached = std::any_of(menus.bars.begin(), menus.bars.end(),
                                      [&](const WindowMenus::Bar& bar) { return bar.menu == menu; });
    if (attached) {
        return std::unexpected(model::MenuError::already_initialised());
    }
    // Checked before any widget is built, so a refused menu leaves the window's bars unchanged.
    if (auto too_large = shown_extent_error(menu->extent_on_main(), model::kMaxShownMenuItems, model::kMaxMenuLevels)) {
        return std::unexpected(*too_large);
    }
    EntryState& state = state_of(*menu);
    // Created at the first attach and kept in the menu's state, so the bars of one menu in several
    // windows share one group.
    if (!state.accel_group) {
        state.accel_group = glib::adopt(gtk_accel_group_new());  // transfer full
    }
    auto shell = std::make_unique<Shell>(menu.get(), gtk_menu_bar_new(), state.accel_group.get());
    if (window.window != nullptr) {
        gtk_window_add_accel_group(window.window, state.accel_group.get());
    }
    // Moving the unique_ptr into the list below does not move the Shell itself, so this reference
    // stays valid.
    Shell& bar = *shell;
    const auto realised = realise_all(bar);
    // Recorded even when realising failed, so that detach_menu and release_window_menus can still
    // find the bar and remove its accelerator group.
    menus.bars.push_back({menu, std::move(shell)});
    if (!realised) {
        // The menu counts as attached, but a bar that stopped half-way is never shown.
        return {};
    }
    if (window.content != nullptr) {
        gtk_box_pack_start(window.content, bar.widget.get(), FALSE, FALSE, 0);
        // Packing puts the bar after the children already packed; position 0 lifts it above them.
        gtk_box_reorder_child(window.content, bar.widget.get(), 0);
    } else if (window.window != nullptr) {
        gtk_container_add(GTK_CONTAINER(window.window), bar.widget.get());
    }
    gtk_widget_show(bar.widget.get());
    return {};
}

std::expected<void, model::MenuError> detach_menu(HostWindow& window, const model::MenuEntryPtr& menu) {
    if (!window.menus) {
        return std::unexpected(model::MenuError::not_initialised());
    }
    auto& bars = window.menus->bars;
    auto it = std::find_if(bars.begin(), bars.end(), [&](const WindowMenus::Bar& bar) { return bar.menu == menu; });
    if (it == bars.end()) {
        return std::unexpected(model::MenuError::not_initialised());
    }
    drop_bar(window, it);
    return {};
}

model::MenuEntryPtr window_menu(const HostWindow& window) {
    return window.menus ? window.menus->menu : nullptr;
}

bool window_menu_is_app_wide(const HostWindow& window) {
    return window.menus && window.menus->app_wide;
}

model::MenuEntryPtr set_window_menu(HostWindow& window, model::MenuEntryPtr menu) {
    return replace_window_menu(window, std::move(menu), false);
}

// Works in two passes around the registry change. With window A showing the old shared menu, B its
// own and C none, a new menu leaves B alone and goes to A and C; a null menu empties A and changes
// nothing else.
model::MenuEntryPtr set_app_menu_in(model::MenuRegistry& registry, const std::vector<HostWindow*>& windows,
                                    const model::MenuEntryPtr& menu) {
    model::MenuEntryPtr previous = registry.app_menu();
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

void show_home_menu(app::AppCore& core, HostWindow& window) {
    model::MenuEntryPtr home = core.menus.home_menu();
    if (!home || (window_menu(window) == home && window_menu_is_app_wide(window))) {
        return;
    }
    // Must come before set_app_menu, which passes over a window that has a menu of its own.
    if (window_menu(window) && !window_menu_is_app_wide(window)) {
        replace_window_menu(window, nullptr, false);  // the window's own menu: let go
    }
    if (core.menus.app_menu() != home) {
        set_app_menu(core, home);
    }
    // Still empty when the home menu already was the application-wide one, since set_app_menu was
    // then not called, or when the desktop does not list this window yet.
    if (!window_menu(window)) {
        replace_window_menu(window, home, true);
    }
}

model::MenuEntryPtr set_app_menu(app::AppCore& core, model::MenuEntryPtr menu) {
    return model::call_on_main([&]() -> model::MenuEntryPtr {
        // The window list is read inside the main-thread call, as this function may run on any
        // thread. With no desktop the list stays empty and only the registry changes.
        std::vector<HostWindow*> windows;
        if (Desktop* desktop = Desktop::instance()) {
            for (const auto& [label, window] : desktop->windows()) windows.push_back(window.get());
        }
        return set_app_menu_in(core.menus, windows, menu);
    });
}

void install_menu_on_new_window(const model::MenuRegistry& registry, HostWindow& window) {
    if (window_menu(window)) return;
    if (model::MenuEntryPtr menu = registry.app_menu()) {
        replace_window_menu(window, std::move(menu), true);
    }
}

// Drops every bar, also those attached without filling the slot. Each erase invalidates iterators,
// so the loop takes begin() afresh. A second call finds nothing left to do.
void release_window_menus(HostWindow& window) {
    if (!window.menus) return;
    while (!window.menus->bars.empty()) {
        drop_bar(window, window.menus->bars.begin());
    }
    window.menus->menu.reset();
    window.menus->app_wide = false;
}

}  // namespace orvik::host
