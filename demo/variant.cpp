#include "demo/variant.hpp"

#include <cstdlib>
#include <string>

#include <webkit2/webkit2.h>

#include "app/glib_ptr.hpp"

namespace orvik::demo {

std::string_view loopback_origin(const char* variable, std::uint16_t compiled_port) {
    static const std::string origin = [&] {
        unsigned long port = compiled_port;
        if (const char* text = std::getenv(variable); text != nullptr && *text != '\0') {
            char* end = nullptr;
            const unsigned long chosen = std::strtoul(text, &end, 10);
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

app::VariantExtras extras() {
    app::VariantExtras e;
    e.configure_web_context = trust_loopback_certificate;
    return e;
}

}  // namespace orvik::demo
