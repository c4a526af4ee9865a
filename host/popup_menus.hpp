#pragma once
// Pop-up menus over a window: shown at a point or at the pointer, living in the main loop
// like any window until the user closes them. Main thread only.
#include <functional>
#include <optional>

#include "host/window.hpp"
#include "model/menu_model.hpp"

namespace orvik::host {

// Pops `container` up over the window, at `at` or at the pointer, and returns at once;
// `closed` runs once the menu has closed (at once when it could not be shown). No loop
// runs inside: the pop-up lives in the main loop like any window. Activations chosen in
// it are delivered like any other.
void popup_menu(const model::MenuEntryPtr& container, HostWindow& window, std::optional<model::MenuPosition> at,
                std::function<void()> closed = {});

}  // namespace orvik::host
