// What one page load may hold: charges taken and given back, the refusals at each limit,
// and the charges that images and menu entries take when a page makes them.
#include "app/page_budget.hpp"

#include <gtest/gtest.h>

#include "api/image/image_arg.hpp"
#include "api/menu/menu_build.hpp"
#include "api/resources/resource_table.hpp"
#include "model/main_thread.hpp"

namespace orvik::app {
namespace {

TEST(PageBudget, ChargesAreRefusedPastEitherLimitAndGivenBackWhenTheirObjectGoes) {
    auto budget = PageBudget::make({1000, 3});
    // Leaves 400 bytes and 2 entries, from which the cases follow: 401 bytes is one too many, and
    // 3 more entries would make 4.
    auto first = budget->charge(600, 1);
    ASSERT_TRUE(first);
    struct Case {
        const char* what;
        std::size_t bytes;
        std::size_t entries;
        const char* refusal;  // null: charged
    };
    // The order matters. The two refusals come first and must take nothing, or the exact fit after
    // them would fail; that fit then fills the budget, so a single byte more is refused.
    const Case cases[] = {
        {"bytes past the limit", 401, 0, "the images and menus of a page are larger than the limit of 1000 bytes"},
        {"entries past the limit", 0, 3, "a page holds more menus and menu items than the limit of 3"},
        {"what is left exactly", 400, 2, nullptr},
        {"one byte more", 1, 0, "the images and menus of a page are larger than the limit of 1000 bytes"},
    };
    // Keeps the granted charges alive between rounds. A charge dropped at the end of its round
    // would give its bytes back and the last case would pass.
    std::vector<PageChargePtr> held;
    for (const auto& c : cases) {
        auto charge = budget->charge(c.bytes, c.entries);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(charge) << c.what << ": " << charge.error();
            held.push_back(*charge);
        } else {
            ASSERT_FALSE(charge) << c.what;
            EXPECT_EQ(charge.error(), c.refusal) << c.what;
        }
    }
    EXPECT_EQ(budget->bytes(), 1000u);
    EXPECT_EQ(budget->entries(), 3u);
    held.clear();
    // Resets the pointer inside the result, which drops the last hold on the first charge.
    first->reset();
    EXPECT_EQ(budget->bytes(), 0u);
    EXPECT_EQ(budget->entries(), 0u);
}

TEST(PageBudget, ACostThatChangesIsChargedAnewOrRefusedAsItWas) {
    auto budget = PageBudget::make({100, 10});
    auto charge = *budget->charge(40, 1);
    // The new size replaces the old one and is not added to it: 40 becomes 100 and just fits the
    // limit, though 40 + 100 would not.
    EXPECT_TRUE(charge->resize(100));
    EXPECT_EQ(budget->bytes(), 100u);
    EXPECT_FALSE(charge->resize(101));
    EXPECT_EQ(charge->bytes(), 100u) << "a refused change keeps the charge as it was";
    EXPECT_TRUE(charge->resize(10));
    EXPECT_EQ(budget->bytes(), 10u);
}

TEST(PageBudget, AChargeKeepsItsBudgetAfterTheTableMovedOnToTheNextDocument) {
    api::resources::ResourceTable table(api::resources::system_random, {100, 10});
    auto old_budget = table.budget();
    // Takes all the bytes of the old budget, so the full charge made below can succeed only if the
    // table has a new one.
    auto charge = *old_budget->charge(100, 1);  // as a menu a window still shows
    table.end_page_loads();
    EXPECT_NE(table.budget(), old_budget);
    EXPECT_TRUE(table.budget()->charge(100, 10)) << "the next document starts with the whole budget";
    // Watches the old budget without holding it. Once old_budget is reset, the charge is what
    // keeps it alive.
    std::weak_ptr<PageBudget> gone = old_budget;
    old_budget.reset();
    EXPECT_FALSE(gone.expired()) << "held by the charge";
    charge.reset();
    EXPECT_TRUE(gone.expired());
}

// Images and entries made for a page take their charges; a list of items stops at the
// limit with the entries before it placed.
TEST(PageBudget, ImagesAndMenuEntriesAreChargedAsTheyAreMade) {
    model::mark_main_thread();
    api::resources::ResourceTable table(api::resources::system_random, {64, 3});
    auto budget = table.budget();

    // Each use of an image is a copy of its own, charged as such.
    app::Image pixels{std::vector<std::uint8_t>(32, 1), 2, 4, nullptr};
    // Gives the image its charge of 32 bytes. The limit of 64 then has room for one copy more, and
    // the second copy is refused.
    ASSERT_TRUE(api::image::charge_pixels(pixels, table));
    auto copy = api::image::resolve_image(api::image::ImageArg{pixels}, table);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_NE(copy->charge, pixels.charge);
    EXPECT_EQ(budget->bytes(), 64u);
    auto refused = api::image::resolve_image(api::image::ImageArg{pixels}, table);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), too_many_bytes(64));
    // Putting an error in the result destroys the image it held, and that copy's charge with it.
    copy = std::unexpected(std::string("dropped"));
    pixels.charge.reset();
    EXPECT_EQ(budget->bytes(), 0u);

    // The byte limit has room for 100 entries, so only the limit of 3 entries can cause the
    // refusal below.
    api::resources::ResourceTable menus(api::resources::system_random, {100 * api::menu::kEntryBytes, 3});
    budget = menus.budget();
    auto menu = model::MenuEntry::new_menu();
    // The menu itself counts as one entry, which leaves two for the three items.
    ASSERT_TRUE(api::menu::charge_entry(menu, menus));
    std::vector<api::menu::MenuItemDescription> items;
    for (const char* text : {"a", "b", "c"}) {
        api::menu::TextDesc desc;
        desc.common.text = text;
        items.push_back(api::menu::MenuItemDescription{desc});
    }
    const api::menu::BuildContext context{menus, nullptr};
    auto placed = api::menu::place_items(items, context, [&](const model::MenuEntryPtr& e) { return menu->append(e); });
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), too_many_entries(3));
    EXPECT_EQ(menu->children().size(), 2u) << "the entries before the limit stay placed";
    EXPECT_EQ(budget->entries(), 3u);
    // The children go with the menu and give back their charges too, because nothing else holds
    // them here.
    menu.reset();
    EXPECT_EQ(budget->entries(), 0u);
    EXPECT_EQ(budget->bytes(), 0u);
}

}  // namespace
}  // namespace orvik::app
