#pragma once
// The command group `resources`: close, which lets go of a page's handle on a native
// object. On the main thread where the call arrives.
#include <memory>

#include "bridge/command_group.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::api::resources {

std::unique_ptr<bridge::CommandGroup> make_resources_group(app::AppCore& core);

}  // namespace orvik::api::resources
