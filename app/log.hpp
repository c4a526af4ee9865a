#pragma once
// The program's logging facade. Nothing is shown by default: every message goes to
// GLib's structured log at debug level under the domain "orvik", which
// G_MESSAGES_DEBUG=orvik (or =all) makes visible. Only fatal start-up messages and the
// wrong-invoke-key diagnostic bypass it and go to standard error.
#include <string_view>

#include <fmt/format.h>

namespace orvik::log {

enum class Level { Warning, Debug };

void write(Level level, std::string_view message);

template <typename... Args>
void warning(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Warning, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Debug, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace orvik::log
