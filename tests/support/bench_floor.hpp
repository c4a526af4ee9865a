#pragma once
// The floor of the invoke benchmark, in the test variant only and only when
// ORVIK_BENCH_FLOOR=1: what the page bridge costs is measured against these.
//
// - the scheme "benchfloor", answering at once with no decoding and no dispatch:
//   POST /small -> "{}"; /json?size=N -> the `sized` records of about N bytes; /bytes?size=N ->
//   N bytes; /sink -> "null" (after reading the request body, as the ipc scheme does);
//   /eval -> evaluates window.__benchPong() in the calling page, then answers "null";
// - the script-message handler "benchmsg", which evaluates window.__benchPong() in the
//   page at once.
#include <string>

namespace orvik::testsupport {

bool bench_floor_enabled();
void register_bench_floor_scheme(void* web_context);
void add_bench_message_handler(const std::string& webview_label);

}  // namespace orvik::testsupport
