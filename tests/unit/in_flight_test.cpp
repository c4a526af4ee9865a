#include "bridge/in_flight.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvik::bridge {
namespace {

TEST(InFlight, AdmitsUpToTheBudgetOfCallsAndBytesPerWebView) {
    struct Case {
        const char* name;
        std::vector<std::size_t> held;  // calls already in flight, by size
        std::size_t next;
        bool admitted;
    };
    // A budget of 3 calls and 100 bytes.
    const Case cases[] = {
        {"first call of the whole budget", {}, 100, true},  {"first call over the budget", {}, 101, false},
        {"exactly fills the bytes", {60, 30}, 10, true},    {"one byte past the bytes", {60, 30}, 11, false},
        {"a fourth call, even empty", {0, 0, 0}, 0, false}, {"third call", {0, 0}, 0, true},
    };
    for (const auto& c : cases) {
        auto budget = InFlight::create(3, 100);
        std::vector<std::shared_ptr<InFlight::Ticket>> tickets;
        for (auto bytes : c.held) {
            tickets.push_back(budget->admit("main", bytes));
            ASSERT_TRUE(tickets.back()) << c.name;
        }
        EXPECT_EQ(budget->admit("main", c.next) != nullptr, c.admitted) << c.name;
        // Another web view has a budget of its own.
        EXPECT_TRUE(budget->admit("other", 100)) << c.name;
    }
}

TEST(InFlight, AnsweredCallsGiveTheirShareBackFromAnyThread) {
    auto budget = InFlight::create(2, 100);
    auto a = budget->admit("main", 70);
    auto b = budget->admit("main", 30);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(budget->admit("main", 0));
    std::thread([held = std::move(a)]() mutable { held.reset(); }).join();
    EXPECT_EQ(budget->usage("main").calls, 1u);
    EXPECT_EQ(budget->usage("main").bytes, 30u);
    EXPECT_TRUE(budget->admit("main", 70));  // released again at once
    b.reset();
    EXPECT_EQ(budget->usage("main").calls, 0u);
    EXPECT_EQ(budget->usage("main").bytes, 0u);
}

TEST(InFlight, TicketsKeepTheirBudgetAliveUntilAnswered) {
    // A call may be answered after the bridge that admitted it is gone (a worker finishing
    // at shutdown): its ticket must not give back to a destroyed budget.
    std::shared_ptr<InFlight::Ticket> ticket;
    std::weak_ptr<InFlight> watched;
    {
        auto budget = InFlight::create(1, 10);
        watched = budget;
        ticket = budget->admit("main", 5);
        ASSERT_TRUE(ticket);
    }
    EXPECT_FALSE(watched.expired());
    ticket.reset();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace orvik::bridge
