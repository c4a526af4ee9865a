/*
 * Decides under one lock whether a line is written, held and counted, or written with that count.
 */
#include "bridge/diagnostic_limit.hpp"

#include <utility>

#include <fmt/format.h>

namespace orvik::bridge {

std::optional<std::string> DiagnosticLimit::admit(std::string_view line, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (written_ < burst_) {
        ++written_;
        last_written_ = now;
        return std::string(line);
    }
    // With the defaults, after a fifth line at 4 s, lines at 10 and 20 s are held; one at 64 s
    // passes, reporting 2.
    if (last_written_ && now - *last_written_ < period_) {
        ++held_;
        return std::nullopt;
    }
    last_written_ = now;
    const std::size_t held = std::exchange(held_, 0);
    if (held == 0) {
        return std::string(line);
    }
    return fmt::format("{} ({} more like it since the last one were not shown)", line, held);
}

}  // namespace orvik::bridge
