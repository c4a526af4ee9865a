/*
 * Supplies the loopback origin and the certificate trust that goes with it. extras() hands two
 * hooks to the application: one lets a web context accept the loopback certificate, the other does
 * so again after a failed load. The second calls the first only when both the host and the
 * certificate match.
 */
#include "demo/variant.hpp"

#include <cstdlib>
#include <string>

#include <webkit2/webkit2.h>

#include "app/glib_ptr.hpp"

namespace orvik::demo {

std::string_view loopback_origin(const char* variable, std::uint16_t compiled_port) {
    // Built on the first call only: later calls get the same string whatever they pass, and the
    // returned view stays valid because the string is static.
    static const std::string origin = [&] {
        unsigned long port = compiled_port;
        if (const char* text = std::getenv(variable); text != nullptr && *text != '\0') {
            char* end = nullptr;
            const unsigned long chosen = std::strtoul(text, &end, 10);
            // Zero, trailing characters and out-of-range numbers keep the compiled port: "8443" is
            // taken, "8443x" and "70000" are not.
            if (*end == '\0' && chosen > 0 && chosen <= 65535) port = chosen;
        }
        return "https://127.0.0.1:" + std::to_string(port) + "/";
    }();
    return origin;
}

void trust_loopback_certificate(void* web_context) {
    glib::Error error;
    auto certificate = glib::adopt(g_tls_certificate_new_from_file(ORVIK_LOOPBACK_CERT_FILE, glib::out(error)));
    if (!certificate) {
        g_printerr("loopback variant: cannot read %s: %s\n", ORVIK_LOOPBACK_CERT_FILE, error->message);
        return;
    }
    auto* context = static_cast<WebKitWebContext*>(web_context);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host);
    }
}

bool renew_loopback_trust(void* web_context, const std::string& uri, void* certificate) {
    // Loaded once per process; if that read fails, each later call answers false as well.
    static const glib::Object<GTlsCertificate> loopback(
        g_tls_certificate_new_from_file(ORVIK_LOOPBACK_CERT_FILE, nullptr));
    auto parsed = glib::adopt(g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr));
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    if (!loopback || certificate == nullptr || host == nullptr ||
        (g_strcmp0(host, "127.0.0.1") != 0 && g_strcmp0(host, "localhost") != 0) ||
        g_tls_certificate_is_same(loopback.get(), static_cast<GTlsCertificate*>(certificate)) == FALSE) {
        return false;
    }
    trust_loopback_certificate(web_context);
    return true;
}

app::VariantExtras extras() {
    app::VariantExtras e;
    e.configure_web_context = trust_loopback_certificate;
    e.renew_certificate_trust = renew_loopback_trust;
    return e;
}

}  // namespace orvik::demo
