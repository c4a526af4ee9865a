/*
 * Feeds posted strings to read_script_message with a fixed label, committed URL and limit, and
 * compares five fields of the result. A well-formed post is three newline-ended lines, the size,
 * the page load and the page URL, followed by the page's text. Each row of the table runs as its
 * own named test.
 */
#include "bridge/script_message.hpp"

#include <gtest/gtest.h>

namespace orvik::bridge {
namespace {

constexpr std::string_view kCommitted = "https://app.example/committed";
// The rows sit on both sides of this limit: a stated size of 10 still yields the text, 11 yields
// only the size.
constexpr std::size_t kLimit = 10;

struct Case {
    const char* name;
    std::string posted;
    // nullopt means no text was delivered, unlike the empty string that a message of size 0 gives.
    std::optional<std::string> text;
    // Line breaks count too: "{\n}\n\n" has size 5.
    std::size_t size;
    std::string page_url;
    std::string page_load;
};

class ScriptMessageReading : public testing::TestWithParam<Case> {};

TEST_P(ScriptMessageReading, ReadsTheBridgeWorldsText) {
    const auto& c = GetParam();
    const auto m = read_script_message(c.posted, "main", kCommitted, kLimit);
    EXPECT_EQ(m.webview_label, "main");
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.size, c.size);
    EXPECT_EQ(m.page_url, c.page_url);
    EXPECT_EQ(m.page_load, c.page_load);
}

const std::string kLoad = "0123456789abcdef0123456789abcdef";

// The lambda puts each row's name into its test's name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, ScriptMessageReading,
    testing::Values(
        Case{"call", "2\n" + kLoad + "\nhttps://a.example/p?q\n{}", "{}", 2, "https://a.example/p?q", kLoad},
        // The page's text may hold line breaks of its own; only the first three split.
        Case{"text_with_line_breaks", "5\n\nhttps://a.example/\n{\n}\n\n", "{\n}\n\n", 5, "https://a.example/", ""},
        Case{"empty_text", "0\n\nhttps://a.example/\n", "", 0, "https://a.example/", ""},
        Case{"at_the_limit", "10\n\nhttps://a.example/\n0123456789", "0123456789", 10, "https://a.example/", ""},
        Case{"over_the_limit_only_its_size", "11\n\nhttps://a.example/\n", std::nullopt, 11, "https://a.example/", ""},
        Case{"no_url_takes_the_committed_one", "2\n\n\n{}", "{}", 2, std::string(kCommitted), ""},
        // Not the bridge's form: no text, size 0, judged by the committed URL.
        Case{"too_few_fields", "2\nhttps://a.example/\n{}", std::nullopt, 0, std::string(kCommitted), ""},
        Case{"size_not_a_number", "x2\n\nhttps://a.example/\n{}", std::nullopt, 0, std::string(kCommitted), ""},
        Case{"size_missing", "\n\nhttps://a.example/\n{}", std::nullopt, 0, std::string(kCommitted), ""},
        Case{"size_past_any_count", "99999999999999999999999\n\nhttps://a.example/\n{}", std::nullopt, 0,
             std::string(kCommitted), ""},
        Case{"nothing", "", std::nullopt, 0, std::string(kCommitted), ""}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace orvik::bridge
