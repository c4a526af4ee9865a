// Where the web view goes: new-window requests open nothing, links and redirects to
// another origin load in the same view, and the history buttons of the mouse move the
// page's history unless the page cancels them.
#include <algorithm>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/pointer.hpp"

namespace orvik::e2e {
namespace {

// Reads a reported value as text so that tests can compare it with a plain string. A string comes
// back as it is and other JSON is serialized, so true reads as "true" and null as "null". If
// nothing was reported within the timeout the result is "(missing)", which callers rule out before
// using the value as a baseline.
std::string text_value(Session& s, const std::string& key, std::chrono::milliseconds timeout = 30s) {
    auto v = s.wait_value(key, timeout);
    if (!v) return "(missing)";
    return v->is_string() ? std::string(v->as_string()) : boost::json::serialize(*v);
}

// Waits until the page reports `key` with a value other than `old`.
std::string changed_value(Session& s, const std::string& key, const std::string& old,
                          std::chrono::milliseconds timeout = 30s) {
    auto& sink = s.results();
    // The outcome of the wait is not looked at: on a timeout the read below returns the old value
    // again, so the caller has to compare the result with `old` itself.
    sink.wait_until(
        [&] {
            // The key may not have been reported yet, and a value that isn't a string doesn't
            // count as a change.
            auto it = sink.values.find(key);
            return it != sink.values.end() && it->second.is_string() && it->second.as_string() != old;
        },
        timeout);
    return text_value(s, key, 0ms);
}

// The visible top-level windows of process `pid`.
std::size_t visible_windows(Session& s, int pid) {
    if (wayland_desktop()) {
        // A Wayland client's windows are known to the accessibility bus, not to X.
        auto r = s.run({ORVIK_A11Y_PROBE, "windows", std::to_string(pid)});
        // The probe's output is parsed only when it succeeded, because std::stoul throws on text
        // without a number. A failed probe counts as no windows.
        return r.status == 0 ? static_cast<std::size_t>(std::stoul(r.output)) : 0U;
    }
    auto r = s.run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    // xdotool prints one window id per line, so the number of lines that aren't empty is the
    // number of windows. No match gives 0.
    std::istringstream lines(r.output);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) ++n;
    }
    return n;
}

TEST(Navigation, NewWindowRequestsOpenNothing) {
    Session s;
    s.origin().serve_page("/", "new_windows.html");
    s.origin().serve("/popup", {.body = "<p>popup</p>"});
    s.origin().serve("/blank-target", {.body = "<p>blank</p>"});
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    // Kept as the baseline for the end of the test: a reload or navigation of the page would
    // replace it.
    const std::string shown = text_value(s, "shown");
    ASSERT_NE(shown, "(missing)");
    auto origin = page_origin(s);
    ASSERT_TRUE(origin);
    // One window before the clicks, so that a second one afterwards can only come from them.
    ASSERT_EQ(visible_windows(s, app->pid()), 1U);

    // Click positions are offsets from the page's own corner, so they hold wherever the window and
    // its menu bar are placed.
    click_at(s, {origin->x + 200, origin->y + 280});  // the window.open button
    EXPECT_EQ(text_value(s, "opened"), "null");
    click_at(s, {origin->x + 900, origin->y + 280});  // the target="_blank" link
    EXPECT_EQ(text_value(s, "blank_clicked"), "true");
    // The program has decided on both requests once a later input has been through the
    // page and the bridge.
    ASSERT_TRUE(s.round_trip(*window));

    EXPECT_EQ(visible_windows(s, app->pid()), 1U);
    const auto requests = s.origin().requests();
    // Counting windows would miss a target loaded in this view or in a hidden one; the origin's
    // request log shows that neither address was fetched at all.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /popup"), 0);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /blank-target"), 0);
    // The page stayed: it was not shown again.
    EXPECT_EQ(text_value(s, "shown", 0ms), shown);
    EXPECT_TRUE(app->running());
}

