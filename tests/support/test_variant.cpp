/*
 * Builds the set of hooks that turns the program into its test variant. extras() fills a
 * VariantExtras with callbacks and returns it; the work happens later, when the host calls them
 * for a web context, a new web view, the web view's setup, certificate renewal or application
 * setup. Most hooks pass straight on to the probes and demo helpers, while early scripts and the
 * test menu are built here. Environment variables read inside the callbacks switch the optional
 * parts on.
 */
#include "tests/support/test_variant.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include <webkit2/webkit2.h>

#include "app/app_core.hpp"
#include "app/glib_ptr.hpp"
#include "host/desktop.hpp"
#include "host/native_menus.hpp"
#include "tests/support/bench_floor.hpp"
#include "tests/support/test_commands.hpp"
#include "tests/support/transport_probe.hpp"
#include "tests/support/window_probe.hpp"

namespace orvik::testsupport {
namespace {

// ORVIK_TEST_EARLY_SCRIPTS=N evaluates N numbered scripts in the new web view before its
// first page commits; the page reads window.__early to see their order.
void evaluate_early_scripts(const std::string& webview_label) {
    const char* count = std::getenv("ORVIK_TEST_EARLY_SCRIPTS");
    if (count == nullptr) {
        return;
    }
    // Text that is not a number reads as 0, so the loop runs no script.
    const int n = std::atoi(count);
    for (int i = 1; i <= n; ++i) {
        // The first script creates the array and later ones extend it, so N=3 run in order leaves
        // [1, 2, 3].
        host::Desktop::evaluate_script(webview_label,
                                       "window.__early = (window.__early || []).concat(" + std::to_string(i) + ")");
    }
}

// ORVIK_TEST_MENU=showcase replaces the application-wide menu with one that shows every
// kind of entry, and reports each activation to the page as harness.report("activations",
// [ids so far]). The product has neither.
void install_test_menu(app::AppCore& core) {
    const char* which = std::getenv("ORVIK_TEST_MENU");
    if (which == nullptr || std::string_view(which) != "showcase") {
        return;
    }
    using model::MenuEntry;
    auto test = MenuEntry::new_submenu("&Test", true, std::nullopt, "test_menu");
    app::Image red;
    red.width = red.height = 32;
    // One RGBA quadruple per pixel: 32 * 32 = 1024 pixels, 4096 bytes, matching the width and
    // height set above.
    for (int i = 0; i < 32 * 32; ++i) red.rgba.insert(red.rgba.end(), {220, 30, 30, 255});
    for (const auto& entry : {
             MenuEntry::new_item("&Twice", true, "Ctrl+Shift+T", "twice"),
             MenuEntry::new_check("&Flag", true, false, std::nullopt, "flag"),
             MenuEntry::new_predefined(model::PredefinedKind::Undo),
             MenuEntry::new_predefined(model::PredefinedKind::Copy),
             MenuEntry::new_predefined(model::PredefinedKind::Separator),
             MenuEntry::new_icon("&Icon", true, red, std::nullopt, "icon"),
             MenuEntry::new_item("Save && E&xit", true, std::nullopt, "save_exit"),
         }) {
        (void)test->append(entry);
    }
    model::AboutInfo about;
    about.name = core.manifest.appName;
    about.version = core.manifest.appVersion.to_string();
    about.comments = "About dialog of the test menu";
    auto help = MenuEntry::new_submenu("&Help", true, std::nullopt, "help_menu");
    (void)help->append(MenuEntry::new_predefined(model::PredefinedKind::About, std::nullopt, about));
    auto menu = MenuEntry::new_menu("test_bar");
    (void)menu->append(test);
    (void)menu->append(help);
    host::set_app_menu(core, menu);

    // The handler outlives this function, so it shares ownership of the list, which grows for as
    // long as the handler is kept.
    auto seen = std::make_shared<std::vector<std::string>>();
    core.menus.add_app_handler([seen](app::AppCore&, const model::MenuActivation& activation) {
        seen->push_back(activation.id);
        boost::json::array ids;
        for (const auto& id : *seen) ids.emplace_back(id);
        // Sends the whole history each time: activating "twice" and then "flag" reports ["twice"]
        // and then ["twice","flag"]. Serializing as JSON quotes and escapes the ids for use inside
        // the script.
        host::Desktop::evaluate_script("main", "harness.report('activations', " + boost::json::serialize(ids) + ")");
    });
}

}  // namespace

app::VariantExtras extras() {
    app::VariantExtras e;
    e.configure_web_context = [](void* context) {
        demo::trust_loopback_certificate(context);
        window_probe::on_web_context(context);
        if (bench_floor_enabled()) register_bench_floor_scheme(context);
    };
    // Early scripts go first, ahead of the probe's own look at the new view.
    e.webview_created = [](const std::string& label) {
        evaluate_early_scripts(label);
        window_probe::on_webview_created(label);
        if (bench_floor_enabled()) add_bench_message_handler(label);
    };
    e.adjust_webview_setup = add_transport_probe;
    e.renew_certificate_trust = demo::renew_loopback_trust;
    // The exit hook below keeps a reference to core, so core must still exist when its on_exit
    // handlers run. The variable's presence is enough to add it, even with an empty value.
    e.setup = [](app::AppCore& core) {
        register_test_commands(core);
        window_probe::setup(core);
        install_test_menu(core);
        // Runs after start-up's own exit hooks: what the resource tables still hold. Only
        // when a test asks, since other tests require an empty standard error.
        if (g_getenv("ORVIK_TEST_REPORT_RESOURCES") != nullptr) {
            core.on_exit.emplace_back(
                [&core] { std::fprintf(stderr, "orvik-test resources left at exit: %zu\n", core.resources.total()); });
        }
    };
    return e;
}

}  // namespace orvik::testsupport
