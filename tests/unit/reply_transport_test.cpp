/*
 * Follows a bridge call that arrives as one text and is answered by one text. The first tests take
 * the two ends alone: decode_reply_call turns the text into a scheme request, and encode_reply
 * turns a scheme response into a tagged string, parking raw bytes in a ChannelDataQueue. The
 * ReplyHandler fixture then sends whole calls through the bridge, with its key check, origin check
 * and grants, and tells a reply from a responder that was let go unused. Parked bytes are fetched
 * afterwards by a separate scheme request that carries the id from the reply.
 */
#include <gtest/gtest.h>

#include <memory>

#include "bridge/channel.hpp"
#include "bridge/group_registry.hpp"
#include "bridge/invoke.hpp"
#include "bridge/reply_transport.hpp"
#include "bridge_fixture.hpp"

namespace orvik::bridge {
namespace {

using testing::BridgeFixture;
using testing::Catch;
using testing::fixed_key;

// A call as the bridge's world posts it.
struct Posted {
    std::string page_load = "0123abcd";
    std::string origin = "https://app.example.test";
    std::string key = fixed_key().reveal();
    std::string callback = "12";
    std::string error = "13";
    std::string command = "plugin%3Aprobe%7Cecho";
    std::string headers;
    std::string body = R"({"a":1})";

