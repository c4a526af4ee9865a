#pragma once
// Support linked only into the test and demo variants of the program, never the product.
#include <cstdint>
#include <string_view>

#include "app/variant.hpp"

namespace orvik::testsupport {

// "https://127.0.0.1:<port>/": the port named by the environment variable `variable`
// when it holds one, `compiled_port` otherwise. Read once, at start-up.
std::string_view loopback_origin(const char* variable, std::uint16_t compiled_port);

// The test variant: trusts the harness's certificate and adds test-only hooks.
app::VariantExtras extras();

// The demo variant: trusts the local demo server's certificate, nothing else.
app::VariantExtras demo_extras();

}  // namespace orvik::testsupport
