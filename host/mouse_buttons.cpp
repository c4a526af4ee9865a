/*
 * Turns presses and releases of the mouse's history buttons over a web view into a script run in
 * the page, and stops the native events there. One ButtonTracking per view is shared by the press
 * and release handlers, so that a release can repeat the click count of its press and each script
 * is built from the button state so far.
 */
#include "host/mouse_buttons.hpp"

#include <string>

#include "model/mouse_button_script.hpp"

namespace orvik::host {
namespace {

struct ButtonTracking {
    model::HistoryButtonState state;
    unsigned click_count = 1;  // of the latest press, repeated by its release
};

gboolean on_button(GtkWidget* widget, GdkEventButton* native, gpointer data) {
    const auto button = model::history_button(native->button);
    if (!button) {
        return FALSE;
    }
    auto* tracking = static_cast<ButtonTracking*>(data);
    model::HistoryButtonEvent event;
    event.button = *button;
    switch (native->type) {
        case GDK_BUTTON_PRESS:
            tracking->click_count = 1;
            break;
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
            // The toolkit repeats the second and third press as one more event after the
            // plain press: it only raises the count the coming release carries.
            tracking->click_count = native->type == GDK_2BUTTON_PRESS ? 2 : 3;
            return TRUE;
        case GDK_BUTTON_RELEASE:
            break;
        default:
            return TRUE;
    }
    // Only a plain press or a release gets here. A double click is sent as press 1, release 1,
    // press 1, release 2: the second plain press resets the count, then GDK_2BUTTON_PRESS raises
    // it.
    event.pressed = native->type == GDK_BUTTON_PRESS;
    event.x = native->x;
    event.y = native->y;
    event.click_count = tracking->click_count;
    event.held = {.primary = (native->state & GDK_BUTTON1_MASK) != 0,
                  .secondary = (native->state & GDK_BUTTON3_MASK) != 0,
                  .auxiliary = (native->state & GDK_BUTTON2_MASK) != 0};
    event.modifiers = {.ctrl = (native->state & GDK_CONTROL_MASK) != 0,
                       .meta = (native->state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
                       .shift = (native->state & GDK_SHIFT_MASK) != 0,
                       .alt = (native->state & GDK_MOD1_MASK) != 0};
    // Updated before the script is built, so that the script gets the state with this event
    // applied.
    tracking->state.update(event.button, event.pressed);
    const std::string script = history_button_script(event, tracking->state);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return TRUE;  // the engine never sees these buttons
}

}  // namespace

void connect_history_buttons(WebKitWebView* view) {
    auto* tracking = new ButtonTracking();
    // The view owns the tracking and deletes it at its own end. Connect a view only once: setting
    // the key again deletes the earlier tracking, which the earlier handlers still point to.
    g_object_set_data_full(G_OBJECT(view), "orvik-history-buttons", tracking,
                           [](gpointer p) { delete static_cast<ButtonTracking*>(p); });
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), tracking);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), tracking);
}

}  // namespace orvik::host
