/*
 * Turns a failed page load into the offline page and sets the pace of the attempts that follow. An
 * error's domain and code are reduced to a Reason, or to none when no page is due; the Reason
 * selects the wording, which is set with the address and the engine's message into one
 * self-contained document. No state is kept here: the count of failures in a row comes from the
 * caller.
 */
#include "model/offline_page.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "bridge/caller_url.hpp"

namespace orvik::model::offline {
namespace {

// The page's one script. The policy names it by its hash, so it must stay exactly this.
constexpr std::string_view kRetryScript =
    "document.getElementById('retry').addEventListener('click', function () { location.reload(); });";

// Failures that could mean this computer is offline as well as anything else.
bool ambiguous_without_network(Reason reason) {
    // Refused and Tls are left out because they say something more definite than a missing
    // network: a refusal is an answer from some machine. classify keeps both whatever the network
    // state.
    return reason == Reason::NameNotFound || reason == Reason::Unreachable || reason == Reason::TimedOut ||
           reason == Reason::Other;
}

// None means the load was called off, so no page is due. Codes without a case of their own become
// Other, which still brings up the page.
std::optional<Reason> classify_io(int code) {
    switch (code) {
        case G_IO_ERROR_CANCELLED:
            return std::nullopt;
        case G_IO_ERROR_CONNECTION_REFUSED:
            return Reason::Refused;
        case G_IO_ERROR_HOST_NOT_FOUND:
            return Reason::NameNotFound;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return Reason::Unreachable;
        case G_IO_ERROR_TIMED_OUT:
            return Reason::TimedOut;
        default:
            return Reason::Other;
    }
}

// The key goes into the body's data-reason attribute without escaping, so it must stay free of
// quotes and markup characters. Other leaves the switch by break and takes the final return.
std::string_view reason_key(Reason reason) {
    switch (reason) {
        case Reason::Offline:
            return "offline";
        case Reason::NameNotFound:
            return "name-not-found";
        case Reason::Unreachable:
            return "unreachable";
        case Reason::Refused:
            return "refused";
        case Reason::TimedOut:
            return "timed-out";
        case Reason::Tls:
            return "tls";
        case Reason::Crashed:
            return "crashed";
        case Reason::Other:
            break;
    }
    return "other";
}

// The logo, drawn like the window icon.
constexpr std::string_view kLogo =
    R"(<svg class="logo" viewBox="0 0 32 32" width="56" height="56" aria-hidden="true">)"
    R"(<circle cx="16" cy="16" r="14" fill="#155E63"/><circle cx="16" cy="16" r="11" fill="#1F8A8A"/>)"
    R"(<path d="M10 23V9.6l6 6.8 6-6.8V23" fill="none" stroke="#fff" stroke-width="2"/></svg>)";

// Light colours by default, dark ones when the desktop prefers dark: WebKit follows GTK's
// dark-theme preference, which the host sets from the desktop (and keeps following).
constexpr std::string_view kStyle = R"(
:root { --bg: #f4f6f7; --fg: #1d2327; --muted: #56636b; --card: #ffffff; --border: #d9dfe2;
        --accent: #17777a; --accent-fg: #ffffff; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #1a1d1f; --fg: #e6e9ea; --muted: #a2adb3; --card: #24282b; --border: #3a4044;
          --accent: #3bb0b0; --accent-fg: #0c1112; }
}
html, body { height: 100%; margin: 0; }
body { background: var(--bg); color: var(--fg); display: flex; align-items: center; justify-content: center;
       font: 15px/1.5 system-ui, "Cantarell", "DejaVu Sans", sans-serif; }
main { box-sizing: border-box; max-width: 36rem; margin: 1rem; padding: 2rem 2.5rem; background: var(--card);
       border: 1px solid var(--border); border-radius: 12px; }
h1 { font-size: 1.45rem; margin: .75rem 0 .5rem; }
p { margin: .5rem 0; }
.address { color: var(--muted); }
.address span { font-family: "DejaVu Sans Mono", monospace; word-break: break-all; }
button { margin: 1rem 0 .25rem; font: inherit; font-weight: 600; padding: .5rem 1.6rem; border: 0;
         border-radius: 6px; background: var(--accent); color: var(--accent-fg); cursor: pointer; }
button:focus-visible { outline: 3px solid var(--border); outline-offset: 2px; }
.note, details { color: var(--muted); font-size: .9rem; }
)";

}  // namespace

