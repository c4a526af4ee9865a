#pragma once
// The command group "test", compiled only into the test (and benchmark) builds, with its
// own grants: it exercises the invoke protocol before the real command groups exist.
//
//   echo, echo_async        answer the payload back (JSON or bytes), on the main thread
//                           or from a worker
//   late {ms}               answers {"late": ms} from a worker after ms milliseconds
//   fail {error?}           fails with `error` (any JSON; default "test failure")
//   sized {size, kind}      a JSON answer of exactly `size` bytes: kind "object", "array"
//                           or "string"; or of about `size` bytes: kind "records"
//   bytes {size}            a bytes answer of `size` bytes (i % 251)
//   sink                    takes any payload and answers its size in bytes or members
//   channel {channel, count, size?, bytes?, delay?}
//                           sends `count` messages on a page-made channel from a worker,
//                           after `delay` ms, then drops it (the page sees the end)
//   headers                 answers the request headers as an object
//   mark {text}             writes "orvik-test mark: <text>" to standard error
#include <cstdint>
#include <string>

#include "app/app_core.hpp"

namespace orvik::testsupport {

void register_test_commands(app::AppCore& core);

// The bodies that `sized` and `bytes` answer with (kind "object", "array", "string",
// "records" or "bytes"), made once and kept for the life of the process.
const std::string& test_body(const std::string& kind, std::uint32_t size);

}  // namespace orvik::testsupport
