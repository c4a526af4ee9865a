#pragma once
// Connects the offline page (model/offline_page.hpp) to a web view: when a main-frame load
// cannot reach its server, the view shows the page instead of WebKit's bare error line;
// while it is shown, the view checks in the background whether the server can be reached
// again (backing off, and at once when GIO's network monitor says the network came back)
// and reloads by itself. Retry, and the Navigate menu's Reload, reload the address at once.
// A certificate error is never retried by itself and never offered a way around it.
#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace orvik::host {

// Main thread; once per web view, before its first load. The watch lives as long as the
// view. Only failures at addresses of `web_origin` get the page (offline::is_own_address).
// When the view's web process ends (crash, memory limit, killed), `on_web_process_gone`
// runs at once; then the view reloads once by itself if a page had finished loading since
// the last such end, and otherwise shows the page with the reason and Retry.
// A certificate failure of the application's own address is first offered to
// `renew_trust` (may be empty): when it answers true, the address is loaded once more, and
// only a second failure before a page arrives shows the page.
void watch_load_failures(WebKitWebView* view, std::string app_name, std::optional<std::string> web_origin,
                         std::function<void()> on_web_process_gone,
                         std::function<bool(const std::string& uri, GTlsCertificate* certificate)> renew_trust = {});

}  // namespace orvik::host
