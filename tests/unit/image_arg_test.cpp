/*
 * Tests how an image argument from a page becomes pixels in two steps. decode_image_arg picks the
 * form from the JSON alone, and resolve_image then produces the image, looking up ids in a
 * resource table. Either step can fail with a text for the caller. The fixture's table holds one
 * image and one resource of another kind, so both a wrong id and a wrong kind can be tried.
 */
#include "api/image/image_arg.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

namespace orvik::api::image {
namespace {

namespace json = boost::json;
using resources::ResourceKind;

// Stands for a live resource that is not an image: looking up its id as an image must fail just as
// for an id that does not exist.
struct Menu final : resources::Resource {
    [[nodiscard]] ResourceKind kind() const override { return ResourceKind::Menu; }
};

// A table holding image 11 (2 × 1 pixels) and a menu under 22.
class ImageArgs : public ::testing::Test {
protected:
    // The table takes its ids from this function, which makes them predictable: 11 for the first
    // resource and 22 for each later one, so a third would repeat 22. The counter sits behind a
    // shared pointer because the lambda is not mutable, and so that copies of it count together.
    ImageArgs()
        : table([n = std::make_shared<int>(0)]() -> std::expected<std::uint32_t, std::string> {
              return ++*n == 1 ? 11u : 22u;
          }) {
        // The image has to be added first to get id 11. Its 8 bytes are 2 × 1 pixels of 4 bytes
        // each.
        EXPECT_EQ(table.add(std::make_shared<ImageResource>(app::Image{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, nullptr})), 11u);
        EXPECT_EQ(table.add(std::make_shared<Menu>()), 22u);
    }
    resources::ResourceTable table;
};

TEST_F(ImageArgs, EachFormIsTriedInOrderAndResolvedOrRefused) {
    struct Case {
        const char* json;
        const char* outcome;  // "pixels WxH:n" or an error text
    };
    // The number 4294967295 still fits a 32-bit id and fails at lookup, while 4294967296 fits no
    // form and fails at decoding. The largest raw size needs 4294967295 × 4294967295 × 4 bytes,
    // more than 64 bits hold, so a wrapped product would show up in the error text. A value of 256
    // or 300 is no byte and rules out the whole array.
    const Case cases[] = {
        // A string is a path, whatever it holds (even digits).
        {R"("icon.png")", "expected RGBA image data, found a file path"},
        {R"("11")", "expected RGBA image data, found a file path"},
        // An array of bytes is encoded image data (also an empty one).
        {"[137, 80, 78, 71]", "expected RGBA image data, found raw bytes"},
        {"[]", "expected RGBA image data, found raw bytes"},
        // A number names an image in the table.
        {"11", "pixels 2x1:8"},
        {"22", "The resource id 22 is invalid."},
        {"33", "The resource id 33 is invalid."},
        {"4294967295", "The resource id 4294967295 is invalid."},
        // Raw pixels, other members ignored; exactly width × height × 4 bytes of them.
        {R"({"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 1, "height": 2, "scale": 2})", "pixels 1x2:8"},
        {R"({"rgba": [], "width": 0, "height": 0})", "pixels 0x0:0"},
        {R"({"rgba": [1, 2, 3], "width": 100, "height": 100})",
         "expected 40000 bytes of RGBA data for a 100x100 image, found 3"},
        {R"({"rgba": [1, 2, 3, 4, 5], "width": 1, "height": 1})",
         "expected 4 bytes of RGBA data for a 1x1 image, found 5"},
        {R"({"rgba": [], "width": 4294967295, "height": 4294967295})",
         "expected 73786976260478468100 bytes of RGBA data for a 4294967295x4294967295 image, found 0"},
        // Nothing fits.
        {"[1, 256]", "data did not match any variant of untagged enum JsImage"},
        {"[1, -1]", "data did not match any variant of untagged enum JsImage"},
        {R"([1, "a"])", "data did not match any variant of untagged enum JsImage"},
        {"-1", "data did not match any variant of untagged enum JsImage"},
        {"4294967296", "data did not match any variant of untagged enum JsImage"},
        {"1.5", "data did not match any variant of untagged enum JsImage"},
        {"true", "data did not match any variant of untagged enum JsImage"},
        {"null", "data did not match any variant of untagged enum JsImage"},
        {R"({"rgba": [1], "width": 1})", "data did not match any variant of untagged enum JsImage"},
        {R"({"rgba": [300], "width": 1, "height": 1})", "data did not match any variant of untagged enum JsImage"},
        {R"({"rgba": [1], "width": -1, "height": 1})", "data did not match any variant of untagged enum JsImage"},
        {R"({"rgba": "AAAA", "width": 1, "height": 1})", "data did not match any variant of untagged enum JsImage"},
    };
    for (const auto& c : cases) {
        std::string outcome;
        auto arg = decode_image_arg(json::parse(c.json));
        // Errors of both steps land in the same string, so a row states the final result and not
        // which step refused.
        if (!arg) {
            outcome = arg.error();
        } else if (auto image = resolve_image(*arg, table); !image) {
            outcome = image.error();
        } else {
            outcome = "pixels " + std::to_string(image->width) + "x" + std::to_string(image->height) + ":" +
                      std::to_string(image->rgba.size());
        }
        EXPECT_EQ(outcome, c.outcome) << c.json;
    }
}

TEST_F(ImageArgs, AnIdGivesTheStoredPixelsAndAClosedIdNoLonger) {
    auto arg = decode_image_arg(json::value(11));
    ASSERT_TRUE(arg);
    auto image = resolve_image(*arg, table);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(table.close(11));
    // The decoded argument holds the id and not the pixels, so resolving it again after the close
    // finds nothing.
    auto closed = resolve_image(*arg, table);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "The resource id 11 is invalid.");
}

}  // namespace
}  // namespace orvik::api::image
