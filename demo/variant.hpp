#pragma once
// The demo variant of the program: the product's code on a loopback origin served by the
// demo server (demo/server.cpp), trusting that server's certificate and nothing else. The
// test variant (tests/support) builds on the same two pieces. Never linked into the product.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/variant.hpp"

namespace orvik::demo {

// "https://127.0.0.1:<port>/": the port named by the environment variable `variable`
// when it holds one, `compiled_port` otherwise. Read once, at start-up.
std::string_view loopback_origin(const char* variable, std::uint16_t compiled_port);

// Trusts exactly the loopback certificate made at build time for 127.0.0.1 and
// localhost in a new WebKitWebContext (passed as an opaque pointer). The demo and test
// variants' only TLS exception; the product trusts the system store alone.
void trust_loopback_certificate(void* web_context);

// The engine forgets that trust when its network process crashes. For a load of
// 127.0.0.1 or localhost that failed on exactly the loopback certificate, sets the trust
// again on `web_context` and answers true; false for anything else.
bool renew_loopback_trust(void* web_context, const std::string& uri, void* certificate);

// The demo variant's extras: the loopback certificate, nothing else.
app::VariantExtras extras();

}  // namespace orvik::demo