    [[nodiscard]] std::string text() const {
        // Seven fields, each closed by a newline, come before the body. The body stands last, so
        // it may hold newlines of its own.
        return page_load + "\n" + origin + "\n" + key + "\n" + callback + "\n" + error + "\n" + command + "\n" +
               headers + "\n" + body;
    }
};

// Ignores case in the name and fails the test on a second match. Without that, a page's header
// left beside the bridge's own would go unnoticed.
std::optional<std::string> header(const bridge::SchemeRequest& r, std::string_view name) {
    std::optional<std::string> found;
    for (const auto& [n, v] : r.headers) {
        if (iequals(n, name)) {
            EXPECT_FALSE(found.has_value()) << "header given twice: " << name;
            found = v;
        }
    }
    return found;
}

TEST(ReplyCallDecode, StandsForTheSchemeRequestWithTheBridgesHeadersWinning) {
    Posted posted;
    // The page's own headers, among them names the bridge sets itself.
    posted.headers = R"([["x-trace","7"],["velka-callback","99"],["content-type","text/plain"],["origin","evil"]])";
    // The raw newline after the JSON shows that splitting stops at the seventh newline and leaves
    // the rest whole.
    posted.body = "{\"line\":\"a\\nb\"}\nstill the body";
    auto call = decode_reply_call(posted.text(), "main");
    ASSERT_TRUE(call.has_value()) << call.error();
    const auto& r = call->request;
    EXPECT_EQ(r.webview_label, "main");
    EXPECT_EQ(r.method, "POST");
    // The command goes into the path as posted, still percent-encoded.
    EXPECT_EQ(r.uri, "ipc://localhost/plugin%3Aprobe%7Cecho");
    EXPECT_EQ(header(r, "x-trace"), "7");
    EXPECT_EQ(header(r, "Velka-Callback"), "12");
    EXPECT_EQ(header(r, "Velka-Error"), "13");
    EXPECT_EQ(header(r, "Content-Type"), "application/json");
    EXPECT_EQ(header(r, "Origin"), "https://app.example.test");
    EXPECT_EQ(header(r, kInvokeKeyHeader), fixed_key().reveal());
    EXPECT_EQ(header(r, kPageLoadHeader), "0123abcd");
    EXPECT_EQ(call->origin, "https://app.example.test");
    EXPECT_EQ(call->page_load, "0123abcd");
    ASSERT_TRUE(r.read_body);
    EXPECT_EQ(r.read_body(kMaxCallBytes), posted.body);
}

TEST(ReplyCallDecode, MalformedTextsAreRefusedByName) {
    struct Case {
        std::string text;
        std::string error;
    };
    Posted bad_list;
    // Valid JSON, but an entry must be a pair of name and value.
    bad_list.headers = R"([["only-a-name"]])";
    Posted not_json_list;
    not_json_list.headers = "x-trace: 7";
    const std::vector<Case> cases = {
        {"", "malformed call"},
        {"a\nb\nc\nd\ne\nf", "malformed call"},  // six fields, no body line
        {bad_list.text(), "malformed header list"},
        {not_json_list.text(), "malformed header list"},
    };
    for (const auto& c : cases) {
        auto call = decode_reply_call(c.text, "main");
        ASSERT_FALSE(call.has_value()) << c.text;
        EXPECT_EQ(call.error(), c.error) << c.text;
    }
    // Seven fields and an empty body is a call (the scheme's empty JSON body).
    EXPECT_TRUE(decode_reply_call("\n\n\n\n\n\n\n", "main").has_value());
}

TEST(ReplyEncode, TagsEachKindOfAnswer) {
    ChannelDataQueue queue;
    const BodyOwner owner{"main", true, "0123abcd"};
    auto answer = [](unsigned status, std::string type, std::string kind, std::string body) {
        bridge::SchemeResponse r;
        r.status = status;
        r.headers = {{"Content-Type", std::move(type)}};
        // Plain-text failures carry no Velka-Response header, so an empty kind leaves it out.
        if (!kind.empty()) r.headers.emplace_back("Velka-Response", std::move(kind));
        r.body = std::move(body);
        return r;
    };
    // The first character tells the page how to read the rest: j for a JSON result, e for a JSON
    // error, t for plain text, p for the id of parked bytes. The first two answers both have
    // status 200, so it is the Velka-Response header that separates them.
    EXPECT_EQ(encode_reply(answer(200, "application/json", "ok", R"({"a":1})"), queue, owner), R"(j{"a":1})");
    EXPECT_EQ(encode_reply(answer(200, "application/json", "error", R"("nope")"), queue, owner), R"(e"nope")");
    EXPECT_EQ(encode_reply(answer(500, "text/plain", "", "missing Origin header"), queue, owner),
              "tmissing Origin header");
    EXPECT_EQ(encode_reply(answer(413, "text/plain", "", std::string(kCallTooLarge)), queue, owner),
              "t" + std::string(kCallTooLarge));

    // Bytes are parked for the caller alone, and the reply names where.
    const std::string bytes("\x00\xff\x10", 3);
    auto parked = encode_reply(answer(200, "application/octet-stream", "ok", bytes), queue, owner);
    ASSERT_EQ(parked.front(), 'p');
    const auto id = parse_u32(std::string_view(parked).substr(1));
    ASSERT_TRUE(id.has_value()) << parked;
    // This owner differs from the right one in its second member alone. The refusal must also
    // leave the body in the queue, or the take below would find nothing.
    EXPECT_FALSE(queue.take(*id, BodyOwner{"main", false, "0123abcd"}).has_value());
    auto body = queue.take(*id, owner);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->kind, ChannelBody::Kind::Raw);
    EXPECT_EQ(body->data, bytes);
}

class ReplyHandler : public ::testing::Test {
protected:
    ReplyHandler() {
        // The three commands cover the ways a call can end: echo answers on the main thread, bytes
        // answers from a worker, and drop returns without answering.
        f.core.bridge->groups().add(std::make_unique<CommandTable>(
            "probe", std::vector<Command>{
                         {"echo", RunOn::Main, [](CommandCall& c) { c.respond(InvokeResponse::ok(c.payload.json())); }},
                         {"bytes", RunOn::Worker,
                          [](CommandCall& c) { c.respond(InvokeResponse::ok_bytes(std::string("\x01\x02", 2))); }},
                         {"drop", RunOn::Main, [](CommandCall&) {}},
                     }));
        // Serves the fetch command with which the last test collects its parked bytes.
        f.core.bridge->groups().add(std::make_unique<ChannelGroup>(f.core.bridge->link()));
        // Grants name each command in full and apply to the local main window. A command left out
        // here, such as plugin:window|set_title, is refused.
        f.core.grants.write([](app::GrantTable& t) {
            for (const char* cmd : {"plugin:probe|echo", "plugin:probe|bytes", "plugin:probe|drop"}) {
                t.allowed[cmd] = {app::local_main_window_entry()};
            }
        });
    }

    // The reply text, or "(no reply)" once the responder was let go unused.
    std::string reply(const Posted& posted) {
        auto caught = std::make_shared<Catch<std::string>>();
        // A token that lives as long as the responder's closure. It is moved into the capture,
        // since a copy kept in this function would stop the weak pointer from ever expiring.
        auto alive = std::make_shared<int>(0);
        std::weak_ptr<int> responder_alive = alive;
        f.core.bridge->on_reply_call(
            "main", posted.text(),
            bridge::ReplyResponder([caught, alive = std::move(alive)](std::string text) { caught->put(text); }));
        // Let go of without a reply (the commands here that do so run on this thread), or
        // answered now or later.
        if (responder_alive.expired()) {
            // The responder is gone, so no later reply can come and there is no need to wait:
            // either the text is already caught or there was none.
            return caught->wait(std::chrono::milliseconds(0)).value_or("(no reply)");
        }
        // A worker may still be busy, so this waits up to five seconds. The fallback text differs
        // from "(no reply)" to keep a held responder apart from a dropped one.
        return caught->wait(std::chrono::seconds(5)).value_or("(still held)");
    }

