#pragma once
// The native window and its web view. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/manifest.hpp"
#include "model/geometry.hpp"

namespace orvik::host {

class HostWindow;
struct WindowMenus;  // host/native_menus.cpp

class HostWebView {
public:
    std::string label;
    std::string window_label;
    WebKitWebView* view = nullptr;  // owned by the GTK widget tree
    std::string data_directory;     // key of its WebDataContext; empty when ephemeral
    // Scripts evaluated before the first page commit wait here, in order.
    std::optional<std::vector<std::string>> pending_scripts = std::vector<std::string>{};
    // URL of the page last committed in this view: the page that owns the running script.
    std::string committed_uri;
};

class HostWindow {
public:
    std::string label;
    GtkWindow* window = nullptr;  // owned by GTK; null once destroyed
    std::uint32_t window_id = 0;
    GtkBox* content = nullptr;
    std::vector<std::unique_ptr<HostWebView>> webviews;

    // Tracked geometry and state, written only by the window's own signal handlers.
    model::PhysicalPosition inner_position;
    model::PhysicalSize inner_size;
    model::PhysicalPosition outer_position;
    model::PhysicalSize outer_size;
    int scale_factor = 1;
    bool maximized = false;
    bool minimized = false;
    bool always_on_top = false;
    bool fullscreen = false;
    std::optional<app::Theme> theme;  // none: unknown
    // The window's menu and the menu bars shown in it.
    std::shared_ptr<WindowMenus> menus;
};

}  // namespace orvik::host
