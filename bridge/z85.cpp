/*
 * Encodes each 4-byte group as a big-endian 32-bit number written in five base-85 digits. Empty
 * input gives an empty string.
 */
#include "bridge/z85.hpp"

#include <fmt/format.h>

namespace orvik::bridge {
namespace {

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
// 85 digits and the terminating NUL.
static_assert(sizeof kAlphabet == 86);

}  // namespace

std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> data) {
    if (data.size() % 4 != 0) {
        return std::unexpected(fmt::format("z85 input length {} is not a multiple of 4", data.size()));
    }
    std::string out;
    out.reserve(data.size() / 4 * 5);
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                              (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
        char block[5];
        // Remainders give the lowest digit first, so the block fills from the right: bytes 0, 0,
        // 0, 86 become "00011". Five digits always suffice, as 85^5 exceeds 2^32.
        for (int k = 4; k >= 0; --k) {
            block[k] = kAlphabet[value % 85];
            value /= 85;
        }
        out.append(block, 5);
    }
    return out;
}

}  // namespace orvik::bridge
