#pragma once
// The JSON shapes of the window commands (positions, sizes, rectangles, monitors, the
// theme) and the conversions from the toolkit's logical units into them. Sizes and
// positions are physical: logical × the integer scale factor, halves rounded away from
// zero, clamped to the field's range.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "app/manifest.hpp"
#include "model/geometry.hpp"

namespace orvik::model {

// {"x":…,"y":…} and {"width":…,"height":…}, for boost::json::value_from.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PhysicalPosition& position);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PhysicalSize& size);

}  // namespace orvik::model

namespace orvik::api::window {

// A rectangle as the toolkit reports it: logical pixels.
struct LogicalRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

// One monitor of the display as the toolkit reports it.
struct Monitor {
    std::optional<std::string> name;  // the model string; none when the monitor has none
    LogicalRect geometry;
    LogicalRect work_area;
    int scale_factor = 1;
};

// A position with fractional coordinates ({"x":…,"y":…} of numbers).
struct FractionalPosition {
    double x = 0;
    double y = 0;
};

// A number for the page: integral values are written without an exponent, so that a
// scale factor of 2 reads 2 rather than 2E0. The page cannot tell the two apart.
boost::json::value number(double value);

boost::json::value rect_json(const model::PhysicalPosition& position, const model::PhysicalSize& size);
// {"name","size","position","workArea","scaleFactor"}, each converted with the monitor's
// own scale factor.
boost::json::value monitor_json(const Monitor& monitor);
boost::json::value monitor_json(const std::optional<Monitor>& monitor);  // null when none
boost::json::value fractional_json(const FractionalPosition& position);
std::string_view theme_name(app::Theme theme);

// Whether the point lies in `rect`: left and top edges inside, right and bottom outside.
bool contains(const LogicalRect& rect, int x, int y);

// The point the display is asked about for monitor_from_point: truncated toward zero and
// clamped to the signed 32-bit range; NaN is 0.
std::int32_t truncate_to_i32(double value);

// The monitor that monitor_from_point answers: the first of `monitors` (the display's
// index order) whose geometry equals `found`, the display's answer for the point.
std::optional<Monitor> first_with_geometry(const std::vector<Monitor>& monitors,
                                           const std::optional<LogicalRect>& found);

}  // namespace orvik::api::window
