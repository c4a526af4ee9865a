// The shell's memory under a page's calls, measured as a steady state: the same round of
// calls twice must cost nothing the second time, and big calls, answered or dropped,
// must leave nothing behind once the shell has settled. The page reads the shell's memory
// through the test variant's `memory` command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/page_run.hpp"

namespace orvik::e2e {
namespace {

struct Reading {
    long resident_kib = 0;
    long heap_bytes = 0;
};

Reading reading(const boost::json::value& v) {
    return {static_cast<long>(v.at("residentKiB").to_number<double>()),
            static_cast<long>(v.at("heapBytes").to_number<double>())};
}

struct Rounds {
    explicit Rounds(const std::string& query) {
        s.origin().serve_page("/bridge_kit.js", "bridge_kit.js");
        s.origin().serve_page("/event_api.js", "event_api.js");
        s.origin().serve_page("/rounds", "memory_rounds.html");
        serve_start(s.origin(), "/rounds?" + query);
        app = s.start_app();
        // The objects' rounds take about two minutes on an idle two-processor machine; beside
        // two busy processes and another test they passed 240 s.
        verdict = s.wait_verdict(480s, app.get());
        memory = s.results().value("memory");
    }
    [[nodiscard]] std::optional<boost::json::value> value(const std::string& key) { return s.results().value(key); }
    Session s;
    std::unique_ptr<Process> app;
    Verdict verdict;
    std::optional<boost::json::value> memory;
};

// 20 000 small calls after 20 000 of warm-up, over every path a call can take (main
// thread, worker, worker asking the main thread, refused, bad argument): the shell may
// grow by less than 64 bytes per call. Resident memory is read ten times in each round
// and the lowest reading counts: between collections the engine's script heap in the
// shell holds several MiB of spent messages (readings of one run swung by 5 MiB under
// load while the allocator's heap stayed level to the kilobyte), a saw that one reading
// at the end of each round lands on anywhere. Only the warm-up's last three readings
// count: the script heap grows to its working size over its first two collections (on
// Wayland the reading after the first one, about 12 000 calls in, came out up to 1 MiB
// below every later low). The allocator's heap has no such saw: its
// reading at the end of each round counts.
TEST(Memory, SmallCallsKeepNothingOnceWarm) {
    constexpr long kCalls = 20000;
    Rounds run("mode=small&calls=" + std::to_string(kCalls));
    ASSERT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    ASSERT_TRUE(run.memory) << "the page reported no memory";
    struct Round {
        long lowest_resident_kib = 0;
        long heap_bytes = 0;
        std::string residents;
    };
    auto round = [&](const char* key, std::size_t first_counted) {
        Round r;
        r.lowest_resident_kib = std::numeric_limits<long>::max();
        const auto& readings = run.memory->at(key).as_array();
        for (std::size_t i = 0; i < readings.size(); ++i) {
            const auto got = reading(readings[i]);
            if (i >= first_counted) r.lowest_resident_kib = std::min(r.lowest_resident_kib, got.resident_kib);
            r.residents += (i == 0 ? "" : i == first_counted ? " | " : " ") + std::to_string(got.resident_kib);
            r.heap_bytes = got.heap_bytes;
        }
        return r;
    };
    const auto warm = round("warm", 7);
    const auto measured = round("measured", 0);
    const auto detail = ::testing::Message() << "resident KiB while warming up: " << warm.residents << "; during "
                                             << kCalls << " more calls: " << measured.residents << "; heap "
                                             << warm.heap_bytes << " B, then " << measured.heap_bytes << " B";
    std::printf("%s\n", detail.GetString().c_str());
    EXPECT_LT((measured.lowest_resident_kib - warm.lowest_resident_kib) * 1024, kCalls * 64) << detail;
    EXPECT_LT(measured.heap_bytes - warm.heap_bytes, kCalls * 64) << detail;
}

// Things a page makes and ends (channels with parked messages, images, menus with an
// activation channel, listeners) and answers parked for the script-message transport:
// once warm, 2 000 more cycles of each leave less than 64 bytes per cycle behind.
TEST(Memory, ObjectsMadeAndEndedKeepNothing) {
    constexpr long kCycles = 2000;
    const char* only = std::getenv("ORVIK_MEMORY_ONLY");  // one kind of object, to find a fault
    Rounds run("mode=objects&calls=" + std::to_string(kCycles) + (only != nullptr ? std::string("&only=") + only : ""));
    ASSERT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    ASSERT_TRUE(run.memory) << "the page reported no memory";
    const auto warm = reading(run.memory->at("warm"));
    const auto parked = reading(run.memory->at("parked"));
    const auto measured = reading(run.memory->at("measured"));
    std::printf(
        "warm %ld KiB resident, %ld B heap; after parked answers %ld KiB, %ld B; after objects %ld KiB, %ld B\n",
        warm.resident_kib, warm.heap_bytes, parked.resident_kib, parked.heap_bytes, measured.resident_kib,
        measured.heap_bytes);
    EXPECT_LT(parked.heap_bytes - warm.heap_bytes, kCycles * 64) << "parked answers";
    EXPECT_LT(measured.heap_bytes - parked.heap_bytes, kCycles * 64) << "objects";
    // Resident memory moves in pages and with the engine's own caches: 64 bytes for each of
    // the cycle's calls (about eight).
    EXPECT_LT((measured.resident_kib - warm.resident_kib) * 1024, 8 * kCycles * 64) << "resident";
}

// Four calls of 16 MiB and four requests of 32 MiB with a wrong invoke key: the shell comes
// back within 48 MiB of its level before them, by itself.
TEST(Memory, BigCallsAndDroppedRequestsLeaveNothingBehind) {
    Rounds run("mode=big");
    ASSERT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    ASSERT_TRUE(run.memory) << "the page reported no memory";
    const auto before = reading(run.memory->at("before"));
    const auto after = reading(run.memory->at("after"));
    std::printf("before %ld KiB resident, %ld B heap; after %ld KiB, %ld B\n", before.resident_kib, before.heap_bytes,
                after.resident_kib, after.heap_bytes);
    EXPECT_LE(after.resident_kib - before.resident_kib, 48 * 1024)
        << "before " << before.resident_kib << " KiB, after " << after.resident_kib << " KiB";
}

// Page loads that each make a 1 MiB image and a window menu of 20 items (the image as
// their icons, an activation channel on each) and then leave: what a page load made ends
// with it, and the menu a window shows goes once the next load's menu replaces it. After
// 20 loads of warm-up, 100 more may grow the shell by less than 64 KiB each.
TEST(Memory, WhatAPageLoadMadeEndsWithIt) {
    constexpr long kLoads = 100;
    Rounds run("mode=cycle&warm=20&rounds=" + std::to_string(kLoads));
    ASSERT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    const auto warm_value = run.value("warm");
    const auto measured_value = run.value("measured");
    ASSERT_TRUE(warm_value && measured_value) << "the page reported no memory";
    const auto warm = reading(*warm_value);
    const auto measured = reading(*measured_value);
    std::printf("warm %ld KiB resident, %ld B heap; after %ld more loads %ld KiB, %ld B\n", warm.resident_kib,
                warm.heap_bytes, kLoads, measured.resident_kib, measured.heap_bytes);
    EXPECT_LT(measured.resident_kib - warm.resident_kib, kLoads * 64) << "resident KiB";
    EXPECT_LT(measured.heap_bytes - warm.heap_bytes, kLoads * 64 * 1024) << "heap bytes";
}

// One call making an image of the largest size a call can carry (64 MiB of JSON) peaks
// below the page load's bound (256 MiB) plus 64 MiB above the level before it; images of
// that size are then made until the bound refuses one, the ninth.
TEST(Memory, TheLargestImagePeaksBelowThePagesBound) {
    constexpr long kBoundKiB = 256 * 1024;
    Rounds run("mode=largest");
    ASSERT_TRUE(run.verdict.ok()) << run.verdict.summary() << "\nstderr: " << run.app->stderr_text();
    const auto largest = run.value("largest");
    ASSERT_TRUE(largest) << "the page reported no memory";
    auto kib = [&](const char* when, const char* what) {
        return static_cast<long>(largest->at(when).at(what).to_number<double>());
    };
    const long before = kib("before", "residentKiB");
    const long one = kib("one", "peakKiB");
    const long all = kib("all", "peakKiB");
    std::printf("before %ld KiB resident; peak %ld KiB after one image, %ld KiB after %ld\n", before, one, all,
                static_cast<long>(largest->at("made").to_number<double>()));
    EXPECT_LT(one - before, kBoundKiB + 64 * 1024) << "one image: peak " << one << " KiB from " << before << " KiB";
}

}  // namespace
}  // namespace orvik::e2e
