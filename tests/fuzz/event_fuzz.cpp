// Event names and delivery targets as pages send them to the event commands. Input: an
// event name, a NUL byte, the JSON of one target, a NUL byte, the JSON of another.
// Invariants:
//   - a name is valid exactly when each of its characters is valid on its own (the rule
//     is per character, so no context may change it), and a valid name is UTF-8; the
//     event-name argument accepts exactly the valid names and refuses the rest with the
//     fixed text;
//   - a decoded target written back and decoded again is the same target, and its text
//     is UTF-8 JSON; decoding ignores members it does not know, so adding one changes
//     nothing; every refusal reaches the page as JSON that reads back unchanged;
//   - matching: `Any` on either side always matches, a target hears itself, targets
//     with labels never match across different labels, matching is the same whichever
//     side sends, and the window and web view filters agree with matching: what a
//     window or web view target reaches passes that filter, and what passes the filter
//     is reached by the label alone.
#include <string>

#include <boost/json.hpp>

#include "api/event/delivery_target.hpp"
#include "api/event/event_group.hpp"
#include "api/event/event_name.hpp"
#include "bridge/json_text.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::api::event;
using Kind = DeliveryTarget::Kind;

namespace {

// The length of the UTF-8 sequence that starts with `lead` (the text is known valid).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

void check_name(std::string_view name) {
    const bool valid = is_valid_event_name(name);
    if (valid) FUZZ_CHECK(api::path::is_utf8(name), "a valid name that is not UTF-8", name);
    if (api::path::is_utf8(name)) {
        bool each = true;
        for (std::size_t at = 0; at < name.size();) {
            const auto n = sequence_length(static_cast<unsigned char>(name[at]));
            each = each && is_valid_event_name(name.substr(at, n));
            at += n;
        }
        FUZZ_CHECK(valid == each, "the name's validity is not that of its characters", name);

        // As the page sends it: a JSON string argument.
        auto decoded = bridge::ArgDecoder<EventName>::decode(boost::json::string(name));
        FUZZ_CHECK(decoded.has_value() == valid, "the event argument disagrees with the rule", name);
        if (decoded) {
            FUZZ_CHECK(decoded->text == name, "the event argument changed the name", name);
        } else {
            FUZZ_CHECK(decoded.error() == kInvalidEventName, "odd event name refusal", decoded.error());
        }
    }
}

std::vector<DeliveryTarget> check_target_json(std::string_view text) {
    auto parsed = bridge::parse_json(text);
    if (!parsed) return {};
    auto decoded = decode_target(parsed->value());
    // Through the argument decoder, the same answer.
    auto as_arg = bridge::ArgDecoder<DeliveryTarget>::decode(parsed->value());
    FUZZ_CHECK(as_arg.has_value() == decoded.has_value() && (!as_arg || *as_arg == *decoded),
               "the argument decoder and decode_target disagree", text);
    if (!decoded) {
        FUZZ_CHECK(!decoded.error().empty(), "an empty refusal", text);
        auto body = bridge::InvokeResponse::error(decoded.error()).body;
        auto back = fuzz::require_page_json(body);
        FUZZ_CHECK(back.is_string() && back.get_string() == decoded.error(), "refusal changed on the way", body);
        return {};
    }
    const auto& target = *decoded;
    FUZZ_CHECK(carries_label(target.kind) || target.label.empty(), "a label on a target without one", text);

    auto encoded = encode_target(target);
    auto json = fuzz::require_page_json(encoded);
    auto again = decode_target(json);
    FUZZ_CHECK(again && *again == target, "decode -> encode -> decode changed the target", text, encoded);
    FUZZ_CHECK(encode_target(*again) == encoded, "encoding is not stable", encoded);

    // Members the decoder does not know change nothing.
    if (parsed->value().is_object()) {
        boost::json::object extended(parsed->value().get_object(), {});
        extended["__extra__"] = boost::json::array{1, "x"};
        auto with_extra = decode_target(extended);
        FUZZ_CHECK(with_extra && *with_extra == target, "an unknown member changed the target", text);
    }
    return {target};
}

void check_matching(const DeliveryTarget& a, const DeliveryTarget& b) {
    FUZZ_CHECK(target_matches(a, DeliveryTarget::any()) && target_matches(DeliveryTarget::any(), a),
               "Any does not match everything", encode_target(a));
    FUZZ_CHECK(target_matches(a, a), "a target does not hear itself", encode_target(a));
    const bool ab = target_matches(a, b);
    FUZZ_CHECK(ab == target_matches(b, a), "matching depends on which side sends", encode_target(a), encode_target(b));
    if (carries_label(a.kind) && carries_label(b.kind) && a.label != b.label) {
        FUZZ_CHECK(!ab, "targets with different labels match", encode_target(a), encode_target(b));
    }
    for (const auto* t : {&a, &b}) {
        const auto& label = t->label;
        const auto& other = t == &a ? b : a;
        const bool by_label = target_matches(DeliveryTarget::any_label(label), other);
        const bool window = window_filter_passes(label, other);
        const bool webview = webview_filter_passes(label, other);
        if (target_matches(DeliveryTarget::window(label), other)) {
            FUZZ_CHECK(window, "a window listener the window emit skips", label, encode_target(other));
        }
        if (target_matches(DeliveryTarget::webview(label), other)) {
            FUZZ_CHECK(webview, "a web view listener the web view emit skips", label, encode_target(other));
        }
        FUZZ_CHECK(!window || by_label, "the window filter passes a listener the label does not reach", label,
                   encode_target(other));
        FUZZ_CHECK(!webview || by_label, "the web view filter passes a listener the label does not reach", label,
                   encode_target(other));
        if (holds_window(label, other)) {
            FUZZ_CHECK(window, "a listener holds a window it does not hear", label, encode_target(other));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = fuzz::split(fuzz::as_text(data, size), '\0', 3);
    check_name(parts[0]);
    std::vector<DeliveryTarget> targets;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        for (auto& t : check_target_json(parts[i])) targets.push_back(std::move(t));
    }
    // The label of the name field also stands in as a label, so that two targets with
    // the same label are common.
    if (api::path::is_utf8(parts[0])) {
        targets.push_back(DeliveryTarget::window(std::string(parts[0])));
        targets.push_back(DeliveryTarget::app());
    }
    for (const auto& a : targets) {
        for (const auto& b : targets) check_matching(a, b);
    }
    return 0;
}
