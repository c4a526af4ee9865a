#pragma once
// Where a download is saved: the server's suggested file name reduced to a plain name,
// split for numbering, and a destination claimed in the download directory without ever
// replacing or following anything that is already there. Portable (POSIX only): the
// WebKit side in host/downloads.cpp asks these and hands the answer to the engine.
#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::model {

// The longest file name the file systems we write to accept, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// Reduces a suggested file name, which comes from the server and may be anything, to a
// name that can only mean a file directly inside the download directory: the part after
// the last "/" or "\" (directory parts dropped), without control characters (bytes below
// 0x20 and 0x7f), cut to kMaxFileNameBytes bytes at a UTF-8 character boundary. A result
// that is empty, "." or ".." becomes "Unknown". Pure: no file system access.
[[nodiscard]] std::string sanitize_download_name(std::string_view suggested);

// A download's file name split for numbering at its first ".": the extension keeps
// everything after that dot ("archive.tar.gz" → "archive" + "tar.gz"); no dot, no
// extension.
struct DownloadName {
    std::string base;
    std::optional<std::string> extension;

    bool operator==(const DownloadName&) const = default;
};

// The name a download is saved under, before numbering: `suggested` sanitised and split.
// For a data: URL whose suggested name starts with the URL's media subtype and a ","
// (the engine's name for unnamed inline data) the base becomes "Unknown".
[[nodiscard]] DownloadName download_name(std::string_view suggested, std::string_view uri);

// Candidate `attempt` for a name: 0 is base "." extension; n > 0 is base " (n)" and
// then "." extension. The base (then the extension) is shortened at a UTF-8 boundary
// so the whole stays within kMaxFileNameBytes.
[[nodiscard]] std::string numbered_name(const DownloadName& name, unsigned attempt);

// The numbered names tried in order (attempts 0 to this), and then names numbered at
// random, before giving up. The claim runs on the main thread as the engine asks for a
// destination, so it must stay a few hundred file operations at most, however many
// files of the name a page has had saved.
inline constexpr unsigned kMaxNumberedAttempts = 99;
inline constexpr unsigned kRandomNumberedAttempts = 16;

// Claims a new file for a download in `directory`: tries the numbered names in order,
// then randomly numbered ones, and creates the first one that does not exist,
// exclusively (O_CREAT | O_EXCL | O_NOFOLLOW), so nothing that exists, appears
// meanwhile, or is a symbolic link is ever written through or replaced. Answers the full
// path of the created, empty file, or the reason no file could be created. The
// directory must be named: an empty one is refused, never taken as the current one.
[[nodiscard]] std::expected<std::string, std::string> claim_download_file(const std::string& directory,
                                                                          const DownloadName& name);

// The directory downloads are saved in: the user's download directory when one is
// configured (`configured`, created if missing), else "Downloads" in the home directory,
// created readable by the user alone when missing. Never the working directory: a
// program started from a desktop entry runs in the home directory, where a page could
// otherwise plant files such as a shell's start-up file. Fails when neither is usable.
[[nodiscard]] std::expected<std::string, std::string> download_directory_for(
    const std::optional<std::string>& configured, const std::optional<std::string>& home);

// How many downloads one web view may start in any minute. A page can start downloads
// without the user (a link with the download attribute, a script's click on it), and
// each one writes a file into the user's directory.
inline constexpr std::size_t kMaxDownloadsPerMinute = 20;

// Counts the downloads each web view started in the last minute. Main thread only.
class DownloadRateLimit {
public:
    using Clock = std::chrono::steady_clock;
    // Whether `webview` may start one more download at `now`; counts it when it may.
    bool admit(const std::string& webview, Clock::time_point now);

private:
    std::map<std::string, std::deque<Clock::time_point>, std::less<>> started_;
};

}  // namespace orvik::model
