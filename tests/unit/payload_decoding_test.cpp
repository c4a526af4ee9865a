#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "bridge/group_registry.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/json_text.hpp"
#include "bridge/message_transport.hpp"
#include "bridge_fixture.hpp"

// A page's JSON payload as a command receives it, over either transport.
namespace orvik::bridge {
namespace {

constexpr std::string_view kPayload = R"({"records":[{"id":1,"tags":["a","b"]},{"id":2,"name":"x"}]})";

bool in_default_storage(const boost::json::value& v) {
    return v.storage().get() == boost::json::storage_ptr().get();
}

std::expected<InvokePayload, std::string> from_ipc(std::string_view payload = kPayload) {
    bridge::SchemeRequest r;
    r.webview_label = "main";
    r.method = "POST";
    r.uri = "ipc://localhost/plugin%3Awindow%7Ctitle";
    r.headers = {{"Content-Type", "application/json"},
                 {"Velka-Callback", "1"},
                 {"Velka-Error", "2"},
                 {"Velka-Invoke-Key", testing::fixed_key().reveal()},
                 {"Origin", std::string(testing::kTestOrigin)}};
    auto call = decode_ipc_request(std::move(r), std::string(payload));
    if (!call) return std::unexpected(call.error());
    return std::move(call->payload);
}

std::expected<InvokePayload, std::string> from_message(std::string_view payload = kPayload) {
    const std::string text = R"({"cmd":"plugin:window|title","callback":1,"error":2,"payload":)" +
                             std::string(payload) + R"(,"__VELKA_INVOKE_KEY__":")" + testing::fixed_key().reveal() +
                             "\"}";
    auto message = parse_fallback_message(text, std::string(testing::kTestOrigin));
    if (!message) return std::unexpected(message.error());
    return std::move(message->request.payload);
}

struct Transport {
    const char* name;
    std::function<std::expected<InvokePayload, std::string>(std::string_view)> decode;
};
const Transport kTransports[] = {{"ipc scheme", from_ipc}, {"script message", from_message}};

// The payload is parsed into an arena of its own, and every step that hands it on must
// move it, not copy it: boost::json::value's move assignment copies the whole tree when
// the target's storage differs, which cost a large payload about as much as its parse.
TEST(PayloadArena, DecodedPayloadKeepsItsArena) {
    for (const auto& c : kTransports) {
        SCOPED_TRACE(c.name);
        auto payload = c.decode(kPayload);
        ASSERT_TRUE(payload.has_value()) << payload.error();
        ASSERT_TRUE(payload->is_json());
        EXPECT_EQ(payload->json(), boost::json::parse(kPayload));
        EXPECT_FALSE(in_default_storage(payload->json()));
        // The payload holds its arena, not its values: releasing it neither counts nor
        // walks them (a megabyte's tree took as long to destroy as a tenth of its parse).
        EXPECT_TRUE(payload->json().storage().is_not_shared_and_deallocate_is_trivial());
    }
}

// Its values do not own the arena, so whatever outlives the payload must not point into
// it: a copy of the payload shares the arena, and a raw value a command keeps is copied
// out of it. (The sanitized build reads freed memory as the fault it is.)
TEST(PayloadArena, WhatOutlivesThePayloadDoesNotPointIntoIt) {
    const auto want = boost::json::parse(kPayload);
    for (const auto& c : kTransports) {
        SCOPED_TRACE(c.name);
        auto payload = c.decode(kPayload);
        ASSERT_TRUE(payload.has_value()) << payload.error();
        auto kept = ArgDecoder<boost::json::value>::decode(payload->json().at("records"));
        ASSERT_TRUE(kept.has_value());
        std::optional<InvokePayload> copy(*payload);
        payload = std::unexpected("released");
        ASSERT_TRUE(copy->is_json());
        EXPECT_EQ(copy->json(), want);
        copy.reset();
        EXPECT_EQ(*kept, want.at("records"));
        EXPECT_TRUE(in_default_storage(*kept));
    }
}

TEST(PayloadArena, HandlerReceivesThePayloadInItsArena) {
    testing::BridgeFixture f;
    std::optional<bool> in_default;
    std::optional<boost::json::value> seen;
    f.core.bridge->groups().add(std::make_unique<CommandTable>(
        "window", std::vector<Command>{{"title", RunOn::Main, [&](CommandCall& c) {
                                            in_default = in_default_storage(c.payload.json());
                                            seen = boost::json::value(c.payload.json(), {});
                                            c.respond(InvokeResponse::ok_json("null"));
                                        }}}));
    auto payload = from_ipc();
    ASSERT_TRUE(payload.has_value()) << payload.error();
    auto request = f.request("plugin:window|title");
    request.payload = std::move(*payload);
    ASSERT_FALSE(in_default_storage(request.payload.json()));
    auto answer = f.call(std::move(request));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, InvokeResponse::Kind::OkJson) << answer->body;
    ASSERT_TRUE(in_default.has_value());
    EXPECT_EQ(*seen, boost::json::parse(kPayload));
    EXPECT_FALSE(*in_default);
}

