#include "model/mnemonic.hpp"

#include <gtest/gtest.h>

namespace orvik::model {
namespace {

TEST(MnemonicText, ConvertsMarksInOrder) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    for (const auto& c : {
             Case{"Save && E&xit", "Save & E_xit"},  // shows "Save & Exit", x underlined
             Case{"&File", "_File"},
             Case{"Plain", "Plain"},
             Case{"", ""},
             Case{"snake_case", "snake__case"},  // a literal underscore stays literal
             Case{"_&_", "_____"},
             Case{"&&&x", "&_x"},
             Case{"A&&B&&C", "A&B&C"},
             Case{"a[~~]b", "a&b"},  // text that already holds the marker shows an ampersand
             Case{"trailing&", "trailing_"},
             Case{"Ü&ber", "Ü_ber"},
         }) {
        EXPECT_EQ(mnemonic_text(c.text), c.shown) << c.text;
    }
}

}  // namespace
}  // namespace orvik::model
