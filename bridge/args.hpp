/*
 * Converts members of a command's JSON payload into C++ values, with failures returned as text
 * instead of thrown by the decoders. Args::get finds the member and decode_arg selects the decoder
 * for the requested type; lists and optionals pass their contents on to the decoder of the inner
 * type, so they can be nested. Decoders return only the detail of a failure, and Args::get adds
 * the key and command around it once, at the outermost level.
 */
#pragma once
// Declarative decoding of a command's named arguments from its JSON payload object.
//
//   Args args(call);
//   auto path = args.get<std::string>("path");          // required
//   auto ext = args.get<std::optional<std::string>>("ext");  // optional
//   if (!path) return call.respond(InvokeResponse::error(path.error()));
//
// Every failure is the page-facing text
//   invalid args `<key>` for command `<command>`: <detail>
// A type that needs its own detail text specialises ArgDecoder<T>.
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <boost/json.hpp>

#include "bridge/command_group.hpp"

namespace orvik::bridge {

// The JSON kind as the decoder names it in its messages.
std::string_view json_kind_name(const boost::json::value& v);
// `expected` is placed in the sentence as it stands, so it brings its own article or type name: "a
// string", "f64".
std::string wrong_type(const boost::json::value& found, std::string_view expected);

// Declared but not defined, so asking for a type without a decoder fails at compile time. The
// second parameter is there for specialisations that select by a condition, as the integer one
// does.
template <typename T, typename = void>
struct ArgDecoder;

// Decodes with the call at hand when the type's decoder wants it (a channel binds to the
// calling page), otherwise from the JSON value alone.
template <typename T>
std::expected<T, std::string> decode_arg(const boost::json::value& v, const CommandCall& call) {
    // The test is whether the two-argument call compiles. Lists and optionals offer both forms,
    // and preferring this one is what carries the call down to their elements.
    if constexpr (requires { ArgDecoder<T>::decode(v, call); }) {
        return ArgDecoder<T>::decode(v, call);
    } else {
        return ArgDecoder<T>::decode(v);
    }
}

// Nothing is converted to text: the number 7 is refused. The result is a copy and does not depend
// on the payload's storage.
template <>
struct ArgDecoder<std::string> {
    static std::expected<std::string, std::string> decode(const boost::json::value& v) {
        if (!v.is_string()) return std::unexpected(wrong_type(v, "a string"));
        return std::string(v.get_string());
    }
};

// Only true and false pass; 0, 1 and "true" are refused.
template <>
struct ArgDecoder<bool> {
    static std::expected<bool, std::string> decode(const boost::json::value& v) {
        if (!v.is_bool()) return std::unexpected(wrong_type(v, "a boolean"));
        return v.get_bool();
    }
};

// Whole numbers are accepted too, because the parser stores 3 as an integer and not as a double.
// Above 2^53 the conversion may round.
template <>
struct ArgDecoder<double> {
    static std::expected<double, std::string> decode(const boost::json::value& v) {
        if (v.is_double()) return v.get_double();
        if (v.is_int64()) return static_cast<double>(v.get_int64());
        if (v.is_uint64()) return static_cast<double>(v.get_uint64());
        return std::unexpected(wrong_type(v, "f64"));
    }
};

// Covers the integer types of every width. bool counts as integral in C++ and is excluded, as it
// has its own decoder.
template <typename T>
struct ArgDecoder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::expected<T, std::string> decode(const boost::json::value& v) {
        constexpr auto lo = std::numeric_limits<T>::min();
        constexpr auto hi = std::numeric_limits<T>::max();
        // The type's name as messages show it, built from sign and width: "u8", "i32".
        const auto expected = fmt::format("{}{}", std::is_signed_v<T> ? "i" : "u", sizeof(T) * 8);
        if (v.is_int64()) {
            auto n = v.get_int64();
            // For u8, 255 passes, while 256 and -1 are an "invalid value"; 1.5 is an "invalid
            // type" further down, and so is 1.0, being stored as a double. The sign is tested
            // before the unsigned cast: -1 would otherwise turn into 2^64-1 and pass as a u64.
            if ((std::is_signed_v<T> && n >= static_cast<std::int64_t>(lo) && n <= static_cast<std::int64_t>(hi)) ||
                (!std::is_signed_v<T> && n >= 0 && static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(hi))) {
                return static_cast<T>(n);
            }
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
        }
        // The parser uses this kind for numbers above 2^63-1, so from parsed input only a 64-bit
        // unsigned type can succeed here.
        if (v.is_uint64()) {
            auto n = v.get_uint64();
            if (n <= static_cast<std::uint64_t>(hi)) return static_cast<T>(n);
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
        }
        return std::unexpected(wrong_type(v, expected));
    }
};

