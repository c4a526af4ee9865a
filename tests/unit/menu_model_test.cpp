/*
 * Exercises the menu model from the outside: tests build trees of shared entries through the
 * MenuEntry factories, change them, and compare ids, errors and sizes with expected values. The
 * first fixture marks the test's thread as the main thread, which the model's main-thread calls
 * rely on. The second fixture also installs a recording toolkit, so tests can see which calls a
 * change causes, where they run, and that a refusal causes none. Failing operations return an
 * error value, and the tests check both its kind and that the container is unchanged.
 */
#include "model/menu_model.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <fmt/format.h>

#include <glib.h>

#include "model/main_thread.hpp"

namespace orvik::model {
namespace {

class MenuModelTest : public ::testing::Test {
protected:
    // googletest runs SetUp and the test body on the same thread, so the thread marked here is the
    // one that later counts as main. Work handed over by call_on_main depends on this mark.
    void SetUp() override { mark_main_thread(); }
};

// Gives the children's ids in order, so one comparison checks both membership and position and a
// failure prints readable names. An entry held twice appears twice.
std::vector<std::string> ids_of(const MenuEntryPtr& container) {
    std::vector<std::string> ids;
    for (const auto& child : container->children()) ids.push_back(child->id());
    return ids;
}

// Uses one string as both text and id, which keeps the item's id independent of the shared
// counter. The string is passed twice, so it is copied; moving it into one argument could leave
// the other empty.
MenuEntryPtr item(std::string id) {
    return MenuEntry::new_item(id, true, std::nullopt, id);
}

TEST_F(MenuModelTest, EntriesWithoutIdsShareOneCounter) {
    auto first = MenuEntry::new_item("a", true, std::nullopt);
    auto second = MenuEntry::new_item("b", true, std::nullopt);
    auto menu = MenuEntry::new_menu();
    auto submenu = MenuEntry::new_submenu("s", true);
    auto check = MenuEntry::new_check("c", true, false, std::nullopt);
    auto predefined = MenuEntry::new_predefined(PredefinedKind::Copy);
    // Tests run earlier in the same process may already have used up numbers, so the first id is
    // read back and the rest are checked relative to it. With a first id of 7, the next five must
    // be 8 to 12. No other entry without an id may be created in between, or the offsets shift.
    const auto n = std::stoull(first->id());
    EXPECT_GE(n, 1u);
    EXPECT_EQ(second->id(), std::to_string(n + 1));
    EXPECT_EQ(menu->id(), std::to_string(n + 2));
    EXPECT_EQ(submenu->id(), std::to_string(n + 3));
    EXPECT_EQ(check->id(), std::to_string(n + 4));
    EXPECT_EQ(predefined->id(), std::to_string(n + 5));
    // A given id is kept as it is and does not use the counter; ids need not be unique.
    auto named = MenuEntry::new_item("x", true, std::nullopt, "same");
    auto twin = MenuEntry::new_item("y", true, std::nullopt, "same");
    EXPECT_EQ(named->id(), "same");
    EXPECT_EQ(twin->id(), "same");
    // The two entries named "same" came after n + 5, so getting n + 6 here shows that they took no
    // number.
    EXPECT_EQ(MenuEntry::new_menu()->id(), std::to_string(n + 6));
}

TEST_F(MenuModelTest, AppendPrependInsertKeepOrder) {
    auto menu = MenuEntry::new_menu("m");
    ASSERT_TRUE(menu->append(item("b")));
    ASSERT_TRUE(menu->prepend(item("a")));
    ASSERT_TRUE(menu->append(item("d")));
    ASSERT_TRUE(menu->insert(item("c"), 2));
    ASSERT_TRUE(menu->insert(item("e"), 4));  // at the end: the number of children
    EXPECT_EQ(ids_of(menu), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    // With five children the valid positions are 0 to 5, so 6 is the first one refused. The count
    // is checked afterwards because a refused insert must leave the list as it was.
    auto beyond = menu->insert(item("f"), 6);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().kind, MenuErrorKind::PositionOutOfRange);
    EXPECT_EQ(menu->children().size(), 5u);
}

TEST_F(MenuModelTest, RemoveNeedsAChildAndTakesTheFirstOccurrence) {
    auto submenu = MenuEntry::new_submenu("S", true, std::nullopt, "s");
    auto a = item("a");
    auto b = item("b");
    ASSERT_TRUE(submenu->append(a));
    ASSERT_TRUE(submenu->append(b));
    ASSERT_TRUE(submenu->append(a));  // the same entry twice

    // Removal compares the entry itself and not its id: this temporary has the id "a" but was
    // never added, so it is not found.
    auto stranger = submenu->remove(item("a"));  // same id, another entry
    ASSERT_FALSE(stranger);
    EXPECT_EQ(stranger.error().kind, MenuErrorKind::NotAChild);
    EXPECT_EQ(stranger.error().message, "This menu item is not a child of this `Menu` or `Submenu`");
    // Null is a valid argument that gives an error, as for any entry that is not a child.
    EXPECT_FALSE(submenu->remove(nullptr));

    // The children are a, b, a. One call drops only the occurrence at position 0, which leaves b,
    // a; removing every match would leave just b.
    ASSERT_TRUE(submenu->remove(a));
    EXPECT_EQ(ids_of(submenu), (std::vector<std::string>{"b", "a"}));
}

TEST_F(MenuModelTest, RemoveAtReturnsTheChildOrNothing) {
    auto menu = MenuEntry::new_menu();
    auto a = item("a");
    ASSERT_TRUE(menu->append(a));
    ASSERT_TRUE(menu->append(item("b")));
    // Positions for removal end one earlier than for insertion: with two children, 0 and 1 are
    // valid and 2 gives null. An insert at 2 would be accepted.
    EXPECT_EQ(menu->remove_at(2), nullptr);  // equal to the number of children
    EXPECT_EQ(menu->remove_at(99), nullptr);
    EXPECT_EQ(menu->children().size(), 2u);
    EXPECT_EQ(menu->remove_at(0), a);
    EXPECT_EQ(ids_of(menu), (std::vector<std::string>{"b"}));
}

TEST_F(MenuModelTest, GetMatchesDirectChildrenByExactId) {
    auto menu = MenuEntry::new_menu();
    auto submenu = MenuEntry::new_submenu("File", true, std::nullopt, "file");
    auto first = item("open");
    ASSERT_TRUE(submenu->append(item("grandchild")));
    ASSERT_TRUE(menu->append(submenu));
    ASSERT_TRUE(menu->append(first));
    ASSERT_TRUE(menu->append(item("open")));

    // Both items have the id "open", so only comparing the pointers can show which of them was
    // found.
    EXPECT_EQ(menu->get("open"), first);  // the first of two with that id
    EXPECT_EQ(menu->get("file"), submenu);
    EXPECT_EQ(menu->get("grandchild"), nullptr);  // submenus are not searched
    // Near misses in case, trailing space and length, along with the empty string, guard against
    // folding, trimming or prefix matching in the lookup.
    for (std::string_view near : {"Open", "open ", "ope", "", "OPEN"}) {
        EXPECT_EQ(menu->get(near), nullptr) << near;
    }
}

TEST_F(MenuModelTest, EntriesAreSharedByReference) {
    auto shared = MenuEntry::new_check("&Bold", true, false, "Ctrl+B", "bold");
    auto one = MenuEntry::new_menu();
    auto two = MenuEntry::new_submenu("Format", true);
    ASSERT_TRUE(one->append(shared));
    ASSERT_TRUE(two->append(shared));
    // The changes are made through the original pointer and read back through the two containers.
    // If append copied the entry, the containers would still show "&Bold" and unchecked.
    shared->set_text("&Heavy");
    shared->set_checked(true);
    EXPECT_EQ(two->get("bold")->text(), "&Heavy");  // marks kept as set
    EXPECT_TRUE(one->get("bold")->is_checked());
}

TEST_F(MenuModelTest, RefusesChildrenThatCannotBeShown) {
    auto menu = MenuEntry::new_menu();
    auto outer = MenuEntry::new_submenu("Outer", true);
    auto inner = MenuEntry::new_submenu("Inner", true);
    // Makes inner a child of outer, so that adding outer to inner below would close a cycle of two
    // submenus, which is less direct than a submenu added to itself.
    ASSERT_TRUE(outer->append(inner));

    struct Case {
        const char* what;
        MenuEntryPtr container;
        MenuEntryPtr child;
    };
    for (const auto& c :
         {Case{"a menu inside a menu", menu, MenuEntry::new_menu()},
          Case{"a menu inside a submenu", outer, MenuEntry::new_menu()}, Case{"a submenu inside itself", outer, outer},
          Case{"a submenu inside its own submenu", inner, outer},
          Case{"children of an item", item("leaf"), item("x")}}) {
        // A plain item is not a container, so its children are not asked for; zero is a filler
        // that is never compared, because the check below has the same condition.
        const auto before = c.container->is_container() ? c.container->children().size() : 0;
        auto added = c.container->append(c.child);
        ASSERT_FALSE(added) << c.what;
        EXPECT_EQ(added.error().kind, MenuErrorKind::InvalidChild) << c.what;
        if (c.container->is_container()) {
            EXPECT_EQ(c.container->children().size(), before) << c.what;
        }
    }
}

// A page can share one submenu many times over: five levels of a submenu holding the
// next 100 times describe 10^10 items from a few hundred entries. Checks walk the
// distinct entries, so building such a graph is quick (walking it expanded never ends),
// a cycle is still found, and showing it is refused by its size.
TEST_F(MenuModelTest, SharedSubmenusAreCheckedAsAGraphAndRefusedWhenShownTooLarge) {
    // The innermost submenu holds one item, so that every path down the graph ends in something
    // that counts.
    auto leaf = MenuEntry::new_submenu("leaf", true);
    ASSERT_TRUE(leaf->append(item("x")));
    MenuEntryPtr level = leaf;
    std::vector<MenuEntryPtr> levels{leaf};
    for (int depth = 0; depth < 5; ++depth) {
        auto next = MenuEntry::new_submenu(fmt::format("level {}", depth), true);
        // Appends the same pointer 100 times, so each level adds one new entry but multiplies the
        // expanded size. Counting items below each submenu: leaf 1, then 100 * (1 + 1) = 200, then
        // 100 * (200 + 1) = 20100, and so on up to 20101010100 for the fifth.
        for (int copy = 0; copy < 100; ++copy) ASSERT_TRUE(next->append(level));
        levels.push_back(next);
        level = next;
    }
    auto menu = MenuEntry::new_menu("graph");
    ASSERT_TRUE(menu->append(level));

    // The top level reaches leaf through 100^5 paths, so this append would close a cycle. The
    // search has to visit each distinct entry once; following every path would not finish in a
    // usable time.
    auto placed_in_itself = leaf->append(level);
    ASSERT_FALSE(placed_in_itself);
    EXPECT_EQ(placed_in_itself.error().message, "A `Submenu` cannot be placed inside itself");

    const auto extent = call_on_main([&] { return menu->extent_on_main(); });
    // Seven containers lie on the longest path: the menu, the five levels and leaf. That is below
    // the limit of 16, so the refusal that follows can only come from the item count.
    EXPECT_EQ(extent.levels, 7u);
    EXPECT_GT(extent.items, std::size_t{10000000000});
    auto shown = menu->check_showable();
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().kind, MenuErrorKind::TooLarge);
    EXPECT_EQ(shown.error().message, "A menu can show at most 5000 items in all its levels");
}

TEST_F(MenuModelTest, ExtentCountsItemsAsShownAndLevelsOfContainers) {
    auto shared = MenuEntry::new_submenu("shared", true);
    ASSERT_TRUE(shared->append(item("a")));
    ASSERT_TRUE(shared->append(item("b")));
    auto menu = MenuEntry::new_menu("m");
    ASSERT_TRUE(menu->append(item("top")));
    ASSERT_TRUE(menu->append(shared));
    ASSERT_TRUE(menu->append(shared));
    auto extent = call_on_main([&] { return menu->extent_on_main(); });
    EXPECT_EQ(extent.items, 7u);  // top, and twice: shared with its two items
    EXPECT_EQ(extent.levels, 2u);
    EXPECT_TRUE(menu->check_showable());
    // The menu being measured is not an item itself, so an empty one counts zero.
    EXPECT_EQ(call_on_main([] { return MenuEntry::new_menu()->extent_on_main().items; }), 0u);

    // Exactly at the limits is fine; one more level or one more item is not.
    struct Case {
        MenuExtent extent;
        std::optional<std::string> error;
    };
    // The limits are passed in as arguments and each is exceeded by one on its own, so neither
    // error can hide the other. The first row sits on both limits at once and must give no error.
    const Case cases[] = {
        {{kMaxShownMenuItems, kMaxMenuLevels}, std::nullopt},
        {{kMaxShownMenuItems + 1, 1}, "A menu can show at most 5000 items in all its levels"},
        {{1, kMaxMenuLevels + 1}, "A menu can be nested at most 16 levels deep"},
    };
    for (const auto& c : cases) {
        auto error = shown_extent_error(c.extent, kMaxShownMenuItems, kMaxMenuLevels);
        // Reduces the result to an optional message, so that "no error" and an exact text go
        // through the same comparison.
        EXPECT_EQ(error ? std::optional(error->message) : std::nullopt, c.error) << c.extent.items;
    }
}

// Built from the top down, a chain of submenus can be far deeper than any shown menu;
// the checks must not recurse down it.
TEST_F(MenuModelTest, LongChainsAreWalkedWithoutRecursion) {
    // Holding top keeps the whole chain alive, because each submenu owns the next one. Releasing
    // top at the end of the test therefore frees 200001 entries in a row, so the teardown has to
    // cope with this depth as well as the checks.
    auto top = MenuEntry::new_submenu("top", true);
    MenuEntryPtr bottom = top;
    for (int i = 0; i < 200000; ++i) {
        auto next = MenuEntry::new_submenu("s", true);
        ASSERT_TRUE(bottom->append(next));
        bottom = next;
    }
    // The search from top has to go through the full chain before it meets bottom, which makes
    // this the longest walk the cycle check gets here.
    auto cycle = bottom->append(top);
    ASSERT_FALSE(cycle);
    EXPECT_EQ(cycle.error().kind, MenuErrorKind::InvalidChild);
    // Each level holds at most one item per submenu, but the 200000 nested submenus exceed both
    // limits. The message shows that depth is the one reported.
    auto deep = top->check_showable();
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "A menu can be nested at most 16 levels deep");
}

