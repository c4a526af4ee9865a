/*
 * Turns a page's JSON into an image in two steps. decode_image_arg picks a variant by the shape of
 * the value, and resolve_image turns that variant into pixels that are charged to a budget, or
 * refuses it. RGBA data is checked against its size while decoding, so resolve_image does not
 * check it again.
 */
#include "api/image/image_arg.hpp"

#include <limits>

#include <fmt/format.h>

namespace orvik::api::image {
namespace {

constexpr auto kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Boost.JSON can hold a non-negative integer as either kind, so both are tested. A double is no
// byte, even 1.0.
bool is_byte(const boost::json::value& v) {
    if (v.is_int64()) return v.get_int64() >= 0 && v.get_int64() <= 255;
    if (v.is_uint64()) return v.get_uint64() <= 255;
    return false;
}

// Call only when is_u32(v) holds: the cast would cut off a larger value, and get_uint64 does not
// check the kind.
std::uint32_t u32_of(const boost::json::value& v) {
    return v.is_int64() ? static_cast<std::uint32_t>(v.get_int64()) : static_cast<std::uint32_t>(v.get_uint64());
}

}  // namespace

bool is_u32(const boost::json::value& v) {
    if (v.is_int64()) return v.get_int64() >= 0 && v.get_int64() <= kMaxU32;
    if (v.is_uint64()) return v.get_uint64() <= kMaxU32;
    return false;
}

// An empty array passes, so as an image argument [] counts as raw bytes.
bool is_byte_array(const boost::json::value& v) {
    if (!v.is_array()) return false;
    for (const auto& item : v.get_array()) {
        if (!is_byte(item)) return false;
    }
    return true;
}

std::vector<std::uint8_t> byte_array(const boost::json::value& v) {
    std::vector<std::uint8_t> out;
    out.reserve(v.get_array().size());
    for (const auto& item : v.get_array()) {
        out.push_back(static_cast<std::uint8_t>(item.is_int64() ? item.get_int64() : item.get_uint64()));
    }
    return out;
}

std::optional<std::string> rgba_size_error(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
    // Up to 2^66 bytes: more than 64 bits hold.
    __extension__ typedef unsigned __int128 Wide;  // NOLINT(modernize-use-using): the extension needs typedef
    // Widening the width first makes both multiplications run in 128 bits. A 2x3 image expects 24
    // bytes; a width or height of 0 expects none, so empty data fits it.
    const Wide expected = static_cast<Wide>(width) * height * 4;
    if (bytes == expected) return std::nullopt;
    std::string digits;
    // Builds the number from its last digit forward: 24 gives "4", then "24". The empty() test
    // makes the loop run once for 0, which gives "0".
    for (auto n = expected; digits.empty() || n != 0; n /= 10) digits.insert(digits.begin(), char('0' + int(n % 10)));
    return fmt::format("expected {} bytes of RGBA data for a {}x{} image, found {}", digits, width, height, bytes);
}

std::expected<ImageArg, std::string> decode_image_arg(const boost::json::value& v) {
    if (v.is_string()) return ImageFilePath{std::string(v.get_string())};
    if (is_byte_array(v)) return ImageRawBytes{byte_array(v)};
    if (is_u32(v)) return ImageResourceRef{u32_of(v)};
    if (v.is_object()) {
        const auto& object = v.get_object();
        const auto* rgba = object.if_contains("rgba");
        const auto* width = object.if_contains("width");
        const auto* height = object.if_contains("height");
        // A member that is absent or of the wrong type falls through to the general refusal below.
        // Only an object whose members all have the right form gets the more exact size error.
        if (rgba != nullptr && width != nullptr && height != nullptr && is_byte_array(*rgba) && is_u32(*width) &&
            is_u32(*height)) {
            if (auto error = rgba_size_error(rgba->get_array().size(), u32_of(*width), u32_of(*height))) {
                return std::unexpected(std::move(*error));
            }
            return app::Image{byte_array(*rgba), u32_of(*width), u32_of(*height), nullptr};
        }
    }
    return std::unexpected(std::string(kNoImageVariant));
}

std::expected<void, std::string> charge_pixels(app::Image& image, const resources::ResourceTable& table) {
    // What the pixels take, not what they show: a vector grown by doubling holds more.
    auto charge = table.budget()->charge(image.rgba.capacity(), 0);
    // The charge is replaced only once the new one is granted, so a refused image keeps the one it
    // carried.
    if (!charge) return std::unexpected(charge.error());
    image.charge = std::move(*charge);
    return {};
}

std::expected<app::Image, std::string> resolve_image(const ImageArg& arg, const resources::ResourceTable& table) {
    // Paths and raw bytes decode without error, so they are refused here, each with a text that
    // names what was found.
    if (std::holds_alternative<ImageFilePath>(arg)) return std::unexpected(std::string(kFoundFilePath));
    if (std::holds_alternative<ImageRawBytes>(arg)) return std::unexpected(std::string(kFoundRawBytes));
    app::Image image;
    if (const auto* ref = std::get_if<ImageResourceRef>(&arg)) {
        auto found = table.get_as<ImageResource>(ref->id, resources::ResourceKind::Image);
        if (!found) return std::unexpected(found.error());
        image = (*found)->image();
    } else {
        image = std::get<app::Image>(arg);
    }
    // Each use is a copy of its own (an icon, the About dialog's image), charged as such.
    if (auto charged = charge_pixels(image, table); !charged) return std::unexpected(charged.error());
    return image;
}

}  // namespace orvik::api::image
