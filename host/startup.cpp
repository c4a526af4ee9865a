#include "app/startup.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "api/app/app_group.hpp"
#include "api/event/builtin_events.hpp"
#include "api/event/event_bus.hpp"
#include "api/event/event_group.hpp"
#include "api/image/image_group.hpp"
#include "api/menu/menu_group.hpp"
#include "api/path/path_group.hpp"
#include "api/path/standard_dirs.hpp"
#include "api/resources/resources_group.hpp"
#include "api/webview/webview_group.hpp"
#include "api/window/window_group.hpp"
#include "app/app_core.hpp"
#include "app/glib_ptr.hpp"
#include "app/grants.hpp"
#include "app/log.hpp"
#include "app/nav_menu.hpp"
#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "host/desktop.hpp"
#include "host/native_menus.hpp"
#include "host/page_menus.hpp"
#include "host/toolkit_queries.hpp"
#include "model/main_thread.hpp"
#include "model/renderer_choice.hpp"
#include "model/session_signals.hpp"
#include "model/theme_portal.hpp"

namespace orvik::app {
namespace {

constexpr int kFatalStatus = 101;
constexpr std::size_t kManifestStackBytes = std::size_t{8} * 1024 * 1024;
// The OS keeps 15 bytes of a thread name; the full name is kept for diagnostics.
constexpr const char* kManifestThreadName = "generated velka context creation";

[[noreturn]] void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::exit(kFatalStatus);
}

struct ManifestJob {
    std::string_view web_origin;
    std::optional<std::expected<AppManifest, std::string>> result;
    GrantTable grants;
};

struct BuiltContext {
    AppManifest manifest;
    GrantTable grants;
};

// Builds the manifest on its own thread with an 8 MiB stack, as the generated context
// always has; the main thread waits for it.
BuiltContext build_on_manifest_thread(std::string_view web_origin) {
    ManifestJob job{web_origin, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kManifestStackBytes);
    pthread_t thread{};
    int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* j = static_cast<ManifestJob*>(data);
            char short_name[16] = {};
            std::memcpy(short_name, kManifestThreadName, sizeof short_name - 1);
            pthread_setname_np(pthread_self(), short_name);
            j->result = build_manifest(j->web_origin);
            if (*j->result) {
                j->grants = build_grant_table();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    }
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        log::debug("manifest: {}", job.result ? job.result->error() : std::string("no result"));
        std::fputs("the generated Velka `Context` panicked during creation\n", stderr);
        std::exit(kFatalStatus);
    }
    return BuiltContext{std::move(**job.result), std::move(job.grants)};
}

// The page bridge, with the desktop host as its way to web views.
void set_up_bridge(AppCore& core) {
    auto key = bridge::InvokeKey::generate();
    if (!key) {
        fatal("error while running Mirevault Orvik: " + key.error());
    }
    bridge::BridgeHost host;
    host.evaluate = [](std::string label, std::string script) {
        host::Desktop::evaluate_script(std::move(label), std::move(script));
    };
    host.window_of = [](std::string_view label) -> std::optional<std::string> {
        host::Desktop* desktop = host::Desktop::instance();
        host::HostWebView* webview = desktop != nullptr ? desktop->find_webview(label) : nullptr;
        if (webview == nullptr) {
            return std::nullopt;
        }
        return webview->window_label;
    };
    core.bridge = bridge::Bridge::create(core, std::move(*key), std::move(host));
}

// The event bus delivers by evaluating scripts in live web views; window changes become
// its built-in events through the application-wide window event handler.
void set_up_event_bus(AppCore& core) {
    core.events = std::make_shared<api::event::EventBus>(
        core.webviews, [](const std::string& label, std::string script) -> std::expected<void, std::string> {
            host::Desktop::evaluate_script(label, std::move(script));
            return {};
        });
    core.window_events.set_app_handler(
        [bus = core.events](std::string_view window_label, const model::HostWindowEvent& event) {
            api::event::raise_window_event(*bus, window_label, event);
        });
}

// The command groups pages may call, one line each, in this order: path, event, window,
// webview, app, resources, image, menu, and last the channel group through which pages
// fetch large answers. The order is also the order of their page scripts.
void register_command_groups(AppCore& core) {
    auto& groups = core.bridge->groups();
    groups.add(std::make_unique<api::path::PathGroup>(core));
    groups.add(api::event::make_event_group(core.events));
    const auto desktop = host::desktop_queries();
    groups.add(std::make_unique<api::window::WindowGroup>(desktop));
    groups.add(std::make_unique<api::webview::WebviewGroup>(desktop));
    groups.add(std::make_unique<api::app_info::AppGroup>(core.manifest));
    groups.add(api::resources::make_resources_group(core));
    groups.add(api::image::make_image_group(core));
    groups.add(api::menu::make_menu_group(core, host::desktop_menu_host(core)));
    groups.add(std::make_unique<bridge::ChannelGroup>(core.bridge->link()));
}

// The navigation handler first among the global menu handlers, then the menu itself as
// the application-wide menu, so that every window has it from its first frame.
void install_navigation_menu(AppCore& core) {
    core.menus.add_app_handler(navigation_handler(
        []() -> std::optional<NavigationTarget> {
            host::Desktop* desktop = host::Desktop::instance();
            host::HostWebView* webview = desktop != nullptr ? desktop->find_webview(std::string_view("main")) : nullptr;
            if (webview == nullptr) return std::nullopt;
            host::HostWindow* window = desktop->find_window(webview->window_label);
            if (window == nullptr) return std::nullopt;
            NavigationTarget target{window->label, {}};
            for (const auto& view : window->webviews) target.webview_labels.push_back(view->label);
            return target;
        },
        [](std::string label, std::string script) {
            host::Desktop::evaluate_script(std::move(label), std::move(script));
        }));
    host::install_native_menus(core);
    auto menu = build_navigation_menu();
    if (!menu) {
        fatal("error while running Mirevault Orvik: " + menu.error().message);
    }
    core.menus.register_menu(*menu);
    core.menus.set_home_menu(*menu);
    host::set_app_menu(core, *menu);
}

