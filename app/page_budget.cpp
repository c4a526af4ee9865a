/*
 * Keeps running totals of bytes and entries and refuses what would pass a limit. An amount is
 * taken from the budget before its PageCharge exists, and the destructor returns what the charge
 * holds by then, after any resize. Since resize takes the budget's lock while holding the
 * charge's, budget code must not lock a charge, or the two could deadlock.
 */
#include "app/page_budget.hpp"

#include <fmt/format.h>

namespace orvik::app {

std::string too_many_bytes(std::size_t limit) {
    return fmt::format("the images and menus of a page are larger than the limit of {} bytes", limit);
}

std::string too_many_entries(std::size_t limit) {
    return fmt::format("a page holds more menus and menu items than the limit of {}", limit);
}

std::shared_ptr<PageBudget> PageBudget::make(Limits limits) {
    return std::make_shared<PageBudget>(Token{}, limits);
}

std::expected<void, std::string> PageBudget::take(std::size_t bytes, std::size_t entries) {
    std::lock_guard lock(mutex_);
    // The checks keep each total within its limit, so the subtraction cannot wrap, while a sum
    // could. With a limit of 100 and 90 held, 10 fits and 11 is refused. Both checks precede both
    // additions, so a refusal changes nothing.
    if (bytes > limits_.bytes - bytes_) return std::unexpected(too_many_bytes(limits_.bytes));
    if (entries > limits_.entries - entries_) return std::unexpected(too_many_entries(limits_.entries));
    bytes_ += bytes;
    entries_ += entries;
    return {};
}

void PageBudget::give_back(std::size_t bytes, std::size_t entries) {
    std::lock_guard lock(mutex_);
    bytes_ -= bytes;
    entries_ -= entries;
}

std::expected<PageChargePtr, std::string> PageBudget::charge(std::size_t bytes, std::size_t entries) {
    if (auto taken = take(bytes, entries); !taken) return std::unexpected(taken.error());
    // shared_from_this needs a budget already owned by a shared_ptr, which make provides.
    return std::make_shared<PageCharge>(shared_from_this(), bytes, entries);
}

std::size_t PageBudget::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t PageBudget::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

PageCharge::~PageCharge() {
    budget_->give_back(bytes_, entries_);
}

std::size_t PageCharge::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::expected<void, std::string> PageCharge::resize(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > bytes_) {
        if (auto taken = budget_->take(bytes - bytes_, 0); !taken) return taken;
    } else {
        budget_->give_back(bytes_ - bytes, 0);
    }
    bytes_ = bytes;
    return {};
}

}  // namespace orvik::app
