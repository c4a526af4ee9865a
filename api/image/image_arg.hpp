#pragma once
// The image argument that every command taking an image accepts, as pure functions:
// decoding the JSON (no table, no toolkit) and then resolving it against the calling web
// view's resource table.
//
// Forms, tried in this order:
//   string                                   a file path   -> refused when resolved
//   array of numbers 0-255                   encoded bytes -> refused when resolved
//   number (u32)                             a ResourceId of an image in the table
//   {"rgba": [..], "width": n, "height": n}  raw RGBA pixels, width × height × 4 bytes
//                                            (other members ignored)
// Anything else: "data did not match any variant of untagged enum JsImage".
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "api/resources/resource_table.hpp"
#include "app/manifest.hpp"

namespace orvik::api::image {

inline constexpr std::string_view kNoImageVariant = "data did not match any variant of untagged enum JsImage";
inline constexpr std::string_view kFoundFilePath = "expected RGBA image data, found a file path";
inline constexpr std::string_view kFoundRawBytes = "expected RGBA image data, found raw bytes";

struct ImageFilePath {
    std::string path;
};
struct ImageRawBytes {
    std::vector<std::uint8_t> bytes;
};
struct ImageResourceRef {
    resources::ResourceId id = 0;
};
using ImageArg = std::variant<ImageFilePath, ImageRawBytes, ImageResourceRef, app::Image>;

// Reads one image argument; the detail of an argument error when no form fits.
std::expected<ImageArg, std::string> decode_image_arg(const boost::json::value& v);

// The pieces of the forms, shared with other decoders of page values.
bool is_byte_array(const boost::json::value& v);
std::vector<std::uint8_t> byte_array(const boost::json::value& v);  // is_byte_array(v) holds
bool is_u32(const boost::json::value& v);

// The refusal of RGBA data whose byte count is not width × height × 4, which whatever
// draws the image would read past or fall short of: "expected N bytes of RGBA data for
// a WxH image, found M". None when the count fits.
std::optional<std::string> rgba_size_error(std::size_t bytes, std::uint32_t width, std::uint32_t height);

// Charges the image's pixels to the budget of the document whose objects `table` holds
// (replacing whatever charge a copied image carried); the refusal when they do not fit.
std::expected<void, std::string> charge_pixels(app::Image& image, const resources::ResourceTable& table);

// An image held for a page; its pixel count fits its size (rgba_size_error).
class ImageResource final : public resources::Resource {
public:
    explicit ImageResource(app::Image image) : image_(std::move(image)) {}
    [[nodiscard]] resources::ResourceKind kind() const override { return resources::ResourceKind::Image; }
    [[nodiscard]] const app::Image& image() const { return image_; }

private:
    const app::Image image_;
};

// The pixels the argument stands for: a copy of a table's image, or the RGBA given,
// charged to the page load (charge_pixels).
// Paths and encoded bytes are refused (this build decodes no image formats); an id that
// names no image in `table` gives the invalid-id text.
std::expected<app::Image, std::string> resolve_image(const ImageArg& arg, const resources::ResourceTable& table);

}  // namespace orvik::api::image
