/*
 * Picks a monitor for a new window, works out its physical size from the spec, and from those an
 * optional shrunken size and an optional centred position. The steps build on each other: the
 * monitor gives the scale, the scale the physical size, and centring uses the size left after
 * shrinking. Sizes stay in physical pixels, while the position is divided back to logical units.
 */
#include "model/placement.hpp"

#include <algorithm>
#include <cmath>

namespace orvik::model {
namespace {

bool contains(const Rect& r, std::int64_t x, std::int64_t y) {
    // The right and bottom edges are exclusive, so x = 1920 lies outside a monitor 1920 wide at 0
    // and belongs to its neighbour.
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

double clamp_to_constraints(double value, const std::optional<double>& min, const std::optional<double>& max) {
    // The minimum is applied last and so wins over a smaller maximum: 500 with max 300 and min 400
    // gives 400.
    if (max) value = std::min(value, *max);
    if (min) value = std::max(value, *min);
    return value;
}

}  // namespace

std::optional<Placement> place_window(const app::WindowSpec& spec, const std::vector<MonitorInfo>& monitors,
                                      std::optional<std::size_t> primary) {
    // Either true or a margin turns this on; an unset value or false does not.
    const bool overflow = spec.preventOverflow.has_value() && !(std::holds_alternative<bool>(*spec.preventOverflow) &&
                                                                !std::get<bool>(*spec.preventOverflow));
    if (!spec.center && !overflow) return std::nullopt;

    const MonitorInfo* monitor = nullptr;
    if (spec.x && spec.y) {
        for (const auto& m : monitors) {
            // The logical point is scaled by each candidate's own scale before the test, and the
            // first monitor that holds it wins. A point on none of them yields no placement; the
            // primary is not tried.
            const auto px = static_cast<std::int64_t>(std::round(*spec.x * m.scale));
            const auto py = static_cast<std::int64_t>(std::round(*spec.y * m.scale));
            if (contains(m.bounds, px, py)) {
                monitor = &m;
                break;
            }
        }
    } else if (primary && *primary < monitors.size()) {
        monitor = &monitors[*primary];
    }
    if (monitor == nullptr) return std::nullopt;

    Placement p;
    p.scale = monitor->scale;
    const auto size = to_physical_size(clamp_to_constraints(spec.width, spec.minWidth, spec.maxWidth),
                                       clamp_to_constraints(spec.height, spec.minHeight, spec.maxHeight), p.scale);
    std::uint32_t width = size.width;
    std::uint32_t height = size.height;

    if (overflow) {
        std::int64_t margin_w = 0;
        std::int64_t margin_h = 0;
        if (const auto* margin = std::get_if<app::LogicalSize>(&*spec.preventOverflow)) {
            margin_w = static_cast<std::int64_t>(margin->width);
            margin_h = static_cast<std::int64_t>(margin->height);
        }
        // A margin wider than the work area leaves 0 rather than a negative number, which would
        // wrap in the unsigned cast below.
        const auto allowed_w = std::max<std::int64_t>(0, monitor->work_area.width - margin_w);
        const auto allowed_h = std::max<std::int64_t>(0, monitor->work_area.height - margin_h);
        bool shrunk = false;
        if (width > allowed_w) {
            width = static_cast<std::uint32_t>(allowed_w);
            shrunk = true;
        }
        if (height > allowed_h) {
            height = static_cast<std::uint32_t>(allowed_h);
            shrunk = true;
        }
        // Both sides are set even when only one shrank, so the caller gets a complete size.
        if (shrunk) {
            p.width = width;
            p.height = height;
        }
    }
    if (spec.center) {
        const auto& wa = monitor->work_area;
        // A work area 1920 wide at 0 and a window of 800 give 560, which is logical 280 at scale
        // 2. A window larger than the area gets a negative offset.
        const std::int64_t px = wa.x + (wa.width - static_cast<std::int64_t>(width)) / 2;
        const std::int64_t py = wa.y + (wa.height - static_cast<std::int64_t>(height)) / 2;
        p.x = static_cast<double>(px) / p.scale;
        p.y = static_cast<double>(py) / p.scale;
    }
    return p;
}

}  // namespace orvik::model
