/*
 * Checks and parses the JSON that pages send, and writes values and bytes as text that page
 * scripts can take. Incoming text first passes through SurrogateSafeText; then parse_json builds a
 * value in an arena of its own, while check_json only validates. Both name the place of an error
 * through json_error_at. For the way out, json_value_expression chooses between the bare JSON text
 * and a JSON.parse call, and append_byte_array writes raw bytes as an array of numbers. Two small
 * checks for header values stand at the end.
 */
#include "bridge/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <boost/json/basic_parser_impl.hpp>

#include "bridge/json_value_handler.hpp"

namespace orvik::bridge {
namespace {

// Accepts every event: the parser alone decides whether the text is JSON.
struct ValidatingHandler {
    // The largest std::size_t, so the handler sets no size limit of its own; nesting is bounded by
    // page_parse_options.
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    using ec_t = boost::json::error_code;
    using sv_t = boost::json::string_view;
    // In all these events, returning true tells the parser to go on.
    bool on_document_begin(ec_t&) { return true; }
    bool on_document_end(ec_t&) { return true; }
    bool on_object_begin(ec_t&) { return true; }
    bool on_object_end(std::size_t, ec_t&) { return true; }
    bool on_array_begin(ec_t&) { return true; }
    bool on_array_end(std::size_t, ec_t&) { return true; }
    bool on_key_part(sv_t, std::size_t, ec_t&) { return true; }
    bool on_key(sv_t, std::size_t, ec_t&) { return true; }
    bool on_string_part(sv_t, std::size_t, ec_t&) { return true; }
    bool on_string(sv_t, std::size_t, ec_t&) { return true; }
    bool on_number_part(sv_t, ec_t&) { return true; }
    bool on_int64(std::int64_t, sv_t, ec_t&) { return true; }
    bool on_uint64(std::uint64_t, sv_t, ec_t&) { return true; }
    bool on_double(double, sv_t, ec_t&) { return true; }
    bool on_bool(bool, ec_t&) { return true; }
    bool on_null(ec_t&) { return true; }
    bool on_comment_part(sv_t, ec_t&) { return true; }
    bool on_comment(sv_t, ec_t&) { return true; }
};

using ValueParser = boost::json::basic_parser<ValueHandler>;

}  // namespace

// A number's text may come in several parts: the earlier ones wait in text_ and `last` completes
// them, so "12." and then "5" are read as 12.5. A number in one piece is read in place without a
// copy.
double NumberText::exact(std::string_view last, double approximate) {
    std::string_view text = last;
    if (!text_.empty()) {
        text_.append(last);
        text = text_;
    }
    double value = approximate;
    // Correctly rounded; out of range it leaves the value alone.
    std::from_chars(text.data(), text.data() + text.size(), value);
    // Cleared only after the conversion, since `text` may be a view of it; left filled, it would
    // be put in front of the next number.
    text_.clear();
    return value;
}

// Used by both parse_json and check_json, so that the nesting limit is the same for small and
// large payloads.
boost::json::parse_options page_parse_options() {
    boost::json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    return options;
}

std::string json_error_at(std::string_view problem, std::string_view text, std::size_t consumed) {
    consumed = std::min(consumed, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("{} at line {} column {}", problem, line, consumed - line_start + 1);
}

std::shared_ptr<boost::json::monotonic_resource> payload_arena(std::size_t text_size) {
    // Twice the text is about what the values of a typical payload take.
    return std::make_shared<boost::json::monotonic_resource>(std::max<std::size_t>(text_size * 2, 1024));
}

namespace {

// The UTF-16 unit of the four hex digits at `at`, if there are four.
std::optional<unsigned> hex_unit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up by four bits: "00e9" gives 14 * 16 + 9 = 233.
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

SurrogateSafeText::SurrogateSafeText(std::string_view text) : text_(text) {
    constexpr std::size_t kEscape = 6;  // \uXXXX
    std::size_t at = text.find('\\');
    while (at != std::string_view::npos && at + 1 < text.size()) {
        if (text[at + 1] != 'u') {
            at = text.find('\\', at + 2);  // \\ and the other escapes of two characters
            continue;
        }
        const auto unit = hex_unit(text, at + 2);
        if (!unit) {
            at = text.find('\\', at + 2);  // not an escape: the parser will say so
            continue;
        }
        bool lone = is_low_surrogate(*unit);
        if (is_high_surrogate(*unit)) {
            const std::size_t next = at + kEscape;
            const bool escape_follows = next + 1 < text.size() && text[next] == '\\' && text[next + 1] == 'u';
            const auto low = escape_follows ? hex_unit(text, next + 2) : std::nullopt;
            if (low && is_low_surrogate(*low)) {
                at = text.find('\\', next + kEscape);  // a pair: one character
                continue;
            }
            lone = true;
        }
        if (lone) {
            // The copy is made at the first replacement, so text without lone halves costs only
            // the scan.
            if (!copy_) copy_.emplace(text);
            copy_->replace(at + 2, 4, "fffd");
        }
        at = text.find('\\', at + kEscape);
    }
}

namespace {

std::expected<JsonPayload, std::string> parse_with(ValueParser& parser, std::string_view text) {
    auto arena = payload_arena(text.size());
    // The parser may have served an earlier call on this thread, so its state is cleared before
    // the stack is pointed at the new arena.
    parser.reset();
    parser.handler().forget_number();
    // Not shared: the payload holds the arena (see JsonPayload).
    parser.handler().stack().reset(boost::json::storage_ptr(arena.get()));
    boost::json::error_code ec;
    // `false` says that no more text will come, so a value cut off in the middle is an error. The
    // parser stops after one complete value; in "{} x" the unread "x" is turned into the
    // extra_data error below.
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && consumed < text.size()) {
        ec = boost::json::error::extra_data;
    }
    if (ec) {
        parser.reset();
        parser.handler().stack().reset();  // lets go of the arena
        return std::unexpected(json_error_at(ec.message(), text, consumed));
    }
    // The released value lives in the arena's memory, so both go into the payload together.
    JsonPayload payload(std::move(arena), parser.handler().stack().release());
    parser.reset();
    // The stack must not keep its pointer to the arena, which from now on lives only as long as
    // the payload.
    parser.handler().stack().reset();
    return payload;
}

}  // namespace

std::expected<JsonPayload, std::string> parse_json(std::string_view page_text) {
    // `safe` may own the characters that `text` views, so it has to outlive the parse.
    const SurrogateSafeText safe(page_text);
    const std::string_view text = safe.view();
    if (text.size() > kReusedParserLimit) {
        // The parser's working stack grows with the payload and keeps its size: one huge
        // call must not leave the thread holding that much. A parser of its own goes with it.
        ValueParser once(page_parse_options(), boost::json::storage_ptr());
        return parse_with(once, text);
    }
    // One parser per thread keeps its (small) working stack between calls.
    thread_local ValueParser parser(page_parse_options(), boost::json::storage_ptr());
    return parse_with(parser, text);
}

// Goes through the same repair, options and test for extra data as parse_json, but builds no
// value. The repaired copy is dropped on return: the caller's text still holds its lone
// surrogates, and a later parse has to replace them again.
std::expected<void, std::string> check_json(std::string_view page_text) {
    const SurrogateSafeText safe(page_text);
    const std::string_view text = safe.view();
    boost::json::basic_parser<ValidatingHandler> parser(page_parse_options());
    boost::json::error_code ec;
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && consumed < text.size()) {
        ec = boost::json::error::extra_data;
    }
    if (ec) {
        return std::unexpected(json_error_at(ec.message(), text, consumed));
    }
    return {};
}

void append_single_quote_escaped(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + text.size() / 16 + 2);
    // Start of the characters not yet written. Plain stretches are appended in one piece when an
    // escape or the end is reached: "it's" is written as "it", the escaped quote and "s".
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* escape = nullptr;
        switch (c) {
            case '\\':
                escape = "\\\\";
                break;
            case '\'':
                escape = "\\'";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            default:
                continue;
        }
        out.append(text.data() + run, i - run);
        out.append(escape);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

// The script's string literal takes away one level of escapes, so backslashes are doubled to let
// JSON.parse see the original text.
std::string json_parse_expression(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size() + json_text.size() / 16 + 16);
    out.append("JSON.parse('");
    append_single_quote_escaped(out, json_text);
    out.append("')");
    return out;
}

