// WebKit's own download handling saves under the suggested name, and a download cut off
// (a failure, a kill, a logout) leaves a finished-looking empty file there. Here every
// download gets a name that it claimed itself: the suggested name is reduced to a plain
// file name and claimed in the download directory (model/download_name.hpp), the engine
// writes under that name plus ".part", and only a complete download is renamed to the
// final name. A note in the program's own data directory names each download in
// progress, so the next start removes what a killed run left, and nothing else.
#include "host/downloads.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "api/path/standard_dirs.hpp"
#include "app/app_core.hpp"
#include "app/glib_ptr.hpp"
#include "app/log.hpp"
#include "model/desktop_notice.hpp"
#include "model/download_name.hpp"

namespace orvik::host {
namespace {

namespace path = api::path;

// One download that has a claim in the download directory.
struct ActiveDownload {
    glib::Object<WebKitDownload> download;
    model::DownloadClaim claim;
    std::optional<model::DownloadJournal::Note> note;
    bool failed = false;
};

// What the downloads of one web context share: where files go, how many each web view
// started lately, the notes of downloads in progress, and those downloads.
struct DownloadContext {
    path::AppLocations app;
    model::DownloadRateLimit rate;
    std::optional<model::DownloadJournal> journal;
    std::map<WebKitDownload*, std::unique_ptr<ActiveDownload>> active;
};

std::expected<std::string, std::string> download_directory(const path::AppLocations& app) {
    const auto env = path::UserEnvironment::of_process();
    return model::download_directory_for(path::resolve_standard_dir(path::StandardDir::Download, env, app),
                                         path::home_dir(env));
}

std::string file_name(const std::string& file) {
    return std::filesystem::path(file).filename().string();
}

// The reason a download failed, as the user is told it.
std::string failure_reason(const GError* error, const std::string& directory) {
    if (error != nullptr && error->domain == WEBKIT_DOWNLOAD_ERROR) {
        switch (error->code) {
            case WEBKIT_DOWNLOAD_ERROR_NETWORK:
                return "the connection to the server was lost before the file was complete";
            case WEBKIT_DOWNLOAD_ERROR_DESTINATION:
                return fmt::format("it could not be written to {} (the disk may be full or the folder read-only)",
                                   directory);
            case WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER:
                return "it was cancelled";
            default:
                break;
        }
    }
    return error != nullptr && error->message != nullptr ? error->message : "an unknown error";
}

void tell_failure(const std::string& name, const std::string& reason) {
    model::notify_desktop("Download failed", fmt::format("\u201c{}\u201d was not saved: {}.", name, reason));
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
    auto* context = static_cast<DownloadContext*>(data);
    auto it = context->active.find(download);
    if (it == context->active.end()) {
        log::debug("download failed before it had a file: {}", error != nullptr ? error->message : "");
        return;
    }
    ActiveDownload& active = *it->second;
    active.failed = true;
    model::remove_partial_download(active.claim.partial);
    tell_failure(file_name(active.claim.path), failure_reason(error, active.claim.directory));
}

// Emitted at the end of every download, after "failed" for one that failed.
void on_download_finished(WebKitDownload* download, gpointer data) {
    auto* context = static_cast<DownloadContext*>(data);
    auto it = context->active.find(download);
    if (it == context->active.end()) {
        return;
    }
    std::unique_ptr<ActiveDownload> active = std::move(it->second);
    context->active.erase(it);
    if (!active->failed) {
        auto landed = model::finish_download(active->claim);
        if (landed) {
            log::debug("download saved as {}", *landed);
        } else {
            model::remove_partial_download(active->claim.partial);
            tell_failure(file_name(active->claim.path), landed.error());
        }
    }
    if (active->note) active->note->release();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* context = static_cast<DownloadContext*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    const model::DownloadName name =
        model::download_name(suggested != nullptr ? suggested : "", uri != nullptr ? uri : "");

    auto directory = download_directory(context->app);
    if (!directory) {
        webkit_download_cancel(download);
        tell_failure(model::numbered_name(name, 0), directory.error());
        return TRUE;
    }
    auto claimed = claim_download_file(*directory, name);
    if (!claimed) {
        webkit_download_cancel(download);
        tell_failure(model::numbered_name(name, 0),
                     fmt::format("the folder {} cannot be written to ({})", *directory, claimed.error()));
        return TRUE;
    }
    if (!g_path_is_absolute(claimed->partial.c_str())) {
        std::error_code error;
        claimed->directory = std::filesystem::absolute(claimed->directory, error).string();
        claimed->path = std::filesystem::absolute(claimed->path, error).string();
        claimed->partial = std::filesystem::absolute(claimed->partial, error).string();
    }
    auto destination = glib::adopt(g_filename_to_uri(claimed->partial.c_str(), nullptr, nullptr));
    if (!destination) {
        model::remove_partial_download(claimed->partial);
        webkit_download_cancel(download);
        tell_failure(file_name(claimed->path), "its name cannot be used");
        return TRUE;
    }
    auto active = std::make_unique<ActiveDownload>();
    active->download = glib::ref(download);
    if (context->journal) {
        auto note = context->journal->note(claimed->partial);
        if (note) {
            active->note = std::move(*note);
        } else {
            // The download goes on; only a kill of this run would leave its part behind.
            log::warning("download not noted: {}", note.error());
        }
    }
    active->claim = std::move(*claimed);
    context->active[download] = std::move(active);
    // The destination is the empty partial file claimed above, so the engine must be
    // allowed to replace it; it never sees a name that was not ours.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination.get());
    return TRUE;
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
    auto* context = static_cast<DownloadContext*>(data);
    // A download that no web view started (none here) shares one count.
    WebKitWebView* view = webkit_download_get_web_view(download);
    const std::string starter = fmt::format("{}", static_cast<const void*>(view));
    if (!context->rate.admit(starter, model::DownloadRateLimit::Clock::now())) {
        log::warning("download refused: more than {} in a minute", model::kMaxDownloadsPerMinute);
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
}

// The program ends with downloads still coming: none of them is finished, so none may
// leave a file behind.
void abandon_downloads(DownloadContext& context) {
    auto active = std::move(context.active);
    context.active.clear();
    for (auto& [download, entry] : active) {
        g_signal_handlers_disconnect_by_data(download, &context);
        webkit_download_cancel(download);
        model::remove_partial_download(entry->claim.partial);
        if (entry->note) entry->note->release();
        log::debug("download of {} ended with the program", entry->claim.path);
    }
}

}  // namespace

void connect_downloads(WebKitWebContext* context, app::AppCore& core) {
    auto* downloads = new DownloadContext{path::AppLocations::of(core.manifest, core.env), {}, std::nullopt, {}};
    if (auto data = path::resolve_standard_dir(path::StandardDir::AppLocalData, path::UserEnvironment::of_process(),
                                               downloads->app)) {
        downloads->journal.emplace(*data + "/partial-downloads");
        for (const auto& partial : downloads->journal->sweep()) {
            log::debug("removed what a download of an earlier run left: {}", partial);
        }
    }
    core.on_exit.emplace_back([downloads] { abandon_downloads(*downloads); });
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_download_started), downloads,
        [](gpointer p, GClosure*) { delete static_cast<DownloadContext*>(p); }, G_CONNECT_DEFAULT);
}

}  // namespace orvik::host
