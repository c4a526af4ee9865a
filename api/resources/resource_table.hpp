#pragma once
// Native objects that pages create (images, menus, menu items) stay on this side; the
// page holds a number, a ResourceId, and passes it back to later commands.
//
// Ids are random 32-bit numbers, redrawn while the number is taken in the table, so a
// page learns nothing from them and cannot guess its neighbours'. There are tables at
// three levels: one per web view (where every command that creates something puts it),
// one per window and one for the application. A close searches them in that order.
// Each table has its own mutex, held for one add, lookup, removal or clear.
//
// What a page makes belongs to its page load (document): when the web view commits a new
// document or closes, its table is emptied, and a late call of a page load that has ended
// stores nothing. Objects that something else still holds (a menu shown on a window)
// live on through that holder alone.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "app/page_budget.hpp"

namespace orvik::api::resources {

using ResourceId = std::uint32_t;

// What a resource is; a lookup names the kind it expects.
enum class ResourceKind { Image, Menu, Submenu, MenuItem, Check, Icon, Predefined };

class Resource {
public:
    virtual ~Resource() = default;
    [[nodiscard]] virtual ResourceKind kind() const = 0;
    // Run once when the page closes the id or the table is emptied. Others holding the
    // object (a menu using an image, a window showing a menu) keep it alive.
    virtual void close() {}
};
using ResourcePtr = std::shared_ptr<Resource>;

// "The resource id 7 is invalid." — an unknown id, or one that holds another kind.
std::string invalid_id(ResourceId id);

// Four random bytes read as a native-endian number, or the reason there are none.
using RandomSource = std::function<std::expected<std::uint32_t, std::string>()>;
// The operating system's random source (getrandom).
std::expected<std::uint32_t, std::string> system_random();

class ResourceTable {
public:
    explicit ResourceTable(RandomSource random = system_random,
                           app::PageBudget::Limits limits = app::PageBudget::kPageLimits);

    // Stores the resource under a fresh id for page load `page_load` (empty: the call named
    // none). Fails when the random source does, when that page load has ended, or when the
    // table holds kMaxIds already.
    std::expected<ResourceId, std::string> add(ResourcePtr resource, std::string_view page_load = {});
    // The resource under `id` if it is of `kind`; the invalid-id text otherwise.
    [[nodiscard]] std::expected<ResourcePtr, std::string> get(ResourceId id, ResourceKind kind) const;
    // As get, typed; a resource of the right kind but another type counts as invalid.
    template <typename T>
    [[nodiscard]] std::expected<std::shared_ptr<T>, std::string> get_as(ResourceId id, ResourceKind kind) const {
        auto found = get(id, kind);
        if (!found) return std::unexpected(found.error());
        auto typed = std::dynamic_pointer_cast<T>(*found);
        if (!typed) return std::unexpected(invalid_id(id));
        return typed;
    }
    // Removes the resource and runs its close action; false when the id is not here.
    bool close(ResourceId id);
    // Removes everything, running each close action (outside the lock).
    void clear();
    // The web view's document was replaced: removes everything as clear does, and the page
    // loads that stored something here count as ended (the latest kRememberedEndedLoads).
    void end_page_loads();
    [[nodiscard]] std::size_t size() const;
    // The budget of the document whose objects this table holds; a new one with each
    // document.
    [[nodiscard]] std::shared_ptr<app::PageBudget> budget() const;

    // Ids one document may hold at once. Asking for a menu's entries answers fresh ids
    // each time, so ids are bounded apart from the objects they name.
    static constexpr std::size_t kMaxIds = 100000;

    // Ended page loads remembered, so that their late calls store nothing. An older one
    // that calls after this many documents stores into the current table, which the next
    // document's commit empties.
    static constexpr std::size_t kRememberedEndedLoads = 64;

private:
    RandomSource random_;
    mutable std::mutex mutex_;
    std::map<ResourceId, ResourcePtr> resources_;
    std::set<std::string, std::less<>> arrived_;  // page loads that stored since the last end
    std::deque<std::string> ended_;
    app::PageBudget::Limits limits_;
    std::shared_ptr<app::PageBudget> budget_;
};

// The refusal of an id past kMaxIds.
std::string too_many_ids();
using ResourceTablePtr = std::shared_ptr<ResourceTable>;

// The application's tables at all three levels. Tables of web views and windows are
// made on first use and kept, by label, until everything is emptied at exit.
class ResourceTables {
public:
    explicit ResourceTables(RandomSource random = system_random);

    ResourceTablePtr webview(std::string_view label);
    ResourceTablePtr window(std::string_view label);
    ResourceTablePtr app();

    // Closes `id` in the first table that holds it: the web view's, then its window's,
    // then the application's; the invalid-id text when none does.
    std::expected<void, std::string> close(ResourceId id, std::string_view webview_label,
                                           std::string_view window_label);
    // The page loads of web view `webview_label` ended: a new document was committed (its
    // table is emptied), or the web view has gone (`gone`: its table goes too).
    void end_page_loads(std::string_view webview_label, bool gone);
    // Empties every table (the event loop has ended).
    void clear_all();
    // Resources held at every level, for diagnostics.
    [[nodiscard]] std::size_t total() const;

private:
    ResourceTablePtr table_in(std::map<std::string, ResourceTablePtr, std::less<>>& tables, std::string_view label);

    RandomSource random_;
    mutable std::mutex mutex_;  // guards the maps, never held while a table is locked
    std::map<std::string, ResourceTablePtr, std::less<>> webviews_;
    std::map<std::string, ResourceTablePtr, std::less<>> windows_;
    ResourceTablePtr app_;
};

}  // namespace orvik::api::resources
