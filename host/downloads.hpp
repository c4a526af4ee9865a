#pragma once
// Downloads: every download a web context starts is saved, without asking, into the
// user's download directory (else ~/Downloads, never the current directory) under the
// server's suggested name made safe and numbered on a clash; a web view starts at most
// kMaxDownloadsPerMinute of them a minute. Main thread only.
#include <webkit2/webkit2.h>

namespace orvik::app {
class AppCore;
}

namespace orvik::host {

// Handles the downloads of `context` for the rest of its life.
void connect_downloads(WebKitWebContext* context, const app::AppCore& core);

}  // namespace orvik::host
