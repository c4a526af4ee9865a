/*
 * Follows one JSON payload from the page's text to a command handler and checks at each stop that
 * it still sits outside the default storage. from_ipc and from_message produce the same payload
 * over the two transports. The second test passes the one from from_ipc on through the bridge to a
 * registered command.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "bridge/fallback.hpp"
#include "bridge/group_registry.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge_fixture.hpp"

// A JSON payload is parsed into an arena of its own, and every step that hands it on must
// move it, not copy it: boost::json::value's move assignment copies the whole tree when
// the target's storage differs, which cost a large payload about as much as its parse.
namespace orvik::bridge {
namespace {

constexpr std::string_view kPayload = R"({"records":[{"id":1,"tags":["a","b"]},{"id":2,"name":"x"}]})";

// A default-constructed storage_ptr refers to the default memory resource, so equal pointers mean
// that the value is not in an arena.
bool in_default_storage(const boost::json::value& v) {
    return v.storage().get() == boost::json::storage_ptr().get();
}

std::expected<InvokePayload, std::string> from_ipc() {
    host::SchemeRequest r;
    r.webview_label = "main";
    r.method = "POST";
    // %3A is ":" and %7C is "|", so the command is plugin:window|title, the same one that the
    // script message names in plain text.
    r.uri = "ipc://localhost/plugin%3Awindow%7Ctitle";
    r.headers = {{"Content-Type", "application/json"},
                 {"Velka-Callback", "1"},
                 {"Velka-Error", "2"},
                 {"Velka-Invoke-Key", testing::fixed_key().reveal()},
                 {"Origin", std::string(testing::kTestOrigin)}};
    auto call = decode_ipc_request(std::move(r), std::string(kPayload));
    if (!call) return std::unexpected(call.error());
    // A return statement does not move a member of a local on its own; without std::move the
    // payload would be copied here.
    return std::move(call->payload);
}

std::expected<InvokePayload, std::string> from_message() {
    // The payload goes in as raw JSON, not as a quoted string, so it is an object nested in the
    // message.
    const std::string text = R"({"cmd":"plugin:window|title","callback":1,"error":2,"payload":)" +
                             std::string(kPayload) + R"(,"__VELKA_INVOKE_KEY__":")" + testing::fixed_key().reveal() +
                             "\"}";
    auto message = parse_fallback_message(text, std::string(testing::kTestOrigin));
    if (!message) return std::unexpected(message.error());
    return std::move(message->request.payload);
}

TEST(PayloadArena, DecodedPayloadKeepsItsArena) {
    const struct {
        const char* transport;
        std::function<std::expected<InvokePayload, std::string>()> decode;
    } cases[] = {{"ipc scheme", from_ipc}, {"script message", from_message}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transport);
        auto payload = c.decode();
        ASSERT_TRUE(payload.has_value()) << payload.error();
        ASSERT_TRUE(payload->is_json());
        // Equality compares the contents and ignores the storage, which is why the arena needs a
        // check of its own.
        EXPECT_EQ(payload->json(), boost::json::parse(kPayload));
        EXPECT_FALSE(in_default_storage(payload->json()));
    }
}

TEST(PayloadArena, HandlerReceivesThePayloadInItsArena) {
    testing::BridgeFixture f;
    // Empty until the handler runs, which keeps "never called" apart from "called with a payload
    // in an arena".
    std::optional<bool> in_default;
    std::optional<boost::json::value> seen;
    f.core.bridge->groups().add(std::make_unique<CommandTable>(
        "window", std::vector<Command>{{"title", RunOn::Main, [&](CommandCall& c) {
                                            in_default = in_default_storage(c.payload.json());
                                            // The empty braces select the default storage, so this
                                            // copy does not depend on the arena and can be
                                            // compared after the call.
                                            seen = boost::json::value(c.payload.json(), {});
                                            c.respond(InvokeResponse::ok_json("null"));
                                        }}}));
    auto payload = from_ipc();
    ASSERT_TRUE(payload.has_value()) << payload.error();
    auto request = f.request("plugin:window|title");
    request.payload = std::move(*payload);
    // Confirms the starting point: if the arena is lost later, it was lost on the way from the
    // request to the handler.
    ASSERT_FALSE(in_default_storage(request.payload.json()));
    auto answer = f.call(std::move(request));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, InvokeResponse::Kind::OkJson) << answer->body;
    // Both optionals are set in the same handler, so this check also covers the use of seen.
    ASSERT_TRUE(in_default.has_value());
    EXPECT_EQ(*seen, boost::json::parse(kPayload));
    EXPECT_FALSE(*in_default);
}

}  // namespace
}  // namespace orvik::bridge
