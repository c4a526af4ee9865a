/*
 * Checks the scripts put into a web view. render_template fills in placeholders,
 * render_invoke_script and render_transport_script make the page's half and the bridge's half of
 * the calls, and build_bridge_scripts sets these in a fixed order with the labels, the bundle and
 * the groups' scripts. Both the order and the world of a script matter: the invoke key may stand
 * only in the transport, which runs apart from the page. Scripts are compared as text, so quoting
 * and spacing in the templates count.
 */
#include <gtest/gtest.h>

#include "bridge/page_scripts.hpp"
#include "bridge_fixture.hpp"

namespace orvik::bridge {
namespace {

// A JSON value is written as JSON text, escaped again for a single-quoted JavaScript string and
// wrapped in JSON.parse. The value b holds one backslash: JSON writes it as two, the JavaScript
// string as four, and the apostrophe gains a backslash of its own. The two layers undo each other
// when the script runs.
TEST(TemplateRendering, JsonValuesAreParsedFromEscapedTextAndRawTextGoesIn) {
    const std::string rendered =
        render_template("a=__TEMPLATE_a__; b=__TEMPLATE_b__; a2=__TEMPLATE_a__; r=__RAW_r__; keep=__TEMPLATE_missing_",
                        {
                            Placeholder::json("a", boost::json::string("linux")),
                            Placeholder::json("b", boost::json::parse(R"({"q":"it's \\ fine"})")),
                            Placeholder::raw("r", "(function () {})"),
                            Placeholder::json("absent", 1),
                        });
    // Both places of a are filled. The text ending in __TEMPLATE_missing_ lacks the second closing
    // underscore, so it is no placeholder and stays, and the value named absent has no place to go
    // and is ignored.
    EXPECT_EQ(rendered,
              R"(a=JSON.parse('"linux"'); b=JSON.parse('{"q":"it\'s \\\\ fine"}'); a2=JSON.parse('"linux"'); )"
              R"(r=(function () {}); keep=__TEMPLATE_missing_)");
}

TEST(TemplateRendering, PlaceholdersAreReplacedInTheOrderGiven) {
    // The first replacement brings in text that the second one then fills.
    const std::string rendered = render_template(
        "__RAW_outer__", {Placeholder::raw("outer", "x=__RAW_inner__"), Placeholder::raw("inner", "1")});
    EXPECT_EQ(rendered, "x=1");
}

// Renders the invoke and transport scripts anew for each test and lends them to the inputs.
class BridgeScriptList : public ::testing::Test {
protected:
    BridgeScriptInputs inputs() {
        BridgeScriptInputs in;
        in.window_label = "main";
        in.webview_label = "main";
        // The inputs point at the fixture's own strings, so they must not be used after the
        // fixture is gone.
        in.invoke_script = &invoke;
        in.transport_script = &transport;
        return in;
    }
    std::string invoke = render_invoke_script();
    std::string transport = render_transport_script(testing::fixed_key());
};

// Positions in the list (see build_bridge_scripts).
constexpr std::size_t kIpcObject = 0, kBootstrap = 1, kInvoke = 2, kTransport = 3, kMetadata = 4, kBundle = 5,
                      kFirstGroup = 6;

TEST_F(BridgeScriptList, OrderAndContentForTheMainWebview) {
    auto in = inputs();
    // The group with an empty script adds nothing to the list. The three scripts after the bundle
    // are path, event and the drag script, which no group supplies.
    in.group_scripts = {{"path", "PATH"}, {"event", "EVENT"}, {"__VELKA_CHANNEL__", ""}};
    const auto scripts = build_bridge_scripts(in);
    ASSERT_EQ(scripts.size(), kFirstGroup + 3);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_TRUE(scripts[i].main_frame_only) << i;
        // Only the transport runs in the bridge's own world; the rest are the page's.
        EXPECT_EQ(scripts[i].world, i == kTransport ? std::string(bridge::kBridgeWorld) : "") << i;
    }
    EXPECT_NE(scripts[kIpcObject].source.find("Object.defineProperty(window, 'ipc'"), std::string::npos);
    EXPECT_NE(scripts[kBootstrap].source.find("'isVelka'"), std::string::npos);
    EXPECT_NE(scripts[kBootstrap].source.find("'__VELKA_PAGE_LOAD__'"), std::string::npos);
    EXPECT_EQ(scripts[kInvoke].source, invoke);
    EXPECT_EQ(scripts[kTransport].source, transport);
    EXPECT_NE(scripts[kMetadata].source.find(R"(currentWindow: { label: "main" })"), std::string::npos);
    EXPECT_NE(scripts[kMetadata].source.find(R"(currentWebview: { label: "main" })"), std::string::npos);
    EXPECT_TRUE(scripts[kBundle].source.starts_with(";(function () {"));
    EXPECT_EQ(scripts[kFirstGroup].source, "(function () { PATH })();");
    EXPECT_EQ(scripts[kFirstGroup + 1].source, "(function () { EVENT })();");
    // The drag script is wrapped like a group's script, with the name of the system filled in as
    // JSON.
    EXPECT_TRUE(scripts[kFirstGroup + 2].source.starts_with("(function () { const osName = JSON.parse('\"linux\"')"));
    EXPECT_NE(scripts[kFirstGroup + 2].source.find("data-velka-drag-region"), std::string::npos);

