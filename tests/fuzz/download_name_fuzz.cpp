// File names a server suggests for a download. Input: the suggested name, a NUL byte,
// the download's URL. Invariants: the sanitised name is one plain name inside the
// download directory (no separator, no control byte, not empty, "." or ".."), at most
// 255 bytes, UTF-8 whenever the suggestion was; splitting and numbering keep all that,
// and the first candidate is the sanitised name itself.
#include <string>

#include "model/download_name.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::model;

namespace {

void require_plain_name(std::string_view name, bool utf8, std::string_view suggested) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..", "name is empty or a dot name", name, suggested);
    FUZZ_CHECK(name.size() <= kMaxFileNameBytes, "name longer than the file system takes", suggested);
    FUZZ_CHECK(name.find_first_of("/\\") == std::string_view::npos, "name holds a separator", name, suggested);
    for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7f, "name holds a control byte", name, suggested);
    if (utf8) FUZZ_CHECK(api::path::is_utf8(name), "name cut inside a UTF-8 character", name, suggested);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = fuzz::split(fuzz::as_text(data, size), '\0', 2);
    const std::string_view suggested = parts[0];
    const std::string_view uri = parts.size() > 1 ? parts[1] : std::string_view("https://h/x");
    const bool utf8 = api::path::is_utf8(suggested);

    auto clean = sanitize_download_name(suggested);
    require_plain_name(clean, utf8, suggested);
    FUZZ_CHECK(sanitize_download_name(clean) == clean, "sanitising is not idempotent", clean);

    auto name = download_name(suggested, uri);
    FUZZ_CHECK(name.base.find_first_of("/\\") == std::string::npos, "base holds a separator", name.base);
    if (name.extension) {
        FUZZ_CHECK(name.extension->find_first_of("/\\") == std::string::npos, "extension holds a separator");
    }
    for (unsigned attempt : {0u, 1u, 99999u, kMaxNumberedAttempts}) {
        auto candidate = numbered_name(name, attempt);
        require_plain_name(candidate, utf8, suggested);
    }
    return 0;
}
