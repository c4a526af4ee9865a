#pragma once
// Z85, the ZeroMQ base-85 text encoding: every 4 bytes become 5 printable characters.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace orvik::bridge {

// Encodes `data`, whose length must be a multiple of 4.
std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> data);

}  // namespace orvik::bridge
