/*
 * Checks the command table through whole calls: a sample table takes a call with a JSON or byte
 * payload, and the response that comes back is compared as text. Answers land in shared state, so
 * they may come before handle returns or later from a worker. The last tests cover queries to the
 * main thread: a worker blocks in ask_main while the test thread turns the GLib main context by
 * hand until the worker has finished. The test that closes the main queue does so in a child
 * process, so that the other tests keep a working queue.
 */
#include "bridge/command_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <glib.h>

#include "bridge_fixture.hpp"
#include "model/main_thread.hpp"

namespace orvik::bridge {
namespace {

using Kind = InvokeResponse::Kind;
using testing::Catch;

struct Answer {
    InvokeResponse response;
    int count = 0;
};

// Feeds one call to `table` and collects its answers (from any thread) for a moment.
class TableCall {
public:
    TableCall(std::string command, InvokePayload payload) {
        call_.command = std::move(command);
        call_.payload = std::move(payload);
        call_.webview_label = "main";
        call_.window_label = "main";
        // The lambda holds its own reference to the state, so a worker that answers after this
        // object is gone still writes to live memory. The count goes up before the response is
        // put, so whoever is woken by the first answer already finds it counted.
        call_.respond = Responder([state = state_](InvokeResponse r) {
            state->count.fetch_add(1);
            state->first.put(std::move(r));
        });
    }