bool may_name_proto(std::string_view json_text) {
    return json_text.find("__proto__") != std::string_view::npos || json_text.find("\\u") != std::string_view::npos;
}

bool is_json_container(std::string_view json_text) {
    const auto start = json_text.find_first_not_of(" \t\n\r");
    return start != std::string_view::npos && (json_text[start] == '{' || json_text[start] == '[');
}

// {"a":1} stays as it is, and {"__proto__":1} is wrapped in JSON.parse. Strings and numbers have
// no keys, so they are never wrapped.
std::string json_value_expression(std::string_view json_text) {
    if (is_json_container(json_text) && may_name_proto(json_text)) return json_parse_expression(json_text);
    return std::string(json_text);
}

namespace {

// Copies the tree with infinities and NaN replaced by null, as JSON has no form for them. It calls
// itself once per nesting level, so the depth of the value is also the depth of the stack.
boost::json::value finite_copy(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::double_:
            if (!std::isfinite(v.get_double())) return nullptr;
            return v;
        case boost::json::kind::array: {
            boost::json::array out;
            out.reserve(v.get_array().size());
            for (const auto& item : v.get_array()) out.push_back(finite_copy(item));
            return out;
        }
        case boost::json::kind::object: {
            boost::json::object out;
            out.reserve(v.get_object().size());
            for (const auto& [key, item] : v.get_object()) out.emplace(key, finite_copy(item));
            return out;
        }
        default:
            return v;
    }
}

}  // namespace

