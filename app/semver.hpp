#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvik::app {

// A semantic version: major.minor.patch with optional pre-release and build parts.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // without the leading "-"
    std::string build;  // without the leading "+"

    static std::expected<SemVer, std::string> parse(std::string_view text);
    [[nodiscard]] std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};

}  // namespace orvik::app
