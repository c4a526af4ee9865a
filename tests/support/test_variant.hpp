#pragma once
// Support linked only into the test and demo variants of the program, never the product.
#include "app/variant.hpp"

namespace orvik::testsupport {

// The test variant: trusts the harness's certificate and adds test-only hooks.
app::VariantExtras extras();

// The demo variant: trusts the local demo server's certificate, nothing else.
app::VariantExtras demo_extras();

}  // namespace orvik::testsupport
