/*
 * Builds a group of commands that tests and benchmarks call through the bridge, and registers it
 * together with the grants that let it be called. Handlers read their arguments through a helper
 * that answers the call itself when one is bad, then reply with JSON or bytes. Large reply bodies
 * come from one process-wide cache, shared by main-thread and worker handlers and by the function
 * that hands the same bodies to test code. Registration has to write the grants before it moves
 * the command list into the bridge.
 */
#include "tests/support/test_commands.hpp"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/json.hpp>

#include "api/event/event_bus.hpp"
#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "bridge/group_registry.hpp"

namespace orvik::testsupport {
namespace {

using bridge::Args;
using bridge::CommandCall;
using bridge::InvokeResponse;
using bridge::RunOn;

// Calls that answer late say on standard error when they have, so that a test can wait
// for that instead of for a time.
void say_answered(const char* command) {
    // Written after the handler has responded, so a test that reads this line knows the answer has
    // already been given.
    std::fprintf(stderr, "orvik-test answered: %s\n", command);
    std::fflush(stderr);
}

// Keeps the payload's kind, JSON or bytes, and serves both echo commands, so it must be fit to run
// on the main thread and on a worker.
void answer_payload(CommandCall& call) {
    if (call.payload.is_json()) {
        call.respond(InvokeResponse::ok(call.payload.json()));
    } else {
        call.respond(InvokeResponse::ok_bytes(call.payload.bytes()));
    }
}

// Large bodies are made once per kind and size: benchmarks ask for the same ones often.
class BodyCache {
public:
    // The lock is held while a body is made, so two threads asking for the same one build it once.
    // The returned reference outlives the lock because entries are never removed or changed;
    // callers that want to alter a body must copy it.
    const std::string& get(const std::string& kind, std::uint32_t size) {
        std::lock_guard lock(mutex_);
        auto& slot = bodies_[{kind, size}];
        if (!slot) slot = std::make_unique<std::string>(make(kind, size));
        return *slot;
    }

private:
    // A kind that matches no branch falls through to the object body at the end.
    static std::string make(const std::string& kind, std::uint32_t size) {
        if (kind == "bytes") {
            std::string out(size, '\0');
            // Byte 250 is 250 and byte 251 is 0 again. A period of 251 does not line up with
            // power-of-two blocks, so a shifted or repeated block shows up in a comparison.
            for (std::uint32_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 251);
            return out;
        }
        if (kind == "string") {  // "xxx…"
            // The quotes take two bytes: size 5 gives three x's. Sizes below 2 still give the two
            // quotes.
            return "\"" + std::string(size < 2 ? 0 : size - 2, 'x') + "\"";
        }
        if (kind == "array") {  // [1,1,…], or [11,1,…] for an even size
            if (size < 3) return "[]";
            // The loop adds two bytes a turn and keeps one for the bracket, so the start decides
            // between odd and even. Size 6 goes "[11", "[11,1", "[11,1]"; size 7 goes "[1",
            // "[1,1", "[1,1,1", "[1,1,1]".
            std::string out = size % 2 == 0 ? "[11" : "[1";
            while (out.size() + 3 <= size) out += ",1";
            out += "]";
            return out;
        }
        if (kind == "records") {  // an array of small records, about `size` bytes
            std::string out = "[";
            // Leaves 80 bytes of room for the next record, so the result stays below the size
            // asked for. With size 200, records of 53 bytes bring the text to 54, 108 and 162,
            // then the bracket makes 163. Up to size 81 the result is "[]".
            for (std::uint32_t i = 0; out.size() + 80 < size; ++i) {
                if (i != 0) out += ',';
                out += "{\"id\":" + std::to_string(i) + ",\"name\":\"item-" + std::to_string(i) +
                       "\",\"tags\":[\"a\",\"b\"],\"value\":" + std::to_string(i) + ".5}";
            }
            out += "]";
            return out;
        }
        // {"s":"xxx…"}: 8 bytes of frame.
        return "{\"s\":\"" + std::string(size < 8 ? 0 : size - 8, 'x') + "\"}";
    }

