#pragma once
// The desktop's answers to the window, web view and app groups, read from GTK and the
// host's tracked window state. Main thread only, like everything that touches GTK.
#include <memory>

#include "api/window/desktop_queries.hpp"

namespace orvik::host {

// Queries over the live desktop (Desktop::instance()); before the desktop exists, or
// after it is gone, there are no windows and no web views.
std::shared_ptr<api::window::DesktopQueries> desktop_queries();

}  // namespace orvik::host
