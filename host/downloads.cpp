// WebKit's own download handling saves under the suggested name and, when a file of that
// name is already there, fails and removes it. Here every download gets a file that it
// created itself: the name is reduced to a plain file name and claimed exclusively in
// the download directory (model/download_name.hpp), and only that file is handed to the
// engine, which may then replace it with the downloaded bytes.
#include "host/downloads.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "api/path/standard_dirs.hpp"
#include "app/app_core.hpp"
#include "app/log.hpp"
#include "model/download_name.hpp"

namespace orvik::host {
namespace {

namespace path = api::path;

// The file a download was given, to remove it again if the download fails before
// anything was written into it.
struct ClaimedFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

// What the downloads of one web context share: where files go and how many each web
// view started lately.
struct DownloadContext {
    path::AppLocations app;
    model::DownloadRateLimit rate;
};

std::expected<std::string, std::string> download_directory(const path::AppLocations& app) {
    const auto env = path::UserEnvironment::of_process();
    return model::download_directory_for(path::resolve_standard_dir(path::StandardDir::Download, env, app),
                                         path::home_dir(env));
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer /*data*/) {
    auto* claimed = static_cast<ClaimedFile*>(g_object_get_data(G_OBJECT(download), "orvik-claimed-file"));
    log::debug("download failed: {}", error != nullptr ? error->message : "");
    if (claimed == nullptr) {
        return;
    }
    // Only our own placeholder, still empty: never a file that took its place.
    struct stat st {};
    if (::lstat(claimed->path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
        st.st_dev == claimed->device && st.st_ino == claimed->inode) {
        ::unlink(claimed->path.c_str());
    }
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    const auto* context = static_cast<const DownloadContext*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    const model::DownloadName name =
        model::download_name(suggested != nullptr ? suggested : "", uri != nullptr ? uri : "");

    auto directory = download_directory(context->app);
    if (!directory) {
        log::warning("download not saved: {}", directory.error());
        webkit_download_cancel(download);
        return TRUE;
    }
    auto claimed = claim_download_file(*directory, name);
    if (!claimed) {
        log::warning("download not saved: {}", claimed.error());
        webkit_download_cancel(download);
        return TRUE;
    }
    std::string absolute = *claimed;
    if (!g_path_is_absolute(absolute.c_str())) {
        std::error_code error;
        absolute = std::filesystem::absolute(absolute, error).string();
    }
    gchar* destination = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (destination == nullptr) {
        log::warning("download not saved: no URI for {}", absolute);
        ::unlink(claimed->c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    auto file = std::make_unique<ClaimedFile>();
    file->path = absolute;
    if (struct stat st{}; ::lstat(absolute.c_str(), &st) == 0) {
        file->device = st.st_dev;
        file->inode = st.st_ino;
    }
    g_object_set_data_full(G_OBJECT(download), "orvik-claimed-file", file.release(),
                           [](gpointer p) { delete static_cast<ClaimedFile*>(p); });
    // The destination is the empty file claimed above, so the engine must be allowed to
    // replace it; it never sees a name that was not ours.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination);
    g_free(destination);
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
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

}  // namespace

void connect_downloads(WebKitWebContext* context, const app::AppCore& core) {
    auto* downloads = new DownloadContext{path::AppLocations::of(core.manifest, core.env), {}};
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_download_started), downloads,
        [](gpointer p, GClosure*) { delete static_cast<DownloadContext*>(p); }, G_CONNECT_DEFAULT);
}

}  // namespace orvik::host