// A raw value may be kept beyond the call (an event's payload): it is copied out of the
// payload's arena into default storage, which it then owns.
template <>
struct ArgDecoder<boost::json::value> {
    static std::expected<boost::json::value, std::string> decode(const boost::json::value& v) {
        return boost::json::value(v, boost::json::storage_ptr());
    }
};

template <typename T>
struct ArgDecoder<std::vector<T>> {
    static std::expected<std::vector<T>, std::string> decode(const boost::json::value& v, const CommandCall& call) {
        return each(v, [&](const boost::json::value& item) { return decode_arg<T>(item, call); });
    }
    // Exists only if the element type decodes without a call. Without this constraint the form
    // would seem available for element types that need the call, and fail inside its body instead.
    static std::expected<std::vector<T>, std::string> decode(const boost::json::value& v) requires requires {
        ArgDecoder<T>::decode(v);
    }
    {
        return each(v, [](const boost::json::value& item) { return ArgDecoder<T>::decode(item); });
    }

private:
    // The loop both forms share. It stops at the first element that fails and returns that
    // element's detail, without its position; no partial list is returned.
    template <typename F>
    static std::expected<std::vector<T>, std::string> each(const boost::json::value& v, F&& one) {
        if (!v.is_array()) return std::unexpected(wrong_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.get_array().size());
        for (const auto& item : v.get_array()) {
            auto decoded = one(item);
            if (!decoded) return std::unexpected(decoded.error());
            out.push_back(std::move(*decoded));
        }
        return out;
    }
};

// An optional argument: absent and null both mean "not given".
template <typename T>
struct ArgDecoder<std::optional<T>> {
    static std::expected<std::optional<T>, std::string> decode(const boost::json::value& v, const CommandCall& call) {
        // Null is caught before the inner decoder sees it, since most would refuse it as a wrong
        // type.
        if (v.is_null()) return std::optional<T>{};
        return wrap(decode_arg<T>(v, call));
    }
    static std::expected<std::optional<T>, std::string> decode(const boost::json::value& v) requires requires {
        ArgDecoder<T>::decode(v);
    }
    {
        if (v.is_null()) return std::optional<T>{};
        return wrap(ArgDecoder<T>::decode(v));
    }

private:
    // A value that is present but wrong stays an error and does not turn into "not given": 5 for
    // an optional string fails just as it would for a required one.
    static std::expected<std::optional<T>, std::string> wrap(std::expected<T, std::string> decoded) {
        if (!decoded) return std::unexpected(decoded.error());
        return std::optional<T>(std::move(*decoded));
    }
};

// Lets Args::get tell at compile time whether a missing key is acceptable.
template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Holds a reference to the call, so it must not outlive it. Reading an argument changes nothing:
// keys can be asked for in any order and more than once.
class Args {
public:
    explicit Args(const CommandCall& call) : call_(call) {}

    template <typename T>
    std::expected<T, std::string> get(std::string_view key) const {
        // A bytes payload has no named members, so every argument fails here, optional ones
        // included. The check has to precede the access to the JSON below.
        if (!call_.payload.is_json()) {
            return std::unexpected(fail(key, fmt::format("command {} expected a value for key {} but the IPC call "
                                                         "used a bytes payload",
                                                         call_.command, key)));
        }
        const auto& payload = call_.payload.json();
        const boost::json::value* member = nullptr;
        // A JSON payload that is not an object counts as one without members: required arguments
        // are reported missing and optional ones come out empty.
        if (payload.is_object()) {
            auto it = payload.get_object().find(key);
            if (it != payload.get_object().end()) member = &it->value();
        }
        if (member == nullptr) {
            // Settled before decoding, as there is no value to hand to a decoder. The choice is
            // made at compile time, so other types need no default constructor for this branch.
            if constexpr (is_optional_v<T>) {
                return T{};
            } else {
                return std::unexpected(
                    fail(key, fmt::format("command {} missing required key {}", call_.command, key)));
            }
        }
        auto decoded = decode_arg<T>(*member, call_);
        if (!decoded) return std::unexpected(fail(key, decoded.error()));
        return std::move(*decoded);
    }

    // Also open to callers that check a decoded value themselves and want the same wording. Key
    // "path", command "read" and detail "too long" give: invalid args `path` for command `read`:
    // too long.
    [[nodiscard]] std::string fail(std::string_view key, std::string_view detail) const {
        return fmt::format("invalid args `{}` for command `{}`: {}", key, call_.command, detail);
    }

private:
    const CommandCall& call_;
};

}  // namespace orvik::bridge
