// The path group's string operations on page-given paths. Input: path elements
// separated by NUL bytes. Invariants: normalize is idempotent; join and resolve give
// text with no "." or ".." left to resolve; resolve is absolute; basename and extname
// answer UTF-8; parent and pop agree and always shorten the path.
#include <string>
#include <vector>

#include "api/path/components.hpp"
#include "api/path/operations.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orvik;
using namespace orvik::api::path;

namespace {

// Only the root and plain names: nothing left to resolve.
bool only_names(std::string_view path) {
    auto parts = components(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i == 0 && parts[i].kind == ComponentKind::Root) continue;
        if (parts[i].kind != ComponentKind::Normal) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pieces = fuzz::split(fuzz::as_text(data, size), '\0', 16);
    std::vector<std::string> paths(pieces.begin(), pieces.end());
    const std::string& first = paths.front();

    auto once = normalize(first);
    FUZZ_CHECK(normalize(once) == once, "normalize is not idempotent", first, once);
    FUZZ_CHECK(is_absolute(once) == is_absolute(first), "normalize changed absoluteness", first, once);

    auto joined = join(paths);
    FUZZ_CHECK(!joined.empty(), "join gave nothing");
    FUZZ_CHECK(join({joined}) == joined, "join of a joined path changes it", joined);

    const CurrentDirReader cwd = [] { return std::expected<std::string, std::string>("/home/user/work"); };
    auto resolved = resolve(paths, cwd);
    FUZZ_CHECK(resolved.has_value(), "resolve failed with a readable current dir");
    FUZZ_CHECK(is_absolute(*resolved), "resolve is not absolute", *resolved);
    FUZZ_CHECK(only_names(*resolved), "resolve left dots", *resolved);

    // `ext` comes from a page's JSON string, so it is UTF-8.
    const bool ext_given = paths.size() > 1 && is_utf8(paths[1]);
    if (auto name = basename(first, ext_given ? std::optional<std::string_view>(paths[1]) : std::nullopt)) {
        FUZZ_CHECK(is_utf8(*name), "basename not UTF-8", *name);
    }
    if (auto ext = extname(first)) {
        FUZZ_CHECK(is_utf8(*ext), "extname not UTF-8", *ext);
        FUZZ_CHECK(ext->find('/') == std::string::npos, "extension holds a separator", *ext);
    }
    (void)dirname(first);

    FUZZ_CHECK(is_utf8(repair_utf8(first)), "repair_utf8 left invalid UTF-8", first);
    if (is_utf8(first)) FUZZ_CHECK(repair_utf8(first) == first, "repair_utf8 changed valid text", first);

    auto up = parent(first);
    std::string popped = first;
    bool did_pop = pop(popped);
    FUZZ_CHECK(did_pop == up.has_value(), "parent and pop disagree", first);
    if (up) {
        FUZZ_CHECK(popped == *up, "pop and parent give different paths", first, popped, *up);
        FUZZ_CHECK(up->size() < first.size(), "parent did not shorten the path", first);
    }
    return 0;
}
