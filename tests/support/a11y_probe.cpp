// Reads and drives a running program's menus through the accessibility bus, as a screen
// reader or a test robot would. Run on the program's display and session bus:
//
//   orvik-a11y-probe menus PID        the menu bar and any open pop-up menus, as JSON:
//                                     {"bar": [item...], "popups": [[item...]...]}
//                                     item = {"name", "role", "checked", "enabled", "children"}
//   orvik-a11y-probe click PID A/B/C  activates the item reached by those names from the
//                                     menu bar (exit status 2 when there is none)
//   orvik-a11y-probe shown TITLE      exit status 0 when some program shows a window with
//                                     this title, 2 when none does: how a test sees its
//                                     windows on a Wayland desktop, where clients cannot
//                                     list each other's windows
//   orvik-a11y-probe active TITLE     exit status 0 when that window is the active one
//                                     (it has the keyboard), 2 when it is not
//   orvik-a11y-probe windows PID      how many top-level windows that program shows
//   orvik-a11y-probe menu-open NAME   exit status 0 when some program shows its menu bar's
//                                     menu NAME ("-": any menu, a pop-up one too), 2 when
//                                     none does, for Wayland desktops
//   orvik-a11y-probe press TITLE NAME presses the button NAME ("Close", "Maximize",
//                                     "Minimize") of the title bar a window with this
//                                     title draws itself (Wayland), or of a dialog with
//                                     this title, as a user does (exit status 2 when
//                                     there is none)
//
// The web page's own tree is never entered.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "app/glib_ptr.hpp"

namespace {

namespace json = boost::json;

struct Ref {
    AtspiAccessible* acc = nullptr;
    explicit Ref(AtspiAccessible* a) : acc(a) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : acc(o.acc) { o.acc = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        std::swap(acc, o.acc);
        return *this;
    }
    ~Ref() {
        if (acc != nullptr) g_object_unref(acc);
    }
};

std::string take_string(gchar* s) {
    std::string out = s != nullptr ? s : "";
    g_free(s);
    return out;
}

std::string name_of(AtspiAccessible* acc) {
    return take_string(atspi_accessible_get_name(acc, nullptr));
}

AtspiRole role_of(AtspiAccessible* acc) {
    return atspi_accessible_get_role(acc, nullptr);
}

std::vector<Ref> children_of(AtspiAccessible* acc) {
    std::vector<Ref> out;
    const gint n = atspi_accessible_get_child_count(acc, nullptr);
    for (gint i = 0; i < n; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(acc, i, nullptr)) out.emplace_back(child);
    }
    return out;
}

bool has_state(AtspiAccessible* acc, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(acc);
    if (set == nullptr) return false;
    const bool has = atspi_state_set_contains(set, state) != FALSE;
    g_object_unref(set);
    return has;
}

bool is_menu_item(AtspiRole role) {
    return role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM ||
           role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_SEPARATOR || role == ATSPI_ROLE_TEAROFF_MENU_ITEM;
}

json::array items_of(AtspiAccessible* shell);

json::object item_json(AtspiAccessible* acc) {
    const AtspiRole role = role_of(acc);
    json::object item;
    item["name"] = name_of(acc);
    item["role"] = take_string(atspi_accessible_get_role_name(acc, nullptr));
    item["checked"] = has_state(acc, ATSPI_STATE_CHECKED);
    item["enabled"] = has_state(acc, ATSPI_STATE_SENSITIVE);
    item["children"] = role == ATSPI_ROLE_MENU ? items_of(acc) : json::array();
    return item;
}

// The items of a menu bar or menu, in order.
json::array items_of(AtspiAccessible* shell) {
    json::array out;
    for (auto& child : children_of(shell)) {
        if (is_menu_item(role_of(child.acc))) out.push_back(item_json(child.acc));
    }
    return out;
}

// The running program with this process id among the accessible applications.
std::optional<Ref> application(pid_t pid) {
    Ref desktop(atspi_get_desktop(0));
    for (auto& app : children_of(desktop.acc)) {
        if (static_cast<pid_t>(atspi_accessible_get_process_id(app.acc, nullptr)) == pid) return std::move(app);
    }
    return std::nullopt;
}

