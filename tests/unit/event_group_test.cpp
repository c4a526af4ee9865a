/*
 * Sends the `listen`, `emit`, `emit_to` and `unlisten` commands through the bridge's dispatcher as
 * a page would, then checks both the answer and the scripts that reached the web view. The
 * constructor wires one bus to the fixture's web view registry and to a recorder, so nothing is
 * really evaluated. Scripts pile up in order until `taken_scripts` empties the list, which is why
 * tests call it to drop earlier listen scripts before the step they compare. Ids start at 0 for
 * each test, so expected ids depend on how many listens came before.
 */
#include "api/event/event_group.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "bridge/callback_script.hpp"
#include "bridge/json_text.hpp"
#include "tests/unit/bridge_fixture.hpp"

namespace orvik::api::event {
namespace {

using bridge::InvokeResponse;
using testing::error_text;

// The `event` group behind the whole dispatcher (grants included), on a bus whose page
// scripts are recorded; the calling web view is `main`.
class EventGroupTest : public ::testing::Test {
protected:
    // The web view has to be registered before any listen, which otherwise fails with "not found".
    // The recorder captures `this` and uses members declared after `bus`; that works because the
    // constructor body runs once all members exist.
    EventGroupTest() {
        fixture.core.webviews.add("main", "main");
        bus = std::make_shared<EventBus>(
            fixture.core.webviews,
            [this](const std::string& label, std::string script) -> std::expected<void, std::string> {
                std::lock_guard lock(mutex);
                scripts.push_back(label + " " + script);
                return {};
            });
        // The group works on the same bus the test keeps a pointer to, so tests can read
        // `listeners()` or end page loads behind the dispatcher's back.
        fixture.core.bridge->groups().add(make_event_group(bus));
    }

    // Adds the plugin prefix, so "listen" is sent as "plugin:event|listen". The payload must be
    // valid JSON, because the parse result is dereferenced unchecked; malformed text does not
    // belong in a test case here.
    std::optional<InvokeResponse> call(const std::string& command, std::string_view payload) {
        auto request = fixture.request("plugin:event|" + command);
        request.payload.data = *bridge::parse_json(payload);
        return fixture.call(std::move(request));
    }
    // Hands over the recorded scripts and leaves the list empty, so a second call returns only
    // what was evaluated in between.
    std::vector<std::string> taken_scripts() {
        std::lock_guard lock(mutex);
        return std::exchange(scripts, {});
    }

    // Declared before `bus`, which looks web views up in this fixture's registry: removing one
    // here makes the next listen fail.
    testing::BridgeFixture fixture;
    std::shared_ptr<EventBus> bus;
    // Guards `scripts`. It is not recursive, so a test must not hold it across a call that
    // evaluates a script.
    std::mutex mutex;
    std::vector<std::string> scripts;
};

// Two identical listens are not merged: each gets its own id and its own record. The handler is
// the largest 32-bit unsigned value, so a narrowing or signed conversion on the way to the script
// would show.
TEST_F(EventGroupTest, ListenAnswersIdsAndRecordsForTheCallingWebview) {
    for (std::uint32_t expected : {0u, 1u}) {
        auto answer = call("listen", R"({"event":"ready","target":{"kind":"Any"},"handler":4294967295})");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->kind, InvokeResponse::Kind::OkJson) << answer->body;
        EXPECT_EQ(answer->body, std::to_string(expected));
    }
    EXPECT_EQ(bus->listeners().size(), 2u);
    EXPECT_EQ(bus->listeners()[0].webview_label, "main");
    const auto taken = taken_scripts();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], "main " + listen_script("ready", DeliveryTarget::any(), 4294967295u, 0));
}

