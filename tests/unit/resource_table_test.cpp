/*
 * Checks how resources get their ids, how they are looked up, and when they are closed. A scripted
 * random source makes ids predictable, and Thing counts calls to close, so a test can tell closing
 * a resource from merely dropping it. ResourceTables groups tables for web views, windows and the
 * application, and close searches them in that order from the caller's own labels. The last tests
 * cover page loads: ending them empties a web view's table and turns away late calls that still
 * name an ended load.
 */
#include "api/resources/resource_table.hpp"

#include <deque>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvik::api::resources {
namespace {

// Hands out the queued numbers in order; fails once they run out.
struct ScriptedRandom {
    // Shared, because the table keeps its own source: a test can queue more numbers or read the
    // draw count after the table is built.
    std::shared_ptr<std::deque<std::uint32_t>> values = std::make_shared<std::deque<std::uint32_t>>();
    std::shared_ptr<int> draws = std::make_shared<int>(0);

    RandomSource source() const {
        return [values = values, draws = draws]() -> std::expected<std::uint32_t, std::string> {
            // Counted before the empty check, so a failed draw counts too.
            ++*draws;
            if (values->empty()) return std::unexpected(std::string("no more random numbers"));
            auto v = values->front();
            values->pop_front();
            return v;
        };
    }
};

struct Thing final : Resource {
    Thing(ResourceKind k, int* closes_ = nullptr) : kind_(k), closes(closes_) {}
    [[nodiscard]] ResourceKind kind() const override { return kind_; }
    void close() override {
        // Tests that don't count closes pass no counter.
        if (closes != nullptr) ++*closes;
    }
    ResourceKind kind_;
    int* closes;
};

ResourcePtr thing(ResourceKind kind = ResourceKind::Image, int* closes = nullptr) {
    return std::make_shared<Thing>(kind, closes);
}

TEST(ResourceIds, ATakenNumberIsDrawnAgainUntilOneIsFree) {
    ScriptedRandom random;
    *random.values = {7, 7, 7, 12, 3};
    ResourceTable table(random.source());
    EXPECT_EQ(table.add(thing()), 7u);
    EXPECT_EQ(table.add(thing()), 12u) << "two draws of the taken 7 are skipped";
    // One draw for the first 7, two that hit it again, and one for 12.
    EXPECT_EQ(*random.draws, 4);
    EXPECT_EQ(table.add(thing()), 3u);
    EXPECT_EQ(table.size(), 3u);
}

TEST(ResourceIds, AFailingRandomSourceFailsTheAddAndStoresNothing) {
    ScriptedRandom random;
    ResourceTable table(random.source());
    auto id = table.add(thing());
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "no more random numbers");
    EXPECT_EQ(table.size(), 0u);
}

TEST(ResourceIds, ASourceThatOnlyNamesTakenIdsIsGivenUpOn) {
    // Always names 5, so the second add can never find a free id. It must end with an error after
    // a limited number of draws instead of looping.
    ResourceTable table([]() -> std::expected<std::uint32_t, std::string> { return 5u; });
    ASSERT_TRUE(table.add(thing()));
    auto again = table.add(thing());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "failed to find a free resource id");
}

TEST(ResourceIds, TheSystemSourceGivesUnrelatedIds) {
    ResourceTable table;
    std::set<ResourceId> ids;
    for (int i = 0; i < 8; ++i) {
        auto id = table.add(thing());
        ASSERT_TRUE(id) << id.error();
        ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), 8u);
    // Not a run of neighbours: sequential allocation would span exactly 7.
    EXPECT_GT(*ids.rbegin() - *ids.begin(), 7u);
}

TEST(ResourceLookup, AnswersOnlyTheKindAskedFor) {
    ScriptedRandom random;
    *random.values = {10, 20};
    ResourceTable table(random.source());
    auto image = thing(ResourceKind::Image);
    ASSERT_EQ(table.add(image), 10u);
    ASSERT_EQ(table.add(thing(ResourceKind::Check)), 20u);

    struct Case {
        ResourceId id;
        ResourceKind kind;
        bool found;
    };
    const Case cases[] = {
        {10, ResourceKind::Image, true},     {10, ResourceKind::Menu, false},  {20, ResourceKind::Check, true},
        {20, ResourceKind::MenuItem, false}, {20, ResourceKind::Image, false}, {30, ResourceKind::Image, false},
    };
    for (const auto& c : cases) {
        auto got = table.get(c.id, c.kind);
        EXPECT_EQ(got.has_value(), c.found) << c.id;
        // A wrong kind and an unknown id give the same message: 20 asked for as an Image fails
        // just as the absent 30 does.
        if (!c.found) {
            EXPECT_EQ(got.error(), "The resource id " + std::to_string(c.id) + " is invalid.");
        }
    }
    EXPECT_EQ(*table.get(10, ResourceKind::Image), image) << "the same object, not a copy";
    EXPECT_EQ(invalid_id(4294967295u), "The resource id 4294967295 is invalid.");
}

