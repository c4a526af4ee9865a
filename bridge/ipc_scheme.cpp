/*
 * Turns a scheme request into an InvokeRequest, and an InvokeResponse into the scheme response the
 * page reads. Decoding runs in two steps: the headers give all of the call but its payload and
 * settle whether the body is JSON, then the body is read by that choice. A failure in either step
 * ends the decoding with a text for the caller. The responses built here all pass through
 * with_cors, so that a page of another origin may read them.
 */
#include "bridge/ipc_scheme.hpp"

#include <fmt/format.h>

#include "bridge/caller_url.hpp"
#include "bridge/json_text.hpp"
#include "bridge/percent_decode.hpp"

namespace orvik::bridge {
namespace {

// The characters HTTP allows in a token. "/", ";", "=", quotes and blanks are not among them,
// which is what makes take_token stop at the separators of a media type.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Cuts the longest run of token characters off the front of `text`. An empty result means the next
// character is no token character, or that nothing is left; MediaType::parse takes it as a syntax
// error.
std::string_view take_token(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && is_token_char(text[n])) {
        ++n;
    }
    auto token = text.substr(0, n);
    text.remove_prefix(n);
    return token;
}

void skip_space(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

constexpr std::string_view kCorsOrigin = "Access-Control-Allow-Origin";
constexpr std::string_view kCorsExpose = "Access-Control-Expose-Headers";

SchemeResponse with_cors(SchemeResponse response) {
    response.headers.emplace_back(kCorsOrigin, "*");
    // Scripts of another origin can't see a custom header unless it is listed here; without this
    // the page could not tell "ok" from "error".
    response.headers.emplace_back(kCorsExpose, "Velka-Response");
    return response;
}

// One of the numbered callback headers, with its three texts.
struct CallbackHeader {
    std::string_view name;
    std::string_view missing;
    std::string_view not_text;
    std::string_view not_number;
};

// Reports the first check that fails, each with its own text. An empty value counts as text and
// fails as a number.
std::expected<CallbackId, std::string> read_callback(const Headers& headers, const CallbackHeader& spec) {
    auto value = headers.get(spec.name);
    if (!value) return std::unexpected(std::string(spec.missing));
    if (!is_visible_ascii(*value)) return std::unexpected(std::string(spec.not_text));
    auto id = parse_u32(*value);
    if (!id) return std::unexpected(std::string(spec.not_number));
    return *id;
}

}  // namespace

// Reads "type/subtype" followed by any number of ";name=value" parts. Parameters are checked for
// syntax but only their presence is kept: "application/json; charset=utf-8" gives application,
// json and has_parameters, so is("application", "json") is false for it. A ";" with nothing after
// it is refused.
std::optional<MediaType> MediaType::parse(std::string_view text) {
    skip_space(text);
    MediaType media;
    auto type = take_token(text);
    if (type.empty() || text.empty() || text.front() != '/') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    auto subtype = take_token(text);
    if (subtype.empty()) {
        return std::nullopt;
    }
    media.type = lower(type);
    media.subtype = lower(subtype);
    skip_space(text);
    while (!text.empty()) {
        if (text.front() != ';') {
            return std::nullopt;
        }
        text.remove_prefix(1);
        skip_space(text);
        if (take_token(text).empty() || text.empty() || text.front() != '=') {
            return std::nullopt;
        }
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '"') {
            text.remove_prefix(1);
            bool closed = false;
            while (!text.empty()) {
                char c = text.front();
                text.remove_prefix(1);
                // A backslash takes the next character with it, so an escaped quote does not close
                // the value.
                if (c == '\\' && !text.empty()) {
                    text.remove_prefix(1);
                } else if (c == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed) {
                return std::nullopt;
            }
        } else if (take_token(text).empty()) {
            return std::nullopt;
        }
        media.has_parameters = true;
        skip_space(text);
    }
    return media;
}

std::string command_from_ipc_url(std::string_view url) {
    // "ipc://localhost/<path>?query": the path starts at the first "/" after the authority.
    auto scheme_end = url.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    auto slash = rest.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    path = path.substr(0, path.find_first_of("?#"));
    return percent_decode_utf8(path);
}

std::expected<IpcHead, std::string> decode_ipc_head(SchemeRequest& request) {
    IpcHead head;
    InvokeRequest& call = head.request;
    call.cmd = command_from_ipc_url(request.uri);
    // From here on the request has lost its headers. The views that get() returns point into
    // call.headers, so the texts that go into the call's other fields are copied.
    call.headers = Headers(std::move(request.headers));
    const Headers& headers = call.headers;

    std::optional<MediaType> media;
    auto content_type = headers.get("Content-Type");
    // A request without a Content-Type, or with one holding other than visible ASCII, is taken as
    // raw bytes. One that is readable but no media type is an error.
    bool bytes = true;
    std::string type_text = "application/octet-stream";
    if (content_type && is_visible_ascii(*content_type)) {
        media = MediaType::parse(*content_type);
        if (!media) {
            return std::unexpected("unknown content type");
        }
        type_text = std::string(*content_type);
        bytes = media->is("application", "octet-stream");
    }

    // Only the key's presence and characters are checked here; comparing it with the process's key
    // is not part of decoding.
    auto key = headers.get(kInvokeKeyHeader);
    if (!key) return std::unexpected("missing Velka-Invoke-Key header");
    if (!is_visible_ascii(*key)) return std::unexpected("Velka invoke key header value must be a string");
    call.invoke_key = std::string(*key);

    auto origin = headers.get("Origin");
    if (!origin) return std::unexpected("missing Origin header");
    if (!is_visible_ascii(*origin)) return std::unexpected("Origin header value must be a string");
    // Parsed only as a check: the call keeps the text as it was sent.
    if (!CallerUrl::parse(*origin)) return std::unexpected("Origin header is not a valid URL");
    call.url = std::string(*origin);

    auto callback = read_callback(
        headers, {"Velka-Callback", "missing Velka-Callback header", "Velka callback header value must be a string",
                  "Velka callback header value must be a numeric string"});
    if (!callback) return std::unexpected(callback.error());
    call.callback = *callback;
    auto error = read_callback(
        headers, {"Velka-Error", "missing Velka-Error header", "Velka error header value must be a string",
                  "Velka error header value must be a numeric string"});
    if (!error) return std::unexpected(error.error());
    call.error = *error;

    // `bytes` is false only after a media type was parsed, so `media` holds a value here. As this
    // comes after the key, Origin and callbacks, a request with several faults reports those
    // first.
    if (!bytes && !media->is("application", "json")) {
        return std::unexpected(fmt::format("content type {} is not implemented", type_text));
    }
    head.json_body = !bytes;

    // A page load the page scripts did not write is no page load: the answer's scripts
    // then run unguarded, as for a caller that names none.
    if (auto load = headers.get(kPageLoadHeader); load && is_page_load(*load)) {
        call.page_load = std::string(*load);
    }
    return head;
}

std::expected<InvokeRequest, std::string> decode_ipc_body(IpcHead head, std::string body) {
    InvokeRequest& call = head.request;
    if (!head.json_body) {
        call.payload.data = std::move(body);
    } else if (body.empty()) {
        // Empty text is not valid JSON, so a JSON call without a body is given an empty object as
        // its payload.
        call.payload.data = boost::json::value(boost::json::object());
    } else if (body.size() >= kJsonTextFrom) {
        // Checked now, so that a page gets the same answer for bad JSON at any size.
        if (auto checked = check_json(body); !checked) return std::unexpected(checked.error());
        call.payload.data = JsonText{std::move(body)};
    } else {
        auto parsed = parse_json(body);
        if (!parsed) return std::unexpected(parsed.error());
        call.payload.data = std::move(*parsed);
    }
    // `call` is a reference into `head`, so without the move the whole request, payload included,
    // would be copied.
    return std::move(call);
}

std::expected<InvokeRequest, std::string> decode_ipc_request(SchemeRequest request, std::string body) {
    auto head = decode_ipc_head(request);
    if (!head) return std::unexpected(head.error());
    return decode_ipc_body(std::move(*head), std::move(body));
}

SchemeResponse ipc_answer(InvokeResponse response) {
    SchemeResponse out;
    // A command that fails is still answered with 200; the page learns of the failure from
    // Velka-Response, and the body then holds the error value.
    out.status = 200;
    switch (response.kind) {
        case InvokeResponse::Kind::OkJson:
            out.headers.emplace_back("Content-Type", "application/json");
            out.headers.emplace_back("Velka-Response", "ok");
            break;
        case InvokeResponse::Kind::OkBytes:
            out.headers.emplace_back("Content-Type", "application/octet-stream");
            out.headers.emplace_back("Velka-Response", "ok");
            break;
        case InvokeResponse::Kind::Error:
            out.headers.emplace_back("Content-Type", "application/json");
            out.headers.emplace_back("Velka-Response", "error");
            break;
    }
    out.body = std::move(response.body);
    return with_cors(std::move(out));
}

// Answers the request a browser sends ahead of a cross-origin POST with custom headers; the POST
// goes out only if those headers are allowed.
SchemeResponse ipc_preflight() {
    SchemeResponse out;
    out.status = 200;
    out.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return with_cors(std::move(out));
}

// Carries no Velka-Response header, unlike the answer of a command.
SchemeResponse ipc_plain(unsigned status, std::string text) {
    SchemeResponse out;
    out.status = status;
    out.headers.emplace_back("Content-Type", "text/plain");
    out.body = std::move(text);
    return with_cors(std::move(out));
}

}  // namespace orvik::bridge
