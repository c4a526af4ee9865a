/*
 * Tests the route from a page's message text to the script that answers it. parse_fallback_message
 * turns the text into a request or an error, answer_fallback turns a response into one evaluated
 * script, and the bridge's on_message joins the two, with the key and grant checks in between.
 * Messages from the two builders share callback id 7 for success and 8 for errors, so the number
 * in a script tells which way a call ended.
 */
#include <gtest/gtest.h>

#include "bridge/fallback.hpp"
#include "bridge/group_registry.hpp"
#include "bridge_fixture.hpp"

namespace orvik::bridge {
namespace {

using testing::BridgeFixture;
using testing::fixed_key;

// Counts as a local page for the bridge: the local-only grant in the dispatch test accepts it.
constexpr const char* kPage = "https://app.example.test/app/page";

// Pastes the given text unescaped after the payload, inside the outer object, so it must be empty
// or begin with a comma. Doubled braces are how fmt writes a single one; message("") ends in
// {"a":[1,2]}} and carries no key.
std::string message(std::string_view fields) {
    return fmt::format(R"({{"cmd":"plugin:probe|echo","callback":7,"error":8,"payload":{{"a":[1,2]}}{}}})", fields);
}

// Puts the key first and the extra fields after it, under the same leading-comma rule. Passing a
// field the message already has, such as cmd, is how the duplicate rows are built.
std::string keyed(std::string_view extra = "") {
    return message(fmt::format(R"(,"__VELKA_INVOKE_KEY__":"{}"{})", fixed_key().reveal(), extra));
}

TEST(FallbackParse, ReadsTheMessageObject) {
    auto parsed = parse_fallback_message(
        keyed(R"(,"options":{"headers":{"X-One":"1","Velka-Channel-Id":"4"},"customProtocolIpcBlocked":true})"), kPage);
    ASSERT_TRUE(parsed) << parsed.error();
    const InvokeRequest& r = parsed->request;
    EXPECT_EQ(r.cmd, "plugin:probe|echo");
    EXPECT_EQ(r.callback, 7u);
    EXPECT_EQ(r.error, 8u);
    EXPECT_EQ(r.url, kPage);
    EXPECT_EQ(r.invoke_key, fixed_key().reveal());
    EXPECT_EQ(boost::json::serialize(r.payload.json()), R"({"a":[1,2]})");
    // The header was sent as Velka-Channel-Id, so the case a page writes it in must not matter to
    // this lookup.
    EXPECT_EQ(r.headers.get("velka-channel-id"), "4");
    EXPECT_EQ(r.headers.items().size(), 2u);
    EXPECT_TRUE(parsed->custom_protocol_ipc_blocked);

    // A null is accepted for options and gives the defaults: the flag is false and there are no
    // headers.
    auto plain = parse_fallback_message(keyed(R"(,"options":null)"), kPage);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->custom_protocol_ipc_blocked);
    EXPECT_TRUE(plain->request.headers.empty());
}

TEST(FallbackParse, RefusesBrokenMessagesWithTheParsersMessage) {
    struct Case {
        const char* what;
        std::string text;
        std::string error_part;
    };
    // Each row breaks one thing. 4294967296 is one more than a 32-bit unsigned integer holds, so
    // it must be refused and not wrapped to 0.
    const Case cases[] = {
        {"no key", message(""), "missing field `__VELKA_INVOKE_KEY__`"},
        {"no cmd", R"({"callback":1,"error":2,"payload":null,"__VELKA_INVOKE_KEY__":"k"})", "missing field `cmd`"},
        {"duplicate cmd", keyed(R"(,"cmd":"other")"), "duplicate field `cmd`"},
        {"duplicate option", keyed(R"(,"options":{"headers":{},"headers":{}})"), "duplicate field `headers`"},
        {"duplicate options", keyed(R"(,"options":null,"options":null)"), "duplicate field `options`"},
        {"bad header name", keyed(R"(,"options":{"headers":{"Bad Name":"v"}})"), "invalid header `Bad Name` `v`"},
        {"bad header value", keyed(R"(,"options":{"headers":{"X-A":"a\nb"}})"), "invalid header `X-A` `a\nb`"},
        {"empty header name", keyed(R"(,"options":{"headers":{"":"v"}})"), "invalid header `` `v`"},
        {"header not text", keyed(R"(,"options":{"headers":{"X-A":1}})"), "invalid type: integer `1`"},
        {"callback text", R"({"cmd":"c","callback":"1","error":2,"payload":null,"__VELKA_INVOKE_KEY__":"k"})",
         "invalid type: string \"1\""},
        {"callback too big", R"({"cmd":"c","callback":4294967296,"error":2,"payload":null,"__VELKA_INVOKE_KEY__":"k"})",
         "4294967296"},
        {"not an object", "[1]", "invalid type: sequence"},
        {"not JSON", "{\"cmd\":", "line 1 column"},
        {"trailing text", keyed() + "x", "line 1 column"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_fallback_message(c.text, kPage);
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << c.what << ": " << parsed.error();
    }
    // Repeated names inside the payload are the payload's business.
    EXPECT_TRUE(parse_fallback_message(
        R"({"cmd":"c","callback":1,"error":2,"payload":{"x":1,"x":2,"headers":{"a":1},"headers":1},"__VELKA_INVOKE_KEY__":"k"})",
        kPage));
}

class FallbackAnswers : public ::testing::Test {
protected:
    // Calls answer_fallback without a real message and returns just the scripts this response
    // caused, as earlier ones are cleared first. The 7 and 8 are the ids for success and error.
    std::vector<testing::EvaluatedScript> answer(InvokeResponse response, bool direct = true) {
        f.clear_scripts();
        answer_fallback(*f.core.bridge->link(), FallbackReturn{{"main", true}, 7, 8, direct}, std::move(response));
        return f.scripts();
    }
    BridgeFixture f;
};

TEST_F(FallbackAnswers, ChooseDirectScriptsOrParkedBodies) {
    // The wrapping {"s":" and "} take 6 and 2 characters, hence the 8 subtracted: 8183 x's make
    // 8191 bytes. That size still goes out directly, while the 9000-byte object is parked.
    const std::string small_object = "{\"s\":\"" + std::string(8191 - 8, 'x') + "\"}";
    ASSERT_EQ(small_object.size(), 8191u);
    const std::string large_object = "{\"s\":\"" + std::string(9000 - 8, 'x') + "\"}";
    // At 50002 bytes this is far longer than the parked object, yet it is sent directly: the size
    // that parks an object does not park this string.
    const std::string long_string = "\"" + std::string(50000, 'y') + "\"";
    struct Case {
        const char* what;
        InvokeResponse response;
        bool direct;
        std::string script_start;  // prefix of the one script evaluated
        bool parked;
    };
    const Case cases[] = {
        {"small object", InvokeResponse::ok_json(small_object), true,
         "window.__VELKA_INTERNALS__.runCallback(7, {\"s\":", false},
        {"9000-byte object", InvokeResponse::ok_json(large_object), true,
         "window.__VELKA_INTERNALS__.invoke('plugin:__VELKA_CHANNEL__|fetch', null, { headers: { "
         "'Velka-Channel-Id': '",
         true},
        {"long string", InvokeResponse::ok_json(long_string), true, "window.__VELKA_INTERNALS__.runCallback(7, \"yyy",
         false},
        {"number", InvokeResponse::ok_json("42"), true, "window.__VELKA_INTERNALS__.runCallback(7, 42)", false},
        {"null", InvokeResponse::ok_json("null"), true, "window.__VELKA_INTERNALS__.runCallback(7, null)", false},
        {"error", InvokeResponse::error("bad"), true, "window.__VELKA_INTERNALS__.runCallback(8, \"bad\")", false},
        {"small bytes", InvokeResponse::ok_bytes(std::string("\x01\xff", 2)), true,
         "window.__VELKA_INTERNALS__.runCallback(7, new Uint8Array([1,255]).buffer)", false},
        {"1024 bytes", InvokeResponse::ok_bytes(std::string(1024, 'a')), true,
         "window.__VELKA_INTERNALS__.invoke('plugin:__VELKA_CHANNEL__|fetch'", true},
        {"large object, not direct", InvokeResponse::ok_json(large_object), false,
         "window.__VELKA_INTERNALS__.runCallback(7, {\"s\":", false},
        {"bytes, not direct", InvokeResponse::ok_bytes(std::string("\x01\x02", 2)), false,
         "window.__VELKA_INTERNALS__.runCallback(7, [1,2])", false},
        {"invalid JSON", InvokeResponse::ok_json("{nope"), true, "window.__VELKA_INTERNALS__.runCallback(8, \"", false},
    };
    for (const auto& c : cases) {
        // Bodies parked by earlier rows may still be queued, so each row measures the growth and
        // not the total.
        const auto queued_before = f.core.bridge->link()->queue.size();
        auto scripts = answer(c.response, c.direct);
        ASSERT_EQ(scripts.size(), 1u) << c.what;
        EXPECT_EQ(scripts[0].label, "main");
        // Only the start is compared, as the rest may be a long body or the id of a parked one.
        // The failure text is cut to 160 characters for the same reason.
        EXPECT_TRUE(scripts[0].script.starts_with(c.script_start))
            << c.what << ": " << scripts[0].script.substr(0, 160);
        EXPECT_EQ(f.core.bridge->link()->queue.size() - queued_before, c.parked ? 1u : 0u) << c.what;
    }
    // Parking needs a second step in the page: the script has to fetch the body and then hand it
    // to callback 7 itself.
    auto fetched = answer(InvokeResponse::ok_json(large_object));
    EXPECT_NE(fetched[0].script.find(".then((response) => window.__VELKA_INTERNALS__.runCallback(7, response))"
                                     ".catch(console.error)"),
              std::string::npos);
}

TEST_F(FallbackAnswers, MessagesAreDispatchedAndBrokenOnesReportedToTheConsole) {
    // The handler runs on the main thread, so its answer can be read as soon as on_message
    // returns.
    f.core.bridge->groups().add(std::make_unique<CommandTable>(
        "probe", std::vector<Command>{
                     {"echo", RunOn::Main, [](CommandCall& c) { c.respond(InvokeResponse::ok(c.payload.json())); }}}));
    // Without this grant even the local page would get the refusal that the foreign one gets
    // below.
    f.core.grants.write([](app::GrantTable& t) { t.allowed["plugin:probe|echo"] = {app::local_main_window_entry()}; });

    f.core.bridge->on_message("main", keyed(), kPage);
    auto scripts = f.scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].script, R"(window.__VELKA_INTERNALS__.runCallback(7, {"a":[1,2]}))");

