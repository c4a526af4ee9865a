// Downloads as a user meets them: files land in the download directory named after the
// server's suggestion, a second copy gets a numbered name, and nothing already there is
// replaced, removed, or escaped from by a hostile name; a download cut off leaves nothing
// that looks like a file, and a failed one is told to the user.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/tools.hpp"

namespace orvik::e2e {
namespace {

namespace fs = std::filesystem;

// Contents with bytes a text path would mangle.
std::string payload(const std::string& tag) {
    std::string bytes = tag + std::string("\0\x01\xff\r\n", 5);
    for (int i = 0; i < 2048; ++i) bytes.push_back(static_cast<char>(i * 7));
    return bytes;
}

Server::Response attachment(const std::string& filename, const std::string& body) {
    return {.content_type = "application/octet-stream",
            .body = body,
            .headers = {{"Content-Disposition", "attachment; filename=\"" + filename + "\""}}};
}

void write_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Every regular file under `root`, relative to it, but for the engine's temporary files:
// it writes a download into "<name>.wkdownload" (through GIO, which writes
// ".goutputstream-XXXXXX" and renames it) beside the file the program claimed, and moves
// it over that file at the end. Counted, they opened the next gate before the previous
// download had claimed its file.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file() || name.starts_with(".goutputstream-") || name.ends_with(".wkdownload")) continue;
        out.insert(fs::relative(it->path(), root).string());
    }
    return out;
}