// The first accessible with `role` below `acc`, looking only through window structure.
std::optional<Ref> find_role(AtspiAccessible* acc, AtspiRole role, int depth) {
    for (auto& child : children_of(acc)) {
        const AtspiRole r = role_of(child.acc);
        if (r == role) return std::move(child);
        if (depth > 0 &&
            (r == ATSPI_ROLE_FILLER || r == ATSPI_ROLE_PANEL || r == ATSPI_ROLE_FRAME || r == ATSPI_ROLE_WINDOW)) {
            if (auto found = find_role(child.acc, role, depth - 1)) return found;
        }
    }
    return std::nullopt;
}

std::optional<Ref> menu_bar(AtspiAccessible* app) {
    for (auto& top : children_of(app)) {
        if (role_of(top.acc) != ATSPI_ROLE_FRAME) continue;
        if (auto bar = find_role(top.acc, ATSPI_ROLE_MENU_BAR, 3)) return bar;
    }
    return std::nullopt;
}

int print_menus(AtspiAccessible* app) {
    json::object out;
    auto bar = menu_bar(app);
    out["bar"] = bar ? items_of(bar->acc) : json::array();
    json::array popups;
    for (auto& top : children_of(app)) {
        if (role_of(top.acc) == ATSPI_ROLE_FRAME) continue;
        // A pop-up menu is a window of its own holding the menu.
        if (role_of(top.acc) == ATSPI_ROLE_MENU) {
            popups.push_back(items_of(top.acc));
        } else if (auto menu = find_role(top.acc, ATSPI_ROLE_MENU, 1)) {
            popups.push_back(items_of(menu->acc));
        }
    }
    out["popups"] = std::move(popups);
    std::puts(json::serialize(out).c_str());
    return 0;
}

// Does the accessible's first action (a menu item's or a button's "click"): 0 when done,
// 1 when it failed, 2 when it has none.
int activate(AtspiAccessible* acc) {
    const auto action = orvik::glib::adopt(atspi_accessible_get_action_iface(acc));  // transfer full
    if (!action) {
        std::fputs("the item has no action\n", stderr);
        return 2;
    }
    orvik::glib::Error error;
    if (atspi_action_do_action(action.get(), 0, orvik::glib::out(error)) == FALSE) {
        std::fprintf(stderr, "the action failed: %s\n", error ? error->message : "no reason given");
        return 1;
    }
    return 0;
}

int click(AtspiAccessible* app, std::string_view path) {
    auto bar = menu_bar(app);
    if (!bar) {
        std::fputs("no menu bar\n", stderr);
        return 2;
    }
    std::optional<Ref> current = std::move(bar);
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string name(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        std::optional<Ref> next;
        for (auto& child : children_of(current->acc)) {
            if (is_menu_item(role_of(child.acc)) && name_of(child.acc) == name) {
                next = std::move(child);
                break;
            }
        }
        if (!next) {
            std::fprintf(stderr, "no menu item named \"%s\"\n", name.c_str());
            return 2;
        }
        current = std::move(next);
    }
    return activate(current->acc);
}

// Whether any accessible application has a top-level window named `title` in `state`.
int in_state(std::string_view title, AtspiStateType state) {
    Ref desktop(atspi_get_desktop(0));
    for (auto& app : children_of(desktop.acc)) {
        for (auto& top : children_of(app.acc)) {
            const AtspiRole role = role_of(top.acc);
            if ((role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_WINDOW) &&
                name_of(top.acc) == title && has_state(top.acc, state)) {
                return 0;
            }
        }
    }
    return 2;
}

int count_windows(AtspiAccessible* app) {
    int shown = 0;
    for (auto& top : children_of(app)) {
        const AtspiRole role = role_of(top.acc);
        if ((role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_WINDOW) &&
            has_state(top.acc, ATSPI_STATE_SHOWING)) {
            ++shown;
        }
    }
    std::printf("%d\n", shown);
    return 0;
}

// Whether a menu of the bar (the one named `name`, or any when it is empty) is open: its
// items are then on screen.
bool bar_menu_open(AtspiAccessible* app, std::string_view name) {
    auto bar = menu_bar(app);
    if (!bar) return false;
    for (auto& menu : children_of(bar->acc)) {
        if (role_of(menu.acc) != ATSPI_ROLE_MENU || (!name.empty() && name_of(menu.acc) != name)) continue;
        for (auto& item : children_of(menu.acc)) {
            if (has_state(item.acc, ATSPI_STATE_SHOWING)) return true;
        }
    }
    return false;
}

