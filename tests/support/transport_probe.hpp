#pragma once
// The test variant's view into the bridge's own world: a script placed there beside the
// transport, which pages of the test origin drive with DOM events (see bridge_kit.js).
// It lets the end-to-end tests see the ipc requests the transport makes, fail the next
// ones as a blocked scheme would, and learn the invoke key on request. The product has
// none of it: there, no page script can reach that world.
#include "bridge/webview_setup.hpp"

namespace orvik::testsupport {

void add_transport_probe(bridge::WebViewSetup& setup);

}  // namespace orvik::testsupport