    // No placeholder survives rendering.
    for (const auto& s : scripts) {
        EXPECT_EQ(s.source.find("__TEMPLATE_"), std::string::npos) << s.source.substr(0, 80);
        EXPECT_EQ(s.source.find("__RAW_"), std::string::npos) << s.source.substr(0, 80);
    }
}

TEST_F(BridgeScriptList, BundleHoldsItsPartsInOrder) {
    const auto bundle = build_bridge_scripts(inputs())[kBundle].source;
    const auto pattern = bundle.find("__VELKA_PATTERN__");
    const auto ipc = bundle.find("Velka IPC did not find a Velka Pattern that it understood.");
    const auto core = bundle.find("function transformCallback");
    const auto events = bundle.find("__internal_unstable_listeners_function_id__");
    // A part that is missing is found at npos, the largest position, which would pass as coming
    // last; so each part has to be present before the order is compared.
    ASSERT_NE(pattern, std::string::npos);
    ASSERT_NE(ipc, std::string::npos);
    ASSERT_NE(core, std::string::npos);
    ASSERT_NE(events, std::string::npos);
    EXPECT_LT(pattern, ipc);
    EXPECT_LT(ipc, core);
    EXPECT_LT(core, events);
    EXPECT_NE(bundle.find(R"(JSON.parse('{"pattern":"brownfield"}'))"), std::string::npos);
    EXPECT_NE(bundle.find(R"(protocolScheme = JSON.parse('"http"'))"), std::string::npos);
    // Prototypes are frozen only when the inputs ask for it, as the second half of the test does.
    EXPECT_EQ(bundle.find("Object.freeze(Object.prototype)"), std::string::npos);
    EXPECT_TRUE(bundle.ends_with("})()\n"));

    auto locked = inputs();
    locked.lock_prototypes = true;
    locked.use_https_scheme = true;
    const auto locked_bundle = build_bridge_scripts(locked)[kBundle].source;
    // The freeze has to come before the other parts of the bundle. Were it missing, its position
    // would be npos and this comparison would fail, so it checks for presence too.
    EXPECT_LT(locked_bundle.find("Object.freeze(Object.prototype)"), locked_bundle.find("__VELKA_PATTERN__"));
    EXPECT_NE(locked_bundle.find(R"(protocolScheme = JSON.parse('"https"'))"), std::string::npos);
}

TEST_F(BridgeScriptList, KeyLivesOnlyInTheBridgeWorldsTransport) {
    const std::string key = testing::fixed_key().reveal();
    // The key is written as JSON inside a JavaScript string, the form JSON placeholders take.
    EXPECT_NE(transport.find("const invokeKey = JSON.parse('\"" + key + "\"')"), std::string::npos);
    EXPECT_NE(invoke.find(R"(JSON.parse('"plugin:__VELKA_CHANNEL__|fetch"'))"), std::string::npos);
    const auto scripts = build_bridge_scripts(inputs());
    // Goes through the whole list, not just the transport: the key in a script of the page's world
    // would be readable by the page's own code.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const bool has_key = scripts[i].source.find(key) != std::string::npos;
        EXPECT_EQ(has_key, i == kTransport) << i;
        if (has_key) {
            EXPECT_EQ(scripts[i].world, bridge::kBridgeWorld);
        }
    }
    // The transport and the page's half meet on the same port; the limit is the bridge's.
    EXPECT_NE(transport.find("openPort('invoke')"), std::string::npos);
    EXPECT_NE(invoke.find("('invoke')"), std::string::npos);
    // Uses the constant, not a copied number, so the script's limit must follow the bridge's when
    // that changes.
    EXPECT_NE(transport.find("JSON.parse('" + std::to_string(kMaxCallBytes) + "')"), std::string::npos);
}

