/*
 * Turns toolkit coordinates into device pixels and decides which window edge a press grabs. Both
 * conversions scale in double and pass through one saturating round, so no input reaches an
 * undefined cast. The edge test works on the resulting physical values and treats the window as
 * half-open: its right and bottom coordinates lie outside.
 */
#include "model/geometry.hpp"

#include <cmath>
#include <limits>

namespace orvik::model {
namespace {

template <typename Int>
Int round_saturating(double value) {
    // NaN fails both limit checks below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    // std::round takes halves away from zero; the comparisons are exact because both
    // limits of 32-bit integers are representable as doubles.
    const double rounded = std::round(value);
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    // Limits come before the cast; for the unsigned type lo is 0, so -3.7 gives 0.
    if (rounded <= static_cast<double>(lo)) {
        return lo;
    }
    if (rounded >= static_cast<double>(hi)) {
        return hi;
    }
    return static_cast<Int>(rounded);
}

}  // namespace

std::int32_t round_to_i32(double value) {
    return round_saturating<std::int32_t>(value);
}

std::uint32_t round_to_u32(double value) {
    return round_saturating<std::uint32_t>(value);
}

PhysicalPosition to_physical_position(double x, double y, double scale) {
    return {round_to_i32(x * scale), round_to_i32(y * scale)};
}

PhysicalSize to_physical_size(double width, double height, double scale) {
    return {round_to_u32(width * scale), round_to_u32(height * scale)};
}

std::optional<ResizeEdge> border_resize_edge(const BorderPress& press) {
    if (press.decorated || !press.resizable || press.maximized) {
        return std::nullopt;
    }
    // At scale 2 the border is 10 pixels: a window at x 100, 800 wide, has west from 100 to below
    // 110 and east from 890 to below 900.
    const double border = static_cast<double>(kResizeBorderPerScale) * press.scale_factor;
    const double left = press.window_origin.x;
    const double top = press.window_origin.y;
    const double right = left + press.window_size.width;
    const double bottom = top + press.window_size.height;
    const double x = press.pointer_x;
    const double y = press.pointer_y;
    if (!(x >= left && x < right && y >= top && y < bottom)) {
        return std::nullopt;  // not on this window at all (or NaN)
    }
    const bool west = x < left + border;
    const bool east = x >= right - border;
    const bool north = y < top + border;
    const bool south = y >= bottom - border;
    // A window narrower than two borders has no side to prefer.
    if ((west && east) || (north && south)) {
        // For example, 8 pixels wide at scale 1, x offset 4 is both below 5 and at least 3.
        return std::nullopt;
    }
    // Rows go first because they settle the corners, leaving plain sides for the checks after
    // them.
    if (north) {
        return west ? ResizeEdge::NorthWest : east ? ResizeEdge::NorthEast : ResizeEdge::North;
    }
    if (south) {
        return west ? ResizeEdge::SouthWest : east ? ResizeEdge::SouthEast : ResizeEdge::South;
    }
    if (west) {
        return ResizeEdge::West;
    }
    if (east) {
        return ResizeEdge::East;
    }
    return std::nullopt;
}

}  // namespace orvik::model
