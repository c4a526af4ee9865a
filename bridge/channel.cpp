/*
 * Sends messages from commands to page callbacks, either written into a script or, when large,
 * parked in a queue that the page empties with a fetch command. PageChannel numbers its messages
 * and ends with a marker; deliver picks the direct or the parked way. ChannelGroup answers the
 * fetch by taking the body, provided the asking page matches its owner. The queue is guarded by a
 * mutex and drops bodies whose document has been replaced.
 */
#include "bridge/channel.hpp"

#include <fmt/format.h>

#include "app/log.hpp"
#include "bridge/callback_script.hpp"
#include "bridge/json_text.hpp"

namespace orvik::bridge {

std::uint32_t ChannelDataQueue::store(ChannelBody body, BodyOwner owner) {
    // An id is handed out even when the body is then dropped, so the caller needs no special case;
    // a fetch for it ends in "data not found".
    const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    if (!owner.page_load.empty()) {
        auto current = current_load_.find(owner.webview_label);
        if (current != current_load_.end() && current->second != owner.page_load) {
            return id;  // its document is gone: nobody will ever fetch it
        }
    }
    // Ids wrap around after 2^32 bodies; an old entry still stored under a reused id is replaced.
    bodies_.insert_or_assign(id, Entry{std::move(body), std::move(owner)});
    return id;
}

void ChannelDataQueue::note_page_load(std::string_view webview_label, std::string_view page_load) {
    if (page_load.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    // On the first call seen from a web view the cleanup below still runs, since bodies may have
    // been parked before any page load was noted.
    auto [current, added] = current_load_.try_emplace(std::string(webview_label), page_load);
    if (!added) {
        // The usual case, another call from the same document, ends here without walking the
        // bodies.
        if (current->second == page_load) {
            return;
        }
        current->second = std::string(page_load);
    }
    // If web view "main" moves from load A to load B, its bodies for A go, while those of other
    // web views and those without a page load stay.
    std::erase_if(bodies_, [&](const auto& entry) {
        const BodyOwner& owner = entry.second.owner;
        return owner.webview_label == webview_label && !owner.page_load.empty() && owner.page_load != page_load;
    });
}

// Hands out a body at most once. A request from the wrong page leaves the entry in place, so the
// rightful page can still fetch it.
std::optional<ChannelBody> ChannelDataQueue::take(std::uint32_t id, const BodyOwner& asking) {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(id);
    if (it == bodies_.end()) {
        return std::nullopt;
    }
    // A body parked for a call that named no page load (a hand-made script message) goes
    // to the same web view and kind of page; otherwise only to the page load it was made for.
    const BodyOwner& owner = it->second.owner;
    const bool same_page = owner.webview_label == asking.webview_label && owner.local == asking.local &&
                           (owner.page_load.empty() || owner.page_load == asking.page_load);
    if (!same_page) {
        return std::nullopt;
    }
    // Moved out before the erase, which destroys the entry that owner also refers to.
    ChannelBody body = std::move(it->second.body);
    bodies_.erase(it);
    return body;
}

std::size_t ChannelDataQueue::size() const {
    std::lock_guard lock(mutex_);
    return bodies_.size();
}

namespace {

// The page fetches a parked body with an ordinary call and hands it to callback `id`.
std::string fetch_script(std::uint32_t data_id, CallbackId id, std::optional<std::uint64_t> index,
                         std::string_view page_load) {
    // Without an index the callback gets the bare response; with index 3 it gets "{ message:
    // response, index: 3 }". The doubled braces are how fmt writes a single one.
    std::string handoff = index ? fmt::format("{{ message: response, index: {} }}", *index) : std::string("response");
    return for_page_load(
        page_load,
        fmt::format("window.__VELKA_INTERNALS__.invoke('{}', null, {{ headers: {{ '{}': '{}' }} }}).then((response) => "
                    "window.__VELKA_INTERNALS__.runCallback({}, {})).catch(console.error)",
                    kFetchCommand, kChannelIdHeader, data_id, id, handoff));
}

std::string wrap_message(std::string_view value, std::optional<std::uint64_t> index) {
    if (!index) {
        return std::string(value);
    }
    std::string out;
    out.reserve(value.size() + 40);
    out.append("{ message: ");
    out.append(value);
    fmt::format_to(std::back_inserter(out), ", index: {} }}", *index);
    return out;
}

// Delivers without checking: the caller made sure a direct JSON body is JSON.
void deliver(PageLink& link, const BodyOwner& page, CallbackId id, ChannelBody body,
             std::optional<std::uint64_t> index) {
    const std::string& label = page.webview_label;
    // Must stay the same condition as in check_direct, or unchecked JSON could be written into a
    // script. A body of exactly kDirectJsonLimit bytes is already parked.
    if (body.kind == ChannelBody::Kind::Json && body.data.size() < kDirectJsonLimit) {
        link.evaluate(label, callback_script_expression(id, wrap_message(json_value_expression(body.data), index),
                                                        page.page_load));
        return;
    }
    if (body.kind == ChannelBody::Kind::Raw && body.data.size() < kDirectBytesLimit) {
        // The bytes become a typed array literal, and ".buffer" gives the callback an ArrayBuffer.
        std::string value = "new Uint8Array(";
        append_byte_array(value, body.data);
        value.append(").buffer");
        link.evaluate(label, callback_script_expression(id, wrap_message(value, index), page.page_load));
        return;
    }
    // Parked bodies reach the page through fetch and its JSON reader, never as script
    // text, so they need no check here.
    const std::uint32_t data_id = link.queue.store(std::move(body), page);
    // Comes after the store, so the body is already in the queue when the page asks for it.
    link.evaluate(label, fetch_script(data_id, id, index, page.page_load));
}

// Only JSON that is written into a script must be checked.
std::expected<void, std::string> check_direct(const ChannelBody& body) {
    if (body.kind == ChannelBody::Kind::Json && body.data.size() < kDirectJsonLimit) {
        return check_json(body.data);
    }
    return {};
}

}  // namespace

void evaluate_in_page(PageLink& link, const BodyOwner& page, std::string_view script) {
    if (link.evaluate) {
        link.evaluate(page.webview_label, for_page_load(page.page_load, script));
    }
}

// Checks first, so on an error nothing has reached the page. Without an index the value is passed
// bare, not wrapped in a message object.
std::expected<void, std::string> send_on_channel(PageLink& link, const BodyOwner& page, CallbackId id, ChannelBody body,
                                                 std::optional<std::uint64_t> index) {
    if (auto valid = check_direct(body); !valid) {
        return std::unexpected(valid.error());
    }
    deliver(link, page, id, std::move(body), index);
    return {};
}

// State shared by all copies of one PageChannel: they draw from one index counter, and the end
// marker is sent when the last copy is gone. It cannot be copied itself, as a second copy would
// send a second marker.
struct PageChannel::Stream {
    Stream(std::shared_ptr<PageLink> l, BodyOwner p, CallbackId i) : link(std::move(l)), page(std::move(p)), id(i) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (link && link->evaluate) {
            // The counter equals the number of indexes taken: after messages 0, 1 and 2 the marker
            // carries 3, which tells the page how many must come before the end.
            const auto sent = next_index.load();
            link->evaluate(
                page.webview_label,
                callback_script_expression(id, fmt::format("{{ end: true, index: {} }}", sent), page.page_load));
        }
    }

    std::shared_ptr<PageLink> link;
    BodyOwner page;
    CallbackId id;
    std::atomic<std::uint64_t> next_index{0};
};

// Expects kPrefix followed by a number that parse_u32 accepts; a wrong prefix and a bad number
// give different errors.
std::expected<CallbackId, std::string> PageChannel::parse_id(std::string_view text) {
    if (!text.starts_with(kPrefix)) {
        return std::unexpected("invalid channel string");
    }
    auto id = parse_u32(text.substr(kPrefix.size()));
    if (!id) {
        return std::unexpected("invalid channel ID");
    }
    return *id;
}

PageChannel::PageChannel(std::shared_ptr<PageLink> link, BodyOwner page, CallbackId id)
    : stream_(std::make_shared<Stream>(std::move(link), std::move(page), id)) {}

CallbackId PageChannel::id() const {
    return stream_->id;
}

const std::string& PageChannel::webview_label() const {
    return stream_->page.webview_label;
}

const BodyOwner& PageChannel::page() const {
    return stream_->page;
}

void PageChannel::send(const boost::json::value& message) {
    // The atomic step gives each message its own index even with several senders. Scripts may
    // arrive in another order, which the page settles by index.
    const auto index = stream_->next_index.fetch_add(1);
    // No check_direct here, as text from the serializer is JSON already.
    deliver(*stream_->link, stream_->page, stream_->id,
            ChannelBody{ChannelBody::Kind::Json, boost::json::serialize(message)}, index);
}

std::expected<void, std::string> PageChannel::send_json(std::string json_text) {
    ChannelBody body{ChannelBody::Kind::Json, std::move(json_text)};
    // Checked before an index is taken: the page waits for every index in turn.
    if (auto valid = check_direct(body); !valid) {
        return std::unexpected(valid.error());
    }
    const auto index = stream_->next_index.fetch_add(1);
    deliver(*stream_->link, stream_->page, stream_->id, std::move(body), index);
    return {};
}

// Cannot fail on content: raw bytes are written as numbers or parked, so there is nothing to
// validate.
void PageChannel::send_bytes(Bytes bytes) {
    const auto index = stream_->next_index.fetch_add(1);
    deliver(*stream_->link, stream_->page, stream_->id, ChannelBody{ChannelBody::Kind::Raw, std::move(bytes)}, index);
}

std::expected<PageChannel, std::string> ArgDecoder<PageChannel>::decode(const boost::json::value& v,
                                                                        const CommandCall& call) {
    if (!v.is_string()) {
        return std::unexpected(wrong_type(v, "a string"));
    }
    auto id = PageChannel::parse_id(v.get_string());
    if (!id) {
        return std::unexpected(id.error());
    }
    // Refused at decoding, because send dereferences the link without testing it.
    if (!call.link) {
        return std::unexpected("the call has no page to send to");
    }
    // Binds the channel to the page load that made the call, so later messages do not run in a
    // document that replaces it.
    return PageChannel(call.link, BodyOwner{call.webview_label, call.local, call.page_load}, *id);
}

bool ChannelGroup::handle(CommandCall& call) {
    // False tells the caller that the command does not belong to this group, and no answer has
    // been sent; each path below answers once and returns true.
    if (call.command != "fetch") {
        return false;
    }
    auto header = call.headers.get(kChannelIdHeader);
    std::optional<std::uint32_t> data_id;
    // A missing header, one with other characters and one that is not a number all end in the same
    // error.
    if (header && is_visible_ascii(*header)) {
        data_id = parse_u32(*header);
    }
    if (!data_id) {
        call.respond(InvokeResponse::error("missing channel id header"));
        return true;
    }
    // Only the page load that the body was parked for can fetch it.
    auto body = link_->queue.take(*data_id, BodyOwner{call.webview_label, call.local, call.page_load});
    // An id that was never stored, was already fetched, was dropped or belongs to another page
    // gives the same answer, so the page cannot tell these apart.
    if (!body) {
        call.respond(InvokeResponse::error("data not found"));
        return true;
    }
    // The kind stored with the body decides the form of the answer, bytes or JSON; the data is
    // moved, not copied.
    call.respond(body->kind == ChannelBody::Kind::Raw ? InvokeResponse::ok_bytes(std::move(body->data))
                                                      : InvokeResponse::ok_json(std::move(body->data)));
    return true;
}

}  // namespace orvik::bridge
