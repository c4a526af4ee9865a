/*
 * Sends requests through a real bridge and checks which reach a command, which are refused, and
 * with what text. A request with a wrong key gets no answer, only a diagnostic line. With the
 * right key, the page address, the labels and the command name decide between a refusal, a "not
 * found" and a run of the handler, on the main thread or on a worker. The fixture registers its
 * own groups first, and its answer helper turns a response into one string to compare.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "bridge/group_registry.hpp"
#include "bridge/worker_pool.hpp"
#include "bridge_fixture.hpp"

namespace orvik::bridge {
namespace {

using testing::BridgeFixture;
using testing::error_text;

// Stand-ins for the window group (a query and one command it does not know) and an
// asynchronous group, registered like the real ones with the channel group last.
class Dispatch : public ::testing::Test {
protected:
    Dispatch() {
        auto& groups = f.core.bridge->groups();
        groups.add(std::make_unique<CommandTable>(
            "window",
            std::vector<Command>{
                {"title", RunOn::Main, [](CommandCall& c) { c.respond(InvokeResponse::ok("Mirevault Orvik")); }},
                {"set_title", RunOn::Main,
                 [this](CommandCall& c) {
                     // Lets the refusal test tell a handler that never ran from one whose answer
                     // was replaced.
                     ran_set_title = true;
                     c.respond(InvokeResponse::ok_json("null"));
                 }},
                {"scale_factor", RunOn::Worker,
                 [this](CommandCall& c) {
                     worker_thread = std::this_thread::get_id();
                     c.respond(InvokeResponse::ok(1));
                 }},
                {"is_visible", RunOn::Main, [](CommandCall&) { throw std::runtime_error("boom"); }},
                {"inner_size", RunOn::Worker, [](CommandCall&) { throw std::runtime_error("late boom"); }},
                {"theme", RunOn::Main,
                 [](CommandCall& c) {
                     Args args(c);
                     auto label = args.get<std::string>("label");
                     // The comma with void() gives the return statement a void value whatever
                     // respond returns. Returning here keeps a bad label from being answered
                     // twice.
                     if (!label) return c.respond(InvokeResponse::error(label.error())), void();
                     c.respond(InvokeResponse::ok(boost::json::string(*label)));
                 }},
            }));
        groups.add(std::make_unique<ChannelGroup>(f.core.bridge->link()));
    }

    // By default the call comes from the local page, in webview "main" of window "main"; a test
    // changes only the part it is about. Errors get a prefix, so a refusal cannot pass for a
    // result with the same words.
    std::string answer(std::string cmd, std::string url = std::string(testing::kTestOrigin),
                       CallSite site = {"main", "main"}) {
        auto response = f.call(f.request(std::move(cmd), std::move(url)), std::move(site));
        if (!response) return "(no answer)";
        if (response->kind == InvokeResponse::Kind::Error) return "error: " + error_text(response);
        return response->body;
    }

    BridgeFixture f;
    std::atomic<bool> ran_set_title{false};
    // Not atomic: the worker writes it before it responds, and the test reads it only after the
    // answer has come.
    std::thread::id worker_thread;
};

TEST_F(Dispatch, RoutesAndRefusesWithTheFixedTexts) {
    const std::string remote = "https://elsewhere.example/";
    struct Case {
        std::string cmd;
        std::string url;
        std::string expect;
    };
    // The text tells which check stopped the call. An unknown name such as greet is "not found"
    // for the local page but "not allowed by ACL" for a remote one, which thus does not learn
    // whether it exists. The path is free, but scheme and port count: port 8443 and plain http are
    // both refused. The channel fetch from the remote page gets past the grants, since its error
    // is about a header.
    const Case cases[] = {
        {"plugin:window|title", "https://app.example.test/sub/page.html", R"("Mirevault Orvik")"},
        {"plugin:window|set_title", testing::kTestOrigin.data(),
         "error: Command plugin:window|set_title not allowed by ACL"},
        {"plugin:window|start_dragging", testing::kTestOrigin.data(),
         "error: Command plugin:window|start_dragging not allowed by ACL"},
        {"plugin:window|internal_toggle_maximize", testing::kTestOrigin.data(),
         "error: Command internal_toggle_maximize not found"},
        {"plugin:window|title|x", testing::kTestOrigin.data(),
         "error: Command plugin:window|title|x not allowed by ACL"},
        {"plugin:window", testing::kTestOrigin.data(), "error: Command plugin:window not allowed by ACL"},
        {"plugin:tray|new", testing::kTestOrigin.data(), "error: plugin tray not found"},
        {"greet", testing::kTestOrigin.data(), "error: Command greet not found"},
        {"greet", remote, "error: Command greet not allowed by ACL"},
        {"plugin:window|title", remote, "error: Command plugin:window|title not allowed by ACL"},
        {"plugin:window|title", "https://app.example.test:8443/",
         "error: Command plugin:window|title not allowed by ACL"},
        {"plugin:window|title", "http://app.example.test/", "error: Command plugin:window|title not allowed by ACL"},
        {"plugin:__VELKA_CHANNEL__|fetch", remote, "error: missing channel id header"},
        {"plugin:__VELKA_CHANNEL__|push", testing::kTestOrigin.data(),
         "error: Command plugin:__VELKA_CHANNEL__|push not allowed by ACL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(c.cmd, c.url), c.expect) << c.cmd << " from " << c.url;
    }
    EXPECT_FALSE(ran_set_title) << "a refused command never runs";
    // The same command and page as the first case; only the window label differs, so the label
    // alone causes the refusal.
    EXPECT_EQ(answer("plugin:window|title", testing::kTestOrigin.data(), {"main", "other"}),
              "error: Command plugin:window|title not allowed by ACL")
        << "a window with another label matches no grant";
}

TEST_F(Dispatch, WrongKeyIsDroppedWithOneLineThatHidesTheKey) {
    // The last key is the right one with a character added, so a matching beginning must not be
    // enough.
    for (std::string forged :
         {std::string(), std::string("00000000000000000000"), testing::fixed_key().reveal() + "x"}) {
        auto r = f.request("plugin:window|title");
        r.invoke_key = forged;
        // No answer is the expected outcome, so each call waits out its full time; 50 ms keeps
        // that short.
        EXPECT_FALSE(f.call(std::move(r), {"main", "main"}, std::chrono::milliseconds(50)));
    }
    const auto lines = f.diagnostics();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_NE(line.find("__VELKA_INVOKE_KEY__"), std::string::npos);
        // The third forged key contains the real one, so a line that quoted the received key would
        // fail here too.
        EXPECT_EQ(line.find(testing::fixed_key().reveal()), std::string::npos);
        // A line break would let one entry look like several in the log.
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST_F(Dispatch, AsynchronousCommandsAnswerFromAWorker) {
    // Has to come first: the answer proves that the handler has stored its thread id.
    EXPECT_EQ(answer("plugin:window|scale_factor"), "1");
    EXPECT_NE(worker_thread, std::thread::id());
    EXPECT_NE(worker_thread, std::this_thread::get_id());
    EXPECT_GE(worker_count(), 1u);
}

TEST_F(Dispatch, FailingHandlersStillAnswerOnce) {
    // Both handlers throw before they respond, so these texts come from the code that runs them,
    // which catches the exception and answers with its what(). The first runs on the main thread,
    // the second on a worker.
    EXPECT_EQ(answer("plugin:window|is_visible"), "error: boom");
    EXPECT_EQ(answer("plugin:window|inner_size"), "error: late boom");
}

TEST_F(Dispatch, HandlersSeeArgumentsLabelsAndGrants) {
    auto r = f.request("plugin:window|theme");
    r.payload.data = boost::json::parse(R"({"label":"dark"})");
    EXPECT_EQ(f.call(std::move(r))->body, R"("dark")");

    // The request is left with the payload the fixture gives it, which has no label.
    auto missing = f.request("plugin:window|theme");
    EXPECT_EQ(error_text(f.call(std::move(missing))),
              "invalid args `label` for command `theme`: command theme missing required key label");
    auto wrong = f.request("plugin:window|theme");
    wrong.payload.data = boost::json::parse(R"({"label":5})");
    EXPECT_EQ(error_text(f.call(std::move(wrong))),
              "invalid args `label` for command `theme`: invalid type: integer `5`, expected a string");
    // Bytes have no keys to look up, so the error names the kind of payload and not a missing key.
    auto bytes = f.request("plugin:window|theme");
    bytes.payload.data = Bytes("abc");
    EXPECT_EQ(error_text(f.call(std::move(bytes))),
              "invalid args `label` for command `theme`: command theme expected a value for key label but the IPC "
              "call used a bytes payload");

    // Filled by the handler through a reference, so that the fields can be checked after the call
    // has been answered.
    CommandCall seen;
    f.core.bridge->groups().add(
        std::make_unique<CommandTable>("peek", std::vector<Command>{{"look", RunOn::Main, [&seen](CommandCall& c) {
                                                                         seen.webview_label = c.webview_label;
                                                                         seen.window_label = c.window_label;
                                                                         seen.grants = c.grants;
                                                                         seen.headers = c.headers;
                                                                         seen.app = c.app;
                                                                         c.respond(InvokeResponse::ok_json("null"));
                                                                     }}}));
    // Registering a group does not open it to pages: without this entry the call would be refused
    // like set_title above. The key is the full command name as the page sends it.
    f.core.grants.write([](app::GrantTable& t) { t.allowed["plugin:peek|look"] = {app::local_main_window_entry()}; });
    auto look = f.request("plugin:peek|look");
    look.headers.add("X-Trace", "1");
    EXPECT_EQ(f.call(std::move(look))->body, "null");
    EXPECT_EQ(seen.webview_label, "main");
    EXPECT_EQ(seen.window_label, "main");
    // Stops the test if the count is wrong, because the next line indexes the first grant.
    ASSERT_EQ(seen.grants.size(), 1u);
    EXPECT_EQ(seen.grants[0].windows[0].text(), "main");
    // The header was added as X-Trace: lookup ignores case.
    EXPECT_EQ(seen.headers.get("x-trace"), "1");
    EXPECT_EQ(seen.app, &f.core);
}

}  // namespace
}  // namespace orvik::bridge