TEST_F(EventGroupTest, EmitUnlistenAndEmitToAnswerNullAndDeliver) {
    ASSERT_EQ(call("listen", R"({"event":"x","target":{"kind":"App"},"handler":1})")->body, "0");
    taken_scripts();
    // An emit without a payload delivers `null`, as the first expected script shows.
    EXPECT_EQ(call("emit", R"({"event":"x"})")->body, "null");
    EXPECT_EQ(call("emit", R"({"event":"x","payload":{"a":[1,"b"]}})")->body, "null");
    // The only listener targets the app, so a window target filters it out. The web view still
    // gets a script because it listens to the name, but with an empty id list.
    EXPECT_EQ(call("emit_to", R"({"target":{"kind":"Window","label":"main"},"event":"x","payload":3})")->body, "null");
    // A number beyond a double's range reaches listeners as JSON.stringify writes it.
    EXPECT_EQ(call("emit", R"({"event":"x","payload":{"big":1e999,"low":[-1e999],"text":"Infinity NaN"}})")->body,
              "null");
    EXPECT_EQ(taken_scripts(),
              (std::vector<std::string>{
                  "main " + emit_script("x", "null", {0}), "main " + emit_script("x", R"({"a":[1,"b"]})", {0}),
                  "main " + emit_script("x", "3", {}),
                  "main " + emit_script("x", R"({"big":null,"low":[null],"text":"Infinity NaN"})", {0})}));
    EXPECT_EQ(call("unlisten", R"({"event":"x","eventId":0})")->body, "null");
    // An unknown id is answered like a known one, so unlistening twice is harmless.
    EXPECT_EQ(call("unlisten", R"({"event":"x","eventId":12345})")->body, "null");
    EXPECT_EQ(call("emit", R"({"event":"x"})")->body, "null");
    // With id 0 gone nobody in the web view listens to `x`, so no script is evaluated at all,
    // unlike the empty id list above.
    EXPECT_EQ(taken_scripts(), std::vector<std::string>{});
}

// One refused call: the command without its prefix, the payload as JSON text, and the whole error
// text, compared exactly.
struct ErrorCase {
    const char* command;
    const char* payload;
    const char* error;
};

