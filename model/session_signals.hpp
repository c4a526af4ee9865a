#pragma once
// The session's end by signal: SIGTERM, SIGINT and SIGHUP (a logout) end the program as
// closing its window does, with status 0 and the engine's data written; a second one
// while it is ending ends it at once, by the signal's own default action.
#include <functional>

namespace orvik::model {

// Installs the handlers. `end` runs on the main loop (once) at the first signal. Main
// thread, before the loop runs.
void end_on_session_signals(std::function<void()> end);

}  // namespace orvik::model
