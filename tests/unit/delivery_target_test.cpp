/*
 * Checks how event targets are read from JSON, written back and matched against each other. A
 * target is a kind plus, for all kinds but Any and App, a label. decode_target gives a target or
 * an error text, and encode_target gives text that decodes to an equal target. The matching tests
 * write their results as strings of 0 and 1 with one column per listener, so a changed rule shows
 * up as a changed column.
 */
#include "api/event/delivery_target.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

namespace orvik::api::event {
namespace {

using T = DeliveryTarget;

// The error text is compared only when `target` is empty; cases that decode leave it blank.
struct DecodeCase {
    std::string_view json;
    std::optional<T> target;  // none: the error below
    std::string_view error;
};

TEST(DeliveryTarget, Decoding) {
    // Key order does not matter and extra keys are skipped, even a label on Any. Kinds are
    // case-sensitive, so "window" is an unknown variant. A label must be present and a string
    // where the kind needs one, but it may be empty. A null label is a type error, not a missing
    // field.
    const DecodeCase cases[] = {
        {R"({"kind":"Any"})", T::any(), ""},
        {R"({"kind":"App"})", T::app(), ""},
        {R"({"kind":"AnyLabel","label":"main"})", T::any_label("main"), ""},
        {R"({"kind":"Window","label":"main"})", T::window("main"), ""},
        {R"({"kind":"Webview","label":"w"})", T::webview("w"), ""},
        {R"({"kind":"WebviewWindow","label":""})", T::webview_window(""), ""},
        {R"({"label":"main","kind":"Window"})", T::window("main"), ""},
        {R"({"kind":"Any","label":"ignored","extra":1})", T::any(), ""},
        {R"({"kind":"Window","label":"main","x":[1]})", T::window("main"), ""},
        {R"({"kind":"window","label":"main"})", std::nullopt,
         "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
        {R"({"kind":""})", std::nullopt,
         "unknown variant ``, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
        {R"({"label":"main"})", std::nullopt, "missing field `kind`"},
        {R"({})", std::nullopt, "missing field `kind`"},
        {R"({"kind":"Window"})", std::nullopt, "missing field `label`"},
        {R"({"kind":"AnyLabel","label":null})", std::nullopt, "invalid type: null, expected a string"},
        {R"({"kind":"Webview","label":7})", std::nullopt, "invalid type: integer `7`, expected a string"},
        {R"({"kind":3})", std::nullopt, "invalid type: integer `3`, expected variant identifier"},
        {R"("Any")", std::nullopt, R"(invalid type: string "Any", expected internally tagged enum DeliveryTarget)"},
        {R"(null)", std::nullopt, "invalid type: null, expected internally tagged enum DeliveryTarget"},
        {R"([])", std::nullopt, "invalid type: sequence, expected internally tagged enum DeliveryTarget"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Parsing happens outside the decoder, so decode_target sees only well-formed JSON and its
        // errors are about shape.
        auto decoded = decode_target(boost::json::parse(c.json));
        if (c.target) {
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(*decoded, *c.target);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
}

TEST(DeliveryTarget, EncodingIsCompactKindFirstAndDecodesBack) {
    const std::pair<T, std::string_view> cases[] = {
        {T::any(), R"({"kind":"Any"})"},
        {T::app(), R"({"kind":"App"})"},
        {T::any_label("main"), R"({"kind":"AnyLabel","label":"main"})"},
        {T::window("main"), R"({"kind":"Window","label":"main"})"},
        {T::webview("a\"b\\c"), R"({"kind":"Webview","label":"a\"b\\c"})"},
        {T::webview_window("\xCE\xB1"), "{\"kind\":\"WebviewWindow\",\"label\":\"\xCE\xB1\"}"},
    };
    for (const auto& [target, json] : cases) {
        // Comparing the text, not parsed values, also pins the key order and the absence of
        // spaces.
        EXPECT_EQ(encode_target(target), json);
        EXPECT_EQ(decode_target(boost::json::parse(json)), target);
    }
}

// Every sent target against every listener target: who hears what.
TEST(DeliveryTarget, MatchingBetweenSentAndListenerTargets) {
    // The order here is the column order of the strings below. Window "main" gives 10110000: it is
    // heard by Any, by AnyLabel "main" and by Window "main", but not by the webview kinds of the
    // same label. AnyLabel "main" reaches all four labelled kinds with that label. "Main" reaches
    // only Any, since labels are case-sensitive.
    const T listeners[] = {T::any(),
                           T::app(),
                           T::any_label("main"),
                           T::window("main"),
                           T::webview("main"),
                           T::webview_window("main"),
                           T::window("other"),
                           T::any_label("other")};
    // One string per sent target: '1' where the listener of that column hears it.
    const std::pair<T, std::string_view> rows[] = {
        {T::any(), "11111111"},
        {T::app(), "11000000"},
        {T::any_label("main"), "10111100"},
        {T::window("main"), "10110000"},
        {T::webview("main"), "10101000"},
        {T::webview_window("main"), "10100100"},
        {T::window("other"), "10000011"},
        {T::any_label("Main"), "10000000"},
    };
    for (const auto& [sent, expected] : rows) {
        std::string got;
        for (const auto& listener : listeners) got += target_matches(sent, listener) ? '1' : '0';
        EXPECT_EQ(got, expected) << "sent " << encode_target(sent);
    }
}

TEST(DeliveryTarget, WindowAndWebviewFilters) {
    const T listeners[] = {T::any(),           T::app(),           T::any_label("main"),
                           T::window("main"),  T::webview("main"), T::webview_window("main"),
                           T::window("other"), T::webview("other")};
    const std::string_view to_window = "10110100";
    const std::string_view to_webview = "10101100";
    // Narrower than the window filter: Any and AnyLabel "main" pass that filter but do not hold
    // the window. Only columns four and six, Window and WebviewWindow with the label "main", count
    // here.
    const std::string_view holds = "00010100";
    std::string window, webview, holder;
    // One pass fills the three strings, so they share the column order of `listeners`.
    for (const auto& l : listeners) {
        window += window_filter_passes("main", l) ? '1' : '0';
        webview += webview_filter_passes("main", l) ? '1' : '0';
        holder += holds_window("main", l) ? '1' : '0';
    }
    EXPECT_EQ(window, to_window);
    EXPECT_EQ(webview, to_webview);
    EXPECT_EQ(holder, holds);
}

}  // namespace
}  // namespace orvik::api::event
