// The GTK side of the native menus, on a real (virtual) display: widgets of every
// realisation kept in step with the model, accelerators bound in the windows, check
// items, predefined entries, attach/detach rules, pop-ups and the application-wide menu.
#include "host/native_menus.hpp"
#include "host/popup_menus.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_core.hpp"
#include "model/main_thread.hpp"

namespace orvik::host {
namespace {

// Runs whatever the default main context has ready and returns as soon as nothing is. With FALSE
// it does not block, so a timer that is not due yet stays pending. Code that has to wait for
// something must loop with TRUE instead.
void flush() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

std::vector<GtkWidget*> children_of(GtkWidget* container) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
    // Only the list cells are freed; the widgets in them still belong to the container, so the
    // returned pointers are borrowed and last no longer than it keeps them.
    g_list_free(list);
    return out;
}

// The label of a menu item: its child, or the label inside its image-and-label box.
GtkLabel* label_of(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    // A separator has no child, and texts_of turns this null into "".
    if (child == nullptr) return nullptr;
    if (GTK_IS_LABEL(child)) return GTK_LABEL(child);
    for (GtkWidget* w : children_of(child)) {
        if (GTK_IS_LABEL(w)) return GTK_LABEL(w);
    }
    return nullptr;
}

// The texts of a menu shell's items as handed to GTK ("" for separators).
std::vector<std::string> texts_of(GtkWidget* shell) {
    std::vector<std::string> texts;
    for (GtkWidget* item : children_of(shell)) {
        GtkLabel* label = label_of(item);
        // gtk_label_get_label keeps the mnemonic underscore that gtk_label_get_text would strip,
        // so the tests can see where it was placed, as in "_File".
        texts.emplace_back(label != nullptr ? gtk_label_get_label(label) : "");
    }
    return texts;
}

// Null for an item without a submenu, so a caller must be sure there is one before passing the
// result to children_of.
GtkWidget* submenu_of(GtkWidget* item) {
    return gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
}

// A HostWindow around a real toplevel whose content box starts with one label in the place of the
// page. Menu calls take `host`; `bar` and `press` then look at what GTK really has.
struct TestWindow {
    explicit TestWindow(std::string label) {
        host.label = std::move(label);
        host.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        host.content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
        page = gtk_label_new("page");
        gtk_box_pack_start(host.content, page, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(host.content));
        gtk_window_resize(host.window, 400, 300);
        gtk_widget_show_all(GTK_WIDGET(host.window));
        // The window is mapped through main loop events, so the loop is turned until that has
        // happened. It gives up after 200 turns; each turn may block until some source is ready.
        for (int i = 0; i < 200 && !gtk_widget_get_mapped(GTK_WIDGET(host.window)); ++i) {
            g_main_context_iteration(nullptr, TRUE);
        }
        flush();
    }
    ~TestWindow() {
        // The menus are released while the window and its content box still exist. Destroying the
        // window first would leave `host` with pointers to dead widgets.
        release_window_menus(host);
        gtk_widget_destroy(GTK_WIDGET(host.window));
        flush();
    }
    // A copy would hold the same window and destroy it a second time.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // The menu bar at the top of the content, if there is one.
    [[nodiscard]] GtkWidget* bar() const {
        // Only the first child is looked at, so a bar packed below the page counts as no bar. A
        // non-null answer therefore also proves the position.
        auto children = children_of(GTK_WIDGET(host.content));
        return !children.empty() && GTK_IS_MENU_BAR(children.front()) ? children.front() : nullptr;
    }
    // Asks the accelerator groups of the window directly, without making a key event. False means
    // that no group attached to the window handled the key.
    bool press(guint key, GdkModifierType mods) {
        return gtk_accel_groups_activate(G_OBJECT(host.window), key, mods) != FALSE;
    }

