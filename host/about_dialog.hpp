#pragma once
// The About dialog of a predefined About menu item.
#include <gtk/gtk.h>

#include "model/menu_model.hpp"

namespace orvik::host {

// Runs the modal About dialog until the user closes it.
void show_about_dialog(const model::AboutInfo& info, GtkWindow* parent);

}  // namespace orvik::host
