#include "api/resources/resource_table.hpp"

#include <sys/random.h>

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
    return fmt::format("The resource id {} is invalid.", id);
}

std::expected<std::uint32_t, std::string> system_random() {
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    std::size_t have = 0;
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

ResourceTable::ResourceTable(RandomSource random) : random_(std::move(random)) {}

std::expected<ResourceId, std::string> ResourceTable::add(ResourcePtr resource) {
    std::lock_guard lock(mutex_);
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        auto id = random_();
        if (!id) return std::unexpected(id.error());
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
    return it->second;
}

bool ResourceTable::close(ResourceId id) {
    ResourcePtr taken;
    {
        std::lock_guard lock(mutex_);
        auto it = resources_.find(id);
        if (it == resources_.end()) return false;
        taken = std::move(it->second);
        resources_.erase(it);
    }
    taken->close();
    return true;
}

void ResourceTable::clear() {
    std::map<ResourceId, ResourcePtr> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(resources_);
    }
    for (auto& [id, resource] : taken) {
        resource->close();
    }
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return resources_.size();
}

ResourceTables::ResourceTables(RandomSource random)
    : random_(std::move(random)), app_(std::make_shared<ResourceTable>(random_)) {}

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
        if (table->close(id)) return {};
    }
    return std::unexpected(invalid_id(id));
}

void ResourceTables::clear_all() {
    std::vector<ResourceTablePtr> tables;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [label, table] : webviews_) tables.push_back(table);
        for (const auto& [label, table] : windows_) tables.push_back(table);
        tables.push_back(app_);
    }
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
    for (const auto& table : tables) n += table->size();
    return n;
}

}  // namespace orvik::api::resources