    HostWindow host;
    // Borrowed: the content box owns the label and it goes with the window.
    GtkWidget* page = nullptr;
};

// Every test gets a fresh AppCore with the native menus installed on it, and a handler that
// records the id of each activation. Test windows are locals of the test body, so they are gone
// before TearDown runs.
class NativeMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GTK must be initialised before the first widget is made, and once is enough for the
        // whole suite. The thread that does it is the one marked as the main thread.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        model::mark_main_thread();
    }
    void SetUp() override {
        // The handler added below captures the fixture; `core` is a member of it, so the two go
        // together.
        install_native_menus(core);
        core.menus.add_app_handler(
            [this](app::AppCore&, const model::MenuActivation& a) { activations.push_back(a.id); });
    }
    void TearDown() override {
        // Activations still queued are delivered while the menus are installed and `activations`
        // exists.
        flush();
        uninstall_native_menus();
    }
    // The activations delivered so far (they travel through the main loop).
    std::vector<std::string> delivered() {
        // The list is not cleared here, so what a test expects is cumulative: a second activation
        // of "twice" gives two entries, not one.
        flush();
        return activations;
    }

    app::AppCore core{app::AppManifest{}};
    std::vector<std::string> activations;
};

model::MenuEntryPtr menu_with(std::initializer_list<model::MenuEntryPtr> entries, std::string id = "bar") {
    auto menu = model::MenuEntry::new_menu(std::move(id));
    // A refused append marks the test as failed, but the menu is still returned without that
    // entry.
    for (const auto& entry : entries) EXPECT_TRUE(menu->append(entry));
    return menu;
}

model::MenuEntryPtr submenu_with(std::string text, std::initializer_list<model::MenuEntryPtr> entries) {
    auto submenu = model::MenuEntry::new_submenu(std::move(text), true);
    for (const auto& entry : entries) EXPECT_TRUE(submenu->append(entry));
    return submenu;
}

// Also covers the change of mnemonic marks: "&File" becomes "_File", and in "Save && E&xit" the
// doubled ampersand becomes a plain one while the single one becomes the underscore, giving "Save
// & E_xit".
TEST_F(NativeMenus, AttachPacksTheBarFirstAndRefusesTwice) {
    TestWindow w("one");
    auto menu = menu_with({submenu_with("&File", {model::MenuEntry::new_item("Save && E&xit", true, std::nullopt)})});
    ASSERT_TRUE(attach_menu(w.host, menu));
    ASSERT_NE(w.bar(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(w.bar()));
    EXPECT_EQ(children_of(GTK_WIDGET(w.host.content)).back(), w.page);  // the page stays below
    EXPECT_EQ(texts_of(w.bar()), std::vector<std::string>{"_File"});
    GtkWidget* file = children_of(w.bar()).front();
    EXPECT_EQ(texts_of(submenu_of(file)), std::vector<std::string>{"Save & E_xit"});
    EXPECT_TRUE(gtk_label_get_use_underline(label_of(children_of(submenu_of(file)).front())));

    auto again = attach_menu(w.host, menu);
    ASSERT_FALSE(again);
    // The message is compared character for character, final backtick included.
    EXPECT_EQ(again.error().message, "This menu has already been initialized for this gtk window`");

    ASSERT_TRUE(detach_menu(w.host, menu));
    EXPECT_EQ(w.bar(), nullptr);
    auto not_there = detach_menu(w.host, menu);
    ASSERT_FALSE(not_there);
    EXPECT_EQ(not_there.error().message, "This menu has not been initialized for this gtk window`");
}

TEST_F(NativeMenus, OneEntryChangesInTwoWindowsAndAPopupAtOnce) {
    TestWindow one("one");
    TestWindow two("two");
    auto open = model::MenuEntry::new_item("&Open", true, std::nullopt, "open");
    auto file = submenu_with("&File", {open});
    auto menu = menu_with({file});
    ASSERT_TRUE(attach_menu(one.host, menu));
    ASSERT_TRUE(attach_menu(two.host, menu));

    // Pop the submenu up once and close it: its pop-up realisation is kept.
    g_timeout_add(
        300,
        [](gpointer) -> gboolean {
            // A menu sits in a toplevel window of its own, so the open pop-up is found by going
            // through the toplevels for a visible menu child. Cancelling it closes it without
            // choosing an item. The lambda captures nothing because GLib takes a plain function
            // pointer.
            for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = l->next) {
                GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
                if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) {
                    gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
                }
            }
            // The timer fires once.
            return G_SOURCE_REMOVE;
        },
        nullptr);
    // The callback holds a reference to this flag, and the loop below does not end until the
    // callback has set it.
    bool closed = false;
    popup_menu(file, one.host, model::MenuPosition{model::MenuPosition::Unit::Logical, 10, 10},
               [&closed] { closed = true; });
    while (!closed) g_main_context_iteration(nullptr, TRUE);

    // Both changes are made once, on the model entry; no widget is touched here.
    open->set_text("&Reopen");
    open->set_enabled(false);
    std::vector<GtkWidget*> shown;
    for (TestWindow* w : {&one, &two}) {
        // From the bar to its first item, into that item's submenu, and to the first item there.
        shown.push_back(children_of(submenu_of(children_of(w->bar()).front())).front());
    }
    for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = l->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
        // The submenus of the two bars have toplevels too, but they are attached to their menu
        // items. Without the attach widget test they would be counted again, giving five items
        // instead of three.
        if (child != nullptr && GTK_IS_MENU(child) && gtk_menu_get_attach_widget(GTK_MENU(child)) == nullptr) {
            for (GtkWidget* item : children_of(child)) shown.push_back(item);
        }
    }
    // Stops the test if a realisation is missing, since the loop below would otherwise pass on
    // fewer widgets.
    ASSERT_EQ(shown.size(), 3u) << "two bars and one kept pop-up";
    for (GtkWidget* item : shown) {
        EXPECT_STREQ(gtk_label_get_label(label_of(item)), "_Reopen");
        EXPECT_FALSE(gtk_widget_get_sensitive(item));
    }
}

