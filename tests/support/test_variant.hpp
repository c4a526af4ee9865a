#pragma once
// Support linked only into the test variant of the program, never the product.
#include "app/variant.hpp"
#include "demo/variant.hpp"

namespace orvik::testsupport {

// The test variant: trusts the loopback certificate (demo/variant.hpp) and adds test-only
// hooks. Its origin is demo::loopback_origin.
app::VariantExtras extras();

}  // namespace orvik::testsupport
