/*
 * Chooses the directory for a window's web data and creates it before returning it. The base comes
 * from XDG_DATA_HOME, then HOME, then the password database. With no base and no absolute
 * directory in the spec, the result is an empty optional, not an error; errors are kept for
 * directories that cannot be made.
 */
#include "host/data_directory.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace orvik::host {
namespace {

std::optional<std::string> home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home);
    }
    long advised = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no advice, hence the fallback size.
    std::vector<char> buffer(advised > 0 ? static_cast<std::size_t>(advised) : 512);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    // Copied, because pw_dir points into the local buffer.
    return std::string(found->pw_dir);
}

std::string join(const std::string& base, const std::string& tail) {
    // An absolute tail replaces the base instead of being appended to it.
    if (!tail.empty() && tail.front() == '/') {
        return tail;
    }
    if (base.empty() || base.back() == '/') {
        return base + tail;
    }
    return base + "/" + tail;
}

std::expected<void, std::string> create_private_directories(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0) {
        return {};
    }
    // Create each missing ancestor in turn; the ones that exist are left as they are.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        // Stops at each slash and at the end: "/a/b" tries "/a", then "/a/b". Starting at 1 skips
        // the root.
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, at);
        // EEXIST covers ancestors already present and one that another process makes at the same
        // moment.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(fmt::format("failed to create {}: {}", prefix, std::strerror(errno)));
        }
    }
    return {};
}

}  // namespace

std::optional<std::string> local_data_base() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg);
    }
    auto home = home_directory();
    if (!home) {
        return std::nullopt;
    }
    return join(*home, ".local/share");
}

std::expected<std::optional<std::string>, std::string> data_directory_for(const app::AppManifest& manifest,
                                                                          const app::WindowSpec& spec) {
    std::optional<std::string> directory;
    if (spec.dataDirectory && spec.dataDirectory->starts_with("/")) {
        directory = *spec.dataDirectory;
    } else if (auto base = local_data_base()) {
        // With base "/d" and label "main", a relative "web" gives "/d/web/main"; no setting gives
        // "/d/<appId>", shared by such windows. An absolute setting gets no label.
        directory = spec.dataDirectory ? join(join(*base, *spec.dataDirectory), spec.label) : join(*base, manifest.appId);
    }
    if (!directory) {
        return std::optional<std::string>{};
    }
    if (auto made = create_private_directories(*directory); !made) {
        return std::unexpected(made.error());
    }
    return directory;
}

}  // namespace orvik::host
