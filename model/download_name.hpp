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
#include <vector>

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
// so the whole stays within `max_bytes`.
[[nodiscard]] std::string numbered_name(const DownloadName& name, unsigned attempt,
                                        std::size_t max_bytes = kMaxFileNameBytes);

// The numbered names tried in order (attempts 0 to this), and then names numbered at
// random, before giving up. The claim runs on the main thread as the engine asks for a
// destination, so it must stay a few hundred file operations at most, however many
// files of the name a page has had saved.
inline constexpr unsigned kMaxNumberedAttempts = 99;
inline constexpr unsigned kRandomNumberedAttempts = 16;

// A download is written under its final name plus this suffix, and renamed to the final
// name once every byte is there: an unfinished download must never look like a finished
// file (an empty or cut "report.pdf" opens as a broken document), and ".part" is the
// ending users and file managers already read as "still downloading".
inline constexpr std::string_view kPartialSuffix = ".part";
// The engine writes the bytes into "<destination>.wkdownload" and moves that file over
// the destination when the download is complete.
inline constexpr std::string_view kEngineSuffix = ".wkdownload";

// A download's claim in the download directory: `partial` ("<path>.part") was created,
// empty and exclusively, by the claim; `path`, the final name, did not exist then.
struct DownloadClaim {
    std::string directory;
    DownloadName name;
    unsigned number = 0;  // the numbered_name attempt that `path` is
    std::string path;
    std::string partial;
};

// Claims a new download in `directory`: tries the numbered names in order, then
// randomly numbered ones, and takes the first whose final name and partial name are both
// free, creating the partial file exclusively (O_CREAT | O_EXCL | O_NOFOLLOW), so
// nothing that exists, appears meanwhile, or is a symbolic link is ever written through
// or replaced. The name leaves room for both suffixes within kMaxFileNameBytes. Answers
// the claim, or the reason no file could be created. The directory must be named: an
// empty one is refused, never taken as the current one.
[[nodiscard]] std::expected<DownloadClaim, std::string> claim_download_file(const std::string& directory,
                                                                            const DownloadName& name);

// A complete download takes its final name: the partial file is renamed to the claimed
// name, or, if something took that name meanwhile, to the next free numbered name;
// nothing that exists is replaced. Answers the path the file now has.
[[nodiscard]] std::expected<std::string, std::string> finish_download(const DownloadClaim& claim);

// Removes what an unfinished download left: its partial file and the engine's file of
// bytes beside it, each only if it is a regular file (never through a symbolic link).
void remove_partial_download(const std::string& partial);

// Downloads in progress, noted in a directory of the program's own (one small file per
// download, naming its partial file, locked while the program that wrote it runs), so
// that the next start can remove what a killed run left in the download directory and
// touch nothing else: only files named by a note, of a program that is gone.
class DownloadJournal {
public:
    explicit DownloadJournal(std::string directory) : directory_(std::move(directory)) {}

    // One note: held by the running program; release() removes it once the download has
    // ended either way.
    class Note {
    public:
        Note() = default;
        Note(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
        Note(Note&& other) noexcept;
        Note& operator=(Note&& other) noexcept;
        Note(const Note&) = delete;
        Note& operator=(const Note&) = delete;
        ~Note();
        void release();

    private:
        std::string path_;
        int fd_ = -1;
    };

    // Notes a download's partial file before the engine writes anything there.
    [[nodiscard]] std::expected<Note, std::string> note(const std::string& partial) const;

    // Ends the downloads of runs that are gone: a partial file still holding nothing
    // complete is removed with the engine's bytes beside it; a complete one (the engine
    // had moved its bytes in, the run was killed before the rename) gets its final name.
    // Notes held by a running program are left alone. Answers the partial files handled.
    std::vector<std::string> sweep() const;

private:
    std::string directory_;
};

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