std::string page_json_text(const boost::json::value& value) {
    std::string text = boost::json::serialize(value);
    // Only a non-finite number writes these outside a string; a string holding them
    // just costs the walk below.
    if (text.find("Infinity") == std::string::npos && text.find("NaN") == std::string::npos) return text;
    return boost::json::serialize(finite_copy(value));
}

void append_byte_array(std::string& out, std::string_view bytes) {
    // Every byte is at most three digits and a comma.
    const std::size_t start = out.size();
    // Makes room for the longest case and cuts the rest off at the end: the bytes 5, 42, 200 get
    // 14 characters, of which "[5,42,200]" uses 10. Empty input gives "[]".
    out.resize(start + 2 + bytes.size() * 4);
    char* p = out.data() + start;
    *p++ = '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            *p++ = ',';
        }
        // char may be signed; without this step a byte of 200 could come out as -56.
        unsigned v = static_cast<unsigned char>(bytes[i]);
        if (v >= 100) {
            *p++ = static_cast<char>('0' + v / 100);
            // After a hundreds digit the tens digit is written even when it is 0, so 205 does not
            // become 25.
            v %= 100;
            *p++ = static_cast<char>('0' + v / 10);
            *p++ = static_cast<char>('0' + v % 10);
        } else if (v >= 10) {
            *p++ = static_cast<char>('0' + v / 10);
            *p++ = static_cast<char>('0' + v % 10);
        } else {
            *p++ = static_cast<char>('0' + v);
        }
    }
    *p++ = ']';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string byte_array(std::string_view bytes) {
    std::string out;
    append_byte_array(out, bytes);
    return out;
}

// Takes decimal digits with at most one leading "+"; an empty text or a "+" alone gives nothing.
// Leading zeros are accepted.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value can't overflow however long the text is.
        // 4294967295 passes, 4294967296 does not.
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Accepts tab and 0x20 to 0x7e, and also an empty text. Reading as unsigned char makes bytes from
// 0x80 on fail the upper bound.
bool is_visible_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c > 0x7e) {
            return false;
        }
    }
    return true;
}

}  // namespace orvik::bridge
