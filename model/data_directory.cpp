#include "model/data_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::expected<void, DataDirectoryError> create_private_directories(const std::string& path) {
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
            return std::unexpected(DataDirectoryError{prefix, errno});
        }
    }
    return {};
}

}  // namespace

std::string DataDirectoryError::message() const {
    return fmt::format("failed to create {}: {}", path, std::strerror(error));
}

std::expected<std::optional<std::string>, DataDirectoryError> data_directory_for(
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

std::string storage_problem(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "the disk is full";
        case EROFS:
            return "the disk is read-only";
        case EACCES:
        case EPERM:
            return "you do not have permission to write there";
        default:
            return std::strerror(error);
    }
}

std::expected<void, int> check_writable(const std::string& directory) {
    std::string path = (std::filesystem::path(directory) / ".write-check-XXXXXX").string();
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    // Enough to need a block of its own: file systems reserve blocks as they are written,
    // so a full disk refuses this at once (no flush, which would cost the start-up).
    const std::string block(4096, '\0');
    int error = 0;
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        error = errno != 0 ? errno : ENOSPC;
    }
    ::close(fd);
    ::unlink(path.c_str());
    if (error != 0) {
        return std::unexpected(error);
    }
    return {};
}

std::string unusable_directory_notice(std::string_view app_name, const DataDirectoryError& why) {
    return fmt::format(
        "{} cannot keep its data in {}: {}. It needs that folder to start; free some space or fix "
        "the folder's permissions, then start {} again.",
        app_name, why.path, storage_problem(why.error), app_name);
}

std::string storage_notice(std::string_view app_name, std::string_view directory, std::string_view problem) {
    return fmt::format(
        "{} cannot save its data in {}: {}. You can go on working, but you will be signed out and your settings "
        "will be lost when {} closes.",
        app_name, directory, problem, app_name);
}

}  // namespace orvik::model
