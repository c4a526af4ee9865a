/*
 * Checks the conversion of logical positions and sizes to physical pixels, and the choice of the
 * edge to resize when a window's border is pressed. The conversions are table driven and dwell on
 * rounding, saturation and NaN. The border tests start from one valid press and change the pointer
 * or a single flag, so a differing result has one cause.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "model/geometry.hpp"

namespace orvik::model {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct PositionCase {
    const char* what;
    double x, y, scale;
    std::int32_t want_x, want_y;
};

TEST(Geometry, LogicalPositionToPhysical) {
    // Scaling comes first, then rounding with halves away from zero, then clamping to the 32-bit
    // range. Rounding first would turn 0.5 at scale 1.5 into 1.5 and then 2, where 0.75 should
    // give 1. INT32_MAX times 3 is 6442450941, which only fits because the product is a double.
    // NaN has to be caught separately, since no clamp comparison is true for it.
    const PositionCase cases[] = {
        {"identity", 10, -20, 1, 10, -20},
        {"integer scale", 600, 400, 2, 1200, 800},
        {"half rounds up", 0.5, 2.5, 1, 1, 3},
        {"negative half rounds down", -0.5, -2.5, 1, -1, -3},
        {"fractional scale then round", 3, 5, 1.5, 5, 8},  // 4.5 -> 5, 7.5 -> 8
        {"just below half", 0.49999, -0.49999, 1, 0, 0},
        {"clamped above", 2e9, 1.5e9, 2, INT32_MAX, INT32_MAX},
        {"clamped below", -2e9, -1.5e9, 2, INT32_MIN, INT32_MIN},
        {"int max times scale does not wrap", INT32_MAX, INT32_MIN, 3, INT32_MAX, INT32_MIN},
        {"NaN position is 0", kNaN, 7, 1, 0, 7},
        {"NaN scale gives 0", 5, 5, kNaN, 0, 0},
        {"infinities saturate", kInf, -kInf, 1, INT32_MAX, INT32_MIN},
    };
    for (const auto& c : cases) {
        const auto p = to_physical_position(c.x, c.y, c.scale);
        EXPECT_EQ(p.x, c.want_x) << c.what;
        EXPECT_EQ(p.y, c.want_y) << c.what;
    }
}

struct SizeCase {
    const char* what;
    double width, height, scale;
    std::uint32_t want_width, want_height;
};

TEST(Geometry, LogicalSizeToPhysical) {
    // Sizes are unsigned, so the lower limit is 0 and the upper one 4294967295. 1.5e9 at scale 2
    // gives 3000000000, which a position could not hold, and 4294967294.6 rounds up to exactly the
    // maximum.
    const SizeCase cases[] = {
        {"identity", 1200, 800, 1, 1200, 800},
        {"scale 2", 600, 400, 2, 1200, 800},
        {"half rounds away from zero", 0.5, 1.5, 1, 1, 2},
        {"negative clamps to 0", -5, -0.4, 1, 0, 0},
        {"negative half still 0", -0.5, -1.5, 1, 0, 0},
        {"above u32 max clamps", 3e9, 1e10, 2, UINT32_MAX, UINT32_MAX},
        {"exactly u32 max", 4294967295.0, 4294967294.6, 1, UINT32_MAX, UINT32_MAX},
        {"beyond i32 is fine for sizes", 1.5e9, 1, 2, 3000000000u, 2},
        {"NaN size is 0", kNaN, 10, 1, 0, 10},
    };
    for (const auto& c : cases) {
        const auto s = to_physical_size(c.width, c.height, c.scale);
        EXPECT_EQ(s.width, c.want_width) << c.what;
        EXPECT_EQ(s.height, c.want_height) << c.what;
    }
}

struct BorderCase {
    const char* what;
    double px, py;
    std::optional<ResizeEdge> want;
};

// A 400 × 300 window at (100, 50); at scale 2 the border is 10 physical pixels.
TEST(Geometry, BorderResizeEdgeOfUndecoratedWindow) {
    BorderPress base;
    base.decorated = false;
    base.window_origin = {100, 50};
    base.window_size = {400, 300};
    base.scale_factor = 2;
    // Borders include their outer pixel and exclude their inner end: the top one covers y from 50
    // up to but not including 60, and the right one starts at 100 + 400 - 10 = 490. A point in two
    // borders is a corner. The NaN row has y inside the top border, so an unusable x must cancel
    // the edge and not yield North.
    const BorderCase cases[] = {
        {"top-left corner", 100, 50, ResizeEdge::NorthWest},
        {"top edge", 300, 59, ResizeEdge::North},
        {"just below the top border", 300, 60, std::nullopt},
        {"top-right corner", 499, 50, ResizeEdge::NorthEast},
        {"left edge", 109, 200, ResizeEdge::West},
        {"just right of the left border", 110, 200, std::nullopt},
        {"right edge", 490, 200, ResizeEdge::East},
        {"just left of the right border", 489.9, 200, std::nullopt},
        {"bottom-left corner", 105, 345, ResizeEdge::SouthWest},
        {"bottom edge", 300, 349, ResizeEdge::South},
        {"bottom-right corner", 495, 345, ResizeEdge::SouthEast},
        {"middle", 300, 200, std::nullopt},
        {"outside to the left", 99, 200, std::nullopt},
        {"outside below", 300, 350, std::nullopt},
        {"NaN pointer", kNaN, 55, std::nullopt},
    };
    for (const auto& c : cases) {
        BorderPress press = base;
        press.pointer_x = c.px;
        press.pointer_y = c.py;
        EXPECT_EQ(border_resize_edge(press), c.want) << c.what;
    }
}

TEST(Geometry, BorderResizeOnlyForUndecoratedResizableUnmaximised) {
    BorderPress press;
    press.decorated = false;
    press.window_origin = {0, 0};
    press.window_size = {400, 300};
    press.pointer_x = 1;
    press.pointer_y = 150;
    // Proves that the press hits an edge before any flag changes; otherwise the three empty
    // results below could come from a bad position.
    ASSERT_EQ(border_resize_edge(press), ResizeEdge::West);

    BorderPress decorated = press;
    decorated.decorated = true;
    EXPECT_EQ(border_resize_edge(decorated), std::nullopt) << "the window manager's border serves decorated windows";
    BorderPress fixed = press;
    fixed.resizable = false;
    EXPECT_EQ(border_resize_edge(fixed), std::nullopt);
    BorderPress maximized = press;
    maximized.maximized = true;
    EXPECT_EQ(border_resize_edge(maximized), std::nullopt);
}

TEST(Geometry, BorderNarrowerThanTwoBordersHasNoSide) {
    BorderPress press;
    press.decorated = false;
    press.window_size = {8, 300};  // both side borders (5 px each) overlap
    press.pointer_x = 4;
    press.pointer_y = 150;
    // Of 8 pixels the left border takes offsets 0 to 4 and the right one 3 to 7, so offset 4 lies
    // in both and neither side may win.
    EXPECT_EQ(border_resize_edge(press), std::nullopt);
}

}  // namespace
}  // namespace orvik::model
