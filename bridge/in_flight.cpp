/*
 * Charges each admitted call to its web view and gives the share back from the ticket's
 * destructor.
 */
#include "bridge/in_flight.hpp"

namespace orvik::bridge {

std::shared_ptr<InFlight> InFlight::create(std::size_t max_calls, std::size_t max_bytes) {
    auto made = std::make_shared<InFlight>(max_calls, max_bytes);
    // Weak, so the object does not keep itself alive; each ticket locks it and keeps the budget
    // alive until the ticket goes.
    made->self_ = made;
    return made;
}

std::shared_ptr<InFlight::Ticket> InFlight::admit(std::string_view webview, std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        auto it = usage_.find(webview);
        if (it == usage_.end()) {
            if (max_calls_ == 0 || bytes > max_bytes_) {
                return nullptr;
            }
            it = usage_.emplace(std::string(webview), Usage{}).first;
        } else if (it->second.calls >= max_calls_ || bytes > max_bytes_ - it->second.bytes) {
            // Subtracting cannot wrap, as the bytes held stay within max_bytes_; adding could. Of
            // 100 with 70 held, 30 more pass and 31 do not.
            return nullptr;
        }
        it->second.calls += 1;
        it->second.bytes += bytes;
    }
    // Made after unlocking: if shared_ptr fails to allocate, it deletes the ticket, whose
    // destructor takes mutex_.
    return std::shared_ptr<Ticket>(new Ticket(self_.lock(), std::string(webview), bytes));
}

InFlight::Usage InFlight::usage(std::string_view webview) const {
    std::lock_guard lock(mutex_);
    auto it = usage_.find(webview);
    return it == usage_.end() ? Usage{} : it->second;
}

void InFlight::release(const std::string& webview, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    auto it = usage_.find(webview);
    if (it == usage_.end()) {
        return;
    }
    it->second.calls -= 1;
    it->second.bytes -= bytes;
    if (it->second.calls == 0) {
        usage_.erase(it);  // a web view that is gone leaves nothing behind
    }
}

InFlight::Ticket::~Ticket() {
    if (owner_) {
        owner_->release(webview_, bytes_);
    }
}

}  // namespace orvik::bridge
