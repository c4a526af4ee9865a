/*
 * Makes the key text from random bytes, which from_bytes() checks for length and encodes, and
 * compares candidates with it.
 */
#include "bridge/invoke_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "bridge/z85.hpp"

namespace orvik::bridge {

std::expected<InvokeKey, std::string> InvokeKey::generate() {
    std::array<std::uint8_t, kRandomBytes> bytes{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks
    // for what is still lacking. Another error ends in a failure, not in a key with zero bytes
    // left in it.
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(fmt::format("failed to generate the invoke key: {}", std::strerror(errno)));
        }
        filled += static_cast<std::size_t>(n);
    }
    return from_bytes(bytes);
}

std::expected<InvokeKey, std::string> InvokeKey::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kRandomBytes) {
        return std::unexpected(fmt::format("an invoke key takes {} bytes, not {}", kRandomBytes, bytes.size()));
    }
    auto text = z85_encode(bytes);
    if (!text) {
        return std::unexpected(text.error());
    }
    return InvokeKey(std::move(*text));
}

bool InvokeKey::matches(std::string_view candidate) const {
    if (candidate.size() != text_.size()) {
        return false;
    }
    // Differences are gathered and looked at only after the last byte; leaving at the first one
    // would let the time tell where it is.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        diff |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
    }
    return diff == 0;
}

}  // namespace orvik::bridge
