#include <gtest/gtest.h>

#include "model/placement.hpp"

namespace orvik::model {
namespace {

MonitorInfo monitor(std::int64_t x, int scale = 1) {
    return {.bounds = {x, 0, 1920, 1080}, .work_area = {x, 40, 1920, 1000}, .scale = scale};
}

TEST(Placement, NothingUnlessCentredOrKeptInside) {
    app::WindowSpec spec;  // the main window: neither
    EXPECT_FALSE(place_window(spec, {monitor(0)}, 0));
    spec.preventOverflow = false;
    EXPECT_FALSE(place_window(spec, {monitor(0)}, 0));
}

TEST(Placement, CentresOnThePrimaryWorkArea) {
    app::WindowSpec spec;
    spec.center = true;
    auto p = place_window(spec, {monitor(0), monitor(1920)}, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p->x, 1920 + (1920 - 1200) / 2);
    EXPECT_EQ(*p->y, 40 + (1000 - 800) / 2);
    EXPECT_FALSE(p->width);
    EXPECT_FALSE(place_window(spec, {monitor(0)}, std::nullopt)) << "no primary monitor: skipped";
}

TEST(Placement, MonitorContainingThePositionWinsAndScaleConvertsBack) {
    app::WindowSpec spec;
    spec.center = true;
    spec.y = 10;
    // Each monitor converts the logical position with its own scale.
    spec.x = 1950;  // 3900 on the scale-2 monitor (outside), 1950 on the scale-1 one (inside)
    auto p = place_window(spec, {monitor(0, 2), monitor(1920, 1)}, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->scale, 1);
    EXPECT_EQ(*p->x, 1920 + (1920 - 1200) / 2);
    spec.x = 5000;
    EXPECT_FALSE(place_window(spec, {monitor(0, 2), monitor(1920, 1)}, 0)) << "no monitor holds it";
    // On a scale-2 monitor the window is 2400x1600 physical: it overflows the work area,
    // the offset goes negative (division toward zero) and is divided back by 2.
    spec.x = 10;
    p = place_window(spec, {monitor(0, 2)}, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p->x, ((1920 - 2400) / 2) / 2.0);
    EXPECT_EQ(*p->y, (40 + (1000 - 1600) / 2) / 2.0);
}

TEST(Placement, PreventOverflowShrinksToTheWorkAreaMinusMargin) {
    app::WindowSpec spec;
    spec.width = 3000;
    spec.height = 500;
    spec.preventOverflow = app::LogicalSize{100, 0};
    auto p = place_window(spec, {monitor(0)}, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 1820u);
    EXPECT_EQ(p->height, 600u) << "min height 600 applies before the work area";
    spec.width = 1000;
    spec.height = 700;
    p = place_window(spec, {monitor(0)}, 0);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->width) << "nothing shrank: size left alone";
}

}  // namespace
}  // namespace orvik::model