TEST_F(NativeMenus, CheckItemsStayInStepWithOneActivationPerToggle) {
    TestWindow one("one");
    TestWindow two("two");
    auto flag = model::MenuEntry::new_check("Flag", true, false, std::nullopt, "flag");
    auto menu = menu_with({submenu_with("View", {flag})});
    ASSERT_TRUE(attach_menu(one.host, menu));
    ASSERT_TRUE(attach_menu(two.host, menu));
    // Looks the widget up again at each use, by its place in the bar of the given window.
    auto widget = [&](TestWindow& w) {
        return GTK_CHECK_MENU_ITEM(children_of(submenu_of(children_of(w.bar()).front())).front());
    };

    gtk_menu_item_activate(GTK_MENU_ITEM(widget(one)));  // what a click does
    // One entry only: bringing the second window's item into step must not count as another
    // activation.
    EXPECT_EQ(delivered(), std::vector<std::string>{"flag"});
    EXPECT_TRUE(flag->is_checked());
    EXPECT_TRUE(gtk_check_menu_item_get_active(widget(one)));
    EXPECT_TRUE(gtk_check_menu_item_get_active(widget(two)));

    flag->set_checked(false);
    // Read with no turn of the main loop in between, so set_checked has to update the widgets
    // before it returns.
    EXPECT_FALSE(gtk_check_menu_item_get_active(widget(one)));
    EXPECT_FALSE(gtk_check_menu_item_get_active(widget(two)));
    EXPECT_EQ(delivered(), std::vector<std::string>{"flag"});  // set_checked sends none
}

