#include <gtest/gtest.h>

#include "bridge/callback_script.hpp"
#include "bridge/json_text.hpp"

namespace orvik::bridge {
namespace {

constexpr std::string_view kOpen = "window.__VELKA_INTERNALS__.runCallback(5, ";

std::string object_of_size(std::size_t n) {
    // {"s":"xxx…"} is 8 bytes plus the run of x.
    return "{\"s\":\"" + std::string(n - 8, 'x') + "\"}";
}

TEST(CallbackScript, WrapsOnlyLargeObjectsAndArraysInJsonParse) {
    struct Case {
        std::string json;
        bool wrapped;
    };
    const Case cases[] = {
        {object_of_size(8191), false},
        {object_of_size(9000), false},
        {object_of_size(10240), false},
        {object_of_size(10241), true},
        {"[" + std::string(20000, '1') + "]", true},
        {"\"" + std::string(20000, 'q') + "\"", false},  // strings are never wrapped
        {"12345", false},
        // An object literal would take a "__proto__" member as the prototype, so the
        // page would see {} instead; any container that may name one goes by JSON.parse.
        {R"({"__proto__":1})", true},
        {R"([{"a":{"__proto__":{"x":1}}}])", true},
        {R"({"\u005f_proto__":1})", true},
        {R"({"proto":"__proto"})", false},
        {R"("__proto__")", false},
        // JSON may start with whitespace; the value is still a container.
        {" \r\n\t{\"__proto__\":1}", true},
        {"\n[" + std::string(20000, '1') + "]", true},
    };
    for (const auto& c : cases) {
        auto script = callback_script(5, c.json);
        ASSERT_TRUE(script) << c.json.size();
        ASSERT_TRUE(script->starts_with(kOpen));
        const auto value = std::string_view(*script).substr(kOpen.size(), script->size() - kOpen.size() - 1);
        EXPECT_EQ(value.starts_with("JSON.parse('"), c.wrapped) << c.json.size();
        if (!c.wrapped) {
            EXPECT_EQ(value, c.json);
        }
        EXPECT_TRUE(script->ends_with(")"));
    }
}

TEST(CallbackScript, EscapesTheParseFormAndRefusesNonJson) {
    std::string json = R"({"q":"it's","b":"a\\b","pad":")" + std::string(10300, 'p') + "\"}";
    auto script = callback_script(5, json);
    ASSERT_TRUE(script);
    EXPECT_NE(script->find(R"(JSON.parse('{"q":"it\'s","b":"a\\\\b")"), std::string::npos);
    EXPECT_TRUE(script->ends_with("\"}'))"));

    // Pretty-printed JSON stays one script line: its line breaks are written as escapes.
    std::string pretty = "{\n\"pad\": \"" + std::string(10300, 'p') + "\"\r\n}";
    auto one_line = callback_script(5, pretty);
    ASSERT_TRUE(one_line);
    EXPECT_EQ(one_line->find('\n'), std::string::npos);
    EXPECT_NE(one_line->find("JSON.parse('{\\n\"pad\""), std::string::npos);

    for (const char* bad : {"", "{", "alert(1)", "1)+alert(1", "{} {}", "'x'"}) {
        EXPECT_FALSE(callback_script(5, bad)) << bad;
    }
    EXPECT_EQ(callback_script_expression(9, "{ end: true, index: 3 }"),
              "window.__VELKA_INTERNALS__.runCallback(9, { end: true, index: 3 })");
}

TEST(JsonText, NumbersAndByteArrays) {
    const std::pair<const char*, std::optional<std::uint32_t>> numbers[] = {
        {"0", 0u},
        {"+7", 7u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x1", std::nullopt},
        {"0007", 7u},
    };
    for (const auto& [text, value] : numbers) {
        EXPECT_EQ(parse_u32(text), value) << text;
    }
    EXPECT_EQ(byte_array(std::string("\x00\x09\x0a\x63\x64\xff", 6)), "[0,9,10,99,100,255]");
    EXPECT_EQ(byte_array(""), "[]");
}

}  // namespace
}  // namespace orvik::bridge
