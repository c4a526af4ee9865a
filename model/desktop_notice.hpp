#pragma once
// A message for the user outside the page: a desktop notification through the session
// bus's notification service (org.freedesktop.Notifications). Sent without waiting; a
// desktop without the service shows nothing, and the text stays in the diagnostics.
#include <string>

namespace orvik::model {

// Shows `summary` and `body` as a desktop notification, from any thread.
void notify_desktop(const std::string& summary, const std::string& body);

// The same, delivered before it returns (or given up after two seconds), for a program
// that is about to end. Main thread or any other; it does not run the main loop.
void notify_desktop_before_exit(const std::string& summary, const std::string& body);

}  // namespace orvik::model
