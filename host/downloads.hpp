#pragma once
// Downloads: every download a web context starts is saved, without asking, into the
// user's download directory (else ~/Downloads, never the current directory) under the
// server's suggested name made safe and numbered on a clash; a web view starts at most
// kMaxDownloadsPerMinute of them a minute. A file has its final name only once complete
// ("<name>.part" until then); a download that fails, or that the program's end cuts off,
// leaves nothing, and a failure is told to the user by a desktop notification. Main
// thread only.
#include <webkit2/webkit2.h>

namespace orvik::app {
class AppCore;
}

namespace orvik::host {

// Handles the downloads of `context` for the rest of its life; first removes what
// downloads of an earlier run that was killed left, and at the program's end what its
// unfinished downloads wrote.
void connect_downloads(WebKitWebContext* context, app::AppCore& core);

}  // namespace orvik::host