// Each row pins the default text, accelerator and shape of one kind. Kinds with the shape NotShown
// still carry their text and accelerator, so a menu can be read back in full even though they are
// not displayed.
TEST_F(MenuModelTest, PredefinedEntriesTakeTheirDefaults) {
    struct Case {
        PredefinedKind kind;
        std::string_view text;
        std::optional<std::string_view> accelerator;
        PredefinedShape shape;
    };
    for (const auto& c : {
             Case{PredefinedKind::Separator, "", std::nullopt, PredefinedShape::SeparatorLine},
             Case{PredefinedKind::Copy, "&Copy", "Ctrl+C", PredefinedShape::AcceleratorShown},
             Case{PredefinedKind::Cut, "Cu&t", "Ctrl+X", PredefinedShape::AcceleratorShown},
             Case{PredefinedKind::Paste, "&Paste", "Ctrl+V", PredefinedShape::AcceleratorShown},
             Case{PredefinedKind::SelectAll, "Select &All", "Ctrl+A", PredefinedShape::AcceleratorShown},
             Case{PredefinedKind::Undo, "Undo", "Ctrl+Z", PredefinedShape::NotShown},
             Case{PredefinedKind::Redo, "Redo", "Ctrl+Y", PredefinedShape::NotShown},
             Case{PredefinedKind::Minimize, "&Minimize", "Ctrl+M", PredefinedShape::NotShown},
             Case{PredefinedKind::Maximize, "Ma&ximize", std::nullopt, PredefinedShape::NotShown},
             Case{PredefinedKind::Fullscreen, "Toggle Full Screen", std::nullopt, PredefinedShape::NotShown},
             Case{PredefinedKind::Hide, "&Hide", "Ctrl+H", PredefinedShape::NotShown},
             Case{PredefinedKind::HideOthers, "Hide Others", "Ctrl+Alt+H", PredefinedShape::NotShown},
             Case{PredefinedKind::ShowAll, "Show All", std::nullopt, PredefinedShape::NotShown},
             Case{PredefinedKind::CloseWindow, "C&lose Window", "Alt+F4", PredefinedShape::NotShown},
             Case{PredefinedKind::Quit, "&Quit", std::nullopt, PredefinedShape::NotShown},
             Case{PredefinedKind::About, "&About", std::nullopt, PredefinedShape::AboutItem},
             Case{PredefinedKind::Services, "Services", std::nullopt, PredefinedShape::NotShown},
             Case{PredefinedKind::BringAllToFront, "Bring All to Front", std::nullopt, PredefinedShape::NotShown},
         }) {
        const auto& info = predefined_info(c.kind);
        // Looks the kind up again by its own name, so a name that is misspelt in the table or used
        // for two kinds fails here.
        EXPECT_EQ(predefined_kind_named(info.name), c.kind) << info.name;
        EXPECT_EQ(info.shape, c.shape) << info.name;
        auto entry = MenuEntry::new_predefined(c.kind);
        EXPECT_EQ(entry->kind(), MenuEntryKind::Predefined);
        EXPECT_EQ(entry->text(), c.text) << info.name;
        std::optional<Accelerator> expected;
        // Compares parsed accelerators and not their spelling. The result is dereferenced
        // unchecked, so each accelerator text in the rows above must be one the parser can read.
        if (c.accelerator) expected = *parse_accelerator(*c.accelerator);
        EXPECT_EQ(entry->accelerator(), expected) << info.name;
    }
    // A text given at creation replaces the default "&Copy".
    EXPECT_EQ(MenuEntry::new_predefined(PredefinedKind::Copy, "Duplicate")->text(), "Duplicate");
    EXPECT_EQ(predefined_kind_named("selectall"), std::nullopt);  // names match exactly

    // A kind that is not shown still counts among the children.
    auto menu = MenuEntry::new_menu();
    auto undo = MenuEntry::new_predefined(PredefinedKind::Undo);
    ASSERT_TRUE(menu->append(undo));
    EXPECT_EQ(menu->children(), std::vector<MenuEntryPtr>{undo});
}

