// Draws the product logo as a PNG of any size, for the desktop's icon theme:
//
//   orvik_logo <size-in-pixels> <out.png>
//
// The logo is the window icon's picture (assets/icon.xpm) as vector shapes on its 32-unit
// grid: a dark ring, a teal disc and a white "M". Drawing it at each size keeps the large
// icons sharp instead of blowing up the 32-pixel bitmap. The ground stays transparent, as
// icon themes expect; the window icon keeps its white ground.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void set_hex(cairo_t* cr, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

void draw_logo(cairo_t* cr) {
    constexpr double kPi = 3.14159265358979323846;
    // Ring and disc.
    set_hex(cr, 0x155E63);
    cairo_arc(cr, 16, 16, 14, 0, 2 * kPi);
    cairo_fill(cr);
    set_hex(cr, 0x1F8A8A);
    cairo_arc(cr, 16, 16, 11, 0, 2 * kPi);
    cairo_fill(cr);
    // The "M": two uprights joined by a V that reaches the centre.
    set_hex(cr, 0xFFFFFF);
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, 10, 23);
    cairo_line_to(cr, 10, 9.6);
    cairo_line_to(cr, 16, 16.4);
    cairo_line_to(cr, 22, 9.6);
    cairo_line_to(cr, 22, 23);
    cairo_stroke(cr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <size> <out.png>\n", argv[0]);
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 4096) {
        std::fprintf(stderr, "orvik_logo: size %s out of range 16..4096\n", argv[1]);
        return 2;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 32.0, size / 32.0);
    draw_logo(cr);
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[2]);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "orvik_logo: cannot write %s: %s\n", argv[2], cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
