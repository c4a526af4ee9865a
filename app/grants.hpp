#pragma once
// The compiled-in capability grants: which page commands may be called, from which
// windows and web views, and from which kind of origin. Built once at start-up on the
// manifest thread; read-only afterwards apart from variant set-up (test builds add the
// grants of their own command groups before any window exists).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json.hpp>

namespace orvik::app {

// A shell-style glob over labels ("*", "?", "[set]"), matched with fnmatch.
// fnmatch needs no compiled form, so a glob is its text.
class LabelGlob {
public:
    explicit LabelGlob(std::string pattern) : text_(std::move(pattern)) {}
    [[nodiscard]] bool matches(std::string_view label) const;
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Grants for the application's own pages (the web origin or the app scheme).
struct LocalContext {};

// Grants for pages of other origins whose URL the pattern accepts. This program has none;
// whoever builds such an entry supplies the compiled matcher with the pattern's text.
struct RemoteContext {
    std::string pattern;
    std::function<bool(std::string_view url)> accepts;
};

using GrantContext = std::variant<LocalContext, RemoteContext>;

struct GrantEntry {
    GrantContext context = LocalContext{};
    std::vector<LabelGlob> windows;
    std::vector<LabelGlob> webviews;
    std::optional<std::uint64_t> scopeId;
};

using ScopeValues = std::vector<boost::json::value>;

struct GrantTable {
    // Ordered by byte-wise comparison of the command keys.
    std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
    std::map<std::uint64_t, ScopeValues> commandScopes;
    std::map<std::string, ScopeValues, std::less<>> groupScopes;
};

// The local grant for window `main` that every granted command of this program carries.
GrantEntry local_main_window_entry();

// The program's table: the default command sets of the nine command groups, granted to
// the window `main` for local pages.
GrantTable build_grant_table();

// The table as the application holds it: behind one mutex, taken for one lookup at a time.
class GrantStore {
public:
    GrantStore() = default;
    explicit GrantStore(GrantTable table) { replace(std::move(table)); }

    template <typename F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(table_, grants_app_commands_);
    }
    // Changes the table; only start-up code calls this.
    template <typename F>
    void write(F&& f) {
        std::lock_guard lock(mutex_);
        std::forward<F>(f)(table_);
        refresh_flags();
    }
    void replace(GrantTable table) {
        std::lock_guard lock(mutex_);
        table_ = std::move(table);
        refresh_flags();
    }

private:
    void refresh_flags();

    mutable std::mutex mutex_;
    GrantTable table_;
    // True when some grant names a command of the application's own (no "plugin:" prefix).
    bool grants_app_commands_ = false;
};

}  // namespace orvik::app
