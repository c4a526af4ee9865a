#pragma once
// The per-process secret that every page call must carry. It is written only into the
// function scope of the invoke script, so a page that did not receive the bridge scripts
// (an iframe, a page that posts hand-made messages) cannot produce it. It is never logged:
// the type offers no formatting and no implicit conversion to text.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orvik::bridge {

class InvokeKey {
public:
    static constexpr std::size_t kRandomBytes = 16;
    static constexpr std::size_t kTextLength = 20;

    // 16 bytes from the operating system's random source, Z85-encoded.
    static std::expected<InvokeKey, std::string> generate();
    // The key made from given bytes (tests use fixed keys).
    static std::expected<InvokeKey, std::string> from_bytes(std::span<const std::uint8_t> bytes);

    // Byte-for-byte comparison that takes the same time wherever the texts differ.
    [[nodiscard]] bool matches(std::string_view candidate) const;
    // The text itself, for the one place that writes it: the invoke script.
    [[nodiscard]] const std::string& reveal() const { return text_; }

private:
    explicit InvokeKey(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace orvik::bridge