TEST_F(NativeMenus, PredefinedEntriesAsThisDesktopShowsThem) {
    TestWindow w("one");
    model::AboutInfo about;
    about.name = "Name";
    auto undo = model::MenuEntry::new_predefined(model::PredefinedKind::Undo);
    auto edit =
        submenu_with("Edit", {undo, model::MenuEntry::new_predefined(model::PredefinedKind::Copy),
                              model::MenuEntry::new_predefined(model::PredefinedKind::Separator),
                              model::MenuEntry::new_predefined(model::PredefinedKind::Quit),
                              model::MenuEntry::new_predefined(model::PredefinedKind::About, std::nullopt, about)});
    auto menu = menu_with({edit});
    ASSERT_TRUE(attach_menu(w.host, menu));
    GtkWidget* shell = submenu_of(children_of(w.bar()).front());
    // Undo and Quit get no widget here; the empty text is the separator.
    EXPECT_EQ(texts_of(shell), (std::vector<std::string>{"_Copy", "", "_About"}));
    EXPECT_EQ(edit->children().size(), 5u);  // all five are in the model
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(children_of(shell)[1]));

    // Copy displays Ctrl+C but binds nothing: the key belongs to the web view.
    GtkWidget* copy = children_of(shell).front();
    guint key = 0;
    GdkModifierType mods{};
    // Reads the key the label displays, which is separate from the keys bound in the window's
    // accelerator groups. That is how Copy can show a key that `press` does not find.
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label_of(copy)), &key, &mods);
    EXPECT_EQ(key, static_cast<guint>(GDK_KEY_C));
    EXPECT_EQ(mods, GDK_CONTROL_MASK);
    EXPECT_FALSE(w.press(GDK_KEY_c, GDK_CONTROL_MASK));
    gtk_menu_item_activate(GTK_MENU_ITEM(copy));
    // Activating Copy is not reported to the application's handler.
    EXPECT_TRUE(delivered().empty());

    // Inserting among hidden entries keeps the widgets in model order.
    ASSERT_TRUE(edit->insert(model::MenuEntry::new_item("First", true, std::nullopt), 1));  // after Undo
    ASSERT_TRUE(edit->insert(model::MenuEntry::new_item("Zero", true, std::nullopt), 0));   // before Undo
    ASSERT_TRUE(edit->append(model::MenuEntry::new_item("Last", true, std::nullopt)));
    // Positions count model entries, hidden ones included. "First" went in at 1, between Undo and
    // Copy, so its widget belongs before "_Copy"; using 1 as a widget position would have put it
    // after. With "Zero" in front, the model reads Zero, Undo, First, Copy, separator, Quit,
    // About, Last.
    EXPECT_EQ(texts_of(shell), (std::vector<std::string>{"Zero", "First", "_Copy", "", "_About", "Last"}));
    // Undo has no widget, so removing it must leave the shown items alone. "Zero" is then still at
    // model position 0, and remove_at hands back the entry it took out.
    ASSERT_TRUE(edit->remove(undo));
    EXPECT_EQ(edit->remove_at(0)->text(), "Zero");
    EXPECT_EQ(texts_of(shell), (std::vector<std::string>{"First", "_Copy", "", "_About", "Last"}));
}

TEST_F(NativeMenus, AcceleratorsActivateAndCanBeChanged) {
    TestWindow w("one");
    auto item = model::MenuEntry::new_item("Twice", true, "ctrl + shift + t", "twice");
    auto other = model::MenuEntry::new_icon("Other", true, std::nullopt, "CmdOrCtrl+Shift+KeyT", "other");
    auto menu = menu_with({submenu_with("Test", {item, other})});
    ASSERT_TRUE(attach_menu(w.host, menu));
    const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    // Both entries were written with the same key in two spellings. Clearing this one leaves a
    // single entry to answer it, so the id delivered below is not in doubt.
    ASSERT_TRUE(other->set_accelerator(std::nullopt));

    EXPECT_TRUE(w.press(GDK_KEY_t, ctrl_shift));
    EXPECT_EQ(delivered(), std::vector<std::string>{"twice"});

    // A volume key cannot be bound here: the change fails and the old key still works.
    auto volume = item->set_accelerator("VolumeUp");
    ASSERT_FALSE(volume);
    EXPECT_EQ(volume.error().kind, model::MenuErrorKind::UnsupportedKey);
    EXPECT_TRUE(w.press(GDK_KEY_t, ctrl_shift));
    EXPECT_EQ(delivered().size(), 2u);

    ASSERT_TRUE(item->set_accelerator("Alt+F4"));
    // The new key replaces the old one instead of being added to it.
    EXPECT_FALSE(w.press(GDK_KEY_t, ctrl_shift));
    EXPECT_TRUE(w.press(GDK_KEY_F4, GDK_MOD1_MASK));
    ASSERT_TRUE(item->set_accelerator("Ctrl+"));  // unreadable: no accelerator at all
    EXPECT_FALSE(w.press(GDK_KEY_F4, GDK_MOD1_MASK));
    // One entry for each press that was handled: two with Ctrl+Shift+T and one with Alt+F4.
    EXPECT_EQ(delivered(), (std::vector<std::string>{"twice", "twice", "twice"}));
}

