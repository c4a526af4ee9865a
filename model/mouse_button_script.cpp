/*
 * Turns a back or forward button event into JavaScript that replays it in the page. The pointer's
 * button number is mapped first, the state of both history buttons is kept between events, and the
 * script builder combines that state with the event's position, held buttons and modifiers.
 */
#include "model/mouse_button_script.hpp"

#include <cmath>

#include <fmt/format.h>

namespace orvik::model {
namespace {

// A coordinate as a script literal: finite, so the script always parses.
double finite(double value) {
    // fmt writes NaN and infinities as "nan" and "inf", names the script does not define; such a
    // coordinate becomes 0 instead.
    return std::isfinite(value) ? value : 0.0;
}

const char* js_bool(bool value) {
    return value ? "true" : "false";
}

}  // namespace

std::optional<HistoryButton> history_button(unsigned pointer_button) {
    switch (pointer_button) {
        case 8:
            return HistoryButton::Back;
        case 9:
            return HistoryButton::Forward;
        default:
            return std::nullopt;
    }
}

void HistoryButtonState::update(HistoryButton button, bool pressed) {
    (button == HistoryButton::Back ? back_ : forward_) = pressed;
}

// Pressing back while the primary button is held gives 1 + 8 = 9; once the release has updated the
// state, the mask is 1 again.
std::uint32_t buttons_mask(const HeldButtons& held, const HistoryButtonState& state) {
    std::uint32_t mask = 0;
    if (held.primary) mask |= 1;
    if (held.secondary) mask |= 2;
    if (held.auxiliary) mask |= 4;
    if (state.back()) mask |= 8;
    if (state.forward()) mask |= 16;
    return mask;
}

int dom_button(HistoryButton button) {
    return button == HistoryButton::Back ? 3 : 4;
}

// The wrapping function keeps the constants out of the page's global scope, so the script can run
// again without redeclaring them. Inserted values are numbers or fixed literals, so none needs
// quoting. Without a target it returns early, and the history does not move either.
std::string history_button_script(const HistoryButtonEvent& event, const HistoryButtonState& state) {
    const double x = finite(event.x);
    const double y = finite(event.y);
    // MouseEvent's initialiser has no page or layer coordinates: they are set on the
    // event itself, at the pointer position like the client ones.
    std::string script = fmt::format(
        "(() => {{"
        " const x = {x}, y = {y};"
        " const target = document.elementFromPoint(x, y) || document.body || document.documentElement;"
        " if (!target) return;"
        " const event = new MouseEvent({type}, {{"
        " bubbles: true, cancelable: true, composed: true, view: window,"
        " button: {button}, buttons: {buttons}, detail: {detail},"
        " clientX: x, clientY: y, screenX: window.screenX + x, screenY: window.screenY + y,"
        " ctrlKey: {ctrl}, metaKey: {meta}, shiftKey: {shift}, altKey: {alt} }});"
        " for (const key of ['pageX', 'layerX', 'x']) Object.defineProperty(event, key, {{ value: x }});"
        " for (const key of ['pageY', 'layerY', 'y']) Object.defineProperty(event, key, {{ value: y }});"
        " const uncancelled = target.dispatchEvent(event);",
        fmt::arg("x", x), fmt::arg("y", y), fmt::arg("type", event.pressed ? "'mousedown'" : "'mouseup'"),
        fmt::arg("button", dom_button(event.button)), fmt::arg("buttons", buttons_mask(event.held, state)),
        fmt::arg("detail", event.click_count), fmt::arg("ctrl", js_bool(event.modifiers.ctrl)),
        fmt::arg("meta", js_bool(event.modifiers.meta)), fmt::arg("shift", js_bool(event.modifiers.shift)),
        fmt::arg("alt", js_bool(event.modifiers.alt)));
    // Only a release moves the history, so a full click goes one step; dispatchEvent returns false
    // when a handler called preventDefault.
    if (!event.pressed) {
        script += event.button == HistoryButton::Back ? " if (uncancelled) window.history.back();"
                                                      : " if (uncancelled) window.history.forward();";
    }
    script += " })();";
    return script;
}

}  // namespace orvik::model