    f.clear_scripts();
    // Parsing fails before there is a request to answer, so the error goes to the console and not
    // to callback 8.
    f.core.bridge->on_message("main", message(""), kPage);
    scripts = f.scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].script, "console.error(\"missing field `__VELKA_INVOKE_KEY__`\")");

    // A page of another origin gets the grant refusal.
    f.clear_scripts();
    // This host begins with the application's whole host name, so comparing origins by prefix
    // would let it in. The key is right, which leaves the grant check to refuse the call through
    // callback 8.
    f.core.bridge->on_message("main", keyed(), "https://app.example.test.evil.example/");
    scripts = f.scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].script,
              R"(window.__VELKA_INTERNALS__.runCallback(8, "Command plugin:probe|echo not allowed by ACL"))");

    // A wrong key: nothing is evaluated at all.
    f.clear_scripts();
    // Well formed apart from the key's value, so it passes the parser and is stopped by the key
    // comparison. The page gets no answer, not even an error, and one diagnostic records the
    // event.
    std::string forged = message(R"(,"__VELKA_INVOKE_KEY__":"00000000000000000000")");
    f.core.bridge->on_message("main", forged, kPage);
    EXPECT_TRUE(f.scripts().empty());
    EXPECT_EQ(f.diagnostics().size(), 1u);
}

}  // namespace
}  // namespace orvik::bridge
