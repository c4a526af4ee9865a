#include "model/data_directory.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace orvik::model {
namespace {

// `tail` under `base`: an absolute `tail` stands alone; otherwise one "/" goes between
// them unless `base` is empty or already ends with one.
std::string appended(const std::string& base, const std::string& tail) {
    return (std::filesystem::path(base) / tail).string();
}

std::expected<void, std::string> create_private_directories(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return {};
    }
    // Create each missing ancestor in turn; the ones that exist are left as they are.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, at);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(fmt::format("failed to create {}: {}", prefix, std::strerror(errno)));
        }
    }
    return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> data_directory_for(
    const app::AppManifest& manifest, const app::WindowSpec& spec, const std::optional<std::string>& local_data_base) {
    std::optional<std::string> directory;
    if (spec.dataDirectory && spec.dataDirectory->starts_with('/')) {
        directory = *spec.dataDirectory;
    } else if (local_data_base) {
        directory = spec.dataDirectory ? appended(appended(*local_data_base, *spec.dataDirectory), spec.label)
                                       : appended(*local_data_base, manifest.appId);
    }
    if (!directory) {
        return std::optional<std::string>{};
    }
    if (auto made = create_private_directories(*directory); !made) {
        return std::unexpected(made.error());
    }
    return directory;
}

}  // namespace orvik::model
