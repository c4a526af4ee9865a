#pragma once
// Images of the manifest and the page (RGBA, 8 bits a channel) as GDK pixbufs: the window
// icon, menu icons and the About dialog's logo.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app/glib_ptr.hpp"
#include "app/manifest.hpp"

namespace orvik::host {

// A pixbuf of a copy of the image's pixels; null when its bytes do not fill its size
// exactly or the size is empty or too wide for the toolkit.
glib::Object<GdkPixbuf> pixbuf_from(const app::Image& image);

}  // namespace orvik::host
