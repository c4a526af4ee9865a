/*
 * Fills a model::MenuHost with lambdas that forward to the pop-up and native menu code, the window
 * ones looking their window up by label at each call and reporting an unknown label or an absent
 * desktop as false or nullopt.
 */
#include "host/page_menus.hpp"

#include "host/desktop.hpp"
#include "host/native_menus.hpp"
#include "host/popup_menus.hpp"
#include "model/main_thread.hpp"

namespace orvik::host {
namespace {

HostWindow* window_labelled(const std::string& label) {
    Desktop* desktop = Desktop::instance();
    return desktop != nullptr ? desktop->find_window(label) : nullptr;
}

}  // namespace

model::MenuHost desktop_menu_host(app::AppCore& core) {
    model::MenuHost host;
    host.has_window = [](const std::string& label) {
        return model::call_on_main([&] { return window_labelled(label) != nullptr; });
    };
    host.popup = [](const model::MenuEntryPtr& container, const std::string& label,
                    std::optional<model::MenuPosition> at, std::function<void()> closed) {
        return model::call_on_main([&] {
            HostWindow* window = window_labelled(label);
            // `closed` does not run on this path. Past it the answer is true even when the menu
            // cannot be shown, and popup_menu then runs `closed` itself.
            if (window == nullptr) return false;
            popup_menu(container, *window, at, std::move(closed));
            return true;
        });
    };
    host.set_window_menu = [](const std::string& label, model::MenuEntryPtr menu) {
        // Two levels of empty: nullopt means no window has the label, a present value is what
        // set_window_menu returned.
        return model::call_on_main([&]() -> std::optional<model::MenuEntryPtr> {
            HostWindow* window = window_labelled(label);
            if (window == nullptr) return std::nullopt;
            return set_window_menu(*window, std::move(menu));
        });
    };
    // Holds a reference to `core`, which must outlive the returned host.
    host.set_app_menu = [&core](model::MenuEntryPtr menu) { return set_app_menu(core, std::move(menu)); };
    return host;
}

}  // namespace orvik::host
