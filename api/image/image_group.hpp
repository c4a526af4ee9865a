#pragma once
// The command group `image`: images that pages hand to other commands (menu icons) by
// id. Every command runs on the main thread where the call arrives.
//
//   new {rgba, width, height}  -> the new image's ResourceId
//   rgba {rid}                 -> its pixel bytes as an array of numbers
//   size {rid}                 -> {"width", "height"}
//   from_bytes, from_path      -> always fail: this build decodes no image formats
#include <memory>
#include <string>
#include <string_view>

#include "bridge/command_group.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::api::image {

// The refusal of a decoding command, naming it.
std::string decoding_unsupported(std::string_view command);

std::unique_ptr<bridge::CommandGroup> make_image_group(app::AppCore& core);

}  // namespace orvik::api::image