// Covers bad event names, missing keys, wrong types and values just outside the range: -1 and
// 4294967296, one past the largest u32.
TEST_F(EventGroupTest, ArgumentErrorsHaveTheirExactTexts) {
    const ErrorCase cases[] = {
        {"listen", R"({"event":"a b","target":{"kind":"Any"},"handler":1})",
         "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, "
         "`:` and `_`."},
        {"emit", R"({"event":"a.b"})",
         "invalid args `event` for command `emit`: Event name must include only alphanumeric characters, `-`, `/`, "
         "`:` and `_`."},
        {"unlisten", R"({"event":"*","eventId":1})",
         "invalid args `event` for command `unlisten`: Event name must include only alphanumeric characters, `-`, "
         "`/`, `:` and `_`."},
        {"emit_to", R"({"target":{"kind":"Any"},"event":"\u00e9 "})",
         "invalid args `event` for command `emit_to`: Event name must include only alphanumeric characters, `-`, "
         "`/`, `:` and `_`."},
        {"listen", R"({"target":{"kind":"Any"},"handler":1})",
         "invalid args `event` for command `listen`: command listen missing required key event"},
        {"listen", R"({"event":5,"target":{"kind":"Any"},"handler":1})",
         "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string"},
        {"listen", R"({"event":"a","handler":1})",
         "invalid args `target` for command `listen`: command listen missing required key target"},
        {"listen", R"({"event":"a","target":{"kind":"Nobody"},"handler":1})",
         "invalid args `target` for command `listen`: unknown variant `Nobody`, expected one of `Any`, `AnyLabel`, "
         "`App`, `Window`, `Webview`, `WebviewWindow`"},
        {"listen", R"({"event":"a","target":{"kind":"Window"},"handler":1})",
         "invalid args `target` for command `listen`: missing field `label`"},
        {"listen", R"({"event":"a","target":{"kind":"Any"}})",
         "invalid args `handler` for command `listen`: command listen missing required key handler"},
        {"listen", R"({"event":"a","target":{"kind":"Any"},"handler":-1})",
         "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
        {"listen", R"({"event":"a","target":{"kind":"Any"},"handler":"1"})",
         "invalid args `handler` for command `listen`: invalid type: string \"1\", expected u32"},
        {"unlisten", R"({"event":"a"})",
         "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId"},
        {"unlisten", R"({"event":"a","eventId":4294967296})",
         "invalid args `eventId` for command `unlisten`: invalid value: integer `4294967296`, expected u32"},
        {"emit", R"({})", "invalid args `event` for command `emit`: command emit missing required key event"},
        {"emit_to", R"({"event":"a"})",
         "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
        {"emit_to", R"({"target":"main","event":"a"})",
         "invalid args `target` for command `emit_to`: invalid type: string \"main\", expected internally tagged "
         "enum DeliveryTarget"},
    };
    for (const auto& c : cases) {
        // All cases share one assertion, so the trace tells which command and payload failed.
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        EXPECT_EQ(error_text(call(c.command, c.payload)), c.error);
    }
    EXPECT_EQ(bus->listeners().size(), 0u) << "no failed listen is recorded";
    // Refused listens took no id: the next accepted one is still the first.
    EXPECT_EQ(call("listen", R"({"event":"","target":{"kind":"Any"},"handler":1})")->body, "0");
}

// A bytes payload has no keys to look up, so the call fails at `event`, whatever the bytes hold.
TEST_F(EventGroupTest, BytesPayloadIsAnArgumentError) {
    auto request = fixture.request("plugin:event|emit");
    request.payload.data = bridge::Bytes("abc");
    EXPECT_EQ(error_text(fixture.call(std::move(request))),
              "invalid args `event` for command `emit`: command emit expected a value for key event but the IPC call "
              "used a bytes payload");
}

// The arguments are valid here, so the call gets as far as the bus and takes id 0 before failing.
// The next listen therefore answers 1, whereas calls refused for their arguments take no id.
TEST_F(EventGroupTest, ListenFromAWebviewThatIsGoneFailsAndUsesUpItsId) {
    fixture.core.webviews.remove("main");
    EXPECT_EQ(error_text(call("listen", R"({"event":"a","target":{"kind":"Any"},"handler":1})")),
              "runtime error: webview `main` not found");
    fixture.core.webviews.add("main", "main");
    EXPECT_EQ(call("listen", R"({"event":"a","target":{"kind":"Any"},"handler":1})")->body, "1");
}

// The page load of every event call is noted where the call arrives: a listen of a page
// load whose document was replaced while the call waited is refused, while the next
// page load listens as usual; both carry their page load into the listen script.
TEST_F(EventGroupTest, ListensOfAReplacedPageLoadAreRefused) {
    // Page loads are 32 lower-case hex digits; `a` and `b` both qualify.
    const std::string old_page(32, 'a');
    const std::string new_page(32, 'b');
    // Like `call`, but the request also carries a page load.
    auto from = [&](const std::string& page_load, const std::string& command, std::string_view payload) {
        auto request = fixture.request("plugin:event|" + command);
        request.payload.data = *bridge::parse_json(payload);
        request.page_load = page_load;
        return fixture.call(std::move(request));
    };
    // This emit has no listener to reach; it matters because its arrival tells the bus about the
    // old page load, which can then be ended by the next line.
    EXPECT_EQ(from(old_page, "emit", R"({"event":"x"})")->body, "null");
    bus->end_page_loads("main", false);
    EXPECT_EQ(error_text(from(old_page, "listen", R"({"event":"a","target":{"kind":"Any"},"handler":1})")),
              "runtime error: the page that listened is no longer shown");
    taken_scripts();
    // The answer is 1 because the refused listen used up id 0.
    EXPECT_EQ(from(new_page, "listen", R"({"event":"a","target":{"kind":"Any"},"handler":1})")->body, "1");
    EXPECT_EQ(taken_scripts(),
              std::vector<std::string>{
                  "main " + bridge::for_page_load(new_page, listen_script("a", DeliveryTarget::any(), 1, 1))});
    ASSERT_EQ(bus->listeners().size(), 1u);
    EXPECT_EQ(bus->listeners()[0].page_load, new_page);
}

TEST_F(EventGroupTest, PluginScriptDefinesTheUnregisterFunction) {
    const std::string script = event_plugin_script();
    EXPECT_NE(script.find("Object.defineProperty(window, '__VELKA_EVENT_PLUGIN_INTERNALS__'"), std::string::npos);
    EXPECT_NE(script.find("unregisterListener: function (event, eventId)"), std::string::npos);
    EXPECT_EQ(script.find("__RAW_"), std::string::npos);
    // The bridge places it among the group scripts, wrapped like the others.
    const auto page = fixture.core.bridge->scripts_for(fixture.core.manifest.windows.front(), "main", "main");
    bool placed = false;
    // The comparison is exact, wrapper and spacing included, but the position among the page's
    // scripts is left open.
    for (const auto& s : page) placed = placed || s.source == "(function () { " + script + " })();";
    EXPECT_TRUE(placed);
}

}  // namespace
}  // namespace orvik::api::event