TEST(ResourceLookup, ATypedLookupOfAnotherClassCountsAsInvalid) {
    struct Other final : Resource {
        [[nodiscard]] ResourceKind kind() const override { return ResourceKind::Image; }
    };
    ScriptedRandom random;
    *random.values = {1};
    ResourceTable table(random.source());
    ASSERT_TRUE(table.add(std::make_shared<Other>()));
    // The stored kind is Image, so the kind check passes and the class alone decides. Without the
    // class check, an Other would be handed out as a Thing.
    auto typed = table.get_as<Thing>(1, ResourceKind::Image);
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error(), "The resource id 1 is invalid.");
    EXPECT_TRUE(table.get_as<Other>(1, ResourceKind::Image));
}

// Every table draws from one queue, so the test knows each id.
class Levels : public ::testing::Test {
protected:
    Levels() : tables(random.source()) {}
    // Must stay declared before tables: members are initialised in declaration order, and the
    // constructor passes random.source() to tables.
    ScriptedRandom random;
    ResourceTables tables;
};

TEST_F(Levels, CloseSearchesWebViewThenWindowThenApplication) {
    struct Case {
        const char* level;
        std::function<ResourceTablePtr()> table;
        const char* webview;  // the caller
        const char* window;
        bool closes;
    };
    const Case cases[] = {
        {"own web view", [&] { return tables.webview("main"); }, "main", "main", true},
        {"own window", [&] { return tables.window("main"); }, "main", "main", true},
        {"application", [&] { return tables.app(); }, "main", "main", true},
        {"another web view", [&] { return tables.webview("other"); }, "main", "main", false},
        {"another window", [&] { return tables.window("other"); }, "main", "main", false},
    };
    ResourceId next = 100;
    for (const auto& c : cases) {
        // The id has to be queued before the add below draws it. The first row gets 101.
        random.values->push_back(++next);
        int closes = 0;
        auto table = c.table();
        ASSERT_EQ(table->add(thing(ResourceKind::Menu, &closes)), next) << c.level;
        // The caller is always web view "main" in window "main", so the last two rows hold ids
        // that exist but lie outside its reach.
        auto closed = tables.close(next, c.webview, c.window);
        EXPECT_EQ(closed.has_value(), c.closes) << c.level;
        EXPECT_EQ(closes, c.closes ? 1 : 0) << c.level;
        EXPECT_EQ(table->size(), c.closes ? 0u : 1u) << c.level;
        if (!c.closes) {
            EXPECT_EQ(closed.error(), "The resource id " + std::to_string(next) + " is invalid.");
        }
        // Fails in every row: the id is either closed by now or still out of reach.
        auto twice = tables.close(next, c.webview, c.window);
        ASSERT_FALSE(twice) << c.level << ": a closed id never resolves again";
        EXPECT_EQ(twice.error(), "The resource id " + std::to_string(next) + " is invalid.");
    }
}

TEST_F(Levels, TheSameIdAtTwoLevelsClosesTheNearestFirst) {
    *random.values = {9, 9};
    int in_webview = 0;
    int in_app = 0;
    // The application's resource goes in first, so closing the web view's one first follows from
    // the level and not from the order of adding.
    ASSERT_EQ(tables.app()->add(thing(ResourceKind::Image, &in_app)), 9u);
    ASSERT_EQ(tables.webview("main")->add(thing(ResourceKind::Image, &in_webview)), 9u);
    ASSERT_TRUE(tables.close(9, "main", "main"));
    EXPECT_EQ(in_webview, 1);
    EXPECT_EQ(in_app, 0);
    ASSERT_TRUE(tables.close(9, "main", "main"));
    EXPECT_EQ(in_app, 1);
}

