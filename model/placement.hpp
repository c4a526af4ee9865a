#pragma once
// Where a new window goes and how big it is, before the native window exists: choosing
// the monitor, keeping the window inside its work area, and centring it. Pure geometry,
// free of GTK.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/manifest.hpp"
#include "model/geometry.hpp"

namespace orvik::model {

struct Rect {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
};

// A monitor as the toolkit reports it, converted to physical pixels.
struct MonitorInfo {
    Rect bounds;     // physical
    Rect work_area;  // physical
    int scale = 1;
};

struct Placement {
    std::optional<std::uint32_t> width, height;  // physical inner size, when placement chose one
    std::optional<double> x, y;                  // logical position, when centring
    int scale = 1;
};

// Runs only for windows that ask to be centred or kept inside the work area; `primary`
// indexes `monitors` (none: no primary). Without a suitable monitor nothing is placed.
std::optional<Placement> place_window(const app::WindowSpec& spec, const std::vector<MonitorInfo>& monitors,
                                      std::optional<std::size_t> primary);

}  // namespace orvik::model
