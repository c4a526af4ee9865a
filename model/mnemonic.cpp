/*
 * Rewrites ampersand-marked menu text for the toolkit in four whole-string passes, each scanning
 * left to right without rescanning what it has just inserted.
 */
#include "model/mnemonic.hpp"

namespace orvik::model {
namespace {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const auto hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace

std::string mnemonic_text(std::string_view text) {
    // The order matters: a "[~~]" already in the text also ends up as "&".
    std::string out = replace_all(text, "_", "__");
    // Pairs are parked first so that the single-ampersand pass cannot split them: "A&&B" goes
    // through "A[~~]B" to "A&B".
    out = replace_all(out, "&&", "[~~]");
    out = replace_all(out, "&", "_");
    return replace_all(out, "[~~]", "&");
}

}  // namespace orvik::model