// The domain picks the reason first, then the network state may replace it. An Io failure with
// G_IO_ERROR_TIMED_OUT gives TimedOut while a network is available and Offline when there is none;
// G_IO_ERROR_CONNECTION_REFUSED gives Refused both times.
std::optional<Reason> classify(const Failure& failure, bool network_available) {
    std::optional<Reason> reason;
    switch (failure.domain) {
        case Domain::Io:
            reason = classify_io(failure.code);
            break;
        case Domain::Resolver:
            reason = Reason::NameNotFound;
            break;
        case Domain::Tls:
            // A handshake the server cut off (it went away, restarted, or never spoke
            // TLS on the connection) is a server not answering, and worth trying again;
            // the rest are about the secure connection itself.
            reason =
                failure.code == G_TLS_ERROR_NOT_TLS || failure.code == G_TLS_ERROR_EOF ? Reason::Other : Reason::Tls;
            break;
        case Domain::WebKitNetwork:
            // Cancellation has its own number in this domain, apart from G_IO_ERROR_CANCELLED, so
            // it must be caught here as well as in classify_io.
            if (failure.code == kWebKitNetworkCancelled) return std::nullopt;
            reason = Reason::Other;
            break;
        case Domain::WebKitPolicy:
            // A navigation that became a download, or one the navigation policy stopped:
            // nothing failed to be reached.
            return std::nullopt;
        case Domain::Other:
            reason = Reason::Other;
            break;
    }
    // The test of reason itself comes first because classify_io may have returned none, and a
    // cancelled load must not turn into Offline just because the network is down.
    if (reason && !network_available && ambiguous_without_network(*reason)) {
        return Reason::Offline;
    }
    return reason;
}

// The application's name goes in unescaped, so the result is plain text and must be escaped before
// it enters HTML, as build_page does. Returns that leave out the third member keep
// retries_by_itself at true; Tls and Crashed set it to false, which changes the note on the page.
Wording wording(Reason reason, std::string_view app_name) {
    switch (reason) {
        case Reason::Offline:
            return {"You’re offline",
                    fmt::format("{} can’t reach its server because this computer isn’t connected to a network. "
                                "Check your Wi-Fi or network cable.",
                                app_name)};
        case Reason::NameNotFound:
            return {"Server not found",
                    fmt::format("The address of the {} server could not be found. Your network may be down, or "
                                "its name service may not be working.",
                                app_name)};
        case Reason::Unreachable:
            return {"Can’t reach the server",
                    fmt::format("The network found no way to the {} server. Your network may be down or limited.",
                                app_name)};
        case Reason::Refused:
            return {"The server isn’t answering",
                    fmt::format("The {} server refused the connection. It may be down for maintenance or "
                                "restarting.",
                                app_name)};
        case Reason::TimedOut:
            return {"The server is taking too long",
                    fmt::format("The {} server did not answer in time. It may be very busy, or your connection "
                                "may be slow.",
                                app_name)};
        case Reason::Tls:
            return {"Secure connection failed",
                    fmt::format("{} could not confirm that it is talking to its real server, so it did not load "
                                "the application, to keep your account and data safe. If this network asks you to "
                                "sign in (in a hotel or an airport, for example), sign in with your web browser "
                                "first, then try again.",
                                app_name),
                    false};
        case Reason::Crashed:
            return {"The page stopped working",
                    fmt::format("The part of {} that shows the application stopped (it may have run out of memory). "
                                "What you saved on the server is safe; anything you were typing may be lost.",
                                app_name),
                    false};
        case Reason::Other:
            break;
    }
    return {fmt::format("Can’t load {}", app_name),
            fmt::format("Something went wrong while loading {} from its server.", app_name)};
}

