// Command tables as every command group declares them: typed, named arguments decoded
// from the page's payload, then the handler, then its one answer. Input: the payload
// (JSON, or bytes when it is not JSON). Invariants:
//   - every call the table knows is answered exactly once, before handle() returns for a
//     line that runs here; a name it does not know is left alone, unanswered;
//   - the answer is the first failing argument in declared order (the same text as
//     decoding that argument on its own), or else the handler's result built from
//     values equal to the payload's;
//   - a handler's error text, or the text of a CommandFailure it throws, reaches the
//     page unchanged as JSON, NUL characters included; another exception's text is its
//     what(), a C string, so it reaches the page up to its first NUL;
//   - a raw line that answers twice gets one answer to the page;
//   - a channel argument tells its page the stream ended exactly once, after the call.
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

#include <boost/json.hpp>

#include "api/event/event_group.hpp"
#include "api/path/path_group.hpp"
#include "bridge/callback_script.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_table.hpp"
#include "bridge/json_text.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::bridge;
namespace json = boost::json;

namespace {

// Each line hands back what it was given, so the checks can tell from the answer alone whether
// decoding or answering altered a value. The order of the arguments in "mixed" matters:
// first_failure decodes them in the same order, so a change here needs the same change there.
CommandTable sample_table() {
    return CommandTable(
        "sample",
        {
            command(
                "mixed", RunOn::Main,
                args(arg<std::string>("a"), arg<std::optional<std::uint32_t>>("b"), arg<std::vector<std::int16_t>>("c"),
                     arg<api::event::EventName>("event"), arg<api::event::DeliveryTarget>("target"),
                     arg<std::optional<api::path::StandardDir>>("directory"),
                     arg<std::optional<PageChannel>>("handler"), arg<double>("x")),
                [](const CommandCall&, const std::string& a, std::optional<std::uint32_t> b,
                   const std::vector<std::int16_t>& c, const api::event::EventName& event,
                   const api::event::DeliveryTarget& target, std::optional<api::path::StandardDir> directory,
                   const std::optional<PageChannel>& handler, double x) {
                    // Built from the decoded C++ values, never from the raw payload, so a value
                    // damaged in decoding shows up in the answer.
                    json::object out;
                    out["a"] = json::string(a);
                    out["b"] = b ? json::value(*b) : json::value(nullptr);
                    json::array cs;
                    for (auto n : c) cs.emplace_back(n);
                    out["c"] = std::move(cs);
                    out["event"] = json::string(event.text);
                    // Encoded to text and parsed back so that the target nests as JSON rather than
                    // as a quoted string; check_mixed decodes it again to compare.
                    out["target"] = json::parse(api::event::encode_target(target));
                    out["directory"] = directory ? json::value(static_cast<int>(*directory)) : json::value();
                    out["handler"] = handler ? json::value(handler->id()) : json::value();
                    // JSON has no form for infinity or NaN, so a text takes their place, and
                    // check_mixed leaves out the comparison when the wanted number is not finite.
                    out["x"] = std::isfinite(x) ? json::value(x) : json::value("not finite");
                    return json::value(std::move(out));
                }),
            command("fails", RunOn::Main, args(arg<std::string>("a")),
                    [](const CommandCall&, const std::string& a) -> std::expected<int, std::string> {
                        // The argument itself becomes the error, so the fuzz input chooses the
                        // exact text that has to survive the trip, NUL characters included.
                        return std::unexpected(a);
                    }),
            command("throws", RunOn::Main, args(arg<std::string>("a")),
                    [](const CommandCall&, const std::string& a) -> int { throw CommandFailure(a); }),
            command("throws_std", RunOn::Main, args(arg<std::string>("a")),
                    [](const CommandCall&, const std::string& a) -> int { throw std::runtime_error(a); }),
            {"twice", RunOn::Main,
             [](CommandCall& call) {
                 // Two answers and then an exception give three chances to answer; only the body
                 // "1" may reach the recorder, and its count must stay at 1.
                 call.respond(InvokeResponse::ok_json("1"));
                 call.respond(InvokeResponse::ok_json("2"));
                 throw std::runtime_error("after answering");
             }},
        });
}

// What one call came to. `answers` counts each time the recorder is reached, while `answer` keeps
// just the first response; it means nothing while `answers` is 0.
struct Outcome {
    bool handled = false;
    int answers = 0;
    InvokeResponse answer;
};

struct Page {
    std::shared_ptr<PageLink> link = std::make_shared<PageLink>();
    std::shared_ptr<std::vector<std::string>> scripts = std::make_shared<std::vector<std::string>>();
    Page() {
        // The lambda holds its own shared pointer to the list and not `this`, so a link that
        // outlives its Page still writes to a live vector. The label is dropped, since a single
        // page is in play.
        link->evaluate = [scripts = scripts](std::string, std::string script) {
            scripts->push_back(std::move(script));
        };
    }
};

// The responder keeps a reference to `outcome`, so `outcome` must outlive the returned call and
// whatever shares its responder.
CommandCall make_call(std::string command, const InvokePayload& payload, const Page& page, Outcome& outcome) {
    CommandCall call;
    call.command = std::move(command);
    call.payload = payload;
    call.webview_label = "main";
    call.window_label = "main";
    call.link = page.link;
    call.respond = Responder([&outcome](InvokeResponse r) {
        // The count rises on every answer, but only the step from 0 to 1 stores the response. A
        // second answer therefore shows as a count of 2 without hiding the first.
        if (++outcome.answers == 1) outcome.answer = std::move(r);
    });
    return call;
}

Outcome run(CommandTable& table, std::string command, const InvokePayload& payload, const Page& page) {
    Outcome outcome;
    {
        // The inner scope destroys the call before `outcome` is returned, so whatever the call's
        // end still does to the page or the recorder is in place when the checks look.
        auto call = make_call(std::move(command), payload, page, outcome);
        outcome.handled = table.handle(call);
    }
    return outcome;
}

// The first failure among the "mixed" arguments, each decoded on its own.
std::optional<std::string> first_failure(const CommandCall& call) {
    // Decodes straight through Args, without the table or the handler, which gives check_mixed a
    // separate prediction of the error to expect.
    const Args a(call);
    std::optional<std::string> failure;
    auto note = [&](const auto& decoded) {
        // Later failures are dropped once one is held: with both "a" and "x" bad, the text for "a"
        // is returned.
        if (!failure && !decoded) failure = decoded.error();
    };
    note(a.get<std::string>("a"));
    note(a.get<std::optional<std::uint32_t>>("b"));
    note(a.get<std::vector<std::int16_t>>("c"));
    note(a.get<api::event::EventName>("event"));
    note(a.get<api::event::DeliveryTarget>("target"));
    note(a.get<std::optional<api::path::StandardDir>>("directory"));
    // A channel decoded here belongs to the call's own page. check_mixed passes a scratch page, so
    // a script this channel sends does not count among those of the call under test.
    note(a.get<std::optional<PageChannel>>("handler"));
    note(a.get<double>("x"));
    return failure;
}

// Compares by value across the signed and unsigned forms a JSON integer can take: 5 held as int64
// equals 5 held as uint64. A double is refused even when whole, so 5.0 does not equal 5.
bool same_integer(const json::value& a, const json::value& b) {
    if (!a.is_number() || !b.is_number()) return false;
    if (a.is_double() || b.is_double()) return false;
    const bool an = a.is_int64() && a.get_int64() < 0;
    const bool bn = b.is_int64() && b.get_int64() < 0;
    // Negatives are settled first, so -1 is never confused with 18446744073709551615. What remains
    // is zero or more on both sides and fits uint64, so the conversion below cannot fail.
    if (an || bn) return an && bn && a.get_int64() == b.get_int64();
    return a.to_number<std::uint64_t>() == b.to_number<std::uint64_t>();
}

// Decodes the payload a second time on a scratch page to learn which outcome is due, then holds
// the recorded answer and scripts against it.
void check_mixed(const InvokePayload& payload, const Outcome& out, const std::vector<std::string>& scripts) {
    Page page;
    Outcome scratch;
    const auto call = make_call("mixed", payload, page, scratch);
    const auto failure = first_failure(call);
    // A channel decoded before a later argument failed is dropped, and so ends; at most
    // one channel is ever decoded.
    FUZZ_CHECK(scripts.size() <= 1, "more than one script for one channel argument");
    if (failure) {
        FUZZ_CHECK(out.answer.kind == InvokeResponse::Kind::Error, "a call with a bad argument succeeded", *failure);
        // Compares the encoded bodies, so the escaping has to agree as well as the text.
        FUZZ_CHECK(out.answer.body == InvokeResponse::error(*failure).body,
                   "the answer is not the first failing argument", *failure, out.answer.body);
        auto back = fuzz::require_page_json(out.answer.body);
        FUZZ_CHECK(back.is_string() && back.get_string().starts_with("invalid args `"), "odd argument error",
                   out.answer.body);
        // On this path the limit of one script above is all that is asked, because whether a
        // channel was decoded depends on which argument failed.
        return;
    }
    FUZZ_CHECK(out.answer.kind == InvokeResponse::Kind::OkJson, "a call with good arguments failed", out.answer.body);
    const auto answer = fuzz::require_page_json(out.answer.body);
    // The lookups from here on throw if the payload is not an object or lacks a required member;
    // they rest on every argument having decoded.
    const auto& given = payload.json().get_object();
    const auto& got = answer.get_object();
    FUZZ_CHECK(got.at("a") == given.at("a"), "string argument changed", out.answer.body);
    const auto* b = given.if_contains("b");
    // A missing member and an explicit null both mean no value, and the handler writes null for
    // either.
    if (b == nullptr || b->is_null()) {
        FUZZ_CHECK(got.at("b").is_null(), "an absent optional got a value", out.answer.body);
    } else {
        FUZZ_CHECK(same_integer(got.at("b"), *b), "u32 argument changed", out.answer.body);
    }
    const auto& cs = given.at("c").get_array();
    const auto& got_cs = got.at("c").get_array();
    FUZZ_CHECK(cs.size() == got_cs.size(), "sequence argument changed length", out.answer.body);
    for (std::size_t i = 0; i < cs.size(); ++i) {
        FUZZ_CHECK(same_integer(cs[i], got_cs[i]), "sequence element changed", out.answer.body);
    }
    FUZZ_CHECK(got.at("event") == given.at("event"), "event name changed", out.answer.body);
    // Both sides are decoded before comparing, so members the decoder ignores do not count as a
    // change.
    const auto target = api::event::decode_target(given.at("target"));
    FUZZ_CHECK(target && api::event::decode_target(got.at("target")) == *target, "target changed", out.answer.body);
    const auto* handler = given.if_contains("handler");
    if (handler != nullptr && !handler->is_null()) {
        auto id = PageChannel::parse_id(handler->get_string());
        FUZZ_CHECK(id && got.at("handler") == json::value(*id), "channel argument changed", out.answer.body);
        // The handler sends nothing on the channel, so the end message carries index 0 and is the
        // only script. The list is read after the call is gone, which is why the end must already
        // be there.
        FUZZ_CHECK(scripts.size() == 1 && scripts[0] == callback_script_expression(*id, "{ end: true, index: 0 }"),
                   "a channel argument did not end exactly once, after the call");
    } else {
        FUZZ_CHECK(scripts.empty(), "a stream ended that the call never had");
    }
    const auto& x = given.at("x");
    // An integer such as 3 is valid for a double argument, so it is converted before comparing.
    // Above 2^53 this rounds, 9007199254740993 becoming 9007199254740992, and the comparison
    // expects that rounded value.
    const double want = x.is_double() ? x.get_double() : x.to_number<double>();
    if (std::isfinite(want)) FUZZ_CHECK(got.at("x") == json::value(want), "number argument changed", out.answer.body);
}

void check_text_answer(const InvokePayload& payload, const Outcome& out, std::string_view line) {
    Page page;
    Outcome scratch;
    const auto call = make_call(std::string(line), payload, page, scratch);
    auto a = Args(call).get<std::string>("a");
    FUZZ_CHECK(out.answer.kind == InvokeResponse::Kind::Error, "a failing handler succeeded", line);
    auto back = fuzz::require_page_json(out.answer.body);
    FUZZ_CHECK(back.is_string(), "an error that is not a text", out.answer.body);
    // For the text "ab", NUL, "cd", "throws_std" must deliver "ab", while "fails" and "throws"
    // must deliver all five characters.
    if (a) {
        // A C string ends at the first NUL.
        const std::string sent = line == "throws_std" ? std::string(a->c_str()) : *a;
        FUZZ_CHECK(back.get_string() == sent, "the handler's error text changed on the way", line, *a, out.answer.body);
    } else {
        // With "a" undecodable the handler has no text to fail with, so the answer must be the
        // decoder's own error.
        FUZZ_CHECK(back.get_string() == a.error(), "not the argument's error", line, out.answer.body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    InvokePayload payload;
    // Parsing decides the form: `{"a":"x"}` goes in as JSON, while `hello` is no JSON and goes in
    // as bytes, so refusals of a bytes payload are exercised too.
    if (auto parsed = parse_json(text)) {
        payload.data = std::move(*parsed);
    } else {
        payload.data = Bytes(text);
    }
    auto table = sample_table();

    // One table serves all the names in turn, so state left by one call would show in the next.
    // The last two names, one of them empty, are not in the table and must stay unanswered.
    for (std::string_view line : {"mixed", "fails", "throws", "throws_std", "twice", "nope", ""}) {
        // A fresh page for each name keeps the scripts of one call out of the counts check_mixed
        // makes for another.
        const Page page;
        auto out = run(table, std::string(line), payload, page);
        const bool known =
            line == "mixed" || line == "fails" || line == "throws" || line == "throws_std" || line == "twice";
        FUZZ_CHECK(out.handled == known, "the table took a call it has no line for, or left one", line);
        FUZZ_CHECK(out.answers == (known ? 1 : 0), "not answered exactly once", line);
        if (line == "mixed") {
            check_mixed(payload, out, *page.scripts);
        } else if (line == "fails" || line == "throws" || line == "throws_std") {
            check_text_answer(payload, out, line);
        } else if (line == "twice") {
            FUZZ_CHECK(out.answer.kind == InvokeResponse::Kind::OkJson && out.answer.body == "1",
                       "the first answer is not the one kept", out.answer.body);
        }
    }
    return 0;
}
