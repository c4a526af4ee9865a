#pragma once
// One-way message streams from the native side to a page callback.
//
// Small messages are evaluated in the page directly; larger ones are parked in the
// ChannelDataQueue and the page fetches them back over the ipc scheme with the command
// "plugin:__VELKA_CHANNEL__|fetch", which carries bytes without re-encoding them.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/json.hpp>

#include "bridge/args.hpp"
#include "bridge/command_group.hpp"
#include "bridge/invoke.hpp"

namespace orvik::bridge {

inline constexpr std::string_view kChannelGroup = "__VELKA_CHANNEL__";
inline constexpr std::string_view kFetchCommand = "plugin:__VELKA_CHANNEL__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Velka-Channel-Id";
// Below these sizes a channel message is evaluated in the page directly.
inline constexpr std::size_t kDirectJsonLimit = 8192;
inline constexpr std::size_t kDirectBytesLimit = 1024;

// Runs a script in the main frame of a web view (by label), from any thread; failures
// are dropped. The host supplies it; tests record the scripts.
using ScriptSink = std::function<void(std::string webview_label, std::string script)>;

// A body waiting for the page to fetch it.
struct ChannelBody {
    enum class Kind { Json, Raw };
    Kind kind = Kind::Json;
    std::string data;
};

// The page an answer or a message is meant for: its web view, whether it is one of the
// application's own pages, and the page load (document) that made the call. Scripts for
// it run only in that document (see for_page_load in callback_script.hpp).
struct BodyOwner {
    std::string webview_label;
    bool local = true;
    std::string page_load;  // empty: the call named none
    bool operator==(const BodyOwner&) const = default;
};

// Pending bodies by data id. Ids come from one atomic counter starting at 0; an entry
// stays until the page fetches it. The fetch command passes access control for every
// page, so a body is handed only to a caller like the one it was made for: a page of
// another origin shown later in the same web view cannot read what was left for the
// application's pages by counting through the ids.
//
// A body for a document that a web view has left is never fetched (scripts for a page load
// run only in its document), so it is not kept: once a web view's calls come from another
// page load, the bodies of its earlier ones go, and none is parked for them any more.
class ChannelDataQueue {
public:
    // Parks `body` and answers its id; for a page load the web view has left, the id of
    // nothing.
    std::uint32_t store(ChannelBody body, BodyOwner owner);
    // The body under `id` if `asking` is its owner (then it is removed); none otherwise.
    std::optional<ChannelBody> take(std::uint32_t id, const BodyOwner& asking);
    // A call of `page_load` (not empty) came from `webview_label`: it is the web view's
    // document now.
    void note_page_load(std::string_view webview_label, std::string_view page_load);
    [[nodiscard]] std::size_t size() const;

private:
    struct Entry {
        ChannelBody body;
        BodyOwner owner;
    };
    std::atomic<std::uint32_t> next_id_{0};
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, Entry> bodies_;
    std::unordered_map<std::string, std::string> current_load_;  // by web view label
};

// What reaching a page takes: script evaluation and the queue of large bodies. Shared by
// every channel so that a channel outliving start-up objects stays valid.
struct PageLink {
    ScriptSink evaluate;
    ChannelDataQueue queue;
};

// Evaluates `script` for `page`: in its web view, and only while its document is shown.
// Anything that reaches a page on behalf of a call (answers, channel messages, events)
// goes this way.
void evaluate_in_page(PageLink& link, const BodyOwner& page, std::string_view script);

// Sends one message to callback `id` of web view `label`. With an index the message is a
// page-made channel's ({ message, index }); without, it is a plain answer. Fails (and
// sends nothing) when a JSON body that would be written into a script is not JSON.
std::expected<void, std::string> send_on_channel(PageLink& link, const BodyOwner& page, CallbackId id, ChannelBody body,
                                                 std::optional<std::uint64_t> index);

// A channel that the page made and passed as a command argument ("__CHANNEL__:<id>").
// Copies share one stream; when the last copy goes, the page is told that the stream
// ended, with the number of messages sent.
class PageChannel {
public:
    static constexpr std::string_view kPrefix = "__CHANNEL__:";

    // The callback id of a channel argument's string form.
    static std::expected<CallbackId, std::string> parse_id(std::string_view text);

    PageChannel(std::shared_ptr<PageLink> link, BodyOwner page, CallbackId id);

    [[nodiscard]] CallbackId id() const;
    [[nodiscard]] const std::string& webview_label() const;
    [[nodiscard]] const BodyOwner& page() const;

    void send(const boost::json::value& message);
    // Fails, sending nothing, when `json_text` is not one JSON value.
    std::expected<void, std::string> send_json(std::string json_text);
    void send_bytes(Bytes bytes);

private:
    struct Stream;
    std::shared_ptr<Stream> stream_;
};

// A channel argument: the string form is decoded and bound to the calling web view.
template <>
struct ArgDecoder<PageChannel> {
    static std::expected<PageChannel, std::string> decode(const boost::json::value& v, const CommandCall& call);
};

// The group "__VELKA_CHANNEL__" with its one command, fetch: answers the queued body named
// by the "Velka-Channel-Id" header and removes it.
class ChannelGroup final : public CommandGroup {
public:
    explicit ChannelGroup(std::shared_ptr<PageLink> link) : link_(std::move(link)) {}
    [[nodiscard]] std::string_view name() const override { return kChannelGroup; }
    bool handle(CommandCall& call) override;

private:
    std::shared_ptr<PageLink> link_;
};

}  // namespace orvik::bridge
