#include "model/download_name.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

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

std::string numbered_name(const DownloadName& name, unsigned attempt, std::size_t max_bytes) {
    const std::string number = attempt == 0 ? std::string() : fmt::format(" ({})", attempt);
    std::string_view extension = name.extension ? std::string_view(*name.extension) : std::string_view();
    const std::size_t dot = name.extension ? 1 : 0;
    // The number always survives: it is what makes the candidates differ.
    std::size_t room = max_bytes - number.size() - dot;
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

namespace {

// Room for the final name once the partial and the engine's suffixes are added.
constexpr std::size_t kFinalNameBytes = kMaxFileNameBytes - kPartialSuffix.size() - kEngineSuffix.size();

bool entry_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Renames `from` to `to` unless `to` exists; false with errno EEXIST when it does.
bool rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the flag: a hard link is just as exclusive.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool is_regular_file(const std::string& path, off_t* size = nullptr) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size != nullptr) *size = st.st_size;
    return true;
}

std::string directory_prefix(const std::string& directory) {
    return directory.ends_with('/') ? directory : directory + "/";
}

}  // namespace

std::expected<DownloadClaim, std::string> claim_download_file(const std::string& directory, const DownloadName& name) {
    if (directory.empty()) {
        return std::unexpected(std::string("no download directory"));
    }
    const std::string prefix = directory_prefix(directory);
    std::random_device random;
    for (unsigned attempt = 0; attempt <= kMaxNumberedAttempts + kRandomNumberedAttempts; ++attempt) {
        // Past the numbered names, a number no earlier download of the name is likely to
        // have taken.
        const unsigned number =
            attempt <= kMaxNumberedAttempts ? attempt : kMaxNumberedAttempts + 1 + (random() % 1000000000U);
        std::string path = prefix + numbered_name(name, number, kFinalNameBytes);
        if (entry_exists(path)) {
            continue;
        }
        std::string partial = path + std::string(kPartialSuffix);
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return DownloadClaim{directory, name, number, std::move(path), std::move(partial)};
        }
        if (errno != EEXIST) {
            return std::unexpected(fmt::format("cannot create {}: {}", partial, std::strerror(errno)));
        }
    }
    return std::unexpected(fmt::format("no free name for {} in {}", numbered_name(name, 0), directory));
}

std::expected<std::string, std::string> finish_download(const DownloadClaim& claim) {
    if (rename_without_replacing(claim.partial, claim.path)) {
        return claim.path;
    }
    if (errno != EEXIST) {
        return std::unexpected(fmt::format("cannot rename {}: {}", claim.partial, std::strerror(errno)));
    }
    // Something took the name while the bytes came: the next free number.
    const std::string prefix = directory_prefix(claim.directory);
    for (unsigned number = claim.number + 1; number <= claim.number + 1 + kMaxNumberedAttempts; ++number) {
        const std::string path = prefix + numbered_name(claim.name, number, kFinalNameBytes);
        if (entry_exists(path) || entry_exists(path + std::string(kPartialSuffix))) {
            continue;
        }
        if (rename_without_replacing(claim.partial, path)) {
            return path;
        }
        if (errno != EEXIST) break;
    }
    return std::unexpected(fmt::format("no free name for {}", claim.path));
}

void remove_partial_download(const std::string& partial) {
    for (const std::string& file : {partial, partial + std::string(kEngineSuffix)}) {
        if (is_regular_file(file)) {
            ::unlink(file.c_str());
        }
    }
}

DownloadJournal::Note::Note(Note&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

DownloadJournal::Note& DownloadJournal::Note::operator=(Note&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::exchange(other.path_, {});
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DownloadJournal::Note::~Note() {
    // Dropped without release (the program ends): the note stays, unlocked, for the
    // next start to act on.
    if (fd_ >= 0) ::close(fd_);
}

void DownloadJournal::Note::release() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::expected<DownloadJournal::Note, std::string> DownloadJournal::note(const std::string& partial) const {
    if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(fmt::format("cannot create {}: {}", directory_, std::strerror(errno)));
    }
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string path = fmt::format("{}/{:08x}{:08x}", directory_, random(), random());
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(fmt::format("cannot create {}: {}", path, std::strerror(errno)));
        }
        Note note(path, fd);
        // Locked before it names anything: a sweep by another start skips it. (One that
        // opens it in the moment between its creation and the lock finds it empty and
        // removes only the note: the download goes on, unprotected against a kill.)
        const std::string text = partial + "\n";
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            const int error = errno;
            note.release();
            return std::unexpected(fmt::format("cannot write {}: {}", path, std::strerror(error)));
        }
        return note;
    }
    return std::unexpected(fmt::format("no free note name in {}", directory_));
}

std::vector<std::string> DownloadJournal::sweep() const {
    std::vector<std::string> handled;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(directory_, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A running program holds the lock on each of its notes.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::string text(4096, '\0');
        const ssize_t got = ::read(fd, text.data(), text.size());
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        const auto end = text.find('\n');
        const std::string partial = end == std::string::npos ? std::string() : text.substr(0, end);
        // Only what a note of ours names, and only a partial name we give.
        if (partial.starts_with('/') && partial.ends_with(kPartialSuffix)) {
            off_t size = 0;
            const std::string engine = partial + std::string(kEngineSuffix);
            if (is_regular_file(partial, &size) && size > 0 && !entry_exists(engine)) {
                // The bytes were all there: the rename was all that was missing.
                const std::string final_path = partial.substr(0, partial.size() - kPartialSuffix.size());
                (void)rename_without_replacing(partial, final_path);
            } else {
                remove_partial_download(partial);
            }
            handled.push_back(partial);
        }
        ::unlink(path.c_str());
        ::close(fd);
    }
    return handled;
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