TEST_F(MenuModelTest, AboutInfoOnlyOnTheAboutEntry) {
    AboutInfo info;
    info.name = "Mirevault Orvik";
    info.version = "1.0.1";
    auto about = MenuEntry::new_predefined(PredefinedKind::About, std::nullopt, info);
    ASSERT_TRUE(about->about());
    EXPECT_EQ(about->about()->name, "Mirevault Orvik");
    // Without info the About entry has none, and no empty record is made up for it. Info given to
    // another kind is dropped without an error.
    EXPECT_FALSE(MenuEntry::new_predefined(PredefinedKind::About)->about());
    EXPECT_FALSE(MenuEntry::new_predefined(PredefinedKind::Copy, std::nullopt, info)->about());
}

TEST_F(MenuModelTest, AcceleratorsOfItems) {
    const auto ctrl_shift_t = *parse_accelerator("Ctrl+Shift+T");
    // Unreadable text at creation gives no accelerator and no error.
    for (std::string_view text : {"Ctrl+", "Ctrl++", "Foo+K", ""}) {
        EXPECT_EQ(MenuEntry::new_item("x", true, text)->accelerator(), std::nullopt) << text;
    }
    // Lower case and spaces around the plus signs give the same accelerator as "Ctrl+Shift+T".
    auto entry = MenuEntry::new_item("x", true, "ctrl + shift + t");
    EXPECT_EQ(entry->accelerator(), ctrl_shift_t);

    // A key without a key symbol fails and keeps the old accelerator.
    auto volume = entry->set_accelerator("VolumeUp");
    ASSERT_FALSE(volume);
    EXPECT_EQ(volume.error().kind, MenuErrorKind::UnsupportedKey);
    EXPECT_EQ(entry->accelerator(), ctrl_shift_t);

    ASSERT_TRUE(entry->set_accelerator("Alt+F4"));
    EXPECT_EQ(entry->accelerator(), parse_accelerator("Alt+F4").value());
    ASSERT_TRUE(entry->set_accelerator("not an accelerator"));  // unreadable: removed, no error
    EXPECT_EQ(entry->accelerator(), std::nullopt);
    // Sets a readable accelerator first, so that the following call with no value has something to
    // remove.
    ASSERT_TRUE(entry->set_accelerator("F5"));
    ASSERT_TRUE(entry->set_accelerator(std::nullopt));
    EXPECT_EQ(entry->accelerator(), std::nullopt);

    // Creation only reads the text: a volume key is kept until something must bind it.
    EXPECT_TRUE(MenuEntry::new_check("v", true, false, "VolumeMute")->accelerator());
}

