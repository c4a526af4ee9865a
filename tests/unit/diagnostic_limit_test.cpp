#include <gtest/gtest.h>

#include "bridge/diagnostic_limit.hpp"

namespace orvik::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = DiagnosticLimit::Clock;

TEST(DiagnosticLimit, AFloodWritesItsFirstLinesThenOneAPeriodWithTheCount) {
    DiagnosticLimit limit(3, 60s);
    const Clock::time_point t0{};
    struct Step {
        Clock::duration at;
        std::optional<std::string> written;
    };
    const std::vector<Step> steps = {
        {0s, "bad key"},
        {0s, "bad key"},
        {1s, "bad key"},
        {1s, std::nullopt},   // past the burst: held back
        {30s, std::nullopt},  // within the period of the last line written
        {61s, "bad key (2 more like it since the last one were not shown)"},
        {62s, std::nullopt},
        {200s, "bad key (1 more like it since the last one were not shown)"},
        {400s, "bad key"},  // a quiet period: nothing held, the plain line
    };
    for (const auto& step : steps) {
        EXPECT_EQ(limit.admit("bad key", t0 + step.at), step.written)
            << "at " << std::chrono::duration_cast<std::chrono::seconds>(step.at).count() << "s";
    }
}

TEST(DiagnosticLimit, AMillionCallsWriteABoundedNumberOfLines) {
    DiagnosticLimit limit;
    const Clock::time_point t0{};
    std::size_t lines = 0;
    // A million calls over ten minutes.
    for (int i = 0; i < 1'000'000; ++i) {
        lines += limit.admit("x", t0 + std::chrono::microseconds(i * 600)).has_value() ? 1 : 0;
    }
    EXPECT_LE(lines, 5u + 10u + 1u);
}

}  // namespace
}  // namespace orvik::bridge
