#pragma once
// How much one web view's unanswered calls may hold in the shell at once.
//
// A call is in flight from the moment its body has been read until it is answered: its
// payload is held by a queued command, a worker or a parked reply. Without a bound a page
// that keeps sending calls faster than they are answered (or calls that wait for the user,
// like a pop-up menu) could make the shell hold memory without end; so each web view gets
// a budget of calls and of bytes, and a call past it is answered at once with
// kTooManyInFlight instead of being queued.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orvik::bridge {

inline constexpr std::size_t kMaxCallsInFlight = 1024;
inline constexpr std::size_t kMaxBytesInFlight = std::size_t{128} * 1024 * 1024;
inline constexpr std::string_view kTooManyInFlight =
    "too many calls are waiting for an answer: a page may have at most 1024 calls and 134217728 bytes of calls "
    "unanswered at once";

class InFlight {
public:
    // Held while a call is unanswered; letting go of it (from any thread) gives its share
    // of the budget back.
    class Ticket {
    public:
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

    private:
        friend class InFlight;
        Ticket(std::shared_ptr<InFlight> owner, std::string webview, std::size_t bytes)
            : owner_(std::move(owner)), webview_(std::move(webview)), bytes_(bytes) {}
        std::shared_ptr<InFlight> owner_;
        std::string webview_;
        std::size_t bytes_;
    };

    struct Usage {
        std::size_t calls = 0;
        std::size_t bytes = 0;
    };

    static std::shared_ptr<InFlight> create(std::size_t max_calls = kMaxCallsInFlight,
                                            std::size_t max_bytes = kMaxBytesInFlight);

    // A ticket for one more call of `bytes` from `webview`, or none when that would pass
    // the web view's budget. A single call of any size up to the budget is admitted when
    // the web view has nothing else in flight.
    std::shared_ptr<Ticket> admit(std::string_view webview, std::size_t bytes);

    [[nodiscard]] Usage usage(std::string_view webview) const;

    InFlight(std::size_t max_calls, std::size_t max_bytes) : max_calls_(max_calls), max_bytes_(max_bytes) {}

private:
    void release(const std::string& webview, std::size_t bytes);

    const std::size_t max_calls_;
    const std::size_t max_bytes_;
    std::weak_ptr<InFlight> self_;
    mutable std::mutex mutex_;
    std::map<std::string, Usage, std::less<>> usage_;  // only web views with calls in flight
};

}  // namespace orvik::bridge