// A setter that does not fit the entry's kind is ignored without an error, so callers must not
// take a quiet return as proof of a change.
TEST_F(MenuModelTest, SettersApplyToTheirKindsOnly) {
    auto menu = MenuEntry::new_menu();
    menu->set_text("ignored");
    EXPECT_EQ(menu->text(), "");
    auto separator = MenuEntry::new_predefined(PredefinedKind::Separator);
    separator->set_text("ignored");
    EXPECT_EQ(separator->text(), "");
    // Starts disabled so that the enable call has a visible effect; set_checked on the same item
    // then has none, because a plain item has no check state.
    auto plain = MenuEntry::new_item("x", false, std::nullopt);
    EXPECT_FALSE(plain->is_enabled());
    plain->set_enabled(true);
    EXPECT_TRUE(plain->is_enabled());
    plain->set_checked(true);
    EXPECT_FALSE(plain->is_checked());
    auto icon = MenuEntry::new_icon("i", true, NativeIcon{"User"}, std::nullopt);
    ASSERT_TRUE(icon->icon());
    EXPECT_EQ(std::get<NativeIcon>(*icon->icon()).name, "User");
    icon->set_icon(std::nullopt);
    EXPECT_EQ(icon->icon(), std::nullopt);
}

TEST_F(MenuModelTest, AnEntryLivesWhileSomethingHoldsIt) {
    std::weak_ptr<MenuEntry> watched;
    {
        auto menu = MenuEntry::new_menu();
        auto child = item("child");
        watched = child;
        ASSERT_TRUE(menu->append(child));
        // Drops the test's own reference, which leaves the menu as the only owner. When the menu
        // goes at the end of the block, the weak pointer must expire; a leftover owner, such as a
        // reference cycle, would keep the child alive.
        child.reset();
        EXPECT_FALSE(watched.expired());  // the menu holds it
    }
    EXPECT_TRUE(watched.expired());
}

