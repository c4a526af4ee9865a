#pragma once
// Lines that a page can cause at will (a keyless caller in a loop) must not flood the
// user's session log: the first few are written as they come, then at most one a period,
// which says how many like it were held back since the last one written.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::bridge {

class DiagnosticLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit DiagnosticLimit(std::size_t burst = 5, Clock::duration period = std::chrono::minutes(1))
        : burst_(burst), period_(period) {}

    // What to write for one more occurrence of `line` at `now`: the line itself, the line
    // with the count held back before it, or nothing. Any thread.
    std::optional<std::string> admit(std::string_view line, Clock::time_point now);

private:
    const std::size_t burst_;
    const Clock::duration period_;
    std::mutex mutex_;
    std::size_t written_ = 0;
    std::size_t held_ = 0;
    std::optional<Clock::time_point> last_written_;
};

}  // namespace orvik::bridge
