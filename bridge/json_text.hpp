#pragma once
// JSON and script text helpers of the invoke path. Page payloads are parsed once, with
// errors that name the problem and its position; answers are validated without building
// a value before they are written into a script.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

namespace orvik::bridge {

// Nesting deeper than this is refused rather than parsed.
inline constexpr std::size_t kMaxJsonDepth = 128;

boost::json::parse_options page_parse_options();

// A page payload's value and the arena it lives in. Parsing into one arena per payload
// is several times faster than allocating every string and container on its own, and the
// values hold the arena without sharing it: Boost.JSON then neither counts references
// per value nor walks the tree to release it, and a payload of a megabyte goes at once
// when its last holder lets go. Copies of the whole payload share the arena. A part taken
// out (a copy of a member) still points into the arena and must not outlive the payload:
// copy what must outlive it into default storage (value(part, {})), as the argument
// decoder does for a command that takes a raw JSON value.
class JsonPayload {
public:
    JsonPayload() = default;
    // A value in storage it owns (e.g. the default), such as tests and commands make.
    JsonPayload(boost::json::value value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    // A value whose storage is `arena`'s (or one it owns).
    JsonPayload(std::shared_ptr<boost::json::monotonic_resource> arena, boost::json::value value)
        : arena_(std::move(arena)), value_(std::move(value)) {}

    JsonPayload(const JsonPayload&) = default;
    JsonPayload(JsonPayload&&) noexcept = default;
    // Assignment constructs: boost::json::value's own assignment would copy the whole tree
    // into the target's storage whenever the two differ.
    JsonPayload& operator=(const JsonPayload& other) {
        if (this != &other) {
            JsonPayload copy(other);
            std::destroy_at(this);
            std::construct_at(this, std::move(copy));
        }
        return *this;
    }
    JsonPayload& operator=(JsonPayload&& other) noexcept {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }
    ~JsonPayload() = default;  // the value first, then (if it was the last holder) its arena

    [[nodiscard]] const boost::json::value& value() const { return value_; }

private:
    std::shared_ptr<boost::json::monotonic_resource> arena_;
    boost::json::value value_;
};

// A new arena for a payload parsed from `text_size` bytes of text.
std::shared_ptr<boost::json::monotonic_resource> payload_arena(std::size_t text_size);

// The number a JSON number text denotes, to the nearest double, as a page's JSON.parse
// reads it. Boost.JSON's own reading of a double can be one unit in the last place off
// (it reads "1.3444444444444445e35" as 1.3444444444444443e35), which would hand a
// command another number than the page sent. A parser's handler feeds it the parts of
// one number text (on_number_part, then the last part with the value) and takes the
// exact value for a double.
class NumberText {
public:
    void part(std::string_view text) { text_.append(text); }
    // The last part, with the parser's value, which stands only for a text beyond a
    // double's range (its infinity or zero, as the page reads such a text too).
    double exact(std::string_view last, double approximate);
    // For integers, whose values the parser reads exactly.
    void clear() { text_.clear(); }

private:
    std::string text_;
};

// Texts up to this size are parsed by a parser kept per thread; larger ones by a parser
// made for the call and freed with it.
inline constexpr std::size_t kReusedParserLimit = std::size_t{1} << 20;

// A page's JSON text with every \u escape of a lone surrogate written as \ufffd. A page's
// string may hold a lone surrogate, which JSON.stringify writes as an escape and which no
// UTF-8 text can hold; the engine reads such a string into UTF-8 with U+FFFD in its place,
// and so does the shell, instead of refusing the whole text (a refused script message
// could not even be answered). The two escapes have the same length, so positions in
// error texts stay those of the page's text. Copies only a text that has one.
class SurrogateSafeText {
public:
    explicit SurrogateSafeText(std::string_view text);
    [[nodiscard]] std::string_view view() const { return copy_ ? std::string_view(*copy_) : text_; }

private:
    std::string_view text_;
    std::optional<std::string> copy_;
};

// Parses one JSON value into a new payload arena. The error reads
// "<problem> at line L column C".
std::expected<JsonPayload, std::string> parse_json(std::string_view text);

// The position message for an error found after `consumed` bytes of `text`.
std::string json_error_at(std::string_view problem, std::string_view text, std::size_t consumed);

// Succeeds when `text` is exactly one JSON value (surrounding whitespace allowed); builds
// no value. The error reads like the one of parse_json.
std::expected<void, std::string> check_json(std::string_view text);

// Appends `text` for use inside a single-quoted script string: backslash and single quote
// get a backslash; a raw line break (only ever JSON whitespace) is written as its escape
// so that the literal stays on one line.
void append_single_quote_escaped(std::string& out, std::string_view text);

// "JSON.parse('<escaped json>')".
std::string json_parse_expression(std::string_view json_text);

// Whether JSON text might hold an object member named "__proto__" (spelt out or with
// \u escapes). Written into a script as an object literal, such a member sets the
// object's prototype instead of becoming a property, so the page would get another
// value than the one sent; JSON.parse makes it an ordinary property. Conservative: any
// \u escape counts.
bool may_name_proto(std::string_view json_text);

// Whether the JSON text's value is an object or an array (whitespace before it allowed).
bool is_json_container(std::string_view json_text);

// JSON text as a script expression that evaluates to exactly that value: the text
// itself, or its JSON.parse form when an object literal would read it differently.
std::string json_value_expression(std::string_view json_text);

// The value as JSON text that a page reads back as the same value, as its own
// JSON.stringify would write it. A number text beyond a double's range parses to an
// infinity (the page's JSON.parse does the same), which Boost.JSON would write as
// "Infinity", no JSON at all, so JSON.parse in a page would throw on it; like
// JSON.stringify, this writes such a number (and a NaN) as null.
std::string page_json_text(const boost::json::value& value);

// Appends the bytes as a JSON array of numbers, e.g. [1,2,255].
void append_byte_array(std::string& out, std::string_view bytes);
std::string byte_array(std::string_view bytes);

// A decimal unsigned 32-bit number: digits with an optional leading "+", nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Header text as HTTP allows it to be read as a string: visible ASCII, space and tab.
bool is_visible_ascii(std::string_view text);

}  // namespace orvik::bridge
