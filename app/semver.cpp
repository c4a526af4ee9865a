/*
 * Parses version text strictly and writes it back. The optional parts are cut off from the right,
 * build first and then pre-release, and what remains must be three dotted numbers. Text that
 * parses comes back unchanged from to_string, since leading zeros in the numbers and empty parts
 * are refused.
 */
#include "app/semver.hpp"

#include <charconv>

#include <fmt/format.h>

namespace orvik::app {
namespace {

bool valid_identifiers(std::string_view part) {
    if (part.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        auto dot = part.find('.', start);
        // A leading, doubled or trailing dot gives an empty identifier: after "a." start is 2, the
        // size of the text, where substr returns an empty view and does not throw.
        auto ident = part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
        if (ident.empty()) {
            return false;
        }
        for (char c : ident) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) {
                return false;
            }
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

std::expected<std::uint64_t, std::string> number(std::string_view text, std::string_view what) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // For an unsigned type from_chars accepts no sign; it reports overflow in ec and stops at the
    // first non-digit, so end must reach the end of the text. "0" passes, "01" and "1x" do not.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        (text.size() > 1 && text[0] == '0')) {
        return std::unexpected(fmt::format("invalid {} version number \"{}\"", what, text));
    }
    return value;
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
    SemVer v;
    // The plus is sought before the minus because build metadata may hold hyphens: "1.2.3+b-7" has
    // the build "b-7" and no pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build)) {
            return std::unexpected(fmt::format("invalid build metadata in version \"{}\"", text));
        }
        text = text.substr(0, plus);
    }
    // Only the first hyphen separates, so "1.2.3-rc-1" has the pre-release "rc-1".
    auto minus = text.find('-');
    if (minus != std::string_view::npos) {
        v.pre = std::string(text.substr(minus + 1));
        if (!valid_identifiers(v.pre)) {
            return std::unexpected(fmt::format("invalid pre-release in version \"{}\"", text));
        }
        text = text.substr(0, minus);
    }
    auto d1 = text.find('.');
    // A missing first dot carries npos into d2, so one test below covers both dots.
    auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
    if (d2 == std::string_view::npos || text.find('.', d2 + 1) != std::string_view::npos) {
        return std::unexpected(fmt::format("version \"{}\" is not major.minor.patch", text));
    }
    auto major = number(text.substr(0, d1), "major");
    auto minor = number(text.substr(d1 + 1, d2 - d1 - 1), "minor");
    auto patch = number(text.substr(d2 + 1), "patch");
    if (!major) return std::unexpected(major.error());
    if (!minor) return std::unexpected(minor.error());
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string SemVer::to_string() const {
    auto s = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

}  // namespace orvik::app
