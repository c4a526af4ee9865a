/*
 * Follows a history button from its pointer number to the script run in the page. history_button
 * picks out the two buttons, HistoryButtonState remembers which are down, buttons_mask joins that
 * with the ordinary buttons held, and history_button_script writes the mouse event and, on a
 * release, the history call. The state is updated before the script is built, because the script's
 * buttons field reports what is down after the change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/mouse_button_script.hpp"

namespace orvik::model {
namespace {

TEST(HistoryButtons, OnlyButtonsEightAndNine) {
    struct Case {
        unsigned pointer_button;
        std::optional<HistoryButton> want;
    } const cases[] = {
        {1, std::nullopt}, {2, std::nullopt},        {3, std::nullopt},           {4, std::nullopt},
        {7, std::nullopt}, {8, HistoryButton::Back}, {9, HistoryButton::Forward}, {10, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(history_button(c.pointer_button), c.want) << c.pointer_button;
    }
    // Three numberings meet here: pointer button 8 is DOM button 3 and mask bit 8, pointer button
    // 9 is DOM button 4 and mask bit 16.
    EXPECT_EQ(dom_button(HistoryButton::Back), 3);
    EXPECT_EQ(dom_button(HistoryButton::Forward), 4);
}

// The mask is a sum of bits: primary 1, secondary 2, auxiliary 4, back 8, forward 16. With
// everything down that gives 1 + 2 + 4 + 8 + 16 = 31, and releasing forward from 24 leaves 8.
TEST(HistoryButtons, ButtonsMaskFollowsPressesAndReleases) {
    struct Case {
        const char* what;
        std::vector<std::pair<HistoryButton, bool>> updates;  // (button, pressed) in order
        HeldButtons held;
        std::uint32_t want;
    } const cases[] = {
        {"nothing held", {}, {}, 0},
        {"back pressed", {{HistoryButton::Back, true}}, {}, 8},
        {"forward pressed", {{HistoryButton::Forward, true}}, {}, 16},
        {"back released", {{HistoryButton::Back, true}, {HistoryButton::Back, false}}, {}, 0},
        {"both held", {{HistoryButton::Back, true}, {HistoryButton::Forward, true}}, {}, 24},
        {"forward released while back held",
         {{HistoryButton::Back, true}, {HistoryButton::Forward, true}, {HistoryButton::Forward, false}},
         {},
         8},
        {"primary held", {}, {.primary = true}, 1},
        {"secondary held", {}, {.secondary = true}, 2},
        {"auxiliary held", {}, {.auxiliary = true}, 4},
        {"everything", {{HistoryButton::Back, true}, {HistoryButton::Forward, true}}, {true, true, true}, 31},
        {"a release without a press clears nothing else", {{HistoryButton::Forward, false}}, {.primary = true}, 1},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, or a button left down by one case would add its bit to the
        // next.
        HistoryButtonState state;
        for (const auto& [button, pressed] : c.updates) state.update(button, pressed);
        EXPECT_EQ(buttons_mask(c.held, state), c.want) << c.what;
    }
}

TEST(HistoryButtons, OnlyAnUncancelledMouseupMovesTheHistory) {
    struct Case {
        const char* what;
        HistoryButton button;
        bool pressed;
        const char* type;
        const char* history;  // the history call the script makes, or null for none
    } const cases[] = {
        {"back press", HistoryButton::Back, true, "'mousedown'", nullptr},
        {"back release", HistoryButton::Back, false, "'mouseup'", "if (uncancelled) window.history.back();"},
        {"forward press", HistoryButton::Forward, true, "'mousedown'", nullptr},
        {"forward release", HistoryButton::Forward, false, "'mouseup'", "if (uncancelled) window.history.forward();"},
    };
    for (const auto& c : cases) {
        HistoryButtonState state;
        state.update(c.button, c.pressed);
        const std::string script = history_button_script({.button = c.button, .pressed = c.pressed}, state);
        // The type carries its own quotes, so the match covers the constructor's first argument as
        // it is written in the script.
        EXPECT_NE(script.find(std::string("new MouseEvent(") + c.type), std::string::npos) << c.what;
        if (c.history != nullptr) {
            EXPECT_NE(script.find(c.history), std::string::npos) << c.what;
        } else {
            // Looks for the bare word, so a press script may not mention the history in any form,
            // not just the two calls.
            EXPECT_EQ(script.find("history"), std::string::npos) << c.what;
        }
    }
}

TEST(HistoryButtons, ScriptCarriesTheEventsFields) {
    HistoryButtonState state;
    state.update(HistoryButton::Forward, true);
    // The buttons field expected below is 17: 16 for forward, from the state, plus 1 for the
    // primary button, from held. The button field is 4, the DOM number, not the pointer number 9.
    const HistoryButtonEvent event{.button = HistoryButton::Forward,
                                   .pressed = true,
                                   .x = 12.5,
                                   .y = -3,
                                   .click_count = 2,
                                   .held = {.primary = true},
                                   .modifiers = {.ctrl = true, .meta = false, .shift = true, .alt = false}};
    const std::string script = history_button_script(event, state);
    // The parts are compared as text, so the spacing and the order of the fields in the script
    // count too.
    for (const char* part : {"const x = 12.5, y = -3;", "button: 4,", "buttons: 17,", "detail: 2,",
                             "ctrlKey: true, metaKey: false, shiftKey: true, altKey: false",
                             "bubbles: true, cancelable: true, composed: true"}) {
        EXPECT_NE(script.find(part), std::string::npos) << part << "\n" << script;
    }
}

TEST(HistoryButtons, NonFiniteCoordinatesStillMakeAScript) {
    HistoryButtonState state;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Written out as they are, nan and inf would be undeclared names in JavaScript and the script
    // would throw instead of sending its event; both coordinates become 0.
    const std::string script = history_button_script({.x = nan, .y = inf}, state);
    EXPECT_NE(script.find("const x = 0, y = 0;"), std::string::npos) << script;
    // The whole script is searched, so no other word in it may contain these letters either.
    EXPECT_EQ(script.find("nan"), std::string::npos);
    EXPECT_EQ(script.find("inf"), std::string::npos);
}

}  // namespace
}  // namespace orvik::model
