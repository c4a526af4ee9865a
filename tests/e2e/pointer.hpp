#pragma once
// Where things are on the test desktop, for tests that drive the pointer with xdotool.
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The top-left corner of a window's client area on the screen (xwininfo, because
// xdotool counts the frame of a reparented window twice).
inline std::optional<ScreenPoint> client_origin(Session& s, const std::string& window) {
    auto r = s.run({"xwininfo", "-id", window});
    std::optional<int> x;
    std::optional<int> y;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](std::string_view label) -> std::optional<int> {
            auto at = line.find(label);
            if (at == std::string::npos) return std::nullopt;
            return std::stoi(line.substr(at + label.size()));
        };
        if (auto v = value("Absolute upper-left X:")) x = v;
        if (auto v = value("Absolute upper-left Y:")) y = v;
    }
    if (!x || !y) return std::nullopt;
    return ScreenPoint{*x, *y};
}

}  // namespace orvik::e2e
