#include "model/download_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fmt/format.h>

namespace orvik::model {
namespace {

constexpr std::string_view kUnknown = "Unknown";

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// The longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8
// sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The media subtype of a data: URL ("plain" for data:text/plain;base64,...), none when
// `uri` is not a data: URL. An empty media type means text/plain.
std::optional<std::string_view> data_url_subtype(std::string_view uri) {
    constexpr std::string_view kScheme = "data:";
    if (uri.size() < kScheme.size() || !iequals(uri.substr(0, kScheme.size()), kScheme)) {
        return std::nullopt;
    }
    std::string_view media = uri.substr(kScheme.size());
    media = media.substr(0, media.find_first_of(";,"));
    if (media.empty()) {
        return "plain";
    }
    const auto slash = media.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    return media.substr(slash + 1);
}

}  // namespace

std::string sanitize_download_name(std::string_view suggested) {
    const auto separator = suggested.find_last_of("/\\");
    if (separator != std::string_view::npos) {
        suggested.remove_prefix(separator + 1);
    }
    std::string name;
    name.reserve(suggested.size());
    for (char c : suggested) {
        if (!is_control(static_cast<unsigned char>(c))) {
            name.push_back(c);
        }
    }
    name = std::string(utf8_prefix(name, kMaxFileNameBytes));
    if (name.empty() || name == "." || name == "..") {
        return std::string(kUnknown);
    }
    return name;
}

DownloadName download_name(std::string_view suggested, std::string_view uri) {
    const std::string plain = sanitize_download_name(suggested);
    DownloadName name;
    const auto dot = plain.find('.');
    if (dot == std::string::npos) {
        name.base = plain;
    } else {
        name.base = plain.substr(0, dot);
        name.extension = plain.substr(dot + 1);
    }
    if (const auto subtype = data_url_subtype(uri)) {
        const std::string prefix = std::string(*subtype) + ",";
        if (suggested.size() >= prefix.size() && iequals(suggested.substr(0, prefix.size()), prefix)) {
            name.base = std::string(kUnknown);
        }
    }
    return name;
}

std::string numbered_name(const DownloadName& name, unsigned attempt) {
    const std::string number = attempt == 0 ? std::string() : fmt::format(" ({})", attempt);
    std::string_view extension = name.extension ? std::string_view(*name.extension) : std::string_view();
    const std::size_t dot = name.extension ? 1 : 0;
    // The number always survives: it is what makes the candidates differ.
    std::size_t room = kMaxFileNameBytes - number.size() - dot;
    extension = utf8_prefix(extension, room);
    room -= extension.size();
    std::string_view base = utf8_prefix(name.base, room);
    std::string out;
    out.reserve(base.size() + number.size() + dot + extension.size());
    out.append(base).append(number);
    if (name.extension) {
        out.push_back('.');
        out.append(extension);
    }
    return out;
}

std::expected<std::string, std::string> claim_download_file(const std::string& directory, const DownloadName& name) {
    if (directory.empty()) {
        return std::unexpected(std::string("no download directory"));
    }
    std::string prefix = directory;
    if (!prefix.ends_with('/')) {
        prefix.push_back('/');
    }
    std::random_device random;
    for (unsigned attempt = 0; attempt <= kMaxNumberedAttempts + kRandomNumberedAttempts; ++attempt) {
        // Past the numbered names, a number no earlier download of the name is likely to
        // have taken.
        const unsigned number =
            attempt <= kMaxNumberedAttempts ? attempt : kMaxNumberedAttempts + 1 + (random() % 1000000000U);
        std::string path = prefix + numbered_name(name, number);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            return std::unexpected(fmt::format("cannot create {}: {}", path, std::strerror(errno)));
        }
    }
    return std::unexpected(fmt::format("no free name for {} in {}", numbered_name(name, 0), directory));
}

std::expected<std::string, std::string> download_directory_for(const std::optional<std::string>& configured,
                                                               const std::optional<std::string>& home) {
    if (configured && configured->starts_with('/')) {
        // user-dirs.dirs may name a directory nobody has created yet.
        std::error_code error;
        std::filesystem::create_directories(*configured, error);
        if (error || !std::filesystem::is_directory(*configured, error)) {
            return std::unexpected(fmt::format("cannot create the download directory {}", *configured));
        }
        return *configured;
    }
    if (!home || !home->starts_with('/')) {
        return std::unexpected(std::string("no download directory: no home directory"));
    }
    std::string directory = *home;
    if (!directory.ends_with('/')) directory.push_back('/');
    directory += "Downloads";
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(
            fmt::format("cannot create the download directory {}: {}", directory, std::strerror(errno)));
    }
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::unexpected(fmt::format("the download directory {} is not a directory", directory));
    }
    return directory;
}

bool DownloadRateLimit::admit(const std::string& webview, Clock::time_point now) {
    auto& started = started_[webview];
    while (!started.empty() && now - started.front() >= std::chrono::minutes(1)) {
        started.pop_front();
    }
    if (started.size() >= kMaxDownloadsPerMinute) {
        return false;
    }
    started.push_back(now);
    return true;
}

}  // namespace orvik::model
