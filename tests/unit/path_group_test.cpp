/*
 * Sends commands to a PathGroup and compares the kind and the JSON text of what comes back. The
 * fixture supplies the environment variables and the current directory, so the expected paths can
 * be written as literals. A table row travels through expect_answers to call, which builds the
 * CommandCall with call_of, hands it to handle and collects the answer from the responder. Tests
 * that need another current directory make a second group over the same core.
 */
#include "api/path/path_group.hpp"

#include <span>

#include <gtest/gtest.h>

#include "app/app_core.hpp"

namespace orvik::api::path {
namespace {

using bridge::InvokeResponse;
using Kind = InvokeResponse::Kind;

// The body is JSON, so an expected string carries its own quotes, for errors as well as answers.
// The fields are views: text built at run time must live in a variable that outlasts the table.
struct WireCase {
    std::string_view command;
    std::string_view payload;
    Kind kind;
    std::string_view body;  // compact JSON: the answer, or the error string
};

// The group over a made-up process: HOME=/home/tester, cwd /work/here, TMPDIR not
// valid UTF-8, no XDG variables.
class PathGroupTest : public ::testing::Test {
protected:
    PathGroupTest() : core(*app::build_manifest("https://app.example.test/")) {
        // The constructor body runs after the member initializers, so group has already been built
        // from core when this is set.
        core.env.executable_dir = "/nonexistent/bin";
    }

    PathGroup group_with(CurrentDirReader current_dir) {
        return PathGroup(core,
                         UserEnvironment{
                             .variable = [](const char* name) -> std::optional<std::string> {
                                 // The view makes this a comparison of characters; comparing the
                                 // two pointers would say nothing about the names.
                                 if (std::string_view(name) == "HOME") return "/home/tester";
                                 // The byte 0xFF never occurs in UTF-8, so an answer that contains
                                 // this value cannot be sent as text. The request for directory 12
                                 // relies on it.
                                 if (std::string_view(name) == "TMPDIR") return "/tmp/\xff";
                                 // With the other variables unset, the data directory falls back
                                 // to .local/share under HOME, as the cases for directory 14
                                 // expect.
                                 return std::nullopt;
                             },
                             .account_home = [] { return std::nullopt; },
                         },
                         std::move(current_dir));
    }

    // Builds a call without sending it, so a test can also look at what handle returns. The call
    // points at the fixture's core and must not outlive the fixture.
    bridge::CommandCall call_of(std::string_view command, bridge::InvokePayload payload,
                                std::function<void(InvokeResponse)> sink) {
        bridge::CommandCall c;
        c.command = command;
        c.payload = std::move(payload);
        c.webview_label = "main";
        c.window_label = "main";
        c.respond = bridge::Responder(std::move(sink));
        c.app = &core;
        return c;
    }

    // Sends one call and returns its answer; fails the test unless it is answered once.
    InvokeResponse call(PathGroup& target, std::string_view command, bridge::InvokePayload payload) {
        // The sink writes to these two locals by reference, so the answer has to arrive before
        // this function returns. A second answer would overwrite the first, and the count reveals
        // it.
        int answers = 0;
        InvokeResponse response;
        bridge::CommandCall c = call_of(command, std::move(payload), [&](InvokeResponse r) {
            ++answers;
            response = std::move(r);
        });
        // EXPECT is needed here because the ASSERT macros return without a value, which does not
        // compile in a function that returns a response.
        EXPECT_TRUE(target.handle(c)) << command;
        EXPECT_EQ(answers, 1) << command;
        return response;
    }
    InvokeResponse call(PathGroup& target, std::string_view command, std::string_view json_payload) {
        // parse throws on malformed text, so a typing error in a table ends the test instead of
        // reaching the group.
        return call(target, command, bridge::InvokePayload{boost::json::parse(json_payload)});
    }

    void expect_answers(std::span<const WireCase> cases) {
        for (const auto& c : cases) {
            auto response = call(group, c.command, c.payload);
            EXPECT_EQ(response.kind, c.kind) << c.command << " " << c.payload;
            EXPECT_EQ(response.body, c.body) << c.command << " " << c.payload;
        }
    }

