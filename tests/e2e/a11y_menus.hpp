#pragma once
// The menus a running program shows, read through the accessibility bus as a screen
// reader reads them (orvik-a11y-probe): its menu bar and any open pop-up menus.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/json.hpp>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {

// The menu bar and open pop-ups of process `pid`, as the accessibility bus reports them.
// A failed reading leaves the probe's own words in `failure`.
inline std::optional<boost::json::object> accessible_menus(Session& s, pid_t pid, std::string* failure = nullptr) {
    auto r = s.run({ORVIK_A11Y_PROBE, "menus", std::to_string(pid)});
    if (r.status != 0) {
        if (failure != nullptr) *failure = "probe status " + std::to_string(r.status) + ": " + r.output;
        return std::nullopt;
    }
    auto parsed = boost::json::parse(r.output);
    return parsed.as_object();
}

// Each item as "name" or "name [children...]", with "(checked)" where it is.
inline std::string outline(const boost::json::array& items) {
    std::string out;
    for (const auto& v : items) {
        const auto& item = v.as_object();
        if (!out.empty()) out += ", ";
        out += std::string(item.at("name").as_string());
        if (item.at("role").as_string() == "separator") out += "---";
        if (item.at("checked").as_bool()) out += " (checked)";
        const auto& children = item.at("children").as_array();
        if (!children.empty()) out += " [" + outline(children) + "]";
    }
    return out;
}

// Waits until the accessible menus satisfy `ready`; the last reading either way.
inline std::optional<boost::json::object> wait_menus(Session& s, pid_t pid,
                                                     const std::function<bool(const boost::json::object&)>& ready,
                                                     std::chrono::milliseconds timeout = 40s) {
    std::optional<boost::json::object> menus;
    const auto shown = eventually(
        [&](std::string& seen) {
            menus = accessible_menus(s, pid, &seen);
            if (menus) seen = boost::json::serialize(*menus);
            return menus && ready(*menus);
        },
        timeout, 250ms);
    if (!shown) ADD_FAILURE() << "accessible menus: " << shown.message();
    return menus;
}

}  // namespace orvik::e2e
