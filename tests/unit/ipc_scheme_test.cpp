/*
 * Follows a page's call through the ipc scheme in both directions. The decode tests turn a
 * request's headers, address and body into a call or an exact refusal, and the encode test turns a
 * command's response into status, headers and body. The handler tests then send whole requests
 * through a real bridge with a granted echo command. They also pin the order of work: the invoke
 * key is checked on the headers before the body is read, and a refused request is let go at once.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include "bridge/channel.hpp"
#include "bridge/group_registry.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge_fixture.hpp"

namespace orvik::bridge {
namespace {

using testing::BridgeFixture;
using testing::Catch;
using testing::fixed_key;

// The baseline request with every header the decoder asks for. Tests copy it and change one thing,
// so a refusal can be put down to that change. The callback and error ids differ, 12 and 13, so
// swapping them would be noticed.
bridge::SchemeRequest good_post() {
    bridge::SchemeRequest r;
    r.webview_label = "main";
    r.method = "POST";
    r.uri = "ipc://localhost/plugin%3Aprobe%7Cecho";
    r.headers = {{"Content-Type", "application/json"},
                 {"Velka-Invoke-Key", fixed_key().reveal()},
                 {"Origin", "https://app.example.test"},
                 {"Velka-Callback", "12"},
                 {"Velka-Error", "13"}};
    return r;
}

constexpr const char* kBody = R"({"a":1})";

// Both arguments are taken by value and moved on, so a caller can decode the same request again
// after altering it.
std::expected<InvokeRequest, std::string> decode(bridge::SchemeRequest r, std::string body = kBody) {
    return decode_ipc_request(std::move(r), std::move(body));
}

// Removes each header of that name, whatever its case, and then appends the new value at the end.
// No value means the header stays absent, while an empty string leaves it present but empty; the
// decoder reports these two differently.
void set_header(bridge::SchemeRequest& r, const std::string& name, std::optional<std::string> value) {
    std::erase_if(r.headers, [&](const auto& h) { return iequals(h.first, name); });
    if (value) r.headers.emplace_back(name, *value);
}

TEST(IpcDecode, ReadsAWellFormedPost) {
    auto r = good_post();
    r.headers.emplace_back("X-Extra", "yes");
    auto call = decode(r);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->cmd, "plugin:probe|echo");
    EXPECT_EQ(call->callback, 12u);
    EXPECT_EQ(call->error, 13u);
    EXPECT_EQ(call->url, "https://app.example.test");
    EXPECT_EQ(call->invoke_key, fixed_key().reveal());
    ASSERT_TRUE(call->payload.is_json());
    EXPECT_EQ(boost::json::serialize(call->payload.json()), R"({"a":1})");
    EXPECT_EQ(call->headers.get("x-extra"), "yes") << "every request header reaches the command";
}

TEST(IpcDecode, HeaderFailuresInTheirOrder) {
    struct Case {
        const char* what;
        std::string header;
        std::optional<std::string> value;  // none: removed
        std::string error;
    };
    // These bytes are the UTF-8 form of an accented letter. The decoder tells such a value from a
    // missing one and reports it as not being a string.
    const std::string bad_text = "caf\xc3\xa9";
    // Each row spoils one header of a good request. For the ids, 4294967296 is one more than the
    // largest 32-bit unsigned value, so it is refused with the same text as letters, a minus sign
    // or an empty value.
    const Case cases[] = {
        {"unparseable content type", "Content-Type", "json", "unknown content type"},
        {"no key", "Velka-Invoke-Key", std::nullopt, "missing Velka-Invoke-Key header"},
        {"key not text", "Velka-Invoke-Key", bad_text, "Velka invoke key header value must be a string"},
        {"no origin", "Origin", std::nullopt, "missing Origin header"},
        {"origin not text", "Origin", bad_text, "Origin header value must be a string"},
        {"opaque origin", "Origin", "null", "Origin header is not a valid URL"},
        {"no callback", "Velka-Callback", std::nullopt, "missing Velka-Callback header"},
        {"callback not text", "Velka-Callback", bad_text, "Velka callback header value must be a string"},
        {"callback 12a", "Velka-Callback", "12a", "Velka callback header value must be a numeric string"},
        {"callback above u32", "Velka-Callback", "4294967296", "Velka callback header value must be a numeric string"},
        {"callback negative", "Velka-Callback", "-1", "Velka callback header value must be a numeric string"},
        {"callback empty", "Velka-Callback", "", "Velka callback header value must be a numeric string"},
        {"no error", "Velka-Error", std::nullopt, "missing Velka-Error header"},
        {"error not text", "Velka-Error", bad_text, "Velka error header value must be a string"},
        {"error 12a", "Velka-Error", "12a", "Velka error header value must be a numeric string"},
    };
    for (const auto& c : cases) {
        auto r = good_post();
        set_header(r, c.header, c.value);
        auto call = decode(r);
        ASSERT_FALSE(call) << c.what;
        EXPECT_EQ(call.error(), c.error) << c.what;
    }

    // The first failure wins: with everything missing, the key is reported first.
    bridge::SchemeRequest bare;
    bare.uri = "ipc://localhost/x";
    EXPECT_EQ(decode(bare).error(), "missing Velka-Invoke-Key header");

    auto largest = good_post();
    // The largest id that fits in 32 bits is accepted, and a leading plus sign does not spoil the
    // number.
    set_header(largest, "Velka-Callback", "+4294967295");
    ASSERT_TRUE(decode(largest));
}

TEST(IpcDecode, ContentTypesChooseThePayload) {
    struct Case {
        std::optional<std::string> content_type;
        std::string body;
        bool ok;
        std::string expect;  // JSON text, bytes, or the error
        bool bytes = false;
    };
    // No content type, or one that is not header text, gives a bytes payload. An empty JSON body
    // counts as an empty object. The JSON type has to stand alone: adding a charset parameter
    // makes it a type that is not implemented.
    const Case cases[] = {
        {std::nullopt, "\x01\x02", true, "\x01\x02", true},
        {"application/octet-stream", "raw", true, "raw", true},
        {"Application/Octet-Stream", "raw", true, "raw", true},
        {"caf\xc3\xa9/x", "raw", true, "raw", true},  // not header text: taken as bytes
        {"application/json", "", true, "{}"},
        {"application/json", "[1,2]", true, "[1,2]"},
        {"text/html", "<p>", false, "content type text/html is not implemented"},
        {"application/json; charset=utf-8", "{}", false,
         "content type application/json; charset=utf-8 is not implemented"},
        {"application/json", "{\"a\":", false, ""},
        {"application/json", "{}\n x", false, ""},
    };
    for (const auto& c : cases) {
        auto r = good_post();
        set_header(r, "Content-Type", c.content_type);
        auto call = decode(r, c.body);
        ASSERT_EQ(call.has_value(), c.ok) << c.content_type.value_or("(none)") << ": " << (call ? "" : call.error());
        if (!c.ok) {
            // An empty expectation on a refused row means that only the refusal is pinned, not its
            // wording. The malformed JSON rows use this.
            if (!c.expect.empty()) {
                EXPECT_EQ(call.error(), c.expect);
            }
            continue;
        }
        ASSERT_EQ(!call->payload.is_json(), c.bytes) << c.content_type.value_or("(none)");
        if (c.bytes) {
            EXPECT_EQ(call->payload.bytes(), c.expect);
        } else {
            EXPECT_EQ(boost::json::serialize(call->payload.json()), c.expect);
        }
    }
}

TEST(IpcDecode, JsonErrorsNameTheProblemAndItsPosition) {
    // The literal is cut short on the second line of the body, so the reported position has to
    // count line breaks, starting from 1. The column is left open by searching for the text up to
    // that word.
    auto call = decode(good_post(), "{\n  \"a\": tru\n}");
    ASSERT_FALSE(call);
    EXPECT_NE(call.error().find("line 2 column"), std::string::npos) << call.error();

    // The brackets balance, so depth is the only reason to refuse this body.
    EXPECT_FALSE(decode(good_post(), std::string(200, '[') + std::string(200, ']'))) << "nesting is bounded";
}

TEST(IpcDecode, PageLoadIsTakenOnlyInTheFormThePageScriptsWrite) {
    const std::string good(32, 'a');
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, ""},
        {good, good},
        {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {std::string(32, 'A'), ""},  // upper case is not what the page writes
        {std::string(31, 'a'), ""},
        {std::string(33, 'a'), ""},
        {"') { evil() } if ('aaaaaaaaaaaaaa", ""},  // never written into a script
    };
    // An unsuitable value does not refuse the call. It decodes as usual with an empty page load,
    // just as it does when the header is absent.
    for (const auto& [header, expected] : cases) {
        auto r = good_post();
        set_header(r, "Velka-Page-Load", header);
        auto call = decode(r);
        ASSERT_TRUE(call) << call.error();
        EXPECT_EQ(call->page_load, expected) << header.value_or("(none)");
    }
}

TEST(IpcDecode, CommandIsThePercentDecodedPath) {
    // %3A and %7C become the colon and the bar of a command name, and a query is cut off. An
    // incomplete or non-hex escape stays as it was written. A decoded byte that is not UTF-8, such
    // as %FF, becomes the replacement character, whose UTF-8 bytes are EF BF BD.
    const std::pair<const char*, const char*> cases[] = {
        {"ipc://localhost/plugin%3Awindow%7Ctitle", "plugin:window|title"},
        {"ipc://localhost/plugin:window|title?x=1", "plugin:window|title"},
        {"ipc://localhost/100%", "100%"},
        {"ipc://localhost/a%zzb", "a%zzb"},
        {"ipc://localhost/a%2", "a%2"},
        {"ipc://localhost/%E2%9C%93", "\xe2\x9c\x93"},
        {"ipc://localhost/%FF", "\xef\xbf\xbd"},
        {"ipc://localhost/", ""},
        {"ipc://localhost", ""},
    };
    for (const auto& [url, command] : cases) {
        EXPECT_EQ(command_from_ipc_url(url), command) << url;
    }
}

TEST(IpcEncode, AnswersCarryKindTypeAndCors) {
    // Returns a marker for a missing header, so the comparison fails with a readable value instead
    // of needing a separate check for presence.
    auto header = [](const bridge::SchemeResponse& r, std::string_view name) -> std::string {
        for (const auto& [n, v] : r.headers) {
            if (iequals(n, name)) return v;
        }
        return "(absent)";
    };
    struct Case {
        InvokeResponse response;
        const char* type;
        const char* kind;
    };
    const Case cases[] = {
        {InvokeResponse::ok_json("{\"a\":1}"), "application/json", "ok"},
        {InvokeResponse::ok_bytes("\x00\x01"), "application/octet-stream", "ok"},
        {InvokeResponse::error("nope"), "application/json", "error"},
    };
    for (const auto& c : cases) {
        auto r = ipc_answer(c.response);
        // The HTTP status is 200 for a command's error as well. The page tells the two apart by
        // the Velka-Response header, which it can read across origins because the expose header
        // names it.
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(header(r, "Content-Type"), c.type);
        EXPECT_EQ(header(r, "Velka-Response"), c.kind);
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(header(r, "Access-Control-Expose-Headers"), "Velka-Response");
        EXPECT_EQ(r.body, c.response.body);
    }
    // An error text travels as a JSON string, so the quotes are part of the body.
    EXPECT_EQ(ipc_answer(InvokeResponse::error("nope")).body, "\"nope\"");
}

class IpcSchemeHandler : public ::testing::Test {
protected:
    // A command needs two things before a page can call it: a registered group and a grant for the
    // main window. The echo handler answers in the form in which the payload came, so a round trip
    // shows whether JSON and bytes stay apart.
    IpcSchemeHandler() {
        f.core.bridge->groups().add(std::make_unique<CommandTable>(
            "probe", std::vector<Command>{{"echo", RunOn::Main, [](CommandCall& c) {
                                               if (c.payload.is_json()) {
                                                   c.respond(InvokeResponse::ok(c.payload.json()));
                                               } else {
                                                   c.respond(InvokeResponse::ok_bytes(c.payload.bytes()));
                                               }
                                           }}}));
        f.core.grants.write(
            [](app::GrantTable& t) { t.allowed["plugin:probe|echo"] = {app::local_main_window_entry()}; });
    }

    // Replaces the request's body reader with one that serves the given text. Tests that bring
    // their own reader must call serve_as_is, or it would be overwritten here.
    bridge::SchemeResponse serve(bridge::SchemeRequest r, std::string body = kBody) {
        r.read_body = bridge::body_from(std::move(body));
        return serve_as_is(std::move(r));
    }

    // The responder shares ownership of the catch, so an answer arriving after the wait has ended
    // still has somewhere to go. Silence for 200 milliseconds is turned into status 0 and a marker
    // body, which lets a test expect that no answer comes.
    bridge::SchemeResponse serve_as_is(bridge::SchemeRequest r) {
        auto caught = std::make_shared<Catch<bridge::SchemeResponse>>();
        f.core.bridge->on_scheme_request(
            std::move(r),
            bridge::SchemeResponder([caught](bridge::SchemeResponse response) { caught->put(std::move(response)); }));
        auto got = caught->wait(std::chrono::milliseconds(200));
        return got.value_or(bridge::SchemeResponse{0, {}, "(no answer)"});
    }

    BridgeFixture f;
};

TEST_F(IpcSchemeHandler, PreflightMethodsAndWebviewLookup) {
    auto options = good_post();
    options.method = "OPTIONS";
    auto pre = serve(options);
    EXPECT_EQ(pre.status, 200u);
    EXPECT_EQ(pre.body, "");
    EXPECT_EQ(pre.headers.size(), 3u);

    auto get = good_post();
    get.method = "GET";
    auto refused = serve(get);
    EXPECT_EQ(refused.status, 405u);
    EXPECT_EQ(refused.body, "only POST and OPTIONS are allowed");

    // A request without a label and one whose label names no web view both fail before a command
    // runs.
    auto orphan = good_post();
    orphan.webview_label = "";
    EXPECT_EQ(serve(orphan).body, "failed to acquire webview reference");
    orphan.webview_label = "gone";
    EXPECT_EQ(serve(orphan).status, 500u);

    auto broken = good_post();
    set_header(broken, "Velka-Callback", "12a");
    auto bad = serve(broken);
    EXPECT_EQ(bad.status, 500u);
    EXPECT_EQ(bad.body, "Velka callback header value must be a numeric string");
}

TEST_F(IpcSchemeHandler, RoundTripsJsonBytesAndErrors) {
    auto json = serve(good_post());
    EXPECT_EQ(json.status, 200u);
    EXPECT_EQ(json.body, R"({"a":1})");

    auto raw = good_post();
    set_header(raw, "Content-Type", "application/octet-stream");
    // The length is given because the first byte is zero; without it the string would end up
    // empty.
    const std::string bytes("\x00\xff\x10", 3);
    EXPECT_EQ(serve(raw, bytes).body, bytes);

    auto refused = good_post();
    refused.uri = "ipc://localhost/plugin%3Awindow%7Cset_title";
    auto answer = serve(refused);
    // A refusal by the access list is an answer of the command layer, so it comes with status 200
    // and a JSON string. Failures to decode the request, as above, come with status 500 and plain
    // text.
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, "\"Command plugin:window|set_title not allowed by ACL\"");
}

// A body that records whether and how far it was read.
struct BodyProbe {
    // The list is shared with the reader closure, so calls made after the reader has been moved
    // into the bridge are still visible through the probe.
    std::shared_ptr<std::vector<std::size_t>> limits = std::make_shared<std::vector<std::size_t>>();
    bridge::BodyReader reader(std::expected<std::string, bridge::BodyError> result) const {
        return [limits = limits, result](std::size_t limit) {
            limits->push_back(limit);
            return result;
        };
    }
};

TEST_F(IpcSchemeHandler, WrongKeyGetsNoResponseAndItsBodyIsNeverRead) {
    // Whatever the body holds (here: not even JSON), a wrong key is dropped on its headers.
    for (const char* key : {"AAAAAAAAAAAAAAAAAAAA", "short"}) {
        BodyProbe probe;
        auto r = good_post();
        set_header(r, "Velka-Invoke-Key", key);
        r.read_body = probe.reader(std::string("{not json"));
        EXPECT_EQ(serve_as_is(std::move(r)).body, "(no answer)") << key;
        // The reader records its limit before it returns, so an empty list proves that it was not
        // called at all.
        EXPECT_TRUE(probe.limits->empty()) << key;
    }
    EXPECT_EQ(f.diagnostics().size(), 2u);

    // Nor does the bridge keep the request: it lets go of the responder and the body at
    // once, which is what makes the host finish the request and the engine free its body.
    auto token = std::make_shared<int>(0);
    // Each token is moved into its closure below, leaving the closure as the sole owner. The weak
    // pointer therefore expires exactly when the bridge has destroyed that closure.
    std::weak_ptr<int> responder_alive = token;
    auto body_token = std::make_shared<int>(0);
    std::weak_ptr<int> body_alive = body_token;
    auto r = good_post();
    set_header(r, "Velka-Invoke-Key", "AAAAAAAAAAAAAAAAAAAA");
    r.read_body = [body_token = std::move(body_token)](std::size_t) -> std::expected<std::string, bridge::BodyError> {
        return std::string("{}");
    };
    f.core.bridge->on_scheme_request(std::move(r),
                                     bridge::SchemeResponder([token = std::move(token)](bridge::SchemeResponse) {}));
    // Checked straight after the call returns, with no wait, so letting go has to happen within
    // on_scheme_request itself.
    EXPECT_TRUE(responder_alive.expired());
    EXPECT_TRUE(body_alive.expired());
}

TEST_F(IpcSchemeHandler, BodiesPastTheLimitAreRefusedWithoutReadingFurther) {
    BodyProbe probe;
    auto r = good_post();
    r.read_body = probe.reader(std::unexpected(bridge::BodyError::TooLarge));
    auto refused = serve_as_is(std::move(r));
    EXPECT_EQ(refused.status, 413u);
    EXPECT_EQ(refused.body, kCallTooLarge);
    // Comparing the whole list shows both that the reader was called once and that it was given
    // the limit to enforce.
    EXPECT_EQ(*probe.limits, std::vector<std::size_t>{kMaxCallBytes});

    BodyProbe broken;
    auto unreadable = good_post();
    unreadable.read_body = broken.reader(std::unexpected(bridge::BodyError::Unreadable));
    auto failed = serve_as_is(std::move(unreadable));
    EXPECT_EQ(failed.status, 500u);
    EXPECT_EQ(failed.body, "Internal server error: could not create request.");

    // The in-memory reader keeps to the same rule.
    EXPECT_EQ(bridge::body_from("12345")(4).error(), bridge::BodyError::TooLarge);
    // The limit is inclusive: five bytes pass a limit of five, while the same five bytes are too
    // large for a limit of four.
    EXPECT_EQ(bridge::body_from("12345")(5).value(), "12345");
    EXPECT_EQ(std::string_view(kCallTooLarge),
              "the call is larger than the limit of " + std::to_string(kMaxCallBytes) + " bytes");
}

// Bytes the allocator has handed out and not had back, in every arena and mapping.
std::size_t heap_in_use() {
    const auto info = mallinfo2();
    // Large blocks are mapped separately and counted in hblkhd, not in uordblks, so both are added
    // or a big leftover could be missed.
    return info.uordblks + info.hblkhd;
}

TEST_F(IpcSchemeHandler, AHugeJsonCallLeavesNothingBehind) {
    f.core.bridge->groups().add(std::make_unique<CommandTable>(
        "big", std::vector<Command>{{"sink", RunOn::Main, [](CommandCall& c) {
                                         const auto& list = c.payload.json().as_object().at("list").as_array();
                                         // Answers with the count rather than the list, which
                                         // keeps the response small and still proves that the
                                         // whole list was parsed.
                                         c.respond(InvokeResponse::ok(boost::json::value(list.size())));
                                     }}}));
    f.core.grants.write([](app::GrantTable& t) { t.allowed["plugin:big|sink"] = {app::local_main_window_entry()}; });
    auto call = [&](std::string body) {
        auto r = good_post();
        r.uri = "ipc://localhost/plugin%3Abig%7Csink";
        return serve(std::move(r), std::move(body));
    };
    ASSERT_EQ(call(R"({"list":[1,2,3]})").body, "3");  // warm: per-thread state exists
    const std::size_t before = heap_in_use();

    // Two million values: tens of MiB while parsed, as a page's huge call would be.
    constexpr std::size_t kValues = 2'000'000;
    std::string body = R"({"list":[)";
    // The text takes 9 bytes for the opening, two per value less one comma, and 2 for the end:
    // 4,000,010 here, within the 4,000,016 reserved. The string therefore does not grow while it
    // is being built.
    body.reserve(kValues * 2 + 16);
    for (std::size_t i = 0; i < kValues; ++i) body += i == 0 ? "1" : ",1";
    body += "]}";
    // The body is moved into the call, so the test does not itself hold the text when the heap is
    // measured.
    ASSERT_EQ(call(std::move(body)).body, std::to_string(kValues));
    ASSERT_EQ(call(R"({"list":[1]})").body, "1");

    const std::size_t after = heap_in_use();
    // One MiB of slack allows for small lasting allocations yet is far below what the parsed list
    // needs. The slack is added to the first figure because subtracting unsigned sizes would wrap
    // if less were in use afterwards.
    EXPECT_LT(after, before + 1024 * 1024) << "before " << before << " bytes in use, after " << after;
}

TEST_F(IpcSchemeHandler, HandlersNeverSeeTheKeyOrThePageLoad) {
    f.core.bridge->groups().add(std::make_unique<CommandTable>(
        "seen", std::vector<Command>{{"headers", RunOn::Main, [](CommandCall& c) {
                                          boost::json::object out;
                                          // Copies what the handler can see into the answer, so
                                          // the checks below run on the handler's own view of the
                                          // headers.
                                          for (const auto& [name, value] : c.headers.items()) out[name] = value;
                                          out["(page load)"] = c.page_load;
                                          c.respond(InvokeResponse::ok(out));
                                      }}}));
    f.core.grants.write(
        [](app::GrantTable& t) { t.allowed["plugin:seen|headers"] = {app::local_main_window_entry()}; });
    auto r = good_post();
    r.uri = "ipc://localhost/plugin%3Aseen%7Cheaders";
    r.headers.emplace_back("velka-invoke-key", "a second copy");  // any case, any count
    r.headers.emplace_back("Velka-Page-Load", std::string(32, 'c'));
    r.headers.emplace_back("X-Probe", "kept");
    auto answer = serve(r);
    ASSERT_EQ(answer.status, 200u);
    const auto seen = boost::json::parse(answer.body).as_object();
    EXPECT_EQ(seen.at("X-Probe"), "kept");
    EXPECT_EQ(seen.at("(page load)"), boost::json::value(std::string(32, 'c')));
    for (const auto& [name, value] : seen) {
        EXPECT_FALSE(iequals(name, "Velka-Invoke-Key")) << name;
        EXPECT_FALSE(iequals(name, "Velka-Page-Load")) << name;
        // Looks for the key inside the values too, in case it was passed on under another name.
        // Values that are not strings count as empty.
        EXPECT_EQ(std::string_view(value.is_string() ? value.get_string() : "").find(fixed_key().reveal()),
                  std::string_view::npos);
    }
}

}  // namespace
}  // namespace orvik::bridge