TEST(Navigation, RedirectToAnotherOriginLoadsInPlaceAndBackReturns) {
    Session s;
    // The page reports a new value of "first" at every pageshow, time plus a random number, so a
    // return to it can be told from the first visit. The flag in sessionStorage lets the link be
    // clicked only once; without it, going Back would send the page straight away again.
    s.origin().serve("/", {.body = R"(<!doctype html><script src="/harness.js"></script>
<a id="away" href="/away">away</a>
<script>
  addEventListener('pageshow', () => {
    harness.report('first', String(Date.now()) + String(Math.random()));
    if (!sessionStorage.getItem('went')) {
      sessionStorage.setItem('went', '1');
      setTimeout(() => document.getElementById('away').click(), 300);
    }
  });
</script>)"});
    // The link itself stays on the first origin; only the 302 answer leads to the second one.
    s.origin().serve("/away",
                     {.status = 302, .body = "", .headers = {{"Location", s.second_origin_url() + "landing"}}});
    s.second_origin().serve("/landing", {.body = R"(<!doctype html><script src="/harness.js"></script>
<script>addEventListener('pageshow', () => harness.report('landed', location.href));</script>)"});
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    const std::string first = text_value(s, "first");
    ASSERT_NE(first, "(missing)");
    EXPECT_EQ(text_value(s, "landed"), s.second_origin_url() + "landing");
    EXPECT_EQ(visible_windows(s, app->pid()), 1U);

    // Item 1 of the Navigate menu is Back.
    choose_navigate_item(s, *window, 1);
    EXPECT_NE(changed_value(s, "first", first), first) << "Back did not return to the first page";
    EXPECT_EQ(visible_windows(s, app->pid()), 1U);
}

// The latest "show" report once its sequence number reaches `seq`.
std::optional<boost::json::object> wait_show(Session& s, std::int64_t seq, std::chrono::milliseconds timeout = 30s) {
    // Any report numbered `seq` or higher ends the wait. On a timeout the latest report is still
    // returned, even a lower one, and nullopt means that there was none. Callers therefore compare
    // "seq" themselves to prove that exactly one more showing took place.
    auto& sink = s.results();
    sink.wait_until(
        [&] {
            auto it = sink.values.find("show");
            return it != sink.values.end() && it->second.as_object().at("seq").to_number<std::int64_t>() >= seq;
        },
        timeout);
    auto value = s.results().value("show");
    if (!value) return std::nullopt;
    return value->as_object();
}

// The settings go in a script ahead of the page's own markup, so they are in place when its
// scripts run. Only "/" names a next page, so the history ends at "/two"; `cancel` affects "/two"
// alone, the page on which the buttons are pressed.
void serve_history_pages(Session& s, bool cancel) {
    const auto page = read_text(pages_dir() / "history_buttons.html");
    s.origin().serve("/", {.body = "<script>window.NEXT_PAGE = '/two';</script>" + page});
    s.origin().serve("/two",
                     {.body = std::string(cancel ? "<script>window.CANCEL_HISTORY = true;</script>" : "") + page});
}

TEST(Navigation, MouseBackAndForwardButtonsMoveTheHistory) {
    Session s;
    serve_history_pages(s, false);
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    auto second = wait_show(s, 2);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->at("path").as_string(), "/two");
    auto origin = page_origin(s);
    ASSERT_TRUE(origin);

    // X11 numbers the mouse's back button 8 and its forward button 9. The history is "/" then
    // "/two" with two showings so far, so back makes the third and forward the fourth.
    click_at(s, {origin->x + 400, origin->y + 280}, "8");
    auto back = wait_show(s, 3);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at("seq").to_number<std::int64_t>(), 3) << "button 8 did not go back";
    EXPECT_EQ(back->at("path").as_string(), "/");

    click_at(s, {origin->x + 400, origin->y + 280}, "9");
    auto forward = wait_show(s, 4);
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->at("seq").to_number<std::int64_t>(), 4) << "button 9 did not go forward";
    EXPECT_EQ(forward->at("path").as_string(), "/two");
}

TEST(Navigation, PageThatCancelsTheMouseupStaysAndSeesTheEvents) {
    Session s;
    serve_history_pages(s, true);
    auto app = s.start_app();
    auto window = s.wait_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_show(s, 2));
    auto origin = page_origin(s);
    ASSERT_TRUE(origin);

    click_at(s, {origin->x + 400, origin->y + 280}, "8");
    auto& sink = s.results();
    // Both the press and the release must have been reported before the page's position is judged.
    sink.wait_until(
        [&] {
            auto it = sink.values.find("mouse");
            return it != sink.values.end() && it->second.as_array().size() >= 2;
        },
        30s);
    // Going back would have been decided on the button's release, before a later input.
    ASSERT_TRUE(s.round_trip(*window));
    // No more waiting is needed after the round trip: this reads the latest report, and going back
    // would have made its number 3.
    auto after = wait_show(s, 2, 0ms);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->at("seq").to_number<std::int64_t>(), 2) << "the page went back although it cancelled";
    EXPECT_EQ(after->at("path").as_string(), "/two");

    auto mouse = s.results().value("mouse");
    ASSERT_TRUE(mouse);
    const auto& events = mouse->as_array();
    // Exactly two events, so neither was delivered twice. The test stops here otherwise, as both
    // are indexed below.
    ASSERT_EQ(events.size(), 2U) << boost::json::serialize(*mouse);
    const auto& down = events[0].as_object();
    const auto& up = events[1].as_object();
    EXPECT_EQ(down.at("type").as_string(), "mousedown");
    EXPECT_EQ(up.at("type").as_string(), "mouseup");
    // Back is button 3; the mask holds 8 while it is down and not after its release.
    EXPECT_EQ(down.at("button").to_number<int>(), 3);
    EXPECT_EQ(down.at("buttons").to_number<int>(), 8);
    EXPECT_EQ(up.at("button").to_number<int>(), 3);
    EXPECT_EQ(up.at("buttons").to_number<int>(), 0);
    // What must hold for the press and the release alike.
    for (const auto* e : {&down, &up}) {
        EXPECT_EQ(e->at("target").as_string(), "pad");
        EXPECT_EQ(e->at("detail").to_number<int>(), 1);
        EXPECT_TRUE(e->at("bubbles").as_bool());
        EXPECT_TRUE(e->at("cancelable").as_bool());
        EXPECT_TRUE(e->at("composed").as_bool());
        EXPECT_FALSE(e->at("shift").as_bool());
        // The pointer position in the view: where the pointer was put.
        const double x = e->at("clientX").to_number<double>();
        const double y = e->at("clientY").to_number<double>();
        EXPECT_NEAR(x, 400, 1);
        EXPECT_NEAR(y, 280, 1);
        // Page and client coordinates agree because the page isn't scrolled.
        EXPECT_EQ(e->at("pageX").to_number<double>(), x);
        EXPECT_EQ(e->at("layerX").to_number<double>(), x);
        EXPECT_EQ(e->at("x").to_number<double>(), x);
        EXPECT_EQ(e->at("pageY").to_number<double>(), y);
        EXPECT_EQ(e->at("screenOffsetX").to_number<double>(), 0);
    }
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace orvik::e2e
