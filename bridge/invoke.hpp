#pragma once
// The vocabulary of one page call: what arrives, what goes back, and the one-shot
// responder through which every call is answered exactly once.
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include "app/one_shot.hpp"
#include "bridge/json_text.hpp"

namespace orvik::bridge {

using CallbackId = std::uint32_t;

// The largest call a page may send, on either transport: far above anything this program's
// commands take (the largest are images as raw bytes), and low enough that a caller cannot
// make the shell hold more. A larger ipc body is refused after reading at most this much;
// a larger script message is refused before it is copied.
inline constexpr std::size_t kMaxCallBytes = std::size_t{64} * 1024 * 1024;
// The refusal's text, which the caller's error callback receives.
inline constexpr std::string_view kCallTooLarge = "the call is larger than the limit of 67108864 bytes";

// The header carrying the invoke key, and the one carrying the calling page load. Both
// belong to the bridge: command handlers never see them.
inline constexpr std::string_view kInvokeKeyHeader = "Velka-Invoke-Key";
inline constexpr std::string_view kPageLoadHeader = "Velka-Page-Load";

// A page load as the page scripts write it: 32 lowercase hexadecimal digits.
bool is_page_load(std::string_view text);

// Header list with case-insensitive lookup; order and duplicates are kept.
class Headers {
public:
    Headers() = default;
    Headers(std::initializer_list<std::pair<std::string, std::string>> items) : items_(items) {}
    explicit Headers(std::vector<std::pair<std::string, std::string>> items) : items_(std::move(items)) {}

    void add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
    // The first value under `name`, compared without regard to ASCII case.
    [[nodiscard]] std::optional<std::string_view> get(std::string_view name) const;
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    // Removes every value under `name`, compared without regard to ASCII case.
    void remove(std::string_view name);

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

bool iequals(std::string_view a, std::string_view b);

// Raw bytes travel in a std::string: it moves cheaply and WebKit/libsoup take char data.
using Bytes = std::string;

// A large JSON payload kept as its text, known to be one JSON value (check_json): built
// into a value only where a command needs one (see CommandTable), so that a command that
// reads it in one pass (an image's pixels) never holds a value tree many times its size.
struct JsonText {
    std::string text;
};
// Payloads from this size on travel as JsonText until a command reads them.
inline constexpr std::size_t kJsonTextFrom = std::size_t{4} << 20;

// The content of a payload: JSON (in the arena it was parsed into, see JsonPayload), raw
// bytes, or JSON text not yet built into a value.
using PayloadData = std::variant<JsonPayload, Bytes, JsonText>;

struct InvokePayload {
    PayloadData data;

    [[nodiscard]] bool is_json() const { return std::holds_alternative<JsonPayload>(data); }
    [[nodiscard]] const boost::json::value& json() const { return std::get<JsonPayload>(data).value(); }
    [[nodiscard]] const Bytes& bytes() const { return std::get<Bytes>(data); }
    [[nodiscard]] bool is_json_text() const { return std::holds_alternative<JsonText>(data); }
    [[nodiscard]] const std::string& json_text() const { return std::get<JsonText>(data).text; }
};

struct InvokeRequest {
    std::string cmd;
    CallbackId callback = 0;
    CallbackId error = 0;
    std::string url;  // the caller URL, absolute
    InvokePayload payload;
    Headers headers;
    std::string invoke_key;
    // The page load that made the call (is_page_load), or empty when it named none.
    std::string page_load;
};

struct InvokeResponse {
    enum class Kind { OkJson, OkBytes, Error };
    Kind kind = Kind::OkJson;
    // OkJson: compact JSON text; OkBytes: the bytes; Error: the error value as compact JSON.
    std::string body;

    static InvokeResponse ok_json(std::string json_text) { return {Kind::OkJson, std::move(json_text)}; }
    static InvokeResponse ok(const boost::json::value& value) { return ok_json(boost::json::serialize(value)); }
    static InvokeResponse ok_bytes(Bytes bytes) { return {Kind::OkBytes, std::move(bytes)}; }
    static InvokeResponse error(std::string_view message) {
        return {Kind::Error, boost::json::serialize(boost::json::string(message))};
    }
    static InvokeResponse error_json(const boost::json::value& value) {
        return {Kind::Error, boost::json::serialize(value)};
    }
};

// Answers one call, exactly once, from any thread. Dropping every copy without
// answering leaves the page's call pending, so handlers must answer on every path.
using Responder = app::OneShot<InvokeResponse>;

}  // namespace orvik::bridge
