#pragma once
// The desktop's side of the page's menu commands: windows by label, pop-ups and the menu
// slots, each done on the main thread for a caller on any thread.
#include "model/menu_host.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::host {

model::MenuHost desktop_menu_host(app::AppCore& core);

}  // namespace orvik::host
