/*
 * Keeps objects that pages refer to by number. A `ResourceTable` gives each object a randomly
 * drawn id and drops it on `close`, on `clear` or when the page's document ends; `ResourceTables`
 * holds one table per web view label, one per window label and one for the application. Each class
 * guards its state with its own mutex. Objects are closed after the table's lock is released, and
 * `ResourceTables` releases its lock before calling into a table.
 */
#include "api/resources/resource_table.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace orvik::api::resources {
namespace {

// A random source that keeps naming taken ids is broken; give up rather than spin.
constexpr int kMaxDraws = 1024;

}  // namespace

std::string invalid_id(ResourceId id) {
    // Used both for an unknown id and for one of another kind, so a caller cannot tell the two
    // apart.
    return fmt::format("The resource id {} is invalid.", id);
}

std::string too_many_ids() {
    return fmt::format("a page holds more resource ids than the limit of {}", ResourceTable::kMaxIds);
}

std::expected<std::uint32_t, std::string> system_random() {
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    std::size_t have = 0;
    // `getrandom` may deliver fewer bytes than asked for, so the loop continues at `have` until
    // all four are filled. An interruption by a signal is simply retried.
    while (have < sizeof value) {
        const ssize_t got = ::getrandom(bytes + have, sizeof value - have, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fmt::format("failed to read the system's random source: {}", std::strerror(errno)));
        }
        have += static_cast<std::size_t>(got);
    }
    return value;
}

ResourceTable::ResourceTable(RandomSource random, app::PageBudget::Limits limits)
    : random_(std::move(random)), limits_(limits), budget_(app::PageBudget::make(limits)) {}

// Stores `resource` under a fresh id. An empty `page_load` skips the document check. On failure
// nothing is stored and `close` is not called on the object, so that remains up to the caller.
std::expected<ResourceId, std::string> ResourceTable::add(ResourcePtr resource, std::string_view page_load) {
    std::lock_guard lock(mutex_);
    if (!page_load.empty()) {
        // Nobody could use an id answered to a document that is gone; keeping the object
        // until the next document ends would only hold its memory.
        if (std::find(ended_.begin(), ended_.end(), page_load) != ended_.end()) {
            return std::unexpected(std::string("the page that made this call has been replaced"));
        }
        // Records the load so that `end_page_loads` can later mark it as ended.
        if (!arrived_.contains(page_load)) arrived_.emplace(page_load);
    }
    if (resources_.size() >= kMaxIds) return std::unexpected(too_many_ids());
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        auto id = random_();
        if (!id) return std::unexpected(id.error());
        // A draw that hits an id in use is thrown away, because `emplace` would keep the old
        // object and the caller would get an id that is not its own.
        if (!resources_.contains(*id)) {
            resources_.emplace(*id, std::move(resource));
            return *id;
        }
    }
    return std::unexpected(std::string("failed to find a free resource id"));
}

std::expected<ResourcePtr, std::string> ResourceTable::get(ResourceId id, ResourceKind kind) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    if (it == resources_.end() || it->second->kind() != kind) {
        return std::unexpected(invalid_id(id));
    }
    // Returns a copy of the stored pointer, which the caller uses after the lock is gone, possibly
    // while another thread removes the entry.
    return it->second;
}

bool ResourceTable::close(ResourceId id) {
    ResourcePtr taken;
    {
        std::lock_guard lock(mutex_);
        auto it = resources_.find(id);
        if (it == resources_.end()) return false;
        // The entry leaves the table under the lock, so of two simultaneous calls for one id only
        // one gets the object and the other returns false.
        taken = std::move(it->second);
        resources_.erase(it);
    }
    // Runs without the lock, so a resource whose `close` calls back into this table does not block
    // on it.
    taken->close();
    return true;
}

void ResourceTable::clear() {
    std::map<ResourceId, ResourcePtr> taken;
    {
        std::lock_guard lock(mutex_);
        // Anything added while the old objects are being closed lands in the emptied map and
        // stays.
        taken.swap(resources_);
    }
    for (auto& [id, resource] : taken) {
        resource->close();
    }
}

// Called when a document ends. Its loads are marked as ended before the objects are closed, so a
// late `add` from a remembered load is refused instead of leaving an object behind.
void ResourceTable::end_page_loads() {
    {
        std::lock_guard lock(mutex_);
        for (auto& load : arrived_) ended_.push_back(load);
        arrived_.clear();
        while (ended_.size() > kRememberedEndedLoads) ended_.pop_front();
        // The next document starts with a full budget; holders of the old one keep their own
        // pointer to it.
        budget_ = app::PageBudget::make(limits_);
    }
    clear();
}

std::shared_ptr<app::PageBudget> ResourceTable::budget() const {
    std::lock_guard lock(mutex_);
    return budget_;
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return resources_.size();
}

// The parameter has been moved from, so `app_` copies the member `random_`, which must therefore
// be declared before it.
ResourceTables::ResourceTables(RandomSource random)
    : random_(std::move(random)), app_(std::make_shared<ResourceTable>(random_)) {}

// Finds the table for `label`, creating it on first use, so even a lookup leaves an empty table
// behind. `tables` must be one of this object's own maps, since the lock here guards those.
ResourceTablePtr ResourceTables::table_in(std::map<std::string, ResourceTablePtr, std::less<>>& tables,
                                          std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = tables.find(label);
    if (it == tables.end()) {
        it = tables.emplace(std::string(label), std::make_shared<ResourceTable>(random_)).first;
    }
    return it->second;
}

ResourceTablePtr ResourceTables::webview(std::string_view label) {
    return table_in(webviews_, label);
}

ResourceTablePtr ResourceTables::window(std::string_view label) {
    return table_in(windows_, label);
}

ResourceTablePtr ResourceTables::app() {
    std::lock_guard lock(mutex_);
    return app_;
}

std::expected<void, std::string> ResourceTables::close(ResourceId id, std::string_view webview_label,
                                                       std::string_view window_label) {
    // One table locked at a time, in the order web view, window, application.
    for (const auto& table : {webview(webview_label), window(window_label), app()}) {
        // Ids are unique only within one table. If the web view and the window both hold the
        // number, the web view's object is closed and the window's stays.
        if (table->close(id)) return {};
    }
    return std::unexpected(invalid_id(id));
}

// Affects the web view's table only; window and application objects outlive the document. A label
// without a table is ignored and none is created.
void ResourceTables::end_page_loads(std::string_view webview_label, bool gone) {
    ResourceTablePtr table;
    {
        std::lock_guard lock(mutex_);
        auto it = webviews_.find(webview_label);
        if (it == webviews_.end()) return;
        // This copy keeps the table alive after the entry is erased, so it can be emptied once the
        // lock is released.
        table = it->second;
        // A later web view of the same label starts afresh.
        if (gone) webviews_.erase(it);
    }
    table->end_page_loads();
}

void ResourceTables::clear_all() {
    std::vector<ResourceTablePtr> tables;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [label, table] : webviews_) tables.push_back(table);
        for (const auto& [label, table] : windows_) tables.push_back(table);
        tables.push_back(app_);
    }
    // The tables themselves stay registered and can be filled again.
    for (const auto& table : tables) table->clear();
}

std::size_t ResourceTables::total() const {
    std::vector<ResourceTablePtr> tables;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [label, table] : webviews_) tables.push_back(table);
        for (const auto& [label, table] : windows_) tables.push_back(table);
        tables.push_back(app_);
    }
    std::size_t n = 0;
    // Each table is locked in turn, so under concurrent changes the sum may match no single
    // moment.
    for (const auto& table : tables) n += table->size();
    return n;
}

}  // namespace orvik::api::resources
