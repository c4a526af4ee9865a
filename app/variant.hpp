#pragma once
// What distinguishes one build of the program from another: its compiled-in web origin
// and, for the test and demo variants only, support code linked in beside the product.
#include <functional>
#include <string>
#include <string_view>

namespace orvik::bridge {
struct WebViewSetup;
}

namespace orvik::app {

class AppCore;

struct VariantExtras {
    // Called with each new WebKitWebContext (as an opaque pointer) right after it is made.
    std::function<void(void* web_context)> configure_web_context;
    // Called during start-up after the built-in command groups are registered.
    std::function<void(AppCore&)> setup;
    // Called on the main thread right after a window's web view was created.
    std::function<void(const std::string& webview_label)> webview_created;
    // Called with what the bridge attaches to a new web view, before the web view exists.
    std::function<void(bridge::WebViewSetup& setup)> adjust_webview_setup;
    // Called on the main thread when a page load of the web view fails its certificate
    // check, with the web view's WebKitWebContext, the address and the certificate the
    // server presented (opaque pointers). A variant that trusts a certificate of its own
    // sets that trust again and answers true when this certificate is the one it trusts
    // for that host: the engine forgets the trust with a network process that crashed, and
    // the load is then tried once more. The product has none, and never retries.
    std::function<bool(void* web_context, const std::string& uri, void* certificate)> renew_certificate_trust;
};

std::string_view variant_web_origin();
VariantExtras variant_extras();

}  // namespace orvik::app