TEST_F(NativeMenus, VolumeKeysCannotBeShown) {
    TestWindow w("one");
    // Making the entry succeeds; the key is refused only when the entry has to become a widget.
    auto volume = model::MenuEntry::new_item("Louder", true, "VolumeUp", "louder");
    auto tools = submenu_with("Tools", {model::MenuEntry::new_item("Quiet", true, std::nullopt)});
    auto menu = menu_with({tools});
    ASSERT_TRUE(attach_menu(w.host, menu));
    GtkWidget* shell = submenu_of(children_of(w.bar()).front());

    // `tools` is already shown in a window, so the append has to build a widget at once and can
    // fail. The refusal leaves both the widgets and the model as they were.
    auto refused = tools->append(volume);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, model::MenuErrorKind::UnsupportedKey);
    EXPECT_EQ(texts_of(shell), std::vector<std::string>{"Quiet"});
    EXPECT_EQ(tools->children().size(), 1u);

    // Attaching a menu that holds one stops there: the menu counts as attached, but its
    // bar never appears, and no error is reported.
    TestWindow other("two");
    // Here the append succeeds, since this menu is not shown anywhere yet; the same entry fails
    // only when the menu is attached.
    auto held = menu_with({model::MenuEntry::new_item("Fine", true, std::nullopt), volume}, "held");
    ASSERT_TRUE(attach_menu(other.host, held));
    EXPECT_EQ(other.bar(), nullptr);
    EXPECT_FALSE(attach_menu(other.host, held));  // already attached
    // Detaching goes by the attachment and not by the bar, so it works although no bar appeared.
    EXPECT_TRUE(detach_menu(other.host, held));
}

TEST_F(NativeMenus, IconItemsShowA16PixelImage) {
    TestWindow w("one");
    app::Image big;
    big.width = big.height = 40;
    // Four bytes for each of the 40 by 40 pixels, 6400 in all.
    big.rgba.assign(40 * 40 * 4, 200);
    auto icon = model::MenuEntry::new_icon("&Icon", true, big, std::nullopt, "icon");
    auto plain = model::MenuEntry::new_icon("Named", true, model::NativeIcon{"Folder"}, std::nullopt);
    auto sub = model::MenuEntry::new_submenu("Sub", true, big);
    auto menu = menu_with({submenu_with("Icons", {icon, plain, sub})});
    ASSERT_TRUE(attach_menu(w.host, menu));
    auto items = children_of(submenu_of(children_of(w.bar()).front()));
    ASSERT_EQ(items.size(), 3u);
    // Null both when the item holds a bare label and when its box has no image.
    auto image_of = [](GtkWidget* item) -> GdkPixbuf* {
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(item));
        if (!GTK_IS_BOX(box)) return nullptr;
        for (GtkWidget* part : children_of(box)) {
            if (GTK_IS_IMAGE(part)) return gtk_image_get_pixbuf(GTK_IMAGE(part));
        }
        return nullptr;
    };
    GdkPixbuf* shown = image_of(items[0]);
    ASSERT_NE(shown, nullptr);
    // The 40 pixel source is scaled down to 16 in each direction.
    EXPECT_EQ(gdk_pixbuf_get_width(shown), 16);
    EXPECT_EQ(gdk_pixbuf_get_height(shown), 16);
    EXPECT_EQ(gtk_widget_get_margin_start(gtk_bin_get_child(GTK_BIN(items[0]))), 0);  // the pull is CSS
    EXPECT_EQ(image_of(items[1]), nullptr);  // a system icon shows nothing here
    EXPECT_STREQ(gtk_label_get_label(label_of(items[1])), "Named");
    EXPECT_NE(image_of(items[2]), nullptr);
    EXPECT_NE(submenu_of(items[2]), nullptr);

    icon->set_icon(std::nullopt);
    // The items are fetched again so that the checks below look at the widgets as they are after
    // the change.
    items = children_of(submenu_of(children_of(w.bar()).front()));
    EXPECT_EQ(image_of(items[0]), nullptr);
    EXPECT_STREQ(gtk_label_get_label(label_of(items[0])), "_Icon");
    // The item still reports its id once its icon is gone.
    gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
    EXPECT_EQ(delivered(), std::vector<std::string>{"icon"});
}

