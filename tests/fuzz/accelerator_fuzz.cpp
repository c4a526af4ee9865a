// Menu accelerator text, as pages write it in menu item descriptions. Invariants: an
// accepted accelerator written back in its canonical spelling reads as the same
// accelerator (decode -> encode -> decode), and binds to the toolkit or fails with the
// unsupported-key error; a refusal's message is UTF-8 a page can be shown.
#include <string>

#include "model/accelerator.hpp"
#include "model/mnemonic.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::model;

namespace {

std::string canonical(const Accelerator& a) {
    std::string out;
    if (has(a.modifiers, Modifier::Alt)) out += "Alt+";
    if (has(a.modifiers, Modifier::Control)) out += "Control+";
    if (has(a.modifiers, Modifier::Shift)) out += "Shift+";
    if (has(a.modifiers, Modifier::Super)) out += "Super+";
    out += key_name(a.key);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    auto parsed = parse_accelerator(text);
    if (!parsed) {
        // Page text arrives as JSON strings, so it is UTF-8; the message quoting it must
        // stay so.
        if (api::path::is_utf8(text)) {
            FUZZ_CHECK(api::path::is_utf8(parsed.error().message), "error is not UTF-8", parsed.error().message);
        }
    } else {
        FUZZ_CHECK(!key_name(parsed->key).empty(), "accepted key has no name", text);
        auto written = canonical(*parsed);
        auto again = parse_accelerator(written);
        FUZZ_CHECK(again.has_value(), "canonical spelling refused", written, text);
        FUZZ_CHECK(*again == *parsed, "canonical spelling reads as another accelerator", written, text);
        auto bound = bind_accelerator(*parsed);
        FUZZ_CHECK(bound.has_value() || bound.error().kind == MenuErrorKind::UnsupportedKey, "binding failed oddly",
                   text);
        if (bound) FUZZ_CHECK(bound->keysym != 0, "bound to no key symbol", text);
    }

    // Menu texts with mnemonics: the toolkit's form keeps UTF-8 text UTF-8 and never
    // grows by more than doubling underscores.
    auto toolkit = mnemonic_text(text);
    if (api::path::is_utf8(text)) FUZZ_CHECK(api::path::is_utf8(toolkit), "mnemonic text broke UTF-8", text, toolkit);
    FUZZ_CHECK(toolkit.size() <= 2 * text.size(), "mnemonic text grew too much", text, toolkit);
    return 0;
}
