#pragma once
#include <string_view>

#include "app/variant.hpp"

namespace orvik::app {

// The program: start-up, the event loop, shutdown. Returns the process exit status.
int run(int argc, char** argv, std::string_view web_origin, const VariantExtras& extras);

}  // namespace orvik::app