// Works in one pass over the source, so the ampersands it writes are not escaped again; a second
// call on the result would escape them and show the entities to the reader. Bytes of multi-byte
// UTF-8 characters pass through unchanged.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Each text is escaped once: heading, explanation and address in the final call, the name in the
// note and the engine's message beforehand. Style, logo and script are arguments, not part of the
// format string, so their braces need no doubling. The policy's hash and the script element both
// use kRetryScript; even a space added around it inside the element would break the match and
// leave Retry without effect.
std::string build_page(Reason reason, std::string_view app_name, std::string_view address, std::string_view detail) {
    const Wording words = wording(reason, app_name);
    // Three cases: reasons retried automatically, a crash, and what remains, which is Tls alone. A
    // further reason with retries_by_itself set to false would also get that last text, written
    // for a stopped connection.
    const std::string note =
        words.retries_by_itself ? fmt::format(
                                      "{} will keep trying and open by itself as soon as its server can be "
                                      "reached.",
                                      html_escape(app_name))
        : reason == Reason::Crashed ? fmt::format("Retry opens {} again.", html_escape(app_name))
                                    : std::string("The connection was stopped. Nothing was sent to the server.");
    std::string details;
    if (!detail.empty()) {
        details =
            fmt::format("<details><summary>Details</summary><p id=\"detail\">{}</p></details>", html_escape(detail));
    }
    // The page's only script reloads the address; the policy allows that script by its
    // hash and nothing else, so the page loads nothing from anywhere, and neither an
    // injected script nor a base or a form could send it elsewhere.
    return fmt::format(
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src '{script_hash}'; base-uri 'none'; form-action 'none'\">\n"
        "<title>{heading}</title>\n<style>{style}</style>\n</head>\n"
        "<body data-reason=\"{key}\">\n<main>\n{logo}\n"
        "<h1 id=\"heading\">{heading}</h1>\n"
        "<p id=\"explanation\">{explanation}</p>\n"
        "<p class=\"address\">Address: <span id=\"address\">{address}</span></p>\n"
        "<button id=\"retry\" type=\"button\" autofocus>Retry</button>\n"
        "<p class=\"note\" id=\"note\">{note}</p>\n{details}\n</main>\n"
        "<script>{script}</script>\n"
        "</body>\n</html>\n",
        fmt::arg("script", kRetryScript), fmt::arg("script_hash", script_hash(kRetryScript)),
        fmt::arg("heading", html_escape(words.heading)), fmt::arg("style", kStyle), fmt::arg("key", reason_key(reason)),
        fmt::arg("logo", kLogo), fmt::arg("explanation", html_escape(words.explanation)),
        fmt::arg("address", html_escape(address)), fmt::arg("note", note), fmt::arg("details", details));
}

// Base64 is taken over the 32 raw digest bytes, not their hexadecimal form, giving 44 characters
// after the prefix. The single quotes that the policy needs around the source are added by
// build_page.
std::string script_hash(std::string_view script) {
    // Both results are transfer full: owned here until the end of the call.
    const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                          &g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(script.data()),
                      static_cast<gssize>(script.size()));
    std::array<guint8, 32> digest{};
    // Goes in as the room in the buffer and comes back as the number of bytes written. Reading the
    // digest closes the checksum, so no update may follow.
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &length);
    const std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(digest.data(), length), &g_free);
    return fmt::format("sha256-{}", encoded.get());
}

// False without an origin, when either address does not parse, or when the origin is not
// hierarchical. The path plays no part, so a failed load of a deeper page of the application
// counts too.
bool is_own_address(std::string_view uri, const std::optional<std::string>& web_origin) {
    if (!web_origin) return false;
    auto address = bridge::CallerUrl::parse(uri);
    auto own = bridge::CallerUrl::parse(*web_origin);
    return address && own && own->hierarchical && address->scheme == own->scheme && address->host == own->host &&
           address->port == own->port;
}

// Phrases follow the table's order: with G_TLS_CERTIFICATE_EXPIRED and
// G_TLS_CERTIFICATE_BAD_IDENTITY set, the text is "the certificate was issued for another name;
// the certificate has expired". Bits outside the table are ignored; zero, or such bits alone,
// gives the general sentence.
std::string tls_problems(unsigned flags) {
    constexpr std::pair<unsigned, std::string_view> kProblems[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "the certificate is not signed by an authority this computer trusts"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "the certificate was issued for another name"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "the certificate is not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "the certificate has expired"},
        {G_TLS_CERTIFICATE_REVOKED, "the certificate has been revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "the certificate uses insecure cryptography"},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, "the certificate could not be checked"},
    };
    std::string out;
    for (const auto& [flag, words] : kProblems) {
        if ((flags & flag) != 0) {
            out += out.empty() ? "" : "; ";
            out += words;
        }
    }
    return out.empty() ? std::string("the secure connection could not be established") : out;
}

std::chrono::seconds retry_delay(unsigned failures) {
    constexpr unsigned kMaxSeconds = 30;
    // Zero counts as one failure, since 0 - 1 would wrap round and give the longest wait. The cap
    // of 5 keeps the shift within the type's width however long the outage. Failures 1 to 4 give
    // 2, 4, 8 and 16 seconds; the fifth would give 32 and is cut to 30, like those after it.
    const unsigned exponent = std::min(failures == 0 ? 0U : failures - 1, 5U);
    return std::chrono::seconds(std::min(2U << exponent, kMaxSeconds));
}

// With 0, 1 and 2 failures the limit is 20, 40 and 60 seconds; after that the step count stays at
// 3.
std::chrono::seconds stall_timeout(unsigned failures) {
    constexpr unsigned kStepSeconds = 20;
    constexpr unsigned kMaxSteps = 3;
    return std::chrono::seconds(kStepSeconds * std::min(failures + 1, kMaxSteps));
}

}  // namespace orvik::model::offline
