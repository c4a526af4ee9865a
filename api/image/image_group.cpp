#include "api/image/image_group.hpp"

#include <fmt/format.h>

#include "api/image/image_arg.hpp"
#include "app/app_core.hpp"
#include "bridge/args.hpp"
#include "bridge/group_registry.hpp"

namespace orvik::api::image {
namespace {

namespace json = boost::json;
using bridge::Args;
using bridge::CommandCall;
using bridge::InvokeResponse;
using resources::ResourceId;
using resources::ResourceKind;

// Answers the call; a void expression, so handlers can `return reply(...)`.
void reply(bridge::CommandCall& call, bridge::InvokeResponse response) {
    call.respond(std::move(response));
}

void new_image(app::AppCore& core, CommandCall& call) {
    const Args args(call);
    auto rgba = args.get<std::vector<std::uint8_t>>("rgba");
    if (!rgba) return reply(call, InvokeResponse::error(rgba.error()));
    auto width = args.get<std::uint32_t>("width");
    if (!width) return reply(call, InvokeResponse::error(width.error()));
    auto height = args.get<std::uint32_t>("height");
    if (!height) return reply(call, InvokeResponse::error(height.error()));
    if (auto error = rgba_size_error(rgba->size(), *width, *height)) {
        return reply(call, InvokeResponse::error(args.fail("rgba", *error)));
    }
    auto image = std::make_shared<ImageResource>(app::Image{std::move(*rgba), *width, *height});
    auto rid = core.resources.webview(call.webview_label)->add(std::move(image));
    call.respond(rid ? InvokeResponse::ok(*rid) : InvokeResponse::error(rid.error()));
}

// Runs `answer` on the image under "rid" in the calling web view's table.
template <typename Answer>
void with_image(app::AppCore& core, CommandCall& call, Answer answer) {
    auto rid = Args(call).get<ResourceId>("rid");
    if (!rid) return reply(call, InvokeResponse::error(rid.error()));
    auto image = core.resources.webview(call.webview_label)->get_as<ImageResource>(*rid, ResourceKind::Image);
    if (!image) return reply(call, InvokeResponse::error(image.error()));
    call.respond(InvokeResponse::ok(answer((*image)->image())));
}

void rgba(app::AppCore& core, CommandCall& call) {
    with_image(core, call, [](const app::Image& image) {
        json::array bytes;
        bytes.reserve(image.rgba.size());
        for (auto b : image.rgba) bytes.push_back(b);
        return json::value(std::move(bytes));
    });
}

void size(app::AppCore& core, CommandCall& call) {
    with_image(core, call, [](const app::Image& image) {
        return json::value{{"width", image.width}, {"height", image.height}};
    });
}

}  // namespace

std::string decoding_unsupported(std::string_view command) {
    return fmt::format("`{}` is only supported when the program is built with ICO or PNG image decoding support",
                       command);
}

std::unique_ptr<bridge::CommandGroup> make_image_group(app::AppCore& core) {
    using bridge::RunOn;
    auto on = [&core](void (*run)(app::AppCore&, CommandCall&)) {
        return [&core, run](CommandCall& call) { run(core, call); };
    };
    auto refuse = [](CommandCall& call) { call.respond(InvokeResponse::error(decoding_unsupported(call.command))); };
    return std::make_unique<bridge::CommandTable>("image", std::vector<bridge::Command>{
                                                               {"new", RunOn::Main, on(new_image)},
                                                               {"rgba", RunOn::Main, on(rgba)},
                                                               {"size", RunOn::Main, on(size)},
                                                               {"from_bytes", RunOn::Main, refuse},
                                                               {"from_path", RunOn::Main, refuse},
                                                           });
}

}  // namespace orvik::api::image