    BridgeFixture f;
};

TEST_F(ReplyHandler, AnswersRefusesAndFailsAsTheSchemeWould) {
    Posted echo;
    EXPECT_EQ(reply(echo), R"(j{"a":1})");

    Posted refused;
    // The command is decoded before the grant lookup: %3A becomes a colon and %7C a bar, as the
    // error text shows.
    refused.command = "plugin%3Awindow%7Cset_title";
    EXPECT_EQ(reply(refused), R"(e"Command plugin:window|set_title not allowed by ACL")");

    Posted remote = echo;
    // Same command, valid key, another origin: the grant covers local pages, so the answer is the
    // ACL error.
    remote.origin = "https://elsewhere.example.test";
    EXPECT_EQ(reply(remote), R"(e"Command plugin:probe|echo not allowed by ACL")");

    // An opaque origin is no URL: refused as the scheme refuses its "Origin: null".
    Posted opaque = echo;
    opaque.origin = "null";
    EXPECT_EQ(reply(opaque), "tOrigin header is not a valid URL");

    Posted bad_callback = echo;
    bad_callback.callback = "12a";
    EXPECT_EQ(reply(bad_callback), "tVelka callback header value must be a numeric string");

    Posted bad_json = echo;
    bad_json.body = "{not json";
    // Just the tag is compared, which leaves the wording of the JSON error free.
    EXPECT_EQ(reply(bad_json).front(), 't');

    // The origin "y" is no URL either, yet the answer names the header list: decoding fails before
    // the origin is examined.
    EXPECT_EQ(reply(Posted{.page_load = "x",
                           .origin = "y",
                           .key = "z",
                           .callback = "1",
                           .error = "2",
                           .command = "c",
                           .headers = "[1]"}),
              "tmalformed header list");
}

TEST_F(ReplyHandler, AWrongKeyGetsNoReplyAndTheHandlerLetsGoOfItsResponder) {
    Posted wrong;
    wrong.key = "AAAAAAAAAAAAAAAAAAAA";
    EXPECT_EQ(reply(wrong), "(no reply)");
    // The page hears nothing, but one diagnostic line records the refusal.
    EXPECT_EQ(f.diagnostics().size(), 1u);
}

TEST_F(ReplyHandler, ADroppedAnswerLetsGoOfTheResponderSoTheHostCanSettleIt) {
    Posted drop;
    drop.command = "plugin%3Aprobe%7Cdrop";
    EXPECT_EQ(reply(drop), "(no reply)");
}

TEST_F(ReplyHandler, BytesAreParkedForTheCallingPageLoadAndFetchedOverTheScheme) {
    Posted bytes;
    bytes.command = "plugin%3Aprobe%7Cbytes";
    const auto parked = reply(bytes);
    ASSERT_EQ(parked.front(), 'p') << parked;

    // Repeats the page load of the posted call and varies the origin alone, so a refusal can come
    // from nothing else. The channel id is the reply without its leading p.
    auto fetch = [&](std::string origin) {
        bridge::SchemeRequest r;
        r.webview_label = "main";
        r.method = "POST";
        r.uri = "ipc://localhost/plugin%3A__VELKA_CHANNEL__%7Cfetch";
        r.headers = {{"Content-Type", "application/json"},
                     {"Velka-Invoke-Key", fixed_key().reveal()},
                     {"Origin", std::move(origin)},
                     {"Velka-Callback", "12"},
                     {"Velka-Error", "13"},
                     {"Velka-Page-Load", "0123abcd"},
                     {"Velka-Channel-Id", parked.substr(1)}};
        r.read_body = bridge::body_from("");
        auto caught = std::make_shared<Catch<bridge::SchemeResponse>>();
        f.core.bridge->on_scheme_request(
            std::move(r),
            bridge::SchemeResponder([caught](bridge::SchemeResponse response) { caught->put(std::move(response)); }));
        // Status 0 marks a request that got no answer in time.
        return caught->wait().value_or(bridge::SchemeResponse{0, {}, "(no answer)"});
    };
    // A page of another origin in the same web view cannot take it; the caller can, once.
    EXPECT_EQ(fetch("https://elsewhere.example.test").body, R"("data not found")");
    // The refused fetch above did not use up the bytes. This one does, so the same request below
    // finds nothing.
    EXPECT_EQ(fetch("https://app.example.test").body, std::string("\x01\x02", 2));
    EXPECT_EQ(fetch("https://app.example.test").body, R"("data not found")");
}

}  // namespace
}  // namespace orvik::bridge
