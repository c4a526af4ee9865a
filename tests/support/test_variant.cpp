#include "tests/support/test_variant.hpp"

#include <cstdlib>
#include <string>

#include <webkit2/webkit2.h>

#include "host/desktop.hpp"

namespace orvik::testsupport {
namespace {

// Trusts exactly the harness's leaf certificate for the loopback hosts. This is the
// test build's only TLS exception; the product trusts the system store alone.
void trust_harness_certificate(void* web_context) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(ORVIK_TEST_CERT_FILE, &error);
    if (certificate == nullptr) {
        g_printerr("test variant: cannot read %s: %s\n", ORVIK_TEST_CERT_FILE, error->message);
        g_error_free(error);
        return;
    }
    auto* context = static_cast<WebKitWebContext*>(web_context);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
    }
    g_object_unref(certificate);
}

// ORVIK_TEST_EARLY_SCRIPTS=N evaluates N numbered scripts in the new web view before its
// first page commits; the page reads window.__early to see their order.
void evaluate_early_scripts(const std::string& webview_label) {
    const char* count = std::getenv("ORVIK_TEST_EARLY_SCRIPTS");
    if (count == nullptr) {
        return;
    }
    const int n = std::atoi(count);
    for (int i = 1; i <= n; ++i) {
        host::Desktop::evaluate_script(webview_label,
                                       "window.__early = (window.__early || []).concat(" + std::to_string(i) + ")");
    }
}

}  // namespace

app::VariantExtras extras() {
    app::VariantExtras e;
    e.configure_web_context = trust_harness_certificate;
    e.webview_created = evaluate_early_scripts;
    return e;
}

app::VariantExtras demo_extras() {
    app::VariantExtras e;
    e.configure_web_context = trust_harness_certificate;
    return e;
}

}  // namespace orvik::testsupport
