/*
 * Checks how a suggested download name becomes a file on disk. A suggestion is cleaned and split
 * into base and extension, the pair is numbered until a free name turns up, and a claim reserves
 * that name by creating its partial file, which is later finished under a final name or removed.
 * Naming rules are checked with tables of cases, while claims, the journal and the download
 * directory run against real files in temporary directories. The journal test plays a killed run
 * by dropping the notes it holds before sweeping. The rate limit takes its times as arguments, so
 * nothing has to wait.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/download_name.hpp"
#include "tests/unit/temp_dir.hpp"

namespace orvik::model {
namespace {

namespace fs = std::filesystem;
using orvik::testing::TempDir;

// Reads in binary so that the bytes compare exactly. A file that cannot be opened reads as an
// empty string, so a lost file shows up as a mismatch with the non-empty content the tests expect.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DownloadName, SanitizeKeepsOnlyAPlainFileName) {
    const std::string long_ascii(300, 'a');
    // 2-byte characters: a cut at 255 bytes would fall inside the 128th one.
    std::string long_utf8;
    // This makes 400 bytes. The last whole character that fits within 255 bytes ends at byte 254,
    // after 127 characters, hence the substr(0, 254) expected below.
    for (int i = 0; i < 200; ++i) long_utf8 += "\xc3\xa9";
    // The names are std::string because one row holds a NUL byte, which a plain C string would end
    // at; its length 7 counts that byte. The control character row breaks its literal after \x7f
    // because a hex escape takes in all the hex digits that follow, and the d and f of "pdf" would
    // become part of it.
    struct Case {
        const char* what;
        std::string suggested;
        std::string want;
    } const cases[] = {
        {"plain name unchanged", "report.pdf", "report.pdf"},
        {"spaces and unicode kept", "Année 2026 (final).tar.gz", "Année 2026 (final).tar.gz"},
        {"parent traversal dropped", "../../.bashrc", ".bashrc"},
        {"absolute path reduced to its last part", "/etc/passwd", "passwd"},
        {"slash inside", "a/b.txt", "b.txt"},
        {"backslash parts dropped too", "..\\..\\evil.exe", "evil.exe"},
        {"trailing slash leaves nothing", "dir/", "Unknown"},
        {"dot alone", ".", "Unknown"},
        {"dot dot alone", "..", "Unknown"},
        {"dot dot after a slash", "x/..", "Unknown"},
        {"empty", "", "Unknown"},
        {"control characters removed",
         std::string("re\nport\t.p\x7f"
                     "df\x01"),
         "report.pdf"},
        {"only control characters", std::string("\r\n\x1b"), "Unknown"},
        {"dots that only become .. once controls go", std::string(".\n."), "Unknown"},
        {"NUL byte removed", std::string("a\0b.txt", 7), "ab.txt"},
        {"too long cut to 255 bytes", long_ascii, std::string(255, 'a')},
        {"cut never splits a UTF-8 character", long_utf8, long_utf8.substr(0, 254)},
        {"hidden name kept as is", ".hidden", ".hidden"},
    };
    for (const auto& c : cases) {
        // A failed EXPECT lets the loop go on, so one bad row does not hide the rows after it;
        // `what` tells which row failed.
        EXPECT_EQ(sanitize_download_name(c.suggested), c.want) << c.what;
    }
}

// States the rule behind the table above without exact results: the name gets joined to a
// directory, so it must be a single path component. A slash or ".." could lead out of the
// directory, and "." or an empty name would mean the directory itself.
TEST(DownloadName, SanitizedNameNeverLeavesTheDirectory) {
    const char* hostile[] = {"../x", "../../../../tmp/x", "/x", "a/../../x", "..", "x/", "\\..\\x", "./x"};
    for (const char* suggested : hostile) {
        const std::string name = sanitize_download_name(suggested);
        EXPECT_EQ(name.find('/'), std::string::npos) << suggested;
        EXPECT_NE(name, "..") << suggested;
        EXPECT_NE(name, ".") << suggested;
        EXPECT_FALSE(name.empty()) << suggested;
    }
}

TEST(DownloadName, SplitAtTheFirstDotAndUnknownForInlineData) {
    // The extension in `want` has two empty forms that must stay apart: nullopt means there was no
    // dot, and "" means a dot with nothing after it. "README" gives the first and "a." the second,
    // and numbered_name relies on the difference to put the dot back.
    struct Case {
        const char* what;
        const char* suggested;
        // The URI matters when it is a data URL, where a suggestion starting with the media
        // subtype and a comma is a piece of the URL and not a name. "png,iVBOR.png" splits into
        // "png,iVBOR" and "png"; the base starts with "png,", so it becomes Unknown while the
        // extension stays. The same shape from an https URL is kept.
        const char* uri;
        DownloadName want;
    } const cases[] = {
        {"one dot", "report.pdf", "https://h/report.pdf", {"report", "pdf"}},
        {"split at the first dot", "archive.tar.gz", "https://h/a", {"archive", "tar.gz"}},
        {"no dot, no extension", "README", "https://h/r", {"README", std::nullopt}},
        {"trailing dot gives an empty extension", "a.", "https://h/a", {"a", ""}},
        {"leading dot gives an empty base", ".bashrc", "https://h/b", {"", "bashrc"}},
        {"sanitised before splitting", "../x.y/z.tar.gz", "https://h/z", {"z", "tar.gz"}},
        {"empty becomes Unknown", "", "https://h/", {"Unknown", std::nullopt}},
        {"data URL named after its subtype", "plain,hello", "data:text/plain,hello", {"Unknown", std::nullopt}},
        {"data URL keeps the extension", "png,iVBOR.png", "data:image/png;base64,iVBOR", {"Unknown", "png"}},
        {"data URL with no media type is plain", "plain,x", "data:,x", {"Unknown", std::nullopt}},
        {"data URL subtype compared without case", "PLAIN,x", "DATA:Text/Plain,x", {"Unknown", std::nullopt}},
        {"data URL with a real name keeps it", "photo.png", "data:image/png;base64,iVBOR", {"photo", "png"}},
        {"subtype without its comma is a real name", "plain.txt", "data:text/plain,x", {"plain", "txt"}},
        {"https URL never becomes Unknown", "plain,x", "https://h/plain,x", {"plain,x", std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_name(c.suggested, c.uri), c.want) << c.what;
    }
}

TEST(DownloadName, NumberedCandidates) {
    struct Case {
        const char* what;
        DownloadName name;
        // Attempt 0 gives the bare name, so a caller can count up from zero with this one
        // function. From 1 on, " (n)" goes between the base and the first dot, which keeps
        // "tar.gz" in one piece.
        unsigned attempt;
        const char* want;
    } const cases[] = {
        {"first try is the name itself", {"report", "pdf"}, 0, "report.pdf"},
        {"first clash", {"report", "pdf"}, 1, "report (1).pdf"},
        {"number before the whole extension", {"archive", "tar.gz"}, 1, "archive (1).tar.gz"},
        {"larger numbers", {"archive", "tar.gz"}, 12, "archive (12).tar.gz"},
        {"no extension", {"README", std::nullopt}, 0, "README"},
        {"no extension numbered", {"README", std::nullopt}, 3, "README (3)"},
        {"empty extension keeps its dot", {"a", ""}, 2, "a (2)."},
        {"hidden file numbered", {"", "bashrc"}, 1, " (1).bashrc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbered_name(c.name, c.attempt), c.want) << c.what;
    }
}

TEST(DownloadName, NumberedNamesStayWithinTheFileNameLimit) {
    // Both parts are tried beyond the limit on their own, since cutting only the base could not
    // make room for a 300-byte extension.
    const DownloadName long_base{std::string(300, 'b'), "pdf"};
    const DownloadName long_extension{"x", std::string(300, 'e')};
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xc3\xa9";
    const DownloadName long_utf8{accents, "txt"};
    // The number takes its own share of the limit: nothing for 0, four bytes for " (1)" and eight
    // for " (99999)". The base has to shrink further as the number grows.
    for (unsigned attempt : {0U, 1U, 99999U}) {
        for (const auto* name : {&long_base, &long_extension, &long_utf8}) {
            const std::string out = numbered_name(*name, attempt);
            EXPECT_LE(out.size(), kMaxFileNameBytes) << attempt;
            if (attempt > 0) {
                // The number must survive the cut, because without it each further attempt would
                // offer the same name again.
                EXPECT_NE(out.find(" (" + std::to_string(attempt) + ")"), std::string::npos) << out;
            }
        }
        // The extension survives a long base, and the base is cut at a character boundary.
        EXPECT_TRUE(numbered_name(long_base, attempt).ends_with(".pdf"));
        const std::string utf8 = numbered_name(long_utf8, attempt);
        // Finds where the base ends: before the four bytes of ".txt" when there is no number,
        // otherwise where " (" starts. The base consists of 2-byte characters alone, so an odd end
        // means that one was cut in half.
        const auto number_at = attempt == 0 ? utf8.size() - 4 : utf8.find(" (");
        EXPECT_EQ(number_at % 2, 0U) << "a 2-byte character was split in " << utf8;
    }
    // Distinct attempts stay distinct even when cut.
    EXPECT_NE(numbered_name(long_base, 1), numbered_name(long_base, 2));
}

TEST(DownloadClaim, FreeNameIsCreatedEmpty) {
    TempDir dir;
    auto claimed = claim_download_file(dir.path(), {"report", "pdf"});
    // The result holds either a claim or an error text. ASSERT_TRUE ends the test on an error, so
    // the lines below never read a claim that is not there.
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(claimed->path, dir / "report.pdf");
    // Only the partial name exists until the download is complete.
    EXPECT_EQ(claimed->partial, dir / "report.pdf.part");
    EXPECT_FALSE(fs::exists(claimed->path));
    EXPECT_TRUE(fs::is_regular_file(claimed->partial));
    EXPECT_EQ(fs::file_size(claimed->partial), 0U);
}

TEST(DownloadClaim, ExistingFilesAreNeverTouched) {
    TempDir dir;
    dir.write("report.pdf", "first");
    dir.write("report (1).pdf", "second");
    dir.write("archive.tar.gz", "gz");
    // "report.pdf" and "report (1).pdf" are taken, so attempts 0 and 1 fail and 2 wins. The
    // archive has a single clash and gets 1, which shows that numbers are counted for each name
    // separately.
    auto report = claim_download_file(dir.path(), {"report", "pdf"});
    auto archive = claim_download_file(dir.path(), {"archive", "tar.gz"});
    ASSERT_TRUE(report) << report.error();
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(report->path, dir / "report (2).pdf");
    EXPECT_EQ(archive->path, dir / "archive (1).tar.gz");
    EXPECT_EQ(read_file(dir / "report.pdf"), "first");
    EXPECT_EQ(read_file(dir / "report (1).pdf"), "second");
    EXPECT_EQ(read_file(dir / "archive.tar.gz"), "gz");
}

TEST(DownloadClaim, NamesTakenByOtherKindsOfEntryAreSkipped) {
    TempDir dir;
    // A second directory, so that a write through one of the links would leave a trace that the
    // checks below can find.
    TempDir outside;
    // A directory, a dangling symbolic link (pointing out of the directory) and a link to
    // an existing file: none of them may be followed, written through or replaced.
    fs::create_directory(dir / "a.txt");
    // The target does not exist, so an existence check that follows links would call this name
    // free, and creating the file through the link would make planted.txt outside the directory.
    fs::create_symlink(outside / "planted.txt", dir / "a (1).txt");
    outside.write("target.txt", "keep");
    fs::create_symlink(outside / "target.txt", dir / "a (2).txt");
    // Another program's unfinished download holds its name too.
    dir.write("a (3).txt.part", "someone else's");
    // Attempts 0 to 3 meet the directory, the dangling link, the link to a file and the foreign
    // partial file in turn, which leaves 4 as the first free number. The last of these shows that
    // a name counts as taken when only its partial file exists.
    auto claimed = claim_download_file(dir.path(), {"a", "txt"});
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(claimed->path, dir / "a (4).txt");
    EXPECT_EQ(read_file(dir / "a (3).txt.part"), "someone else's");
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "a (1).txt"));
    EXPECT_EQ(read_file(outside / "target.txt"), "keep");
    EXPECT_TRUE(fs::is_directory(dir / "a.txt"));
}

TEST(DownloadClaim, ConcurrentClaimsNeverShareAFile) {
    // Several downloads of the same name at once: each must get a file of its own, as a
    // check-then-create sequence would not guarantee.
    TempDir dir;
    constexpr int kClaims = 16;
    // Sized before the threads start, so each thread writes an element of its own and no lock is
    // needed; growing the vector meanwhile would move the elements under them.
    std::vector<std::string> results(kClaims);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClaims; ++i) {
        // `i` is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and outlives them thanks to the joins below.
        threads.emplace_back([&, i] {
            auto claimed = claim_download_file(dir.path(), {"report", "pdf"});
            // An error is stored as text and not asserted in the thread; it then fails the prefix
            // check further down, with its message shown.
            results[i] = claimed ? claimed->path : "error: " + claimed.error();
        });
    }
    for (auto& t : threads) t.join();
    // A set drops duplicates, so equal sizes mean that no two threads got the same path.
    const std::set<std::string> distinct(results.begin(), results.end());
    EXPECT_EQ(distinct.size(), results.size());
    for (const auto& r : results) {
        EXPECT_TRUE(r.starts_with(dir.path() + "/report")) << r;
    }
    std::set<std::string> expected;
    // No partial file is removed during the test, so the 16 claims must fill the numbers 0 to 15
    // without a gap, in whatever order the threads ran.
    for (int n = 0; n < kClaims; ++n) expected.insert(dir / numbered_name({"report", "pdf"}, n));
    EXPECT_EQ(distinct, expected);
}

TEST(DownloadClaim, TrailingSlashAndNeverTheCurrentDirectory) {
    TempDir dir;
    // Paths are compared as text, so the slash at the end must not turn into a double slash before
    // the name.
    auto with_slash = claim_download_file(dir.path() + "/", {"x", std::nullopt});
    ASSERT_TRUE(with_slash) << with_slash.error();
    EXPECT_EQ(with_slash->path, dir / "x");

    const auto previous = fs::current_path();
    // The working directory is moved into the temporary one so that a file wrongly created
    // relative to it would land where the last two checks look.
    fs::current_path(dir.path());
    auto here = claim_download_file("", {"y", std::nullopt});
    // The working directory belongs to the whole process, so it is restored before the first
    // assertion; a failure there returns at once and would leave later tests running in the
    // temporary directory.
    fs::current_path(previous);
    ASSERT_FALSE(here);
    EXPECT_EQ(here.error(), "no download directory");
    EXPECT_FALSE(fs::exists(dir / "y"));
    EXPECT_FALSE(fs::exists(dir / "y.part"));
}

// However many files of the name are there, a claim tries a bounded number of names:
// the numbered ones, then a few numbered at random.
TEST(DownloadClaim, ManyFilesOfTheNameCostABoundedNumberOfTries) {
    TempDir dir;
    // The bound is inclusive: attempt 0 is the bare name, so kMaxNumberedAttempts + 1 files are
    // needed to use up the numbered names.
    for (unsigned n = 0; n <= kMaxNumberedAttempts; ++n) dir.write(numbered_name({"r", "pdf"}, n), "taken");
    auto claimed = claim_download_file(dir.path(), {"r", "pdf"});
    ASSERT_TRUE(claimed) << claimed.error();
    const std::string name = fs::path(claimed->path).filename().string();
    ASSERT_TRUE(name.starts_with("r (") && name.ends_with(").pdf")) << name;
    // substr(3) skips "r (" and stoul stops at the closing bracket. The assertion above has to
    // come first, because stoul throws when no digits follow. A number above the limit cannot
    // clash with the files written here.
    EXPECT_GT(std::stoul(name.substr(3)), kMaxNumberedAttempts) << name;
    EXPECT_EQ(fs::file_size(claimed->partial), 0U);
}

// A complete download takes its final name and never replaces what took it meanwhile.
TEST(DownloadClaim, FinishedDownloadTakesItsNameWithoutReplacingAnything) {
    TempDir dir;
    auto first = claim_download_file(dir.path(), {"report", "pdf"});
    // The first claim has created only its partial file, and that alone holds "report.pdf", so the
    // second claim moves on to number 1.
    auto second = claim_download_file(dir.path(), {"report", "pdf"});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->path, dir / "report (1).pdf");
    // Stands in for the engine filling the claimed files with bytes.
    dir.write("report.pdf.part", "first bytes");
    dir.write("report (1).pdf.part", "second bytes");
    // Something else took the first name and the next one while the bytes came.
    dir.write("report.pdf", "the user's");
    dir.write("report (2).pdf", "also the user's");

    // The search goes on past three names: "report.pdf" is the user's, "report (1).pdf" is still
    // held by the second claim's partial file although nothing has that final name yet, and
    // "report (2).pdf" is the user's too. So the bytes land under 3.
    auto landed = finish_download(*first);
    ASSERT_TRUE(landed) << landed.error();
    EXPECT_EQ(*landed, dir / "report (3).pdf");
    EXPECT_EQ(read_file(*landed), "first bytes");
    // Nothing took this claim's name meanwhile, so it keeps number 1 even though it finishes after
    // number 3.
    auto other = finish_download(*second);
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(*other, dir / "report (1).pdf");
    EXPECT_EQ(read_file(*other), "second bytes");
    EXPECT_EQ(read_file(dir / "report.pdf"), "the user's");
    EXPECT_EQ(read_file(dir / "report (2).pdf"), "also the user's");
    EXPECT_FALSE(fs::exists(first->partial));
    EXPECT_FALSE(fs::exists(second->partial));
}

TEST(DownloadClaim, AnUnfinishedDownloadLeavesNothing) {
    TempDir dir;
    TempDir outside;
    auto claimed = claim_download_file(dir.path(), {"cut", "bin"});
    ASSERT_TRUE(claimed);
    // The engine's bytes sit beside the partial file under its name plus ".wkdownload". Removing
    // the partial must take this one along, which the empty directory below proves for both.
    dir.write("cut.bin.part.wkdownload", "half of it");
    remove_partial_download(claimed->partial);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Links in their place are removed as links, never followed.
    outside.write("kept", "not ours");
    fs::create_symlink(outside / "kept", dir / "l.bin.part.wkdownload");
    // An empty directory is something fs::remove would delete, so this checks that only files and
    // links at the partial name are removed.
    fs::create_directory(dir / "l.bin.part");
    remove_partial_download(dir / "l.bin.part");
    EXPECT_EQ(read_file(outside / "kept"), "not ours");
    EXPECT_TRUE(fs::is_directory(dir / "l.bin.part"));
}

// What a killed run left: its notes name its partial files, and only those go.
TEST(DownloadJournal, ASweepEndsTheDownloadsOfRunsThatAreGone) {
    TempDir downloads;
    TempDir data;
    const DownloadJournal journal(data / "partial-downloads");
    struct Left {
        std::string name;
        std::string partial_bytes;          // what the partial file holds
        std::optional<std::string> engine;  // the engine's file of bytes, if any
    };
    // A run killed mid-download (its partial empty, the bytes beside it), one killed
    // after the engine had moved the bytes in, one killed before the engine wrote a thing.
    const Left left[] = {{"mid", "", "half"}, {"done", "all of it", std::nullopt}, {"early", "", std::nullopt}};
    // A note holds a lock for as long as it lives. Keeping the notes here makes these downloads
    // count as running until the vector is cleared.
    std::vector<DownloadJournal::Note> killed;
    for (const auto& l : left) {
        auto claim = claim_download_file(downloads.path(), {l.name, "bin"});
        ASSERT_TRUE(claim);
        downloads.write(l.name + ".bin.part", l.partial_bytes);
        if (l.engine) downloads.write(l.name + ".bin.part.wkdownload", *l.engine);
        auto note = journal.note(claim->partial);
        ASSERT_TRUE(note) << note.error();
        killed.push_back(std::move(*note));
    }
    // A download still running in another program keeps its files.
    auto running_claim = claim_download_file(downloads.path(), {"running", "bin"});
    ASSERT_TRUE(running_claim);
    downloads.write("running.bin.part.wkdownload", "still coming");
    auto running = journal.note(running_claim->partial);
    ASSERT_TRUE(running);
    // Files of the same forms that no note names are the user's.
    downloads.write("user.bin.part", "");
    downloads.write("user.bin.part.wkdownload", "someone else's");
    // Notes naming what is not a partial file of ours are not acted on.
    fs::create_directories(data / "partial-downloads");
    downloads.write("victim.txt", "keep");
    // The two notes break different rules: this one is an absolute path without the partial
    // ending, the next has the ending but is relative, so it does not say which directory is
    // meant.
    data.write("partial-downloads/forged", downloads / "victim.txt" + "\n");
    data.write("partial-downloads/relative", "mid.bin.part\n");

    killed.clear();  // the killed run's locks go with it; its notes stay
    const auto handled = journal.sweep();
    // The three are "mid", "done" and "early". The running download is passed over because its
    // note is still locked, and the two forged notes are not counted.
    EXPECT_EQ(handled.size(), 3U) << ::testing::PrintToString(handled);

    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(downloads.path())) present.insert(entry.path().filename());
    // "done" held its bytes in the partial file with no engine file beside it, so it gets its
    // final name. "mid" and "early" had empty partial files and vanish, along with the engine's
    // half of "mid".
    const std::set<std::string> expected{"done.bin",      "running.bin.part",         "running.bin.part.wkdownload",
                                         "user.bin.part", "user.bin.part.wkdownload", "victim.txt"};
    EXPECT_EQ(present, expected);
    EXPECT_EQ(read_file(downloads / "done.bin"), "all of it");
    EXPECT_EQ(read_file(downloads / "victim.txt"), "keep");
    // Every note of a gone run is gone; the running one's stays until it is released.
    std::set<std::string> notes;
    for (const auto& entry : fs::directory_iterator(data / "partial-downloads")) notes.insert(entry.path().filename());
    // One note is left, so the forged notes were deleted too, though the files they named were
    // left alone.
    EXPECT_EQ(notes.size(), 1U) << ::testing::PrintToString(notes);
    running->release();
    EXPECT_TRUE(fs::is_empty(data / "partial-downloads"));
    EXPECT_TRUE(journal.sweep().empty());
}

TEST(DownloadDirectory, TheConfiguredOneElseDownloadsInHomeNeverTheWorkingDirectory) {
    TempDir home;
    // Configured: used, and made when missing.
    auto configured = download_directory_for(home / "My Files/dl", home.path());
    ASSERT_TRUE(configured) << configured.error();
    EXPECT_EQ(*configured, home / "My Files/dl");
    EXPECT_TRUE(fs::is_directory(home / "My Files/dl"));
    EXPECT_FALSE(fs::exists(home / "Downloads"));

    // None configured: ~/Downloads, made for the user alone.
    auto fallback = download_directory_for(std::nullopt, home.path());
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(*fallback, home / "Downloads");
    struct stat st {};
    ASSERT_EQ(::stat(fallback->c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    // An existing one is taken as it is.
    ::chmod(fallback->c_str(), 0755);
    // The mode was widened just before, so finding 0755 afterwards shows that 0700 is applied on
    // creation and not to a directory already there. The trailing slash on home must be accepted
    // as well.
    ASSERT_TRUE(download_directory_for(std::nullopt, home.path() + "/"));
    ASSERT_EQ(::stat(fallback->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755U);

    struct Case {
        const char* what;
        std::optional<std::string> configured;
        std::optional<std::string> home;
    };
    home.write("plain", "a file");
    // A relative path would depend on the working directory, so "." as home, or "dl" with no home,
    // has to end in an error and not in a directory made wherever the program was started.
    for (const auto& c : {Case{"no home", std::nullopt, std::nullopt}, Case{"relative home", std::nullopt, "."},
                          Case{"relative configured, no home", "dl", std::nullopt},
                          Case{"Downloads is a file", std::nullopt, home / "plain/.."},
                          Case{"configured is a file", home / "plain", std::nullopt}}) {
        EXPECT_FALSE(download_directory_for(c.configured, c.home)) << c.what;
    }
}

TEST(DownloadRateLimit, EachWebViewStartsAtMostTheLimitInAnyMinute) {
    using namespace std::chrono_literals;
    DownloadRateLimit limit;
    // A fixed time one hour after the clock's zero, so that looking back a minute from it stays
    // above zero.
    const auto t0 = DownloadRateLimit::Clock::time_point{} + 1h;
    for (std::size_t i = 0; i < kMaxDownloadsPerMinute; ++i) {
        EXPECT_TRUE(limit.admit("a", t0 + i * 1s)) << i;
    }
    const auto last = t0 + (kMaxDownloadsPerMinute - 1) * 1s;
    EXPECT_FALSE(limit.admit("a", last));
    EXPECT_TRUE(limit.admit("b", last)) << "another web view counts on its own";
    // Refusals are not counted: the first start leaves the minute, one more goes.
    EXPECT_FALSE(limit.admit("a", t0 + 59s));
    // The start at t0 is now exactly 60 seconds old and stops counting, while the one at t0 + 1s
    // still does. That frees a single place, which this call takes, so the next call at the same
    // time is refused.
    EXPECT_TRUE(limit.admit("a", t0 + 60s));
    EXPECT_FALSE(limit.admit("a", t0 + 60s));
    // A quiet minute frees them all.
    const auto later = t0 + 120s;
    // The newest counted start was at t0 + 60s and is also 60 seconds old by now. The full number
    // is admitted at one instant, so starts are not spaced out within the minute.
    for (std::size_t i = 0; i < kMaxDownloadsPerMinute; ++i) EXPECT_TRUE(limit.admit("a", later)) << i;
    EXPECT_FALSE(limit.admit("a", later));
}

TEST(DownloadClaim, MissingOrReadOnlyDirectoryFails) {
    TempDir dir;
    // The claim does not create the directory, unlike download_directory_for, and its error
    // carries the system's own text for the failure.
    auto missing = claim_download_file(dir / "nope", {"x", "pdf"});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();

    if (::geteuid() != 0) {  // root writes anywhere
        fs::create_directory(dir / "ro");
        ::chmod((dir / "ro").c_str(), 0555);
        // Mode 0555 allows entering and listing the directory but not adding to it, so the partial
        // file cannot be created.
        auto readonly = claim_download_file(dir / "ro", {"x", "pdf"});
        EXPECT_FALSE(readonly);
        ::chmod((dir / "ro").c_str(), 0755);
    }
}

}  // namespace
}  // namespace orvik::model
