/*
 * Follows a channel from the string a page passes as an argument to the scripts that carry its
 * messages back. Small messages are written straight into a script; large ones are parked in a
 * queue on the bridge's link, and the script makes the page fetch them by id through ChannelGroup.
 * The queue matches the caller against the body's owner, by web view, by local or not, and by page
 * load. BridgeFixture records the scripts, so nothing here runs in a real page.
 */
#include <gtest/gtest.h>

#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "bridge_fixture.hpp"

namespace orvik::bridge {
namespace {

using testing::BridgeFixture;

// The prefix is matched with its case, and its absence has an error of its own. What follows must
// be a whole unsigned 32-bit decimal, with a plus sign allowed: 4294967295 passes, and one more is
// refused rather than wrapped to 0.
TEST(PageChannelId, ParsesTheStringForm) {
    struct Case {
        const char* text;
        std::optional<CallbackId> id;
        const char* error;
    };
    const Case cases[] = {
        {"__CHANNEL__:+7", 7u, ""},
        {"__CHANNEL__:4294967295", 4294967295u, ""},
        {"__CHANNEL__:", std::nullopt, "invalid channel ID"},
        {"__CHANNEL__:-1", std::nullopt, "invalid channel ID"},
        {"__CHANNEL__:4294967296", std::nullopt, "invalid channel ID"},
        {"__CHANNEL__:7x", std::nullopt, "invalid channel ID"},
        {"7", std::nullopt, "invalid channel string"},
        {"__channel__:7", std::nullopt, "invalid channel string"},
    };
    for (const auto& c : cases) {
        auto id = PageChannel::parse_id(c.text);
        if (c.id) {
            ASSERT_TRUE(id) << c.text;
            EXPECT_EQ(*id, *c.id);
        } else {
            ASSERT_FALSE(id) << c.text;
            EXPECT_EQ(id.error(), c.error) << c.text;
        }
    }
}

class Channels : public ::testing::Test {
protected:
    // Builds the call by hand instead of dispatching it, so a test can set the caller's label,
    // origin kind and page load freely.
    CommandCall call_with(boost::json::value payload) {
        CommandCall call;
        call.command = "watch";
        call.payload.data = std::move(payload);
        call.webview_label = "main";
        call.window_label = "main";
        call.local = true;
        // This is the fixture bridge's own link, so channels made from the call write into the
        // record that f.scripts() reads.
        call.link = f.core.bridge->link();
        return call;
    }
    BridgeFixture f;
};

TEST_F(Channels, ArgumentsBindToTheCallingPageOrFailWithTheArgsText) {
    auto call = call_with(boost::json::parse(R"({"onEvent":"__CHANNEL__:42","bad":"__CHANNEL__:-1","raw":"x","n":1})"));
    Args args(call);
    auto channel = args.get<PageChannel>("onEvent");
    ASSERT_TRUE(channel) << channel.error();
    EXPECT_EQ(channel->id(), 42u);
    // The label comes from the call, not from the argument. A page names a callback id and nothing
    // else, so it can't direct a channel at another web view.
    EXPECT_EQ(channel->webview_label(), "main");
    EXPECT_EQ(args.get<PageChannel>("bad").error(), "invalid args `bad` for command `watch`: invalid channel ID");
    EXPECT_EQ(args.get<PageChannel>("raw").error(), "invalid args `raw` for command `watch`: invalid channel string");
    // A value of the wrong JSON type fails before any channel parsing, with a message that quotes
    // the value.
    EXPECT_EQ(args.get<PageChannel>("n").error(),
              "invalid args `n` for command `watch`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(args.get<PageChannel>("gone").error(),
              "invalid args `gone` for command `watch`: command watch missing required key gone");
    // The same missing key is an error for a required channel but a success holding no value for
    // an optional one.
    auto optional = args.get<std::optional<PageChannel>>("gone");
    ASSERT_TRUE(optional);
    EXPECT_FALSE(optional->has_value());
}

TEST_F(Channels, MessagesCarryIndexesAndTheLastCopyEndsTheStream) {
    {
        // The inner scope matters: the end message is sent when the last copy is destroyed, so
        // both must be gone before the scripts are read.
        PageChannel channel(f.core.bridge->link(), {"main", true}, 9);
        // Copies share one message counter, so the indexes below run on from 0 no matter which of
        // the two sends.
        PageChannel copy = channel;
        channel.send(boost::json::parse(R"({"a":1})"));
        ASSERT_TRUE(copy.send_json("\"hi\""));
        EXPECT_FALSE(copy.send_json("not json")) << "refused before an index is taken";
        copy.send_bytes(std::string("\x01\x02", 2));
        // At 9002 bytes this is too long to be sent directly and is parked. value() throws if the
        // send is refused, so a failure can't pass unnoticed.
        copy.send_json(std::string("[") + std::string(9000, '1') + "]").value();
        // Raw bytes are parked as well once there are many of them, whereas the two bytes above
        // went inline as a Uint8Array.
        copy.send_bytes(std::string(2000, '\x07'));
    }
    const auto scripts = f.scripts();
    // Five accepted messages and the end message. The refused text left neither a script nor a gap
    // in the indexes.
    ASSERT_EQ(scripts.size(), 6u);
    EXPECT_EQ(scripts[0].script, R"(window.__VELKA_INTERNALS__.runCallback(9, { message: {"a":1}, index: 0 }))");
    EXPECT_EQ(scripts[1].script, R"(window.__VELKA_INTERNALS__.runCallback(9, { message: "hi", index: 1 }))");
    EXPECT_EQ(scripts[2].script,
              "window.__VELKA_INTERNALS__.runCallback(9, { message: new Uint8Array([1,2]).buffer, index: 2 })");
    // The page fetches the body by its queue id and hands the response to the callback itself. The
    // index is fixed in the script when the message is sent, so a slow fetch does not change it.
    EXPECT_EQ(scripts[3].script,
              "window.__VELKA_INTERNALS__.invoke('plugin:__VELKA_CHANNEL__|fetch', null, { headers: { "
              "'Velka-Channel-Id': '0' } }).then((response) => window.__VELKA_INTERNALS__.runCallback(9, { message: "
              "response, index: 3 })).catch(console.error)");
    // Queue ids and message indexes are counted separately: this is the second parked body, id 1,
    // but the fifth message, index 4.
    EXPECT_NE(scripts[4].script.find("'Velka-Channel-Id': '1'"), std::string::npos);
    EXPECT_NE(scripts[4].script.find("index: 4 }"), std::string::npos);
    EXPECT_EQ(scripts[5].script, "window.__VELKA_INTERNALS__.runCallback(9, { end: true, index: 5 })");
    for (const auto& s : scripts) EXPECT_EQ(s.label, "main");
    // Nobody ran the fetch scripts, so both bodies are still parked. The end of the channel does
    // not remove them.
    EXPECT_EQ(f.core.bridge->link()->queue.size(), 2u);
}

TEST_F(Channels, DirectMessagesThatMayNameProtoGoThroughJsonParse) {
    // As an object literal, {"__proto__":{...}} would set the message's prototype and the
    // page would not see the member at all.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"__proto__":{"x":1}})", R"({ message: JSON.parse('{"__proto__":{"x":1}}'), index: 0 })"},
        {R"([{"\u005f_proto__":1}])", R"({ message: JSON.parse('[{"\\u005f_proto__":1}]'), index: 0 })"},
        {R"({"a":1})", R"({ message: {"a":1}, index: 0 })"},
        {" {\"__proto__\":1}", R"({ message: JSON.parse(' {"__proto__":1}'), index: 0 })"},
    };
    for (const auto& [json, value] : cases) {
        // Scripts of the previous round would otherwise still be in the record and upset the count
        // below.
        f.clear_scripts();
        {
            PageChannel channel(f.core.bridge->link(), {"main", true}, 3);
            ASSERT_TRUE(channel.send_json(json));
        }
        const auto scripts = f.scripts();
        // One script for the message and one for the end, sent as the channel leaves the inner
        // scope. A new channel per case also keeps the index at 0.
        ASSERT_EQ(scripts.size(), 2u) << json;
        EXPECT_EQ(scripts[0].script, fmt::format("window.__VELKA_INTERNALS__.runCallback(3, {})", value)) << json;
    }
}

TEST_F(Channels, FetchHandsOutEachParkedBodyOnce) {
    auto& queue = f.core.bridge->link()->queue;
    const BodyOwner main_page{"main", true};
    const auto json_id = queue.store({ChannelBody::Kind::Json, "[1,2,3]"}, main_page);
    const auto raw_id = queue.store({ChannelBody::Kind::Raw, std::string("\x00\x01", 2)}, main_page);
    EXPECT_EQ(raw_id, json_id + 1);

    ChannelGroup group(f.core.bridge->link());
    // Acts as a page asking for a parked body: the owner fields become those of the call, and
    // without a header value no header is added at all. The answer is caught and returned so that
    // cases can be compared in one line.
    auto fetch = [&](std::optional<std::string> header, BodyOwner asking = {"main", true}) {
        auto call = call_with(boost::json::value(nullptr));
        call.command = "fetch";
        call.webview_label = asking.webview_label;
        call.local = asking.local;
        call.page_load = asking.page_load;
        if (header) call.headers.add("Velka-Channel-Id", *header);
        auto caught = std::make_shared<testing::Catch<InvokeResponse>>();
        call.respond = Responder([caught](InvokeResponse r) { caught->put(std::move(r)); });
        EXPECT_TRUE(group.handle(call));
        return *caught->wait();
    };
    // Only a caller like the one a body was made for gets it: not a page of another origin
    // later shown in the same web view, not another web view. The body stays for its owner.
    EXPECT_EQ(fetch(std::to_string(json_id), {"main", false}).body, "\"data not found\"");
    EXPECT_EQ(fetch(std::to_string(json_id), {"side", true}).body, "\"data not found\"");
    // Succeeds after two refusals, which shows that a refused fetch does not use the body up.
    auto first = fetch(std::to_string(json_id));
    EXPECT_EQ(first.kind, InvokeResponse::Kind::OkJson);
    EXPECT_EQ(first.body, "[1,2,3]");
    auto again = fetch(std::to_string(json_id));
    // A body already handed out gets the same answer as one the caller does not own, so the reply
    // does not reveal which it was.
    EXPECT_EQ(again.body, "\"data not found\"");
    auto raw = fetch(std::to_string(raw_id));
    EXPECT_EQ(raw.kind, InvokeResponse::Kind::OkBytes);
    EXPECT_EQ(raw.body, std::string("\x00\x01", 2));
    // A missing header, text that is no number, a negative number and one past 32 bits share a
    // single error, and none of them touches the queue.
    for (std::optional<std::string> bad :
         {std::optional<std::string>{}, std::optional<std::string>{"x"}, std::optional<std::string>{"-1"},
          std::optional<std::string>{"4294967296"}}) {
        EXPECT_EQ(fetch(bad).body, "\"missing channel id header\"") << bad.value_or("(none)");
    }
    EXPECT_EQ(queue.size(), 0u);

    // A body parked for one page load goes to that load only; one parked for a call that
    // named none (a hand-made script message) goes to any load of the same page kind.
    const std::string load_a(32, 'a'), load_b(32, 'b');
    const auto for_a = queue.store({ChannelBody::Kind::Json, "1"}, {"main", true, load_a});
    const auto for_none = queue.store({ChannelBody::Kind::Json, "2"}, {"main", true, ""});
    EXPECT_EQ(fetch(std::to_string(for_a), {"main", true, load_b}).body, "\"data not found\"");
    // The match is one-sided. An empty page load on the body accepts any load, but an empty one on
    // the caller does not open a body parked for a named load.
    EXPECT_EQ(fetch(std::to_string(for_a), {"main", true, ""}).body, "\"data not found\"");
    EXPECT_EQ(fetch(std::to_string(for_a), {"main", true, load_a}).body, "1");
    // Even a body without a page load still requires the same web view and the same local flag, so
    // this caller is refused and the body remains for the next line.
    EXPECT_EQ(fetch(std::to_string(for_none), {"main", false, load_b}).body, "\"data not found\"");
    EXPECT_EQ(fetch(std::to_string(for_none), {"main", true, load_b}).body, "2");

    auto other = call_with(boost::json::value(nullptr));
    other.command = "push";
    // False tells that the group does not handle this command.
    EXPECT_FALSE(group.handle(other));
}

// Scripts for a page load run only in its document, so what was parked for a document
// that the web view has left is never fetched: it goes as soon as a call shows that the
// web view has moved on, and nothing more is parked for it.
TEST(ChannelQueue, BodiesOfADocumentTheWebViewLeftAreNotKept) {
    ChannelDataQueue queue;
    const std::string load_a(32, 'a'), load_b(32, 'b');
    // The first two owners differ in page load alone, the third names none, and the last shares a
    // load id with the first but sits in another web view. Each pair tests one part of the
    // matching.
    const BodyOwner in_a{"main", true, load_a}, in_b{"main", true, load_b}, named_none{"main", true, ""},
        side_a{"side", true, load_a};
    const auto a = queue.store({ChannelBody::Kind::Json, "1"}, in_a);
    const auto none = queue.store({ChannelBody::Kind::Json, "2"}, named_none);
    const auto side = queue.store({ChannelBody::Kind::Json, "3"}, side_a);
    // Reports the load that the parked body already belongs to, so nothing is dropped.
    queue.note_page_load("main", load_a);
    queue.note_page_load("main", "");  // a call that names no page load tells nothing
    EXPECT_EQ(queue.size(), 3u);

    queue.note_page_load("main", load_b);
    // Of the three bodies just the one for load a in main is gone.
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_FALSE(queue.take(a, in_a));
    // store still returns an id although it keeps nothing, so the sender needs no special case.
    // The size stays at 2, and taking that id fails.
    const auto late = queue.store({ChannelBody::Kind::Json, "4"}, in_a);  // an answer that came after
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_FALSE(queue.take(late, in_a));
    // The current load is stored and taken as usual, so noting a page load shuts out the old
    // document and not the web view.
    const auto b = queue.store({ChannelBody::Kind::Json, "5"}, in_b);
    ASSERT_TRUE(queue.take(b, in_b));
    // Bodies that named no page load, and other web views' bodies, stay.
    ASSERT_TRUE(queue.take(none, named_none));
    ASSERT_TRUE(queue.take(side, side_a));
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace orvik::bridge