    // True means that the table knows the command and has taken the call, even if the answer is an
    // error. False means that nobody has answered yet and the call is still open.
    bool send(CommandTable& table) { return table.handle(call_); }
    // Waits for the first response only; later ones show up in count(). An empty result means that
    // none came within the wait.
    std::optional<InvokeResponse> answer() { return state_->first.wait(); }
    int count() const { return state_->count.load(); }

private:
    struct State {
        Catch<InvokeResponse> first;
        std::atomic<int> count{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    CommandCall call_;
};

// Parsing throws on malformed text, so a mistyped payload fails the test here and never reaches
// the table.
InvokePayload json(std::string_view text) {
    return InvokePayload{boost::json::parse(text)};
}

// Folds the kind and the body into one string so that a single comparison checks both: the JSON
// text "negative" stays as it is when it is a result and becomes error:"negative" when it is a
// failure.
std::string shown(const std::optional<InvokeResponse>& r) {
    if (!r) return "(no answer)";
    switch (r->kind) {
        case Kind::OkJson:
            return r->body;
        case Kind::OkBytes:
            return "bytes:" + r->body;
        case Kind::Error:
            return "error:" + r->body;
    }
    // Reached only if kind holds a value outside the three cases above.
    return "?";
}

// A small group with one line per way a handler can answer.
CommandTable sample_table(std::atomic<std::thread::id>* ran_on) {
    // The `where` handler keeps `ran_on` as a raw pointer, so the atomic must outlive the table
    // and any worker still running that handler. Entries made with command() get decoded arguments
    // and have their outcome turned into the answer; the two plain braced entries at the end take
    // the call itself and must respond on their own.
    return CommandTable(
        "sample", {
                      command("pair", RunOn::Main, args(arg<std::string>("name"), arg<std::uint8_t>("count")),
                              [](const CommandCall&, const std::string& name, std::uint8_t count) {
                                  // to_string promotes the 8-bit count to int, so 3 is written as
                                  // the digit "3" and not as the character with code 3. The name
                                  // "a" with count 3 gives a:3.
                                  return name + ":" + std::to_string(count);
                              }),
                      command("maybe", RunOn::Main,
                              args(arg<std::optional<std::string>>("label"), arg<std::optional<double>>("x")),
                              [](const CommandCall&, const std::optional<std::string>& label, std::optional<double> x) {
                                  boost::json::object out;
                                  // A missing key and an explicit null both arrive as an empty
                                  // optional, so both are written back as null. Boost keeps
                                  // insertion order, which puts label before x in the expected
                                  // text.
                                  out["label"] = label ? boost::json::value(*label) : boost::json::value(nullptr);
                                  // The integer 2 in a payload arrives as the double 2.0, which
                                  // Boost writes as 2E0.
                                  out["x"] = x ? boost::json::value(*x) : boost::json::value(nullptr);
                                  return out;
                              }),
                      command("checked", RunOn::Main, args(arg<std::int32_t>("n")),
                              [](const CommandCall&, std::int32_t n) -> std::expected<std::vector<int>, std::string> {
                                  // Must come before the cast below: -1 turned into size_t would
                                  // ask for an enormous vector.
                                  if (n < 0) return std::unexpected("negative");
                                  // Count and value: n = 2 gives [7,7].
                                  return std::vector<int>(static_cast<std::size_t>(n), 7);
                              }),
                      command("nothing", RunOn::Main, [](const CommandCall&) {}),
                      command("nothing_checked", RunOn::Main,
                              [](const CommandCall&) -> std::expected<void, std::string> { return {}; }),
                      command("raw_bytes", RunOn::Main,
                              [](const CommandCall&) { return InvokeResponse::ok_bytes(std::string("\x01\x02", 2)); }),
                      command("who", RunOn::Main,
                              [](const CommandCall& call) { return call.webview_label + "/" + call.window_label; }),
                      command("throws", RunOn::Main,
                              [](const CommandCall&) -> std::string { throw std::runtime_error("handler broke"); }),
                      command("throws_later", RunOn::Worker,
                              [](const CommandCall&) -> std::string { throw std::runtime_error("worker broke"); }),
                      // Page text may hold NUL: a CommandFailure carries it whole.
                      command("fails_whole", RunOn::Main, args(arg<std::string>("text")),
                              [](const CommandCall&, const std::string& text) -> int { throw CommandFailure(text); }),
                      command("fails_whole_later", RunOn::Worker, args(arg<std::string>("text")),
                              [](const CommandCall&, const std::string& text) -> int { throw CommandFailure(text); }),
                      command("where", RunOn::Worker, args(arg<bool>("flag")),
                              [ran_on](const CommandCall&, bool flag) {
                                  *ran_on = std::this_thread::get_id();
                                  // The negation ties the answer to the decoded argument: true in
                                  // gives false out. The thread id is stored before the result is
                                  // returned, so a test that holds the answer can read it.
                                  return !flag;
                              }),
                      {"answers_then_throws", RunOn::Main,
                       [](CommandCall& call) {
                           // The answer is already out when the exception follows, so the table
                           // has to swallow the exception: the case expects the body 1 and a count
                           // of one.
                           call.respond(InvokeResponse::ok(1));
                           throw std::runtime_error("after the answer");
                       }},
                      {"throws_odd", RunOn::Main, [](CommandCall&) { throw 42; }},
                  });
}

TEST(CommandTable, AnswersEachLineOnceWithWhatItsHandlerReturns) {
    std::atomic<std::thread::id> ran_on{};
    auto table = sample_table(&ran_on);
    struct Case {
        std::string command;
        std::string payload;
        std::string expect;
    };
    const Case cases[] = {
        {"pair", R"({"name":"a","count":3})", R"("a:3")"},
        {"maybe", R"({})", R"({"label":null,"x":null})"},
        {"maybe", R"({"label":null,"x":null})", R"({"label":null,"x":null})"},
        {"maybe", R"({"label":"w","x":2})", R"({"label":"w","x":2E0})"},
        {"checked", R"({"n":2})", "[7,7]"},
        {"checked", R"({"n":-1})", R"(error:"negative")"},
        {"nothing", "{}", "null"},
        {"nothing_checked", "{}", "null"},
        {"raw_bytes", "{}", std::string("bytes:\x01\x02", 8)},
        {"who", "{}", R"("main/main")"},
        {"throws", "{}", R"(error:"handler broke")"},
        {"throws_later", "{}", R"(error:"worker broke")"},
        {"fails_whole", R"({"text":"t's \u0000 end"})", R"(error:"t's \u0000 end")"},
        {"fails_whole_later", R"({"text":"\u0000"})", R"(error:"\u0000")"},
        {"where", R"({"flag":true})", "false"},
        {"answers_then_throws", "{}", "1"},
        {"throws_odd", "{}", R"(error:"command failed")"},
    };
    for (const auto& c : cases) {
        TableCall call(c.command, json(c.payload));
        ASSERT_TRUE(call.send(table)) << c.command;
        EXPECT_EQ(shown(call.answer()), c.expect) << c.command << " " << c.payload;
        // Leaves time for a second response to arrive. Without the pause, a late duplicate from a
        // worker would come after the count was read and go unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(call.count(), 1) << c.command << " answered more than once";
    }
}

TEST(CommandTable, ArgumentErrorsComeFirstInDeclaredOrder) {
    std::atomic<std::thread::id> ran_on{};
    auto table = sample_table(&ran_on);
    struct Case {
        std::string command;
        InvokePayload payload;
        std::string expect;
    };
    // Arguments are decoded in the order they were declared and the first failure wins: with name
    // 1 and count "x" both wrong, only name is reported. 300 is a valid integer but above 255, the
    // largest u8, hence "invalid value" and not "invalid type". An array payload has no keys, so
    // it reads as a missing one.
    const Case cases[] = {
        {"pair", json("{}"), "invalid args `name` for command `pair`: command pair missing required key name"},
        {"pair", json(R"({"name":"a"})"),
         "invalid args `count` for command `pair`: command pair missing required key count"},
        {"pair", json(R"({"name":1,"count":"x"})"),
         "invalid args `name` for command `pair`: invalid type: integer `1`, expected a string"},
        {"pair", json(R"({"name":"a","count":300})"),
         "invalid args `count` for command `pair`: invalid value: integer `300`, expected u8"},
        {"pair", json("[1,2]"), "invalid args `name` for command `pair`: command pair missing required key name"},
        {"pair", InvokePayload{Bytes("ab")},
         "invalid args `name` for command `pair`: command pair expected a value for key name but the IPC call used "
         "a bytes payload"},
        {"maybe", json(R"({"label":5})"),
         "invalid args `label` for command `maybe`: invalid type: integer `5`, expected a string"},
        {"maybe", json(R"({"x":"far"})"),
         R"(invalid args `x` for command `maybe`: invalid type: string "far", expected f64)"},
        {"where", json(R"({"flag":"yes"})"),
         R"(invalid args `flag` for command `where`: invalid type: string "yes", expected a boolean)"},
    };
    for (const auto& c : cases) {
        TableCall call(c.command, c.payload);
        // A bad argument does not make the command unknown: the table still takes the call and
        // answers it with the error.
        ASSERT_TRUE(call.send(table));
        auto answer = call.answer();
        ASSERT_TRUE(answer) << c.command;
        EXPECT_EQ(answer->kind, Kind::Error);
        EXPECT_EQ(testing::error_text(answer), c.expect) << c.command;
    }
    // Only `where` stores a thread id, so finding the default id, which no running thread has,
    // shows that its bad flag was refused before the handler body.
    EXPECT_EQ(ran_on.load(), std::thread::id()) << "a handler ran despite an argument error";
}

TEST(CommandTable, RunsEachLineWhereItSays) {
    std::atomic<std::thread::id> ran_on{};
    auto table = sample_table(&ran_on);

    TableCall inline_call("pair", json(R"({"name":"a","count":1})"));
    ASSERT_TRUE(inline_call.send(table));
    // Read without waiting on purpose: the count is 1 here only if the handler ran inside handle.
    EXPECT_EQ(inline_call.count(), 1) << "a main-thread line answers before handle returns";

    TableCall worker_call("where", json(R"({"flag":false})"));
    ASSERT_TRUE(worker_call.send(table));
    EXPECT_EQ(shown(worker_call.answer()), "true");
    // The default id would mean that the handler never ran, and this thread's own id that it ran
    // inline. Both reads come after the answer, so the worker has already stored its id.
    EXPECT_NE(ran_on.load(), std::thread::id());
    EXPECT_NE(ran_on.load(), std::this_thread::get_id());
}

TEST(CommandTable, LeavesOtherNamesToTheDispatcher) {
    std::atomic<std::thread::id> ran_on{};
    auto table = sample_table(&ran_on);
    // Names match exactly: another case, a trailing space and the empty name are all left alone.
    // The table must not touch the responder then, since the dispatcher still has the call to
    // answer.
    for (std::string name : {"", "Pair", "pair ", "unknown"}) {
        TableCall call(name, json("{}"));
        EXPECT_FALSE(call.send(table)) << name;
        EXPECT_EQ(call.count(), 0) << name;
    }
    EXPECT_EQ(table.name(), "sample");
    // Names come back in declared order; sorted, the list would begin with answers_then_throws.
    EXPECT_EQ(table.command_names().front(), "pair");
}

// ---------------------------------------------------------------- main-thread queries

void drain_until(const std::function<bool()>& done) {
    // Steady time, so a change of the wall clock cannot stretch or cut the five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // FALSE makes the iteration return at once when nothing is ready, so `done` is looked at
        // again after each short sleep. The null context is the default one, where the queries
        // sent from a worker get their turn.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(AskMain, WorkerQueriesRunOnTheMainThreadAndWaitForTheReply) {
    model::mark_main_thread();
    std::atomic<bool> done{false};
    // Both start as the opposite of what is expected, so the checks pass only if the replies have
    // replaced them.
    std::expected<bool, std::string> seen = false;
    std::expected<void, std::string> nothing = std::unexpected("not run");
    std::thread worker([&] {
        seen = model::ask_main([] { return model::on_main_thread(); });
        nothing = model::ask_main([] {});
        done = true;
    });
    drain_until([&] { return done.load(); });
    // The results are plain objects written by the worker; joining first is what makes them fit to
    // read here.
    worker.join();
    ASSERT_TRUE(seen.has_value()) << seen.error();
    EXPECT_TRUE(*seen);
    EXPECT_TRUE(nothing.has_value());
}

TEST(AskMain, OnTheMainThreadTheQueryRunsAtOnce) {
    model::mark_main_thread();
    // No loop iterates here: a query that waited for the loop would never return.
    auto answer = model::ask_main([] { return 5; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 5);
}

TEST(AskMain, AQueryThatThrowsRethrowsInTheWorker) {
    model::mark_main_thread();
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
        try {
            (void)model::ask_main([]() -> int { throw std::runtime_error("main side failed"); });
        } catch (const std::exception& e) {
            caught = e.what();
        }
        // Set after the catch, so the draining loop ends whether or not the query threw.
        done = true;
    });
    drain_until([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(caught, "main side failed");
}

// Closes the main queue for good, so it runs in a child process.
[[noreturn]] void ask_after_the_loop_ended() {
    model::mark_main_thread();
    model::close_main_queue();
    // Starts as a success, and `thrown` starts empty, so the exit code is 0 only if both calls
    // really reported a failure.
    std::expected<int, std::string> answer = 0;
    std::string thrown;
    std::thread worker([&] {
        answer = model::ask_main([] { return 1; });
        // The menu model's blocking form fails the same way instead of waiting forever.
        try {
            (void)model::call_on_main([] { return 2; });
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
    });
    // Nothing turns the loop here, so the join returns only if both calls fail without waiting for
    // it.
    worker.join();
    // The exit status is all that the parent process sees. `!answer` has to be tested first,
    // because error() may be read only when there is no value.
    std::exit(!answer && answer.error() == model::kMainUnreachable && thrown == model::kMainUnreachable ? 0 : 1);
}

TEST(AskMainDeathTest, AfterTheLoopEndedQueriesFailInsteadOfWaiting) {
    // This style starts the test program afresh for the child instead of carrying on from a bare
    // fork, which matters once other threads may exist in the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ask_after_the_loop_ended(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvik::bridge