struct Program {
    AppCore* core = nullptr;
    host::Desktop* desktop = nullptr;
    const VariantExtras* extras = nullptr;
};

void on_activate(GApplication* application, gpointer data) {
    auto* program = static_cast<Program*>(data);
    AppCore& core = *program->core;
    if (core.started) {
        return;
    }
    core.started = true;
    for (const auto& spec : core.manifest.windows) {
        if (!spec.create) {
            continue;
        }
        auto address = page_address(core.manifest, spec.url);
        if (!address) {
            fatal("Failed to setup app: " + address.error());
        }
        bridge::WebViewSetup setup = core.bridge->webview_setup(spec);
        if (program->extras->adjust_webview_setup) {
            program->extras->adjust_webview_setup(setup);
        }
        auto made = program->desktop->create_window(spec, *address, std::move(setup));
        if (!made) {
            fatal("Failed to setup app: " + made.error());
        }
        api::event::raise_window_created(*core.events, spec.label);
        api::event::raise_webview_created(*core.events, spec.label);
        if (program->extras->webview_created) {
            program->extras->webview_created(spec.label);
        }
    }
    (void)application;
}

// The loop is ending: the application empties what it holds before it returns.
void on_shutdown(GApplication* /*application*/, gpointer data) {
    for (auto& handler : static_cast<AppCore*>(data)->on_exit) {
        handler();
    }
}

// A HOME that is not an absolute UTF-8 path (relative, empty, mangled) would scatter the
// user's data by working directory: the account's home stands in for it, for this process
// and the engine's, before anything reads it.
void settle_home() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || api::path::is_usable_home(home)) {
        return;
    }
    if (auto account = api::path::account_home_dir()) {
        ::setenv("HOME", account->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

}  // namespace

int run(int argc, char** argv, std::string_view web_origin, const VariantExtras& extras) {
    settle_home();
    // Before anything starts the engine: its processes read the choice from the environment.
    model::settle_renderer();
    // Menus are built before the loop runs, and their operations run on this thread.
    model::mark_main_thread();
    auto built = build_on_manifest_thread(web_origin);
    AppCore core(std::move(built.manifest), std::move(built.grants));
    set_up_bridge(core);
    set_up_event_bus(core);

    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        const char* display = gdk_get_display_arg_name();
        fatal(std::string("Failed to initialize gtk backend!: cannot open display ") +
              (display != nullptr ? display : (g_getenv("DISPLAY") != nullptr ? g_getenv("DISPLAY") : "")));
    }
    auto owned_application = glib::adopt(gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS));
    GtkApplication* application = owned_application.get();
    if (glib::Error error; g_application_register(G_APPLICATION(application), nullptr, glib::out(error)) == FALSE) {
        fatal(std::string("Failed to initialize gtk backend!: ") + error->message);
    }

    // Desktop colour-scheme changes arrive on the listener's own thread and are applied
    // on the main thread; once the loop has ended there is nobody to apply them.
    std::atomic<bool> loop_accepts_work{true};
    model::ThemeListener theme_listener;
    theme_listener.start([&loop_accepts_work](Theme theme) -> std::expected<void, std::string> {
        if (!loop_accepts_work.load()) {
            return std::unexpected("the event loop has ended");
        }
        model::post_to_main([theme] { host::Desktop::follow_desktop_theme(theme); });
        return {};
    });

    core.env = EnvSnapshot::take(argc, argv);
    if (appimage_variables_look_foreign(core.env, g_get_tmp_dir())) {
        log::warning(
            "`APPDIR` or `APPIMAGE` environment variable found but this application was not detected as an "
            "AppImage; this might be a security issue.");
    }

    host::Desktop desktop(core, application, extras);
    Program program{&core, &desktop, &extras};

    install_navigation_menu(core);
    register_command_groups(core);
    core.on_exit.emplace_back([&core] { core.resources.clear_all(); });
    if (extras.setup) {
        extras.setup(core);
    }

    desktop.on_last_window_gone = [application] {
        // Nothing asks to keep running: leave the loop with status 0.
        g_application_release(G_APPLICATION(application));
    };
    // A logout or a kill ends the program as closing its windows does (no page may hold
    // that back), so the engine writes its data and the status is 0.
    model::end_on_session_signals([&desktop, application] {
        std::vector<host::HostWindow*> open;
        for (const auto& [_, window] : desktop.windows()) open.push_back(window.get());
        if (open.empty()) {
            g_application_quit(G_APPLICATION(application));
            return;
        }
        for (auto* window : open) desktop.release_window(*window);
    });
    g_application_hold(G_APPLICATION(application));
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), &program);
    g_signal_connect(application, "shutdown", G_CALLBACK(on_shutdown), &core);

    core.main_thread = std::this_thread::get_id();
    // The program has no options of its own: GApplication must not read the arguments.
    int status = g_application_run(G_APPLICATION(application), 0, nullptr);
    // Workers still asking the main thread now fail instead of waiting for a loop that is gone.
    model::close_main_queue();
    loop_accepts_work = false;
    theme_listener.stop();
    host::uninstall_native_menus();
    owned_application.reset();  // before the desktop and the core it points to go
    return status;
}

}  // namespace orvik::app
