/*
 * Checks how values get into script text. embed_json wraps a JSON value in a JSON.parse call on a
 * single-quoted literal, and ScriptTemplate fills named placeholders through chained raw and json
 * calls, in call order, before text() gives the result.
 */
#include "bridge/script_template.hpp"

#include <gtest/gtest.h>

namespace orvik::bridge {
namespace {

TEST(ScriptTemplate, EmbedsJsonSoItCannotEndTheStringEarly) {
    const std::pair<boost::json::value, std::string_view> cases[] = {
        {"linux", R"(JSON.parse('"linux"'))"},
        {"it's", R"(JSON.parse('"it\'s"'))"},
        {"a\\b", R"(JSON.parse('"a\\\\b"'))"},  // the JSON escape, then each backslash escaped again
        {"');alert(1);('", R"(JSON.parse('"\');alert(1);(\'"'))"},
        {boost::json::object{{"pattern", "brownfield"}}, R"(JSON.parse('{"pattern":"brownfield"}'))"},
        {true, "JSON.parse('true')"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(embed_json(value), expected);
    }
}

TEST(ScriptTemplate, ReplacesEveryOccurrenceInTheGivenOrder) {
    // A raw text may carry a placeholder that a later replacement then fills.
    auto text = ScriptTemplate("__RAW_body__; f(__TEMPLATE_x__, __TEMPLATE_x__); __TEMPLATE_unknown__")
                    .raw("body", "g(__TEMPLATE_x__)")
                    .json("x", 1)
                    .json("not_in_template", 2)
                    .text();
    // raw leaves a third __TEMPLATE_x__ in the text, which json then fills with the other two. A
    // name without a placeholder changes nothing, and a placeholder nobody fills stays.
    EXPECT_EQ(text, "g(JSON.parse('1')); f(JSON.parse('1'), JSON.parse('1')); __TEMPLATE_unknown__");
}

TEST(ScriptTemplate, RawTextIsInsertedUnchanged) {
    EXPECT_EQ(ScriptTemplate("(__RAW_f__)").raw("f", "function (a) { return 'it\\'s' }").text(),
              "(function (a) { return 'it\\'s' })");
}

}  // namespace
}  // namespace orvik::bridge