TEST_F(NativeMenus, AppWideMenuGoesWhereNoOwnMenuIs) {
    TestWindow plain("plain");
    TestWindow own("own");
    auto own_menu = menu_with({submenu_with("Own", {})}, "own");
    // The setters return the menu that was replaced, and null when there was none.
    EXPECT_EQ(set_window_menu(own.host, own_menu), nullptr);

    // Only these two windows are handed to set_app_menu_in; the one created later has to go
    // through install_menu_on_new_window.
    std::vector<HostWindow*> windows{&plain.host, &own.host};
    auto first = menu_with({submenu_with("First", {})}, "first");
    EXPECT_EQ(set_app_menu_in(core.menus, windows, first), nullptr);
    EXPECT_EQ(window_menu(plain.host), first);
    EXPECT_TRUE(window_menu_is_app_wide(plain.host));
    EXPECT_EQ(texts_of(plain.bar()), std::vector<std::string>{"First"});
    EXPECT_EQ(window_menu(own.host), own_menu);
    EXPECT_FALSE(window_menu_is_app_wide(own.host));

    auto second = menu_with({submenu_with("Second", {})}, "second");
    EXPECT_EQ(set_app_menu_in(core.menus, windows, second), first);
    EXPECT_EQ(texts_of(plain.bar()), std::vector<std::string>{"Second"});
    // The page and one bar; a bar left over from the first menu would make three.
    EXPECT_EQ(children_of(GTK_WIDGET(plain.host.content)).size(), 2u);  // the old bar is gone
    EXPECT_EQ(texts_of(own.bar()), std::vector<std::string>{"Own"});

    // A window created later gets the application-wide menu before anything else.
    TestWindow late("late");
    install_menu_on_new_window(core.menus, late.host);
    EXPECT_EQ(window_menu(late.host), second);
    EXPECT_EQ(texts_of(late.bar()), std::vector<std::string>{"Second"});

    // Setting a window's own menu returns the application-wide one it replaced.
    EXPECT_EQ(set_window_menu(plain.host, own_menu), second);
    EXPECT_FALSE(window_menu_is_app_wide(plain.host));
    // The same menu now has a bar in both windows.
    EXPECT_EQ(texts_of(plain.bar()), std::vector<std::string>{"Own"});
}

TEST_F(NativeMenus, WidgetsGoWhenTheLastHolderLetsGo) {
    TestWindow w("one");
    // Used twice: the timer stores the pop-up's widget here, and GObject later sets it back to
    // null when that widget is destroyed.
    GtkWidget* popup_widget = nullptr;
    std::weak_ptr<model::MenuEntry> watched;
    {
        auto item = model::MenuEntry::new_item("Gone", true, std::nullopt);
        auto container = submenu_with("Popup", {item});
        // A weak pointer, so that watching the entry does not keep it alive. The inner block owns
        // the only strong pointers of the test, and leaving it lets go of both entries.
        watched = item;
        g_timeout_add(
            300,
            [](gpointer out) -> gboolean {
                for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = l->next) {
                    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
                    if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) {
                        *static_cast<GtkWidget**>(out) = child;
                        gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
                    }
                }
                return G_SOURCE_REMOVE;
            },
            &popup_widget);
        bool closed = false;
        popup_menu(container, w.host, std::nullopt, [&closed] { closed = true; });  // at the pointer
        while (!closed) g_main_context_iteration(nullptr, TRUE);
        // This has to come before the weak pointer is added, which needs a real object; it also
        // keeps the last check from passing merely because no pop-up was found.
        ASSERT_NE(popup_widget, nullptr) << "the pop-up never showed";
        g_object_add_weak_pointer(G_OBJECT(popup_widget), reinterpret_cast<gpointer*>(&popup_widget));
    }
    // Lets work still waiting on the main loop finish before the checks.
    flush();
    // Fails if a widget, a callback or the menu bookkeeping still holds the entry.
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(popup_widget, nullptr) << "the pop-up menu outlived its entry";
}

}  // namespace
}  // namespace orvik::host
