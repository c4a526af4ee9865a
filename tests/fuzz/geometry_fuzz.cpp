// Logical-to-physical conversions of page- and desktop-given numbers, and the border
// resize rule. Input: raw doubles (any bit pattern: NaN, infinities, huge values).
// Invariants: rounding saturates instead of overflowing (the sanitizer reports any
// out-of-range conversion); the result is the nearest integer, halves away from zero;
// NaN gives 0.
#include <cmath>
#include <cstring>
#include <limits>

#include "model/geometry.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::model;

namespace {

double take(const std::uint8_t*& data, std::size_t& size) {
    double d = 0;
    if (size >= sizeof d) {
        std::memcpy(&d, data, sizeof d);
        data += sizeof d;
        size -= sizeof d;
    }
    return d;
}

template <typename T>
void check_round(double v, T got) {
    if (std::isnan(v)) {
        FUZZ_CHECK(got == 0, "NaN did not give 0");
        return;
    }
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    const double r = std::round(v);  // halves away from zero
    const double want = r < lo ? lo : (r > hi ? hi : r);
    FUZZ_CHECK(static_cast<double>(got) == want, "rounding is not nearest-and-saturating");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const double a = take(data, size);
    const double b = take(data, size);
    const double scale = take(data, size);
    check_round(a, round_to_i32(a));
    check_round(a, round_to_u32(a));
    auto pos = to_physical_position(a, b, scale);
    check_round(a * scale, pos.x);
    check_round(b * scale, pos.y);
    auto sz = to_physical_size(a, b, scale);
    check_round(a * scale, sz.width);
    check_round(b * scale, sz.height);

    BorderPress press;
    press.decorated = false;
    press.window_origin = {round_to_i32(a), round_to_i32(b)};
    press.window_size = {round_to_u32(b), round_to_u32(a)};
    press.pointer_x = scale;
    press.pointer_y = a;
    press.scale_factor = static_cast<int>(size % 8) + 1;
    (void)border_resize_edge(press);
    return 0;
}
