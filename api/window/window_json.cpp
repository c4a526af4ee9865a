/*
 * Turns monitors, positions, sizes and themes into the JSON that pages read, and holds the small
 * numeric helpers the window commands need. Logical rectangles become physical pixels before they
 * are written. Nothing here keeps state, so the window commands can call these functions on the
 * main thread and on workers alike.
 */
#include "api/window/window_json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvik::model {

// value_from finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they convert.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PhysicalPosition& position) {
    out = boost::json::object{{"x", position.x}, {"y", position.y}};
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PhysicalSize& size) {
    out = boost::json::object{{"width", size.width}, {"height", size.height}};
}

}  // namespace orvik::model

namespace orvik::api::window {

boost::json::value number(double value) {
    // 2^53: beyond it not every integer is exact in a double anyway.
    constexpr double kExactIntegers = 9007199254740992.0;
    // Whole values are written as integers, so 2.0 becomes 2 while 1.5 stays as it is. The limit
    // also keeps the cast within 64 bits, outside which it would be undefined.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= kExactIntegers) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

boost::json::value rect_json(const model::PhysicalPosition& position, const model::PhysicalSize& size) {
    return boost::json::object{{"position", boost::json::value_from(position)},
                               {"size", boost::json::value_from(size)}};
}

boost::json::value monitor_json(const Monitor& monitor) {
    const double scale = monitor.scale_factor;
    const auto& g = monitor.geometry;
    const auto& w = monitor.work_area;
    boost::json::object out;
    // The key is present even for a monitor without a name, with null as its value.
    out["name"] = monitor.name ? boost::json::value(*monitor.name) : boost::json::value(nullptr);
    out["size"] = boost::json::value_from(model::to_physical_size(g.width, g.height, scale));
    out["position"] = boost::json::value_from(model::to_physical_position(g.x, g.y, scale));
    out["workArea"] =
        rect_json(model::to_physical_position(w.x, w.y, scale), model::to_physical_size(w.width, w.height, scale));
    out["scaleFactor"] = number(scale);
    return out;
}

boost::json::value monitor_json(const std::optional<Monitor>& monitor) {
    // The dereferenced value picks the overload for a plain Monitor, so this does not call itself.
    return monitor ? monitor_json(*monitor) : boost::json::value(nullptr);
}

boost::json::value fractional_json(const FractionalPosition& position) {
    return boost::json::object{{"x", number(position.x)}, {"y", number(position.y)}};
}

std::string_view theme_name(app::Theme theme) {
    return theme == app::Theme::Dark ? "dark" : "light";
}

bool contains(const LogicalRect& rect, int x, int y) {
    // In 64 bits: x + width may pass the 32-bit range.
    const auto px = static_cast<std::int64_t>(x);
    const auto py = static_cast<std::int64_t>(y);
    // Right and bottom edges are exclusive: with x 0 and width 1920, 1919 is inside and 1920
    // belongs to a neighbour. An empty rectangle contains nothing.
    return px >= rect.x && py >= rect.y && px < std::int64_t{rect.x} + rect.width &&
           py < std::int64_t{rect.y} + rect.height;
}

std::int32_t truncate_to_i32(double value) {
    // NaN would pass through the clamp unchanged, and casting it to an integer is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    // Clamp first, then cast: 3e9 gives 2147483647 and infinities land on the limits, while -2.9
    // is cut towards zero to -2.
    return static_cast<std::int32_t>(std::trunc(std::clamp(value, lo, hi)));
}

std::optional<Monitor> first_with_geometry(const std::vector<Monitor>& monitors,
                                           const std::optional<LogicalRect>& found) {
    if (!found) {
        return std::nullopt;
    }
    for (const auto& monitor : monitors) {
        // Geometry is the only link between the two readings, so of mirrored monitors with equal
        // rectangles the first in the list is returned.
        if (monitor.geometry == *found) {
            return monitor;
        }
    }
    return std::nullopt;
}

}  // namespace orvik::api::window