// Every double arrives as the nearest double to the page's text, as the page's own
// JSON.parse reads it: Boost.JSON's reading alone is one unit in the last place off for
// some texts, the first of these among them.
TEST(PayloadNumbers, DoublesArriveAsThePageSentThem) {
    const char* const texts[] = {
        "1.3444444444444445e35",
        "1.3444444444444445E+35",
        "134444444444444444444444444444444445",
        "0.30000000000000004",
        "-2.2250738585072011e-308",
        "4.9406564584124654e-324",
        "1.7976931348623157e308",
        "9007199254740993.0",
        "0.1",
        "1e400",
        "-1e-400",
    };
    for (const auto& c : kTransports) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            auto payload = c.decode(std::string(R"({"x":)") + text + "}");
            ASSERT_TRUE(payload.has_value()) << payload.error();
            const auto& x = payload->json().at("x");
            ASSERT_TRUE(x.is_double());
            EXPECT_EQ(x.get_double(), std::strtod(text, nullptr));
        }
    }
}

// A text that ends inside a number leaves nothing of it behind for the next text that the
// same thread parses.
TEST(PayloadNumbers, ANumberCutOffByAnEarlierTextDoesNotReachTheNext) {
    for (const char* cut : {"[-", "[1.5e", "{\"x\": 12", "-0."}) {
        SCOPED_TRACE(cut);
        ASSERT_FALSE(parse_json(cut));
        auto next = parse_json(R"({"x": 1.0, "y": 2.5})");
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(next->value().at("x").get_double(), 1.0);
        EXPECT_EQ(next->value().at("y").get_double(), 2.5);
    }
}

// A page's string may hold a lone surrogate, which JSON.stringify writes as an escape
// that no UTF-8 text can hold: it arrives as U+FFFD on both transports, as the engine
// reads such a string, and the rest of the text is untouched.
TEST(PayloadStrings, LoneSurrogatesArriveAsTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* json;
        std::string expected;
    } kCases[] = {
        {R"({"s":"\ud800"})", fffd},
        {R"({"s":"\uDC00x"})", fffd + "x"},
        {R"({"s":"a\ud800\ud800b"})", "a" + fffd + fffd + "b"},
        {R"({"s":"\udc00\ud800"})", fffd + fffd},         // a low unit before a high one: no pair
        {R"({"s":"\ud800\n"})", fffd + "\n"},             // a high unit before another escape
        {R"({"s":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},  // a pair: one character, kept
        {R"({"s":"\\ud800"})", "\\ud800"},                // an escaped backslash, then text
        {R"({"s":"\ud800"})"
         "\n",
         fffd},  // the last escape of the text
    };
    for (const auto& transport : kTransports) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(transport.name) + ": " + c.json);
            auto payload = transport.decode(c.json);
            ASSERT_TRUE(payload) << payload.error();
            EXPECT_EQ(payload->json().at("s").as_string(), c.expected);
        }
    }
}

TEST(PayloadStrings, SurrogateSafeTextCopiesOnlyWhatItChanges) {
    const std::string_view clean = R"({"s":"\ud83d\ude00\\ud800\"x"})";
    const SurrogateSafeText unchanged(clean);
    EXPECT_EQ(unchanged.view().data(), clean.data());
    // Cut-off escapes are left for the parser to refuse, with their positions.
    for (std::string_view cut : {R"("\ud8)", R"("\ud800\u)", R"("\ud800\udc)", "\\"}) {
        SCOPED_TRACE(cut);
        const SurrogateSafeText text(cut);
        EXPECT_EQ(text.view().size(), cut.size());
        EXPECT_FALSE(parse_json(cut));
    }
    EXPECT_EQ(SurrogateSafeText(R"("\ud800\u12")").view(), R"("\ufffd\u12")");
    auto refused = parse_json(R"(["\ud800", x])");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("column 12"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace orvik::bridge
