/*
 * Pins the text form and the matching rule of the invoke key, together with the Z85 encoding.
 * Input to the encoder is accepted in whole four-byte blocks, and a key matches its complete text
 * and not a shortened, lengthened or altered one.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "bridge/invoke_key.hpp"
#include "bridge/z85.hpp"

namespace orvik::bridge {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
    // The example of the ZeroMQ specification.
    const std::array<std::uint8_t, 8> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    auto text = z85_encode(hello);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "HelloWorld");
}

TEST(Z85, EdgeBlocksAndLengthCheck) {
    const std::array<std::uint8_t, 8> edges = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // Four bytes become five base-85 digits. 0xFFFFFFFF is 4294967295, which splits into the
    // digits 82, 23, 54, 12 and 0, written as %, n, S, c and 0.
    EXPECT_EQ(*z85_encode(edges), "00000%nSc0");
    const std::array<std::uint8_t, 3> odd = {1, 2, 3};
    EXPECT_FALSE(z85_encode(odd));
}

TEST(InvokeKey, IsTwentyCharactersOfFreshRandomness) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        auto key = InvokeKey::generate();
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key->reveal().size(), InvokeKey::kTextLength);
        seen.insert(key->reveal());
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(InvokeKey, MatchesOnlyItsExactText) {
    std::array<std::uint8_t, 16> bytes{};
    auto key = InvokeKey::from_bytes(bytes);
    ASSERT_TRUE(key);
    const std::string text = key->reveal();
    EXPECT_TRUE(key->matches(text));
    EXPECT_FALSE(key->matches(text.substr(0, 19)));
    EXPECT_FALSE(key->matches(text + "0"));
    EXPECT_FALSE(key->matches(""));
    std::string flipped = text;
    // The replacement depends on the last character, so the text differs whatever that character
    // was.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    EXPECT_FALSE(key->matches(flipped));
    const std::array<std::uint8_t, 15> short_bytes{};
    EXPECT_FALSE(InvokeKey::from_bytes(short_bytes));
}

}  // namespace
}  // namespace orvik::bridge
