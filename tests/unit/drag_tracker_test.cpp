/*
 * Plays sequences of toolkit signals through a DragTracker and compares the reports it gives with
 * expected lines of text. Each case is a list of steps that `play` feeds to a fresh tracker, while
 * `describe` turns each report into a short string. The rule behind most cases is that a leave
 * alone is not reported: a drop may still follow it, so the Leave report waits for the idle check.
 * Two further tests check that positions are kept exactly and that file URIs become local paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "model/drag_tracker.hpp"

namespace orvik::model {
namespace {

namespace ev = window_event;

// One signal from the toolkit, as the web view's handlers pass it on.
struct Step {
    // The position counts for Motion and Drop, and `paths` for Data; the other kinds ignore both.
    // The defaults let a row write just {Step::Leave}.
    enum Kind { Motion, Data, Leave, Drop, Idle } kind;
    double x = 0;
    double y = 0;
    std::vector<std::string> paths = {};
};

// A report in a compact form: "Enter a,b @1,2", "Over @3,4", "Drop a @5,6", "Leave".
std::string describe(const ev::DragDrop& report) {
    // The casts cut toward zero, so -5.5,2.25 prints as "-5,2". Lost fractions would not show in
    // this form, which is why PositionsAreKeptExactly compares the numbers themselves.
    auto at = [](DragPosition p) { return " @" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); };
    auto joined = [](const std::vector<std::string>& paths) {
        std::string out;
        for (const auto& p : paths) out += (out.empty() ? "" : ",") + p;
        return out;
    };
    // get_if gives null unless the variant holds that type, so the checks fall through one by one
    // and whatever is left prints as "Leave".
    if (const auto* e = std::get_if<ev::DragEnter>(&report.action))
        return "Enter " + joined(e->paths) + at(e->position);
    if (const auto* o = std::get_if<ev::DragOver>(&report.action)) return "Over" + at(o->position);
    if (const auto* d = std::get_if<ev::DragDropped>(&report.action))
        return "Drop " + joined(d->paths) + at(d->position);
    return "Leave";
}

// Plays `steps` through a tracker. An Idle step runs the idle check only when the last
// leave asked for one, as the host schedules it.
std::vector<std::string> play(const std::vector<Step>& steps, DragPhase* final_phase = nullptr) {
    DragTracker tracker;
    std::vector<std::string> reports;
    // Remembers across steps whether a leave has asked for the idle check, as an Idle step without
    // such a request must not reach the tracker.
    bool idle_scheduled = false;
    for (const auto& step : steps) {
        std::optional<ev::DragDrop> report;
        switch (step.kind) {
            case Step::Motion:
                report = tracker.motion({step.x, step.y});
                break;
            case Step::Data:
                report = tracker.data_received(step.paths);
                break;
            case Step::Leave:
                // The call stands left of || so that it runs even when a check is already
                // scheduled; the other way round, the tracker would miss the leave.
                idle_scheduled = tracker.leave() || idle_scheduled;
                break;
            case Step::Drop: {
                report = tracker.drop({step.x, step.y});
                // A drop adds a line of its own before its report: with a report the host consumes
                // the drop, and without one the web view handles it.
                reports.push_back(report ? "consumed" : "left to the view");
                break;
            }
            case Step::Idle:
                // The tracker may still answer with nothing here. After Leave and then Motion the
                // drag is going on again, so the pending check must not report Leave. The request
                // is cleared in either case, since one schedule stands for one run.
                if (idle_scheduled) report = tracker.idle_after_leave();
                idle_scheduled = false;
                break;
        }
        if (report) reports.push_back(describe(*report));
    }
    if (final_phase != nullptr) *final_phase = tracker.phase();
    return reports;
}

TEST(DragTracker, PhasesOfADrag) {
    // The space in the second name shows that paths are reported as given, without escaping.
    const std::vector<std::string> files = {"/home/u/a.txt", "/home/u/b c.png"};
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> want;
        // The phase after the last step catches state that the reports do not show: a dragged text
        // and a drop without data both end in Idle, while a reported Leave or Drop ends in Done.
        DragPhase phase;
    } const cases[] = {
        {"motion before data only remembers the position",
         {{Step::Motion, 1, 2}, {Step::Motion, 3, 4}},
         {},
         DragPhase::Idle},
        {"data reports Enter at the last position, then every motion is Over",
         {{Step::Motion, 1, 2},
          {Step::Motion, 3, 4},
          {Step::Data, 0, 0, files},
          {Step::Motion, 5, 6},
          {Step::Motion, 7, 8}},
         {"Enter /home/u/a.txt,/home/u/b c.png @3,4", "Over @5,6", "Over @7,8"},
         DragPhase::Inside},
        {"dragged over and out again ends with Leave",
         {{Step::Motion, 1, 1}, {Step::Data, 0, 0, files}, {Step::Motion, 2, 2}, {Step::Leave}, {Step::Idle}},
         {"Enter /home/u/a.txt,/home/u/b c.png @1,1", "Over @2,2", "Leave"},
         DragPhase::Done},
        {"a drop after the leave is Drop at the drop position and no Leave",
         {{Step::Motion, 1, 1},
          {Step::Data, 0, 0, files},
          {Step::Motion, 9, 9},
          {Step::Leave},
          {Step::Drop, 10, 11},
          {Step::Idle}},
         {"Enter /home/u/a.txt,/home/u/b c.png @1,1", "Over @9,9", "consumed",
          "Drop /home/u/a.txt,/home/u/b c.png @10,11"},
         DragPhase::Done},
        {"a drop without data is left to the view and reports nothing",
         {{Step::Motion, 1, 1}, {Step::Leave}, {Step::Drop, 2, 2}, {Step::Idle}},
         {"left to the view"},
         DragPhase::Idle},
        {"a drag of something other than files never enters",
         {{Step::Motion, 1, 1}, {Step::Data, 0, 0, {}}, {Step::Motion, 2, 2}, {Step::Leave}, {Step::Idle}},
         {},
         DragPhase::Idle},
        {"data arriving again in the same drag does not enter twice",
         {{Step::Motion, 1, 1}, {Step::Data, 0, 0, files}, {Step::Data, 0, 0, {"/other"}}, {Step::Motion, 2, 2}},
         {"Enter /home/u/a.txt,/home/u/b c.png @1,1", "Over @2,2"},
         DragPhase::Inside},
        {"back over the view before the idle check: the same drag goes on",
         {{Step::Motion, 1, 1},
          {Step::Data, 0, 0, files},
          {Step::Leave},
          {Step::Motion, 4, 4},
          {Step::Idle},
          {Step::Leave},
          {Step::Drop, 5, 5}},
         {"Enter /home/u/a.txt,/home/u/b c.png @1,1", "Over @4,4", "consumed",
          "Drop /home/u/a.txt,/home/u/b c.png @5,5"},
         DragPhase::Done},
        {"a new drag after a finished one starts from nothing",
         {{Step::Motion, 1, 1},
          {Step::Data, 0, 0, files},
          {Step::Leave},
          {Step::Idle},
          {Step::Motion, 7, 7},
          {Step::Drop, 7, 7},
          {Step::Motion, 8, 8},
          {Step::Data, 0, 0, {"/new"}}},
         {"Enter /home/u/a.txt,/home/u/b c.png @1,1", "Leave", "left to the view", "Enter /new @8,8"},
         DragPhase::Inside},
        {"a second drop of a finished drag is left to the view",
         {{Step::Motion, 1, 1}, {Step::Data, 0, 0, files}, {Step::Leave}, {Step::Drop, 2, 2}, {Step::Drop, 3, 3}},
         {"Enter /home/u/a.txt,/home/u/b c.png @1,1", "consumed", "Drop /home/u/a.txt,/home/u/b c.png @2,2",
          "left to the view"},
         DragPhase::Done},
        {"negative and fractional positions pass unscaled",
         {{Step::Motion, -5.5, 2.25}, {Step::Data, 0, 0, {"/x"}}},
         {"Enter /x @-5,2"},
         DragPhase::Inside},
    };
    for (const auto& c : cases) {
        DragPhase phase{};
        // `play` builds a new tracker on each call, so no row depends on the one before it.
        EXPECT_EQ(play(c.steps, &phase), c.want) << c.what;
        EXPECT_EQ(phase, c.phase) << c.what;
    }
}

TEST(DragTracker, PositionsAreKeptExactly) {
    DragTracker tracker;
    // The result is ignored because a motion before the data only stores the position, which the
    // Enter report then uses.
    tracker.motion({-5.5, 2.25});
    auto enter = tracker.data_received({"/x"});
    ASSERT_TRUE(enter);
    const auto& e = std::get<ev::DragEnter>(enter->action);
    // Both values are exact in binary floating point, so comparing with == is sound and rounding
    // or scaling would be noticed.
    EXPECT_EQ(e.position.x, -5.5);
    EXPECT_EQ(e.position.y, 2.25);
}

TEST(DragTracker, FileUrisBecomePaths) {
    struct Case {
        const char* what;
        // Percent escapes stand for bytes: %20 is a space, %23 is #, and %C3%A9 together make one
        // UTF-8 character. Entries that are not local files are skipped without an error, so
        // `want` can be shorter than `uris` but keeps its order.
        std::vector<std::string> uris;
        std::vector<std::string> want;
    } const cases[] = {
        {"plain file URI", {"file:///home/u/a.txt"}, {"/home/u/a.txt"}},
        {"escapes decoded", {"file:///home/u/b%20c%23.png"}, {"/home/u/b c#.png"}},
        {"UTF-8 names", {"file:///tmp/%C3%A9t%C3%A9"}, {"/tmp/\xc3\xa9t\xc3\xa9"}},
        {"localhost is this machine", {"file://localhost/tmp/x"}, {"/tmp/x"}},
        {"another machine's file is left out", {"file://server/share/x"}, {}},
        {"other schemes are left out", {"https://example.com/a.png", "smb://s/x"}, {}},
        {"relative or malformed entries are left out", {"a.txt", "file:", ""}, {}},
        {"order kept, bad ones skipped", {"file:///a", "http://x/", "file:///b"}, {"/a", "/b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_paths_from_uris(c.uris), c.want) << c.what;
    }
}

}  // namespace
}  // namespace orvik::model
