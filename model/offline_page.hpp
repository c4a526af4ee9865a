#pragma once
// The page the window shows instead of WebKit's one-line error when the web application
// cannot be reached: what happened in plain words, the address, a Retry button, in the
// desktop's light or dark scheme. This part is portable (no GTK, no WebKit): it decides
// whether a load failure deserves the page, writes the page, and paces the automatic
// retries. host/offline_watch.* connects it to the web view.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::model::offline {

enum class Reason {
    Offline,       // this computer has no network
    NameNotFound,  // the server's name does not resolve
    Unreachable,   // no route to the server
    Refused,       // the server's machine answered, but nothing listens
    TimedOut,      // no answer in time
    Tls,           // the secure connection could not be established or trusted
    Crashed,       // the process that showed the page ended (crashed, out of memory, killed)
    Other,         // any other failure to fetch the page
};

// Where a load error comes from: the GError domains WebKit reports a failed load with.
enum class Domain {
    Io,             // GIO (codes of GIOErrorEnum)
    Resolver,       // name resolution (GResolverError)
    Tls,            // TLS (GTlsError), and certificate errors
    WebKitNetwork,  // WebKit's network errors (codes below)
    WebKitPolicy,   // WebKit's policy errors: downloads, refused navigations
    Other,
};

// WebKit's network error codes that matter here (WebKitNetworkError).
inline constexpr int kWebKitNetworkCancelled = 302;

// The failure as WebKit reports it.
struct Failure {
    Domain domain = Domain::Other;
    int code = 0;
};

// Whether a main-frame load failure means the site could not be reached, and why; none
// for failures that are not about reaching it (a cancelled load, a navigation turned into
// a download or refused by policy), which keep WebKit's own handling.
// `network_available` is the network monitor's view: with no network, failures that
// could have any cause (no name, no route, no answer) are reported as being offline.
std::optional<Reason> classify(const Failure& failure, bool network_available);

struct Wording {
    std::string heading;
    std::string explanation;
    bool retries_by_itself = true;  // the window keeps trying without the user
};

// The words shown for `reason`, naming the application.
Wording wording(Reason reason, std::string_view app_name);

// The whole HTML document. `address` is the page that could not be loaded and `detail`
// the engine's own message (shown under "Details"); both are escaped. The page follows
// the desktop's colour scheme (prefers-color-scheme) and offers Retry, which reloads the
// address; it never offers to go on despite a certificate error.
std::string build_page(Reason reason, std::string_view app_name, std::string_view address, std::string_view detail);

// The content-security-policy source that allows exactly `script` inline:
// "sha256-<base64 of its SHA-256>".
std::string script_hash(std::string_view script);

// Whether the page stands in for `uri`: only for addresses of the web application's own
// origin (`web_origin`: same scheme, host and port). A failed load elsewhere (a page can
// send the view to any address, one on the local network included) keeps WebKit's own
// error and is never probed.
bool is_own_address(std::string_view uri, const std::optional<std::string>& web_origin);

// The certificate problems in `flags` (GTlsCertificateFlags) in plain words, for the
// page's details: "the certificate has expired; it was issued for another name".
std::string tls_problems(unsigned flags);

// Text made safe for HTML element content and attribute values.
std::string html_escape(std::string_view text);

// How long to wait before the automatic retry after `failures` failed attempts in a row
// (1 for the first): 2 s, doubling, at most 30 s.
std::chrono::seconds retry_delay(unsigned failures);

// How long a load of the application may wait for the server's first answer (the
// response that starts the page) before it is given up and the page is shown instead,
// after `failures` failed attempts in a row: 20 s, then 20 s more for each attempt, at
// most 60 s. The engine itself waits for ever on a server that accepted the connection
// and says nothing. A working server answers the document within a few seconds even over
// a slow mobile link (a TLS handshake there takes one or two), and users give up on a
// blank window well before half a minute; a server that is merely slow still gets
// through, since every retry waits longer than the one before.
std::chrono::seconds stall_timeout(unsigned failures);

}  // namespace orvik::model::offline
