#pragma once
// Physical (device-pixel) positions and sizes, and the conversions from the toolkit's
// logical units. GTK keeps geometry in logical units beside an integer scale factor;
// everything the host reports or tracks is physical.
#include <cstdint>
#include <optional>

namespace orvik::model {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// Rounds to the nearest integer, halves away from zero, and saturates at the type's
// range. NaN becomes 0: a broken coordinate must not turn into an arbitrary number.
std::int32_t round_to_i32(double value);
std::uint32_t round_to_u32(double value);

// logical × scale, rounded and clamped as above. Done in double so that large logical
// values times the factor cannot overflow before clamping.
PhysicalPosition to_physical_position(double x, double y, double scale);
PhysicalSize to_physical_size(double width, double height, double scale);

// The edge or corner of a window from which a border drag resizes it.
enum class ResizeEdge { NorthWest, North, NorthEast, West, East, SouthWest, South, SouthEast };

// What decides whether a primary-button press may start a border resize.
struct BorderPress {
    bool decorated = true;
    bool resizable = true;
    bool maximized = false;
    // All in physical pixels: the window's outer rectangle and the pointer on the desktop.
    PhysicalPosition window_origin;
    PhysicalSize window_size;
    double pointer_x = 0;
    double pointer_y = 0;
    int scale_factor = 1;
};

// Width of the invisible resize border of an undecorated window, per unit of scale.
inline constexpr int kResizeBorderPerScale = 5;

// The edge to resize from, or none when the press is not within the border of an
// undecorated, resizable, unmaximised window (decorated windows have the window
// manager's own border).
std::optional<ResizeEdge> border_resize_edge(const BorderPress& press);

}  // namespace orvik::model