// A stand-in for the toolkit, recording what the model asks of it.
class RecordingRealiser : public MenuRealiser {
public:
    // Entries are looked up by address, so a test decides what counts as shown by putting a
    // container's pointer in the set.
    bool is_realised(MenuEntry& container) override { return realised.count(&container) != 0; }
    Room room_in(MenuEntry& /*container*/) override { return room; }
    std::expected<void, MenuError> child_inserted(MenuEntry& container, std::size_t index) override {
        calls.push_back(fmt::format("insert {} at {}", container.id(), index));
        // The thread flag is pushed together with the call text in each recording method, so the
        // two vectors stay the same length and match by index.
        on_main.push_back(on_main_thread());
        return {};
    }
    void child_removing(MenuEntry& container, std::size_t index) override {
        calls.push_back(fmt::format("remove {} at {}", container.id(), index));
        on_main.push_back(on_main_thread());
    }
    void changed(MenuEntry& entry, MenuChange change) override {
        // The kind of change is recorded as its number. The expectations depend on the order of
        // the enumerators: 0 for text, 1 for enabled and 2 for accelerator.
        calls.push_back(fmt::format("change {} {}", entry.id(), static_cast<int>(change)));
        on_main.push_back(on_main_thread());
    }
    // Plain pointers that own nothing: a test must keep its container alive for as long as the
    // entry here is to be looked up.
    std::set<MenuEntry*> realised;
    // Given out for every container alike. Tests that never set it rely on its default leaving
    // room for at least one item.
    Room room;
    std::vector<std::string> calls;
    std::vector<bool> on_main;
};

