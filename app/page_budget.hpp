#pragma once
// What one page load may hold of the objects it makes (images, menus and their items):
// bytes in all and a number of menu entries. Each object made for the page holds a charge
// on its page load's budget for as long as it lives, wherever it is kept (a table, a menu,
// a window), and gives it back when it goes; a charge that would pass a limit is refused
// with the text the page sees, before anything is made.
//
// A budget outlives its page load while charges hold it: a menu that a window still shows
// gives its charge back to the budget of the page load that made it, never to a later one.
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

namespace orvik::app {

class PageBudget;

// Bytes and entries held by one object; given back when the charge is destroyed.
class PageCharge {
public:
    PageCharge(std::shared_ptr<PageBudget> budget, std::size_t bytes, std::size_t entries)
        : budget_(std::move(budget)), bytes_(bytes), entries_(entries) {}
    ~PageCharge();
    PageCharge(const PageCharge&) = delete;
    PageCharge& operator=(const PageCharge&) = delete;

    [[nodiscard]] std::size_t bytes() const;
    // Charges `bytes` instead of what was charged (an object that grew or shrank); refused,
    // changing nothing, when the growth would pass the limit.
    std::expected<void, std::string> resize(std::size_t bytes);

private:
    std::shared_ptr<PageBudget> budget_;
    mutable std::mutex mutex_;
    std::size_t bytes_;
    const std::size_t entries_;
};
using PageChargePtr = std::shared_ptr<PageCharge>;

class PageBudget : public std::enable_shared_from_this<PageBudget> {
public:
    struct Limits {
        std::size_t bytes;
        std::size_t entries;
    };
    // Images of the engine's own scale (its decoded-image and canvas limits are a few
    // hundred MiB): eight of the largest image one call can carry (32 MiB of pixels in
    // 64 MiB of JSON), with room for their menus.
    static constexpr Limits kPageLimits{std::size_t{256} << 20, 50000};

    static std::shared_ptr<PageBudget> make(Limits limits = kPageLimits);

    // A charge of `bytes` and `entries`, or the refusal when either limit would be passed.
    std::expected<PageChargePtr, std::string> charge(std::size_t bytes, std::size_t entries);

    [[nodiscard]] std::size_t bytes() const;
    [[nodiscard]] std::size_t entries() const;
    [[nodiscard]] const Limits& limits() const { return limits_; }

private:
    friend class PageCharge;
    struct Token {};

public:
    PageBudget(Token, Limits limits) : limits_(limits) {}

private:
    std::expected<void, std::string> take(std::size_t bytes, std::size_t entries);
    void give_back(std::size_t bytes, std::size_t entries);

    const Limits limits_;
    mutable std::mutex mutex_;
    std::size_t bytes_ = 0;
    std::size_t entries_ = 0;
};

// The refusals, as the page reads them.
std::string too_many_bytes(std::size_t limit);
std::string too_many_entries(std::size_t limit);

}  // namespace orvik::app
