/*
 * Keeps images for pages in the resource table of the calling web view and answers questions about
 * them. The new command checks the pixels against the size, charges them and stores them under an
 * id; rgba and size find an image again through with_image and differ only in the function that
 * makes the answer. The new command has its own table line because its payload may come as text,
 * which is read into bytes before the usual argument decoding runs.
 */
#include "api/image/image_group.hpp"

#include <fmt/format.h>

#include "api/image/image_arg.hpp"
#include "api/image/image_payload.hpp"
#include "app/app_core.hpp"
#include "bridge/args.hpp"
#include "bridge/command_table.hpp"

namespace orvik::api::image {
namespace {

namespace json = boost::json;
using bridge::arg;
using bridge::args;
using bridge::command;
using bridge::CommandCall;
using bridge::RunOn;
using resources::ResourceId;
using resources::ResourceKind;

// new {rgba, width, height}: the pixel count must fit the size.
std::expected<ResourceId, std::string> new_image(app::AppCore& core, const CommandCall& call,
                                                 std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                                 std::uint32_t height) {
    // Comes before the move below, which empties rgba, and keeps the rule that a stored image has
    // as many bytes as its size needs.
    if (auto error = rgba_size_error(rgba.size(), width, height)) {
        return std::unexpected(bridge::Args(call).fail("rgba", *error));
    }
    auto table = core.resources.webview(call.webview_label);
    app::Image pixels{std::move(rgba), width, height, nullptr};
    // The charge comes before add, so pixels that do not fit the budget never get an id.
    if (auto charged = charge_pixels(pixels, *table); !charged) return std::unexpected(charged.error());
    return table->add(std::make_shared<ImageResource>(std::move(pixels)), call.page_load);
}

// `answer` of the image under `rid` in the calling web view's table.
template <typename Answer>
std::expected<json::value, std::string> with_image(app::AppCore& core, const CommandCall& call, ResourceId rid,
                                                   Answer answer) {
    auto image = core.resources.webview(call.webview_label)->get_as<ImageResource>(rid, ResourceKind::Image);
    if (!image) return std::unexpected(image.error());
    // The answer function reads the stored image by reference, so the pixels are not copied before
    // the answer is built.
    return answer((*image)->image());
}

// Each byte becomes a JSON number of its own: a 100x100 image answers with an array of 40000.
json::value rgba_of(const app::Image& image) {
    json::array bytes;
    bytes.reserve(image.rgba.size());
    for (auto b : image.rgba) bytes.push_back(b);
    return bytes;
}

json::value size_of(const app::Image& image) {
    // Boost.JSON makes an object, not an array, from a list whose elements are all pairs that
    // start with a string.
    return json::value{{"width", image.width}, {"height", image.height}};
}

}  // namespace

std::string decoding_unsupported(std::string_view command) {
    return fmt::format("`{}` is only supported when the program is built with ICO or PNG image decoding support",
                       command);
}

// `new` as a table line that also takes its payload as text: the pixels of a large image
// are read straight into bytes (read_image_payload) and the rest decoded as any line's.
bridge::Command new_line(app::AppCore& core) {
    const auto list =
        args(arg<std::vector<std::uint8_t>>("rgba"), arg<std::uint32_t>("width"), arg<std::uint32_t>("height"));
    // The core is captured by reference and must outlive the command; the argument list is copied
    // in.
    auto run = [&core, list](CommandCall& call) {
        std::optional<std::vector<std::uint8_t>> pixels;
        if (call.payload.is_json_text()) {
            auto read = read_image_payload(call.payload.json_text());
            if (!read) throw bridge::CommandFailure(read.error());  // checked when it arrived
            pixels = std::move(read->rgba);
            // Replaced only after the pixels have been taken out. From here on the call carries a
            // small value, which with_arguments can decode like the payload of any other command.
            call.payload.data = bridge::JsonPayload(std::move(read->reduced));  // the text goes
        }
        bridge::detail::with_arguments(
            call, list, [&](std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
                // For a text payload the decoded rgba is empty, because the reduced payload holds
                // [] in its place, and the bytes read earlier are put in. If the array held
                // something that is no byte, pixels is unset and the reduced payload holds that
                // element for the decoder to refuse.
                if (pixels) rgba = std::move(*pixels);
                call.respond(bridge::detail::answer_of([&] { return new_image(core, call, rgba, width, height); }));
            });
    };
    return bridge::Command{"new", RunOn::Main, std::move(run), true};
}

std::unique_ptr<bridge::CommandGroup> make_image_group(app::AppCore& core) {
    // Makes a command body from one of the answer functions above: the function is bound here and
    // the rid comes with each call.
    auto image_answer = [&core](json::value (*answer)(const app::Image&)) {
        return [&core, answer](const CommandCall& call, ResourceId rid) { return with_image(core, call, rid, answer); };
    };
    // Used without an argument list, so the refusal does not depend on what the page sent.
    auto refuse = [](const CommandCall& call) -> std::expected<void, std::string> {
        return std::unexpected(decoding_unsupported(call.command));
    };
    return std::make_unique<bridge::CommandTable>(
        "image", std::vector<bridge::Command>{
                     new_line(core),
                     command("rgba", RunOn::Main, args(arg<ResourceId>("rid")), image_answer(rgba_of)),
                     command("size", RunOn::Main, args(arg<ResourceId>("rid")), image_answer(size_of)),
                     command("from_bytes", RunOn::Main, refuse),
                     command("from_path", RunOn::Main, refuse),
                 });
}

}  // namespace orvik::api::image