class MenuRealisationTest : public MenuModelTest {
protected:
    void SetUp() override {
        MenuModelTest::SetUp();
        // The model is handed a plain pointer, so the realiser must outlive its installation. It
        // is a member of the fixture, and TearDown uninstalls it before the fixture is destroyed;
        // otherwise later tests would call into a dead object.
        install_menu_realiser(&realiser);
    }
    void TearDown() override { install_menu_realiser(nullptr); }
    RecordingRealiser realiser;
};

TEST_F(MenuRealisationTest, UnbindableItemsAreRefusedOnlyWhereTheyWouldBeShown) {
    auto shown = MenuEntry::new_menu("shown");
    auto hidden = MenuEntry::new_menu("hidden");
    realiser.realised.insert(shown.get());

    auto volume = MenuEntry::new_item("Louder", true, "VolumeUp", "louder");
    ASSERT_TRUE(hidden->append(volume));  // shown nowhere: only the model changes

    auto refused = shown->append(volume);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MenuErrorKind::UnsupportedKey);
    // The message names the key as "AudioVolumeUp", although the text given at creation was
    // "VolumeUp".
    EXPECT_NE(refused.error().message.find("\"AudioVolumeUp\""), std::string::npos);
    EXPECT_TRUE(shown->children().empty());

    // Also when the key sits deeper, in a submenu being added.
    auto submenu = MenuEntry::new_submenu("More", true, std::nullopt, "more");
    // This submenu is not in the realised set, so it accepts the volume key. The refusal comes one
    // step later, when adding it to the shown menu would bring that key on screen.
    ASSERT_TRUE(submenu->append(volume));
    EXPECT_FALSE(shown->append(submenu));
    EXPECT_TRUE(shown->children().empty());
    // Neither the append to the hidden menu nor the two refusals may reach the toolkit. A check
    // made only after inserting would leave a call recorded here.
    EXPECT_TRUE(realiser.calls.empty());

    ASSERT_TRUE(shown->append(item("fine")));
    EXPECT_EQ(realiser.calls, std::vector<std::string>{"insert shown at 0"});
}

