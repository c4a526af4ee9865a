#pragma once
// The mouse's back and forward buttons (pointer buttons 8 and 9) over a web view. The
// engine does not hand them to pages, so the host builds the "mousedown"/"mouseup" a
// page expects itself and, after a "mouseup" the page did not cancel, moves the
// history. Portable: host/mouse_buttons.cpp feeds it the toolkit's button events.
#include <cstdint>
#include <optional>
#include <string>

namespace orvik::model {

// Which of the buttons a pointer event is, if either.
enum class HistoryButton { Back, Forward };
[[nodiscard]] std::optional<HistoryButton> history_button(unsigned pointer_button);

// The other buttons held during the event, as the toolkit reports them.
struct HeldButtons {
    bool primary = false;
    bool secondary = false;
    bool auxiliary = false;
};

struct KeyModifiers {
    bool ctrl = false;
    bool meta = false;  // the Super/Meta key
    bool shift = false;
    bool alt = false;
};

// One press or release of a history button.
struct HistoryButtonEvent {
    HistoryButton button = HistoryButton::Back;
    bool pressed = true;
    double x = 0;  // pointer position in the web view
    double y = 0;
    unsigned click_count = 1;
    HeldButtons held;
    KeyModifiers modifiers;
};

// Which history buttons are down: set on press, cleared on release.
class HistoryButtonState {
public:
    void update(HistoryButton button, bool pressed);
    [[nodiscard]] bool back() const { return back_; }
    [[nodiscard]] bool forward() const { return forward_; }

private:
    bool back_ = false;
    bool forward_ = false;
};

// The DOM "buttons" mask: primary 1, secondary 2, auxiliary 4, back 8, forward 16.
[[nodiscard]] std::uint32_t buttons_mask(const HeldButtons& held, const HistoryButtonState& state);

// The DOM button number: 3 for back, 4 for forward.
[[nodiscard]] int dom_button(HistoryButton button);

// The script run in the page for `event`, with `state` already updated by it: it
// dispatches a bubbling, cancelable, composed "mousedown" or "mouseup" at the element
// under the pointer and, for a "mouseup" nobody cancelled, goes back or forward.
[[nodiscard]] std::string history_button_script(const HistoryButtonEvent& event, const HistoryButtonState& state);

}  // namespace orvik::model
