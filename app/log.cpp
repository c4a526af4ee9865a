#include "app/log.hpp"

#include <string>

#include <glib.h>

namespace orvik::log {

void write(Level level, std::string_view message) {
    // Fast path: without G_MESSAGES_DEBUG naming us, GLib drops debug messages anyway,
    // so do not build the record at all.
    if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, "orvik")) {
        return;
    }
    const std::string text(message);
    const char* severity = level == Level::Warning ? "warning" : "debug";
    g_log_structured("orvik", G_LOG_LEVEL_DEBUG, "ORVIK_SEVERITY", severity, "MESSAGE", "%s: %s",
                     severity, text.c_str());
}

}  // namespace orvik::log