// Where a container is shown, a new child may add only what its shown menus have room
// for; the refusal changes nothing.
TEST_F(MenuRealisationTest, ShownContainersTakeOnlyWhatTheirMenusHaveRoomFor) {
    auto shown = MenuEntry::new_menu("shown");
    realiser.realised.insert(shown.get());
    auto two = MenuEntry::new_submenu("two", true, std::nullopt, "two");
    ASSERT_TRUE(two->append(item("a")));
    ASSERT_TRUE(two->append(item("b")));

    struct Case {
        MenuRealiser::Room room;
        MenuEntryPtr child;
        bool fits;
    };
    // Rooms as {items, levels}.
    const Case cases[] = {
        {{3, 1}, two, true},            // the submenu and its two items, one level below
        {{2, 1}, two, false},           // one item short
        {{3, 0}, two, false},           // no level left below
        {{1, 0}, item("leaf"), true},   // an item adds no level
        {{0, 5}, item("leaf"), false},  // no item left
    };
    for (const auto& c : cases) {
        realiser.room = c.room;
        realiser.calls.clear();
        auto added = shown->append(c.child);
        EXPECT_EQ(added.has_value(), c.fits) << c.child->id() << " in " << c.room.items << "/" << c.room.levels;
        if (added) {
            // Empties the menu again, so that each case starts without children. The removal is
            // recorded too, and clearing the calls at the top of the loop drops it.
            ASSERT_TRUE(shown->remove(c.child));
        } else {
            EXPECT_EQ(added.error().kind, MenuErrorKind::TooLarge);
            EXPECT_TRUE(realiser.calls.empty());
            EXPECT_TRUE(shown->children().empty());
        }
    }
}

TEST_F(MenuRealisationTest, ChangesReachTheToolkitOnTheMainThread) {
    auto menu = MenuEntry::new_menu("m");
    realiser.realised.insert(menu.get());
    auto a = item("a");

    // Called from a worker, each operation runs on the main thread while it waits.
    GMainContext* context = g_main_context_default();
    // While this thread owns the default context, another thread cannot acquire it and run the
    // work itself. What the worker hands over has to wait for the iterations below.
    ASSERT_TRUE(g_main_context_acquire(context));  // as the running loop holds it
    std::thread worker([&] {
        ASSERT_TRUE(menu->append(a));
        a->set_text("A");
        a->set_enabled(false);
        ASSERT_TRUE(a->set_accelerator("Ctrl+A"));
        ASSERT_TRUE(menu->remove(a));
    });
    while (realiser.calls.size() < 5) g_main_context_iteration(context, TRUE);
    worker.join();
    g_main_context_release(context);

    EXPECT_EQ(realiser.calls,
              (std::vector<std::string>{"insert m at 0", "change a 0", "change a 1", "change a 2", "remove m at 0"}));
    EXPECT_EQ(realiser.on_main, std::vector<bool>(5, true));
    EXPECT_FALSE(a->is_enabled());
}

}  // namespace
}  // namespace orvik::model