    // core has to be declared before group: members are initialized in this order, and the
    // initializer of group already passes core on.
    app::AppCore core;
    PathGroup group = group_with([] { return std::expected<std::string, std::string>("/work/here"); });
};

TEST_F(PathGroupTest, AnswersEveryCommand) {
    // The resolve case starts at /work/here, goes into a, back out, and into b. An absolute path
    // replaces the directory it is given with, a null path counts as left out, and ".." under
    // directory 11 becomes "_up_". Only normalize keeps a trailing slash, and join of nothing is
    // ".". The last two rows check that an escaped NUL does not cut the text short and that é
    // comes back as its two UTF-8 bytes, not as an escape.
    const WireCase cases[] = {
        {"resolve_directory", R"({"directory":14})", Kind::OkJson,
         R"("/home/tester/.local/share/com.mirevault.orvik")"},
        {"resolve_directory", R"({"directory":17,"path":null})", Kind::OkJson,
         R"("/home/tester/.local/share/com.mirevault.orvik/logs")"},
        {"resolve_directory", R"({"directory":14,"path":"/etc/x"})", Kind::OkJson, R"("/etc/x")"},
        {"resolve_directory", R"({"directory":11,"path":"../x"})", Kind::OkJson,
         R"("/usr/lib/Mirevault Orvik/_up_/x")"},
        {"resolve_directory", R"({"directory":22})", Kind::Error, R"("unknown path")"},
        {"resolve", R"({"paths":["a","..","b"]})", Kind::OkJson, R"("/work/here/b")"},
        {"resolve", R"({"paths":[]})", Kind::OkJson, R"("/work/here")"},
        {"normalize", R"({"path":"a/./b/../c/"})", Kind::OkJson, R"("a/c/")"},
        {"join", R"({"paths":["a","../b"]})", Kind::OkJson, R"("b")"},
        {"join", R"({"paths":[]})", Kind::OkJson, R"(".")"},
        {"dirname", R"({"path":"a"})", Kind::OkJson, R"("")"},
        {"dirname", R"({"path":"/"})", Kind::Error, R"("path does not have a parent")"},
        {"extname", R"({"path":"/x/archive.tar.gz"})", Kind::OkJson, R"("gz")"},
        {"extname", R"({"path":"/x/.bashrc"})", Kind::Error, R"("path does not have an extension")"},
        {"basename", R"({"path":"/x/file.txt","ext":".txt"})", Kind::OkJson, R"("file")"},
        {"basename", R"({"path":"/x/file.txt"})", Kind::OkJson, R"("file.txt")"},
        {"basename", R"({"path":"/x/.."})", Kind::Error, R"("path does not have a basename")"},
        {"is_absolute", R"({"path":"a/b"})", Kind::OkJson, "false"},
        {"is_absolute", R"({"path":"/a"})", Kind::OkJson, "true"},
        {"normalize", R"({"path":"a\u0000b/./"})", Kind::OkJson, R"("a\u0000b/")"},
        {"normalize", R"({"path":"\u00e9t\u00e9/./x"})", Kind::OkJson, "\"\xC3\xA9t\xC3\xA9/x\""},
    };
    expect_answers(cases);
}

TEST_F(PathGroupTest, ArgumentErrors) {
    // The accepted values run from 1 to 23, so 0 and 24 are the nearest refused numbers on either
    // side.
    constexpr std::string_view kAllNumbers =
        "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";
    // This text and the next are named variables because the table keeps only views of them; a
    // temporary would be gone before the cases run.
    const std::string out_of_range_0 = fmt::format(
        R"("invalid args `directory` for command `resolve_directory`: invalid value: 0, expected one of: {}")",
        kAllNumbers);
    const std::string out_of_range_24 = fmt::format(
        R"("invalid args `directory` for command `resolve_directory`: invalid value: 24, expected one of: {}")",
        kAllNumbers);
    // The number must first fit a u16 and then be in the list: 70000 is above 65535 and gets the
    // type message, while 24 fits and gets the list of values. A missing key and a wrong type have
    // different messages, and an array payload counts as one without the key. Null is refused for
    // the required path of normalize, though resolve_directory takes it for its optional one.
    const WireCase cases[] = {
        {"resolve_directory", R"({"directory":0})", Kind::Error, out_of_range_0},
        {"resolve_directory", R"({"directory":24})", Kind::Error, out_of_range_24},
        {"resolve_directory", R"({"directory":"14"})", Kind::Error,
         R"("invalid args `directory` for command `resolve_directory`: invalid type: string \"14\", expected u16")"},
        {"resolve_directory", R"({"directory":-1})", Kind::Error,
         R"("invalid args `directory` for command `resolve_directory`: invalid value: integer `-1`, expected u16")"},
        {"resolve_directory", R"({"directory":70000})", Kind::Error,
         R"("invalid args `directory` for command `resolve_directory`: invalid value: integer `70000`, expected u16")"},
        {"resolve_directory", R"({"directory":1.5})", Kind::Error,
         R"("invalid args `directory` for command `resolve_directory`: invalid type: floating point `1.5`, expected u16")"},
        {"resolve_directory", R"({})", Kind::Error,
         R"("invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key directory")"},
        {"resolve_directory", R"({"directory":14,"path":5})", Kind::Error,
         R"("invalid args `path` for command `resolve_directory`: invalid type: integer `5`, expected a string")"},
        {"resolve", R"({"paths":"a"})", Kind::Error,
         R"("invalid args `paths` for command `resolve`: invalid type: string \"a\", expected a sequence")"},
        {"join", R"({"paths":["a",1]})", Kind::Error,
         R"("invalid args `paths` for command `join`: invalid type: integer `1`, expected a string")"},
        {"join", R"([])", Kind::Error,
         R"("invalid args `paths` for command `join`: command join missing required key paths")"},
        {"normalize", R"({"path":null})", Kind::Error,
         R"("invalid args `path` for command `normalize`: invalid type: null, expected a string")"},
        {"basename", R"({"ext":".txt"})", Kind::Error,
         R"("invalid args `path` for command `basename`: command basename missing required key path")"},
        {"basename", R"({"path":"a","ext":false})", Kind::Error,
         R"("invalid args `ext` for command `basename`: invalid type: boolean `false`, expected a string")"},
        {"is_absolute", R"({"path":["/a"]})", Kind::Error,
         R"("invalid args `path` for command `is_absolute`: invalid type: sequence, expected a string")"},
    };
    expect_answers(cases);
}

TEST_F(PathGroupTest, BytesPayloadIsAnArgumentError) {
    // Bytes have no keys to look up, so the content is not taken for the path even though it reads
    // like one.
    auto response = call(group, "dirname", bridge::InvokePayload{bridge::Bytes("/a/b")});
    EXPECT_EQ(response.kind, Kind::Error);
    EXPECT_EQ(response.body,
              R"("invalid args `path` for command `dirname`: command dirname expected a value for key path but the )"
              R"(IPC call used a bytes payload")");
}

TEST_F(PathGroupTest, AnswersThatAreNotUtf8AreRefused) {
    auto temp = call(group, "resolve_directory", R"({"directory":12})");
    EXPECT_EQ(temp.kind, Kind::Error);
    EXPECT_EQ(temp.body, R"("path contains invalid UTF-8 characters")");

    // 0xC3 opens a two-byte character and "(" cannot continue it. The page's own argument is plain
    // ASCII, so the refusal comes from the directory that resolve puts in front of it.
    auto odd_cwd = group_with([] { return std::expected<std::string, std::string>("/w/\xC3("); });
    auto resolved = call(odd_cwd, "resolve", R"({"paths":["x"]})");
    EXPECT_EQ(resolved.kind, Kind::Error);
    EXPECT_EQ(resolved.body, R"("path contains invalid UTF-8 characters")");
    // Names are repaired instead: the name alone is what the page asked for.
    auto name = call(odd_cwd, "basename", bridge::InvokePayload{boost::json::value{{"path", "/w/a\xFF"}}});
    // This payload was built as a value because Boost.JSON's parser refuses invalid UTF-8 by
    // default. The one bad byte becomes one U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(name.kind, Kind::OkJson);
    EXPECT_EQ(name.body, "\"a\xEF\xBF\xBD\"");
}

TEST_F(PathGroupTest, UnreadableCurrentDirectory) {
    // The reader returns an error instead of a path. Even an empty list needs the current
    // directory, so resolve must fail and put its own prefix before the reader's message.
    auto broken =
        group_with([] { return std::expected<std::string, std::string>(std::unexpect, "No such file or directory"); });
    auto response = call(broken, "resolve", R"({"paths":[]})");
    EXPECT_EQ(response.kind, Kind::Error);
    EXPECT_EQ(response.body, R"("failed to read current dir: No such file or directory")");
}

TEST_F(PathGroupTest, LeavesUnknownCommandsUnanswered) {
    // The helper call cannot be used here, since it expects handle to return true and one answer
    // to arrive. A false result with the responder untouched leaves the call free to be answered
    // elsewhere.
    bool answered = false;
    bridge::CommandCall c = call_of("remove", bridge::InvokePayload{boost::json::value(boost::json::object{})},
                                    [&](InvokeResponse) { answered = true; });
    EXPECT_FALSE(group.handle(c));
    EXPECT_FALSE(answered);
    EXPECT_EQ(group.name(), "path");
}

TEST_F(PathGroupTest, PageScriptPublishesTheSeparators) {
    const std::string script = group.page_script();
    EXPECT_NE(script.find("Object.defineProperty(window.__VELKA_INTERNALS__.plugins, 'path'"), std::string::npos)
        << script;
    // The separators are written as JSON inside a script string, hence the two kinds of quotes.
    // The last check makes sure that no placeholder is left in the script.
    EXPECT_NE(script.find(R"(sep: JSON.parse('"/"'))"), std::string::npos) << script;
    EXPECT_NE(script.find(R"(delimiter: JSON.parse('":"'))"), std::string::npos) << script;
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << script;
}

}  // namespace
}  // namespace orvik::api::path
