// The offline page's portable part: which load failures get the page and with which
// words, how the page is written (escaping, Retry, no way around a certificate error),
// and how the automatic retries are paced.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "model/offline_page.hpp"

namespace orvik::model::offline {
namespace {

using testing::HasSubstr;
using testing::Not;

struct ClassifyCase {
    const char* name;
    Failure failure;
    bool network_available;
    std::optional<Reason> expected;
};

TEST(OfflinePage, ClassifiesLoadFailures) {
    const ClassifyCase cases[] = {
        {"refused", {Domain::Io, G_IO_ERROR_CONNECTION_REFUSED}, true, Reason::Refused},
        // A refusal is an answer from the server's machine, network or not.
        {"refused while monitor says offline", {Domain::Io, G_IO_ERROR_CONNECTION_REFUSED}, false, Reason::Refused},
        {"resolver", {Domain::Resolver, G_RESOLVER_ERROR_NOT_FOUND}, true, Reason::NameNotFound},
        {"resolver offline", {Domain::Resolver, G_RESOLVER_ERROR_TEMPORARY_FAILURE}, false, Reason::Offline},
        {"io host not found", {Domain::Io, G_IO_ERROR_HOST_NOT_FOUND}, true, Reason::NameNotFound},
        {"network unreachable", {Domain::Io, G_IO_ERROR_NETWORK_UNREACHABLE}, true, Reason::Unreachable},
        {"host unreachable offline", {Domain::Io, G_IO_ERROR_HOST_UNREACHABLE}, false, Reason::Offline},
        {"timed out", {Domain::Io, G_IO_ERROR_TIMED_OUT}, true, Reason::TimedOut},
        {"timed out offline", {Domain::Io, G_IO_ERROR_TIMED_OUT}, false, Reason::Offline},
        {"other io", {Domain::Io, G_IO_ERROR_CONNECTION_CLOSED}, true, Reason::Other},
        {"tls", {Domain::Tls, G_TLS_ERROR_BAD_CERTIFICATE}, true, Reason::Tls},
        // A certificate problem stays one even without a network (a captive portal).
        {"tls offline", {Domain::Tls, G_TLS_ERROR_BAD_CERTIFICATE}, false, Reason::Tls},
        // The server cut the secure handshake off (a restart, a stalled server ended):
        // nothing wrong with its certificate, and worth trying again by itself.
        {"handshake cut off", {Domain::Tls, G_TLS_ERROR_NOT_TLS}, true, Reason::Other},
        {"handshake ended early", {Domain::Tls, G_TLS_ERROR_EOF}, true, Reason::Other},
        {"handshake cut off offline", {Domain::Tls, G_TLS_ERROR_NOT_TLS}, false, Reason::Offline},
        {"webkit transport", {Domain::WebKitNetwork, 300}, true, Reason::Other},
        {"webkit transport offline", {Domain::WebKitNetwork, 300}, false, Reason::Offline},
        {"unknown domain", {Domain::Other, 7}, true, Reason::Other},
        // Not failures to reach the site: WebKit keeps its own handling.
        {"io cancelled", {Domain::Io, G_IO_ERROR_CANCELLED}, true, std::nullopt},
        {"webkit cancelled", {Domain::WebKitNetwork, kWebKitNetworkCancelled}, false, std::nullopt},
        {"became a download", {Domain::WebKitPolicy, 102}, true, std::nullopt},
        {"policy refused", {Domain::WebKitPolicy, 101}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify(c.failure, c.network_available), c.expected) << c.name;
    }
}

TEST(OfflinePage, EveryReasonHasItsOwnWordsNamingTheApplication) {
    const Reason all[] = {Reason::Offline,  Reason::NameNotFound, Reason::Unreachable, Reason::Refused,
                          Reason::TimedOut, Reason::Tls,          Reason::Crashed,     Reason::Other};
    std::set<std::string> headings;
    for (Reason r : all) {
        const Wording w = wording(r, "Mirevault Orvik");
        EXPECT_FALSE(w.heading.empty());
        EXPECT_THAT(w.explanation, HasSubstr("Mirevault Orvik"));
        headings.insert(w.heading);
        // A certificate problem and a crashed page are left to the user's Retry.
        EXPECT_EQ(w.retries_by_itself, r != Reason::Tls && r != Reason::Crashed);
    }
    EXPECT_EQ(headings.size(), std::size(all)) << "two reasons share a heading";
}

TEST(OfflinePage, PageShowsWordsAddressRetryAndEscapesWhatItQuotes) {
    const std::string address = "https://app.example/<script>alert(1)</script>?a=1&b=\"2\"";
    const std::string page = build_page(Reason::Refused, "Mirevault Orvik", address, "Could not connect: <refused>");
    const Wording w = wording(Reason::Refused, "Mirevault Orvik");
    EXPECT_THAT(page, HasSubstr("<h1 id=\"heading\">" + html_escape(w.heading) + "</h1>"));
    EXPECT_THAT(page, HasSubstr(html_escape(w.explanation)));
    EXPECT_THAT(page,
                HasSubstr("<span id=\"address\">https://app.example/&lt;script&gt;alert(1)&lt;/script&gt;?a=1&amp;"
                          "b=&quot;2&quot;</span>"));
    EXPECT_THAT(page, Not(HasSubstr("<script>alert")));
    EXPECT_THAT(page, HasSubstr("Could not connect: &lt;refused&gt;"));
    EXPECT_THAT(page, HasSubstr(">Retry</button>"));
    EXPECT_THAT(page, HasSubstr("location.reload()"));
    EXPECT_THAT(page, HasSubstr("data-reason=\"refused\""));
    EXPECT_THAT(page, HasSubstr("will keep trying"));
    // Light by default, dark when the desktop prefers it.
    EXPECT_THAT(page, HasSubstr("@media (prefers-color-scheme: dark)"));
    // Nothing but its own inline style and script.
    EXPECT_THAT(page, HasSubstr("default-src 'none'"));
}

// The policy allows the page's one script by its hash, no other inline script, and
// neither a base address nor a form target.
TEST(OfflinePage, PolicyAllowsOnlyItsOwnScriptByHash) {
    EXPECT_EQ(script_hash("alert('hi')"), "sha256-XTqNqFSUlZHAW7f/OGNYSOEzxKhjdAAGMXoid2VEbJk=");
    EXPECT_EQ(script_hash(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");

    const std::string page = build_page(Reason::Refused, "Mirevault Orvik", "https://app.example/", "");
    const auto open = page.find("<script>");
    const auto close = page.find("</script>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_EQ(open, page.rfind("<script>")) << "one script only";
    const std::string script = page.substr(open + 8, close - open - 8);
    EXPECT_THAT(script, HasSubstr("location.reload()"));
    EXPECT_THAT(page, HasSubstr("script-src '" + script_hash(script) + "'; base-uri 'none'; form-action 'none'\""));
    EXPECT_THAT(page, Not(HasSubstr("script-src 'unsafe-inline'")));
}

TEST(OfflinePage, OnlyTheWebOriginsOwnAddressesGetThePage) {
    const std::optional<std::string> origin = "https://app.example/";
    struct Case {
        const char* uri;
        bool own;
    };
    const Case cases[] = {
        {"https://app.example/", true},
        {"https://APP.example:443/deep/page?q=1", true},
        {"https://app.example:8443/", false},
        {"http://app.example/", false},
        {"https://app.example.evil.example/", false},
        {"https://192.168.1.1/", false},
        {"http://127.0.0.1:631/", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_own_address(c.uri, origin), c.own) << c.uri;
    EXPECT_FALSE(is_own_address("https://app.example/", std::nullopt));
}

TEST(OfflinePage, CertificateErrorOffersNoWayAround) {
    const std::string page = build_page(Reason::Tls, "Mirevault Orvik", "https://app.example/",
                                        tls_problems(G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_BAD_IDENTITY));
    EXPECT_THAT(page, HasSubstr("data-reason=\"tls\""));
    EXPECT_THAT(page, HasSubstr("the certificate was issued for another name; the certificate has expired"));
    EXPECT_THAT(page, Not(HasSubstr("will keep trying")));
    // One button, Retry, and no link anywhere: nothing leads past the error.
    EXPECT_EQ(page.find("<button"), page.rfind("<button"));
    EXPECT_THAT(page, Not(HasSubstr("<a ")));
    const auto body = page.find("<main>");
    ASSERT_NE(body, std::string::npos);
    const std::string shown = page.substr(body, page.find("</main>") - body);
    for (const char* bypass : {"anyway", "proceed", "Proceed", "exception", "unsafe", "Continue"}) {
        EXPECT_THAT(shown, Not(HasSubstr(bypass))) << bypass;
    }
}

TEST(OfflinePage, TlsProblemsInPlainWords) {
    EXPECT_EQ(tls_problems(G_TLS_CERTIFICATE_UNKNOWN_CA),
              "the certificate is not signed by an authority this computer trusts");
    EXPECT_EQ(tls_problems(0), "the secure connection could not be established");
    EXPECT_EQ(tls_problems(G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_NOT_ACTIVATED),
              "the certificate is not valid yet; the certificate has been revoked");
}

TEST(OfflinePage, HtmlEscapeCoversMarkupAndBothQuotes) {
    EXPECT_EQ(html_escape(R"(<a href='x' title="y">&</a>)"),
              "&lt;a href=&#39;x&#39; title=&quot;y&quot;&gt;&amp;&lt;/a&gt;");
    EXPECT_EQ(html_escape("plain ünïcode"), "plain ünïcode");
}

TEST(OfflinePage, RetriesBackOffFromTwoSecondsToHalfAMinute) {
    const std::pair<unsigned, int> cases[] = {{0, 2}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 30}, {6, 30}, {1000, 30}};
    for (auto [failures, seconds] : cases) {
        EXPECT_EQ(retry_delay(failures).count(), seconds) << failures;
    }
}

// A stalled load waits longer at each attempt, so a slow server still gets through, but
// never more than a minute.
TEST(OfflinePage, StalledLoadsAreGivenUpAfterTwentySecondsGrowingToAMinute) {
    const std::pair<unsigned, int> cases[] = {{0, 20}, {1, 40}, {2, 60}, {3, 60}, {1000, 60}};
    for (auto [failures, seconds] : cases) {
        EXPECT_EQ(stall_timeout(failures).count(), seconds) << failures;
    }
}

}  // namespace
}  // namespace orvik::model::offline