TEST_F(Levels, EmptyingEverythingClosesEachResourceButHandlesHeldElsewhereLive) {
    *random.values = {1, 2, 3, 4};
    int closes = 0;
    auto kept = thing(ResourceKind::Image, &closes);
    // The local handle dies when the lambda returns, which leaves the table as sole owner. The
    // weak pointer can then show that clearing destroys the object.
    std::weak_ptr<Resource> dropped = [&] {
        auto r = thing(ResourceKind::Menu, &closes);
        EXPECT_TRUE(tables.webview("main")->add(r));
        return r;
    }();
    ASSERT_TRUE(tables.webview("main")->add(kept));
    ASSERT_TRUE(tables.window("main")->add(thing(ResourceKind::Check, &closes)));
    ASSERT_TRUE(tables.app()->add(thing(ResourceKind::Submenu, &closes)));
    EXPECT_EQ(tables.total(), 4u);

    tables.clear_all();
    EXPECT_EQ(tables.total(), 0u);
    // Includes kept: emptying a table closes a resource even while somebody else holds a handle to
    // it.
    EXPECT_EQ(closes, 4);
    EXPECT_TRUE(dropped.expired()) << "nothing else held it";
    EXPECT_EQ(kept.use_count(), 1) << "the table let go; our handle keeps the object";
    EXPECT_FALSE(tables.webview("main")->get(1, ResourceKind::Menu));
}

// A web view's table holds one document's objects: a new document empties it, and the
// page loads that stored before then store nothing more.
TEST(PageLoads, AnEndedPageLoadsObjectsCloseAndItsLateCallsStoreNothing) {
    ResourceTable table;
    int closes = 0;
    const std::string first(32, '1');
    const std::string second(32, '2');
    ASSERT_TRUE(table.add(thing(ResourceKind::Image, &closes), first));
    // Added without a page load, yet it is emptied along with the others below.
    ASSERT_TRUE(table.add(thing(ResourceKind::Menu, &closes)));
    auto held = thing(ResourceKind::Image, &closes);
    ASSERT_TRUE(table.add(held, first));

    table.end_page_loads();
    EXPECT_EQ(table.size(), 0u);
    // Two objects of the first load and one that named no load.
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(held.use_count(), 1) << "the table let go";

    auto late = table.add(thing(), first);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "the page that made this call has been replaced");
    EXPECT_TRUE(table.add(thing(), second)) << "the next document";
    EXPECT_TRUE(table.add(thing())) << "a call that names no page load";
    EXPECT_EQ(table.size(), 2u);

    // Only so many ended page loads are remembered; the oldest then stores again, until
    // the next document's commit empties the table.
    for (std::size_t n = 0; n < ResourceTable::kRememberedEndedLoads; ++n) {
        // Each round stores under a new load and ends it, so the rounds together push the first
        // load out of the memory. Round 0 uses 100, written as 64 in hex and padded with zeros to
        // 32 digits. The last round's load is still remembered and refused below.
        ASSERT_TRUE(table.add(thing(), fmt::format("{:032x}", n + 100)));
        table.end_page_loads();
    }
    EXPECT_TRUE(table.add(thing(), first)) << "the oldest was forgotten";
    EXPECT_FALSE(table.add(thing(), fmt::format("{:032x}", 100 + ResourceTable::kRememberedEndedLoads - 1)));
}

TEST_F(Levels, EndingPageLoadsEmptiesOnlyThatWebViewsTableAndAClosedOnesGoes) {
    *random.values = {1, 2, 3, 4};
    ASSERT_TRUE(tables.webview("main")->add(thing()));
    ASSERT_TRUE(tables.webview("side")->add(thing()));
    ASSERT_TRUE(tables.window("main")->add(thing()));
    // Holding the old table keeps its address in use, so a new table cannot pass for it in the
    // comparisons below.
    const auto main = tables.webview("main");

    // The flag says whether the web view is closed: false empties its table and keeps it, true
    // drops the table as well.
    tables.end_page_loads("main", false);
    EXPECT_EQ(tables.webview("main"), main) << "a new document keeps the web view's table";
    EXPECT_EQ(main->size(), 0u);
    // What is left belongs to web view "side" and to window "main", which shares the label but not
    // the table.
    EXPECT_EQ(tables.total(), 2u);

    tables.end_page_loads("main", true);
    EXPECT_NE(tables.webview("main"), main) << "a closed web view's table goes";
    // A label without a table is accepted and changes nothing.
    tables.end_page_loads("nobody", true);
    EXPECT_EQ(tables.total(), 2u);
}

}  // namespace
}  // namespace orvik::api::resources