// Whether any accessible application shows a menu: its menu bar's menu `name`, or with an
// empty name any menu of its bar or a pop-up menu (a top-level window of its own, or
// inside one) in the showing state.
int menu_open(std::string_view name) {
    Ref desktop(atspi_get_desktop(0));
    for (auto& app : children_of(desktop.acc)) {
        if (bar_menu_open(app.acc, name)) return 0;
        if (!name.empty()) continue;
        for (auto& top : children_of(app.acc)) {
            if (role_of(top.acc) == ATSPI_ROLE_FRAME) continue;
            std::optional<Ref> menu;
            if (role_of(top.acc) == ATSPI_ROLE_MENU) {
                menu = std::move(top);
            } else {
                menu = find_role(top.acc, ATSPI_ROLE_MENU, 1);
            }
            if (menu && has_state(menu->acc, ATSPI_STATE_SHOWING)) return 0;
        }
    }
    return 2;
}

// The first push button named `name` below `acc`, through containers of the window's
// own widgets. The web page's tree is never entered: a button of the page that calls
// itself "Close" is not the title bar's.
std::optional<Ref> find_button(AtspiAccessible* acc, std::string_view name, int depth) {
    for (auto& child : children_of(acc)) {
        const AtspiRole r = role_of(child.acc);
        if (r == ATSPI_ROLE_PUSH_BUTTON && name_of(child.acc) == name) return std::move(child);
        const bool page_or_menu = r == ATSPI_ROLE_MENU_BAR || r == ATSPI_ROLE_MENU || r == ATSPI_ROLE_DOCUMENT_WEB ||
                                  r == ATSPI_ROLE_DOCUMENT_FRAME || r == ATSPI_ROLE_EMBEDDED ||
                                  r == ATSPI_ROLE_SCROLL_PANE;
        if (depth > 0 && !page_or_menu) {
            if (auto found = find_button(child.acc, name, depth - 1)) return found;
        }
    }
    return std::nullopt;
}

int press_title_button(std::string_view title, std::string_view name) {
    Ref desktop(atspi_get_desktop(0));
    for (auto& app : children_of(desktop.acc)) {
        for (auto& top : children_of(app.acc)) {
            const AtspiRole role = role_of(top.acc);
            const bool window = role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT;
            if (!window || name_of(top.acc) != title) continue;
            auto button = find_button(top.acc, name, 6);
            if (!button) continue;
            return activate(button->acc);
        }
    }
    std::fprintf(stderr, "no window \"%.*s\" with a button \"%.*s\"\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(name.size()), name.data());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool known =
        argc >= 3 && (std::strcmp(argv[1], "menus") == 0 || std::strcmp(argv[1], "shown") == 0 ||
                      (std::strcmp(argv[1], "press") == 0 && argc >= 4) || std::strcmp(argv[1], "menu-open") == 0 ||
                      std::strcmp(argv[1], "windows") == 0 || std::strcmp(argv[1], "active") == 0 ||
                      (std::strcmp(argv[1], "click") == 0 && argc >= 4));
    if (!known) {
        std::fputs(
            "usage: orvik-a11y-probe menus PID | click PID NAME/NAME/... | shown TITLE | active TITLE | press TITLE "
            "NAME | menu-open NAME|- | windows PID\n",
            stderr);
        return 64;
    }
    if (atspi_init() < 0) {
        std::fputs("cannot reach the accessibility bus\n", stderr);
        return 3;
    }
    if (std::strcmp(argv[1], "shown") == 0) {
        return in_state(argv[2], ATSPI_STATE_SHOWING);
    }
    if (std::strcmp(argv[1], "active") == 0) {
        return in_state(argv[2], ATSPI_STATE_ACTIVE);
    }
    if (std::strcmp(argv[1], "menu-open") == 0) {
        return menu_open(std::strcmp(argv[2], "-") == 0 ? std::string_view() : std::string_view(argv[2]));
    }
    if (std::strcmp(argv[1], "press") == 0) {
        return press_title_button(argv[2], argv[3]);
    }
    const auto pid = static_cast<pid_t>(std::stol(argv[2]));
    auto app = application(pid);
    if (!app) {
        std::fprintf(stderr, "no accessible application with process id %d\n", static_cast<int>(pid));
        return 4;
    }
    if (std::strcmp(argv[1], "windows") == 0) {
        return count_windows(app->acc);
    }
    return std::strcmp(argv[1], "menus") == 0 ? print_menus(app->acc) : click(app->acc, argv[3]);
}