TEST(Downloads, SavedBesideExistingFilesWithoutReplacingThem) {
    Session s;
    const fs::path downloads = s.home() / "Downloads";
    write_file(s.home() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    const std::string old_archive = "the archive that was here first";
    write_file(downloads / "archive.tar.gz", old_archive);
    write_file(downloads / "notes.txt", "unrelated");

    const std::string report = payload("report");
    const std::string archive = payload("archive");
    const std::string up = payload("up");
    const std::string inner = payload("inner");
    s.origin().serve_page("/", "downloads.html");
    const std::vector<std::string> started{"/files/report", "/files/report", "/files/archive", "/files/up",
                                           "/files/inner"};
    std::string list;
    for (const auto& file : started) list += file + "\n";
    s.origin().serve("/files/list", {.content_type = "text/plain", .body = list});
    s.origin().serve("/files/report", attachment("report.pdf", report));
    s.origin().serve("/files/archive", attachment("archive.tar.gz", archive));
    s.origin().serve("/files/up", attachment("../../escaped.txt", up));
    s.origin().serve("/files/inner", attachment("sub/inner.txt", inner));

    auto app = s.start_app();
    // Each download claims its file in the directory as soon as it becomes a download;
    // only then is the page told to start the next one.
    const std::size_t there_before = files_under(downloads).size();
    std::string seen_at_gates;  // what the directory held each time the page was let on
    for (std::size_t n = 1; n <= started.size(); ++n) {
        const auto claimed = eventually(
            [&](std::string& seen) {
                const auto present = files_under(downloads);
                seen = ::testing::PrintToString(present);
                return present.size() >= there_before + n;
            },
            30s, 100ms);
        ASSERT_TRUE(claimed) << "download " << n << " never got a file"
                             << "\nrequests: " << ::testing::PrintToString(s.origin().requests());
        seen_at_gates +=
            "\n  before download " + std::to_string(n + 1) + ": " + ::testing::PrintToString(files_under(downloads));
        s.origin().serve("/gate/" + std::to_string(n), {.body = "ok"});
    }
    auto verdict = s.wait_verdict(40s, app.get());
    EXPECT_TRUE(verdict.ok()) << verdict.summary() << "\nstderr: " << app->stderr_text();

    const std::map<std::string, std::string> expected = {
        {"archive.tar.gz", old_archive}, {"archive (1).tar.gz", archive}, {"notes.txt", "unrelated"},
        {"report.pdf", report},          {"report (1).pdf", report},
    };
    // The engine writes in the background: wait until every expected file has its bytes.
    auto complete = [&] {
        for (const auto& [name, bytes] : expected) {
            if (read_text(downloads / name) != bytes) return false;
        }
        // The two hostile names, reduced to plain names, whatever the engine made of them.
        return files_under(downloads).size() == expected.size() + 2;
    };
    const auto completed = eventually(
        [&](std::string& seen) {
            seen = ::testing::PrintToString(files_under(downloads));
            return complete();
        },
        60s, 200ms);
    EXPECT_TRUE(completed);

    const auto present = files_under(downloads);
    const auto history = [&] {
        return "\nthe directory" + seen_at_gates + "\nrequests: " + ::testing::PrintToString(s.origin().requests()) +
               "\nstderr: " + app->stderr_text();
    };
    for (const auto& [name, bytes] : expected) {
        const std::string got = read_text(downloads / name);
        EXPECT_TRUE(got == bytes) << name << " has " << got.size() << " bytes, not the " << bytes.size()
                                  << " expected; present: " << ::testing::PrintToString(present) << history();
    }
    // The hostile names stayed in the directory itself, as plain files with the right bytes.
    std::set<std::string> others;
    for (const auto& name : present) {
        if (!expected.contains(name)) others.insert(name);
    }
    ASSERT_EQ(others.size(), 2U) << ::testing::PrintToString(present) << history();
    std::set<std::string> other_bytes;
    for (const auto& name : others) {
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        other_bytes.insert(read_text(downloads / name));
    }
    EXPECT_TRUE(other_bytes == (std::set<std::string>{up, inner})) << "the hostile names' files have other bytes";
    // Nothing was written outside the download directory.
    EXPECT_FALSE(fs::exists(s.home() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(s.dir() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(downloads / "sub"));
    EXPECT_TRUE(app->running());
}

// A download folder that cannot be written (here a read-only file system, mounted for the
// program alone): nothing is saved, the program goes on, and the user is told which file
// was not saved and why.
TEST(Downloads, AnUnwritableFolderIsToldNamingTheFile) {
    Session s;
    if (!mount_namespaces_usable(s)) {
        GTEST_SKIP() << "no mount namespace for this test (it mounts a read-only file system for the program)";
    }
    auto notifications = start_fake_notifications(s);
    ASSERT_TRUE(notifications);
    const fs::path downloads = s.home() / "Downloads";
    fs::create_directories(downloads);
    write_file(s.home() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    s.origin().serve_page("/", "downloads.html");
    s.origin().serve("/files/list", {.content_type = "text/plain", .body = "/files/report\n"});
    s.origin().serve("/files/report", attachment("report.pdf", payload("report")));
    auto app =
        s.start_app({.wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                                 "mount -t tmpfs -o ro,size=64k tmpfs \"$HOME/Downloads\" && exec \"$@\"", "sh"}});
    EXPECT_TRUE(eventually(
        [&](std::string& seen) {
            seen = notifications->stdout_text();
            return seen.find("notify Download failed\t\u201creport.pdf\u201d was not saved") != std::string::npos &&
                   seen.find(downloads.string() + " cannot be written to") != std::string::npos;
        },
        30s));
    EXPECT_TRUE(app->running());
}

// How a download in the middle of its file is cut off.
enum class CutOff {
    ServerGoesAway,  // the connection drops: the download fails while the program runs
    ProgramEnds,     // SIGTERM: the program ends as closing its window does
    SessionKilled,   // SIGKILL to the program's whole process group: nothing of it runs on
};

struct CutCase {
    const char* name;
    CutOff how;
};

void PrintTo(const CutCase& tested, std::ostream* out) {
    *out << tested.name;
}

class DownloadCutOff : public ::testing::TestWithParam<CutCase> {};

std::set<std::string> entries_of(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code error;
    for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        out.insert(it->path().filename().string());
    }
    return out;
}

TEST_P(DownloadCutOff, LeavesNothingThatLooksLikeAFileAndTouchesNothingElse) {
    Session s;
    auto notifications = start_fake_notifications(s);
    ASSERT_TRUE(notifications);
    const fs::path downloads = s.home() / "Downloads";
    write_file(s.home() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    // The user's own files, of the forms an unfinished download has: never ours to remove.
    const std::map<std::string, std::string> users = {
        {"notes.bin.part", ""}, {"notes.bin.part.wkdownload", "someone else's"}, {"empty.bin", ""}};
    for (const auto& [name, bytes] : users) write_file(downloads / name, bytes);

    // A quarter of the file comes, then the server says nothing more.
    const std::string sent = payload("report") + std::string(256 * 1024, 'r');
    auto cut = attachment("report.bin", sent);
    cut.declared_length = 4 * sent.size();
    s.origin().serve_page("/", "downloads.html");
    s.origin().serve("/files/list", {.content_type = "text/plain", .body = "/files/report\n"});
    s.origin().serve("/files/report", cut);

    auto app = s.start_app({.env = {{"G_MESSAGES_DEBUG", "orvik"}}});
    ASSERT_TRUE(eventually(
        [&](std::string& seen) {
            seen = ::testing::PrintToString(entries_of(downloads));
            for (const auto& name : entries_of(downloads)) {
                std::error_code error;
                if (name.starts_with("report") && fs::file_size(downloads / name, error) >= sent.size()) return true;
            }
            return false;
        },
        60s, 100ms))
        << "the bytes sent never reached the download directory";
    // Incomplete: nothing has the file's real name.
    EXPECT_FALSE(fs::exists(downloads / "report.bin")) << ::testing::PrintToString(entries_of(downloads));

    std::set<std::string> expected;
    for (const auto& [name, _] : users) expected.insert(name);
    const auto only_the_users_files = [&](std::string& seen) {
        seen = ::testing::PrintToString(entries_of(downloads));
        return entries_of(downloads) == expected;
    };
    switch (GetParam().how) {
        case CutOff::ServerGoesAway: {
            s.stop_origin();
            EXPECT_TRUE(eventually(only_the_users_files, 30s));
            // The user is told which file and why.
            EXPECT_TRUE(eventually(
                [&](std::string& seen) {
                    seen = notifications->stdout_text();
                    return seen.find("report.bin") != std::string::npos &&
                           seen.find("connection to the server was lost") != std::string::npos;
                },
                30s))
                << app->stdout_text();
            EXPECT_TRUE(app->running());
            break;
        }
        case CutOff::ProgramEnds:
            ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
            EXPECT_EQ(app->wait(30s), 0) << app->stderr_text();
            EXPECT_TRUE(eventually(only_the_users_files, 1s));
            break;
        case CutOff::SessionKilled: {
            ASSERT_EQ(::kill(-app->pid(), SIGKILL), 0);
            ASSERT_TRUE(app->wait(30s));
            EXPECT_FALSE(fs::exists(downloads / "report.bin"));
            ASSERT_NE(entries_of(downloads), expected) << "the killed download left nothing to clean";
            // The next start cleans up before its page runs, and downloads nothing more.
            s.origin().serve("/files/list", {.content_type = "text/plain", .body = ""});
            s.results().reset();
            auto again = s.start_app();
            auto verdict = s.wait_verdict(30s, again.get());
            ASSERT_TRUE(verdict.ok()) << verdict.summary();
            EXPECT_TRUE(eventually(only_the_users_files, 1s));
            break;
        }
    }
    for (const auto& [name, bytes] : users) EXPECT_EQ(read_text(downloads / name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Downloads, DownloadCutOff,
                         ::testing::Values(CutCase{"ServerGoesAway", CutOff::ServerGoesAway},
                                           CutCase{"ProgramEnds", CutOff::ProgramEnds},
                                           CutCase{"SessionKilled", CutOff::SessionKilled}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace orvik::e2e