    std::mutex mutex_;
    // Guarded by mutex_. Each distinct kind and size stays in memory until the process ends, which
    // also shows in what "memory" reports.
    std::map<std::pair<std::string, std::uint32_t>, std::unique_ptr<std::string>> bodies_;
};

// A function-local static is constructed once even if a worker and the main thread get here
// together.
BodyCache& cache() {
    static BodyCache c;
    return c;
}

// A "Vm…:" line of /proc/self/status, in KiB.
std::int64_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The field must include its colon, as the number is parsed from right after it. For
        // "VmRSS:" the parser skips the blanks, reads the digits and stops before the unit. When
        // no line matches, the result is -1.
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
    }
    return -1;
}

std::int64_t resident_kib() {
    return status_kib("VmRSS:");
}

// Starts the peak of resident memory (VmHWM) afresh from the present level.
void reset_peak() {
    // The temporary stream closes at the end of the statement, so the reset is done before the
    // next reading of the peak.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// On failure the call has already been answered, so the handler must return without responding.
// Chained with ||, the calls stop at the first bad argument, which keeps it to one answer.
template <typename T>
bool take(CommandCall& call, std::string_view key, T& out) {
    auto v = Args(call).get<T>(key);
    if (!v) {
        call.respond(InvokeResponse::error(v.error()));
        return false;
    }
    out = std::move(*v);
    return true;
}

std::vector<bridge::Command> commands() {
    return {
        {"echo", RunOn::Main, answer_payload},
        {"echo_async", RunOn::Worker, answer_payload},
        {"late", RunOn::Worker,
         [](CommandCall& call) {
             std::uint32_t ms = 0;
             if (!take(call, "ms", ms)) return;
             // Sleeps on a worker, so the main thread goes on serving other calls meanwhile.
             std::this_thread::sleep_for(std::chrono::milliseconds(ms));
             call.respond(InvokeResponse::ok(boost::json::object{{"late", ms}}));
             if (ms > 0) say_answered("late");
         }},
        // Lets go of its answer without giving one, from a worker: a handler's fault that
        // the transports must still turn into an answer (or, for a scheme request, a failure).
        {"drop", RunOn::Worker, [](CommandCall& call) { call.respond = bridge::Responder(); }},
        {"fail", RunOn::Main,
         [](CommandCall& call) {
             std::optional<boost::json::value> error;
             if (!take(call, "error", error)) return;
             // A given error is passed on as JSON of any shape; without one the plain text is
             // used.
             call.respond(error ? InvokeResponse::error_json(*error) : InvokeResponse::error("test failure"));
         }},
        {"sized", RunOn::Main,
         [](CommandCall& call) {
             std::uint32_t size = 0;
             std::string kind;
             if (!take(call, "size", size) || !take(call, "kind", kind)) return;
             // The cached text is already JSON, so it goes out as it stands instead of being
             // parsed into a value first.
             call.respond(InvokeResponse::ok_json(cache().get(kind, size)));
         }},
        {"bytes", RunOn::Main,
         [](CommandCall& call) {
             std::uint32_t size = 0;
             if (!take(call, "size", size)) return;
             call.respond(InvokeResponse::ok_bytes(cache().get("bytes", size)));
         }},
        {"sink", RunOn::Main,
         [](CommandCall& call) {
             // Stays 0 for JSON that is neither object nor array: [1,2,3] answers 3, a string or a
             // number answers 0.
             std::size_t n = 0;
             if (!call.payload.is_json()) {
                 n = call.payload.bytes().size();
             } else if (call.payload.json().is_object()) {
                 n = call.payload.json().get_object().size();
             } else if (call.payload.json().is_array()) {
                 n = call.payload.json().get_array().size();
             }
             call.respond(InvokeResponse::ok(n));
         }},
        {"channel", RunOn::Worker,
         [](CommandCall& call) {
             // Held in an optional so that it can be let go at a chosen point, before the handler
             // itself ends.
             std::optional<bridge::PageChannel> channel;
             std::uint32_t count = 0;
             std::optional<std::uint32_t> size;
             std::optional<bool> bytes;
             std::optional<std::uint32_t> delay;
             auto got = Args(call).get<bridge::PageChannel>("channel");
             if (!got) {
                 call.respond(InvokeResponse::error(got.error()));
                 return;
             }
             channel = std::move(*got);
             if (!take(call, "count", count) || !take(call, "size", size) || !take(call, "bytes", bytes) ||
                 !take(call, "delay", delay)) {
                 return;
             }
             if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
             for (std::uint32_t i = 0; i < count; ++i) {
                 if (bytes.value_or(false)) {
                     // A copy on purpose: the next line overwrites its first byte, and the cached
                     // body is shared. With the default size 4, message 3 is the bytes 3, 1, 2, 3.
                     // The marker wraps, so message 256 starts with 0 again.
                     std::string body = cache().get("bytes", size.value_or(4));
                     if (!body.empty()) body[0] = static_cast<char>(i);
                     channel->send_bytes(std::move(body));
                 } else {
                     channel->send(boost::json::object{{"i", i}, {"pad", std::string(size.value_or(0), 'p')}});
                 }
             }
             // The answer is given while the channel is still held; only then is the channel
             // dropped.
             call.respond(InvokeResponse::ok(count));
             channel.reset();  // the page now sees the end
             // Comes last, so a test that waits for this line knows the messages, the answer and
             // the drop are all behind it. A delay of 0 still prints it; leaving delay out does
             // not.
             if (delay) say_answered("channel");
         }},
        {"headers", RunOn::Main,
         [](CommandCall& call) {
             boost::json::object out;
             for (const auto& [name, value] : call.headers.items()) out[name] = value;
             call.respond(InvokeResponse::ok(out));
         }},
        // The shell's memory as the page sees it: resident (from /proc), its peak since the
        // last `resetPeak`, and the allocator's bytes in use, after handing freed heap back
        // to the system when `trim` is set.
        {"memory", RunOn::Main,
         [](CommandCall& call) {
             std::optional<bool> trim;
             std::optional<bool> restart_peak;
             if (!take(call, "trim", trim) || !take(call, "resetPeak", restart_peak)) return;
             // The order counts: trimming lowers the resident level, the peak then restarts from
             // that lower level, and the readings below follow both.
             if (trim.value_or(false)) malloc_trim(0);
             if (restart_peak.value_or(false)) reset_peak();
             const auto info = mallinfo2();
             // Blocks that the allocator maps directly are not part of uordblks, so hblkhd is
             // added to count large bodies too.
             call.respond(InvokeResponse::ok(boost::json::object{{"residentKiB", resident_kib()},
                                                                 {"peakKiB", status_kib("VmHWM:")},
                                                                 {"heapBytes", info.uordblks + info.hblkhd}}));
         }},
        // How many page listeners the event bus holds, over every web view and page load.
        {"listeners", RunOn::Main,
         [](CommandCall& call) {
             // Without an app or an event bus the answer is 0, not an error.
             const std::size_t count =
                 call.app != nullptr && call.app->events ? call.app->events->listeners().size() : 0;
             call.respond(InvokeResponse::ok(boost::json::value(count)));
         }},
        {"mark", RunOn::Main,
         [](CommandCall& call) {
             std::string text;
             if (!take(call, "text", text)) return;
             std::fprintf(stderr, "orvik-test mark: %s\n", text.c_str());
             // Flushed before the answer, so once the page has its reply the mark is already in
             // the output.
             std::fflush(stderr);
             call.respond(InvokeResponse::ok_json("null"));
         }},
    };
}

}  // namespace

// Goes through the same cache as the handlers, so a test compares against the very string that was
// sent, without building a second copy.
const std::string& test_body(const std::string& kind, std::uint32_t size) {
    return cache().get(kind, size);
}

void register_test_commands(app::AppCore& core) {
    auto list = commands();
    core.grants.write([&](app::GrantTable& table) {
        for (const auto& command : list) {
            // Keys have the form "plugin:test|echo". The names are read from the list here, so
            // this must run before the list is moved into the command table below.
            table.allowed["plugin:test|" + std::string(command.name)] = {app::local_main_window_entry()};
        }
    });
    core.bridge->groups().add(std::make_unique<bridge::CommandTable>("test", std::move(list)));
}

}  // namespace orvik::testsupport