TEST_F(BridgeScriptList, DragScriptTakesTheWindowGroupsPlaceAndZoomComesLast) {
    auto in = inputs();
    // There is no window group here. The drag script must still come after path and before menu,
    // and not simply at the end of the groups.
    in.group_scripts = {{"path", "PATH"}, {"menu", "MENU"}, {"test", "TEST"}};
    in.zoom_hotkeys = true;
    const auto scripts = build_bridge_scripts(in);
    // Three groups, the drag script and the zoom script make five.
    ASSERT_EQ(scripts.size(), kFirstGroup + 5);
    EXPECT_EQ(scripts[kFirstGroup].source, "(function () { PATH })();");
    EXPECT_NE(scripts[kFirstGroup + 1].source.find("data-velka-drag-region"), std::string::npos);
    EXPECT_EQ(scripts[kFirstGroup + 2].source, "(function () { MENU })();");
    EXPECT_EQ(scripts[kFirstGroup + 3].source, "(function () { TEST })();");
    EXPECT_NE(scripts[kFirstGroup + 4].source.find("plugin:webview|set_webview_zoom"), std::string::npos);

    auto labels = inputs();
    // A quote in a label must be escaped, or it would end the string in the metadata script and
    // break the rest of it.
    labels.window_label = "quote\"d";
    EXPECT_NE(build_bridge_scripts(labels)[kMetadata].source.find(R"(label: "quote\"d")"), std::string::npos);
}

// Placeholders are replaced name after name, so a window label spelling the web view
// label's placeholder must not pull the second label into the first literal.
TEST_F(BridgeScriptList, LabelsSpellingAPlaceholderStayTheirOwnText) {
    auto in = inputs();
    in.window_label = "__RAW_webview_label__";
    in.webview_label = "x";
    const auto metadata = build_bridge_scripts(in)[kMetadata].source;
    EXPECT_NE(metadata.find(R"(currentWindow: { label: "\u005f\u005fRAW\u005fwebview\u005flabel\u005f\u005f" })"),
              std::string::npos)
        << metadata;
    EXPECT_NE(metadata.find(R"(currentWebview: { label: "x" })"), std::string::npos) << metadata;
}

TEST_F(BridgeScriptList, MainWindowOfTheManifestGetsNoZoomScript) {
    testing::BridgeFixture f;
    const auto* spec = f.core.manifest.window("main");
    ASSERT_NE(spec, nullptr);
    // The arguments after the window's manifest entry are the window label and the web view label.
    // No script may offer zoom, because this window does not turn the hotkeys on.
    const auto scripts = f.core.bridge->scripts_for(*spec, "main", "main");
    for (const auto& s : scripts) {
        EXPECT_EQ(s.source.find("set_webview_zoom"), std::string::npos);
    }
    auto setup = f.core.bridge->webview_setup(*spec);
    // Ends the test on a wrong count, since both schemes are then read by position.
    ASSERT_EQ(setup.schemes.size(), 2u);
    EXPECT_EQ(setup.schemes[0].first, "ipc");
    EXPECT_EQ(setup.schemes[1].first, "velka");
    EXPECT_TRUE(setup.ipc_message);
    // The setup must carry as many scripts as scripts_for gives for the same window.
    EXPECT_EQ(setup.scripts.size(), scripts.size());
}

}  // namespace
}  // namespace orvik::bridge
