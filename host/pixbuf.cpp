#include "host/pixbuf.hpp"

#include <cstdint>

namespace orvik::host {

glib::Object<GdkPixbuf> pixbuf_from(const app::Image& image) {
    const auto bytes = static_cast<std::uint64_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() != bytes || image.width > 0x7fffffff / 4) {
        return nullptr;
    }
    auto* copy = static_cast<guchar*>(g_memdup2(image.rgba.data(), image.rgba.size()));
    // Transfer full: the pixbuf is ours, and frees the copy when it goes.
    return glib::adopt(gdk_pixbuf_new_from_data(
        copy, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
        static_cast<int>(image.width * 4), [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr));
}

}  // namespace orvik::host
