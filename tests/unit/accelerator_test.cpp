/*
 * Tests how accelerator text such as "Ctrl+Shift+T" becomes a modifier mask and an X key symbol.
 * The work has two stages, and the tests keep them apart: parse_accelerator reads the text, and
 * bind_accelerator turns the parsed result into mask and symbol. Two parameterized suites run
 * tables of accepted and refused spellings; the single tests after them pin exact messages, keys
 * that parse but cannot be bound, character conversion and modifier order. Failures carry the
 * input text where a table drives them.
 */
#include "model/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace orvik::model {
namespace {

using namespace gdk_bits;

// One accepted spelling and what it must bind to. A mask of 0 means that the key stands alone.
struct ValidCase {
    std::string_view text;
    std::uint32_t mask;
    std::uint32_t keysym;
};

// Holds no state; it exists to tie the parameter type to the suite.
class AcceleratorReading : public ::testing::TestWithParam<ValidCase> {};

// Runs both stages on one spelling. The ASSERT lines stop the case at the first stage that fails,
// since the lines after them dereference the result.
TEST_P(AcceleratorReading, ReadsAndBinds) {
    const auto& c = GetParam();
    auto accelerator = parse_accelerator(c.text);
    ASSERT_TRUE(accelerator) << c.text << ": " << accelerator.error().message;
    auto binding = bind_accelerator(*accelerator);
    ASSERT_TRUE(binding) << c.text << ": " << binding.error().message;
    EXPECT_EQ(binding->modifier_mask, c.mask) << c.text;
    EXPECT_EQ(binding->keysym, c.keysym) << c.text;
}

// Letters are expected as upper-case symbols whatever the case of the text, with Shift showing in
// the mask alone: "ctrl + shift + t" gives 'T' with both masks, and "K" gives 'K' with mask 0. The
// CmdOrCtrl family means Control here, while Cmd, Command and Super mean Meta. Function keys are
// numbered on from kF1, so F12 is kF1 + 11 and F24, the highest accepted, is kF1 + 23.
INSTANTIATE_TEST_SUITE_P(
    ValidForms, AcceleratorReading,
    ::testing::Values(
        // The same accelerator in different spellings and cases.
        ValidCase{"Ctrl+Shift+T", kControlMask | kShiftMask, 'T'},
        ValidCase{"ctrl + shift + t", kControlMask | kShiftMask, 'T'},
        ValidCase{"CmdOrCtrl+Shift+KeyT", kControlMask | kShiftMask, 'T'},
        ValidCase{"  Shift + Alt + K  ", kShiftMask | kMod1Mask, 'K'},
        ValidCase{"\u00a0Ctrl +\tK\u2003", kControlMask, 'K'},  // any white space is trimmed
        // Modifier aliases.
        ValidCase{"Option+X", kMod1Mask, 'X'}, ValidCase{"ALT+x", kMod1Mask, 'X'},
        ValidCase{"CONTROL+a", kControlMask, 'A'}, ValidCase{"CmdOrControl+A", kControlMask, 'A'},
        ValidCase{"CommandOrCtrl+A", kControlMask, 'A'}, ValidCase{"commandorcontrol+A", kControlMask, 'A'},
        ValidCase{"Cmd+A", kMetaMask, 'A'}, ValidCase{"Command+A", kMetaMask, 'A'},
        ValidCase{"Super+A", kMetaMask, 'A'},
        // A repeated modifier is simply set again.
        ValidCase{"Ctrl+Control+Shift+A", kControlMask | kShiftMask, 'A'},
        ValidCase{"Ctrl+Alt+Shift+Super+Z", kControlMask | kMod1Mask | kShiftMask | kMetaMask, 'Z'},
        // A key alone.
        ValidCase{"K", 0, 'K'}, ValidCase{"F1", 0, kF1}, ValidCase{"F24", 0, kF1 + 23}, ValidCase{"f12", 0, kF1 + 11},
        // Digits and punctuation, in both spellings.
        ValidCase{"Ctrl+0", kControlMask, '0'}, ValidCase{"Ctrl+Digit9", kControlMask, '9'},
        ValidCase{"Ctrl+`", kControlMask, '`'}, ValidCase{"Ctrl+Backquote", kControlMask, '`'},
        ValidCase{"Ctrl+\\", kControlMask, '\\'}, ValidCase{"Ctrl+[", kControlMask, '['},
        ValidCase{"Ctrl+BracketRight", kControlMask, ']'}, ValidCase{"Ctrl+,", kControlMask, ','},
        ValidCase{"Ctrl+=", kControlMask, '='}, ValidCase{"Ctrl+-", kControlMask, '-'},
        ValidCase{"Ctrl+Minus", kControlMask, '-'}, ValidCase{"Ctrl+.", kControlMask, '.'},
        ValidCase{"Ctrl+'", kControlMask, '\''}, ValidCase{"Ctrl+Semicolon", kControlMask, ';'},
        ValidCase{"Ctrl+/", kControlMask, '/'}, ValidCase{"Ctrl+Space", kControlMask, ' '},
        // Named keys take their X key symbols.
        ValidCase{"Enter", 0, kReturn}, ValidCase{"Tab", 0, kTab}, ValidCase{"Backspace", 0, kBackSpace},
        ValidCase{"Delete", 0, kDelete}, ValidCase{"Insert", 0, kInsert}, ValidCase{"Home", 0, kHome},
        ValidCase{"End", 0, kEnd}, ValidCase{"PageUp", 0, kPageUp}, ValidCase{"PageDown", 0, kPageDown},
        ValidCase{"Up", 0, kUp}, ValidCase{"ArrowDown", 0, kDown}, ValidCase{"Left", 0, kLeft},
        ValidCase{"ArrowRight", 0, kRight}, ValidCase{"CapsLock", 0, kCapsLock}, ValidCase{"NumLock", 0, kNumLock},
        ValidCase{"ScrollLock", 0, kScrollLock}, ValidCase{"Esc", 0, kEscape}, ValidCase{"Escape", 0, kEscape},
        ValidCase{"PrintScreen", 0, kPrint},
        // The keypad gives characters, and its Enter is Enter.
        ValidCase{"Num0", 0, '0'}, ValidCase{"Numpad7", 0, '7'}, ValidCase{"NumAdd", 0, '+'},
        ValidCase{"NumpadAdd", 0, '+'}, ValidCase{"NumPlus", 0, '+'}, ValidCase{"NumpadPlus", 0, '+'},
        ValidCase{"NumDecimal", 0, '.'}, ValidCase{"NumpadDivide", 0, '/'}, ValidCase{"NumEqual", 0, '='},
        ValidCase{"NumpadMultiply", 0, '*'}, ValidCase{"NumSubtract", 0, '-'}, ValidCase{"NumEnter", 0, kReturn},
        ValidCase{"NumpadEnter", 0, kReturn}));

// One refused spelling, the kind of error it must give and a piece of text its message must
// contain.
struct ErrorCase {
    std::string_view text;
    MenuErrorKind kind;
    // Matched as a substring. The escaped quotes are part of it, so "\"F25\"" requires the message
    // to show the name in quotes.
    std::string_view named;  // what the message quotes or names
};

class AcceleratorErrors : public ::testing::TestWithParam<ErrorCase> {};

// These inputs must fail in the parser already; binding is never reached.
TEST_P(AcceleratorErrors, RefusesWithTheRightError) {
    const auto& c = GetParam();
    auto accelerator = parse_accelerator(c.text);
    ASSERT_FALSE(accelerator) << c.text;
    EXPECT_EQ(accelerator.error().kind, c.kind) << c.text << ": " << accelerator.error().message;
    // find returns npos when the text is absent, so anything else means that the message names the
    // offending part.
    EXPECT_NE(accelerator.error().message.find(c.named), std::string::npos) << accelerator.error().message;
}

// The kind depends on where the bad part stands. An unknown word before a "+" is a format error,
// as in "Foo+K", but in the key's place it is an unsupported key, as in "Ctrl+Foo". Likewise a gap
// between two separators is an empty token in "Ctrl++K", while a plus at the very end is taken as
// the key. F0 and F25 sit just outside the accepted range F1 to F24, and Num10 just past the
// single keypad digits.
INSTANTIATE_TEST_SUITE_P(Errors, AcceleratorErrors,
                         ::testing::Values(ErrorCase{"", MenuErrorKind::InvalidFormat, "\"\""},
                                           ErrorCase{"   ", MenuErrorKind::InvalidFormat, "\"   \""},
                                           ErrorCase{"Foo+K", MenuErrorKind::InvalidFormat, "\"Foo+K\""},
                                           // A key among the modifiers.
                                           ErrorCase{"Ctrl+K+L", MenuErrorKind::InvalidFormat, "\"Ctrl+K+L\""},
                                           ErrorCase{"Ctrl++K", MenuErrorKind::EmptyToken, "accelerator: Ctrl++K"},
                                           ErrorCase{"Ctrl+ +Shift+K", MenuErrorKind::EmptyToken,
                                                     "accelerator: Ctrl+ +Shift+K"},
                                           // Nothing after the last "+": the plus is the key, and not a known one.
                                           ErrorCase{"Ctrl+", MenuErrorKind::UnsupportedKey, "\"+\""},
                                           ErrorCase{"Ctrl++", MenuErrorKind::UnsupportedKey, "\"+\""},
                                           ErrorCase{"Ctrl+Shift+++", MenuErrorKind::UnsupportedKey, "\"+\""},
                                           // Unknown keys are named as written.
                                           ErrorCase{"Ctrl+Foo", MenuErrorKind::UnsupportedKey, "\"Foo\""},
                                           ErrorCase{"F25", MenuErrorKind::UnsupportedKey, "\"F25\""},
                                           ErrorCase{"F0", MenuErrorKind::UnsupportedKey, "\"F0\""},
                                           ErrorCase{"Ctrl+KeyAA", MenuErrorKind::UnsupportedKey, "\"KeyAA\""},
                                           ErrorCase{"Ctrl+Num10", MenuErrorKind::UnsupportedKey, "\"Num10\""}));

// The table above checks fragments; here one message of each kind is compared in full, so a change
// of wording or punctuation fails. The unsupported-key text ends with kIssueTrackerUrl and so
// follows that constant.
TEST(AcceleratorErrorTexts, AreExact) {
    EXPECT_EQ(parse_accelerator("Ctrl+Foo").error().message,
              std::string("Couldn't recognize \"Foo\" as a valid key for accelerator, if you feel like it should be, "
                          "please report this to ") +
                  std::string(kIssueTrackerUrl));
    EXPECT_EQ(parse_accelerator("Ctrl++K").error().message, "Found empty token while parsing accelerator: Ctrl++K");
    EXPECT_EQ(parse_accelerator("Foo+K").error().message,
              "Invalid accelerator format: \"Foo+K\", an accelerator should have the modifiers first and only one "
              "main key, for example: \"Shift + Alt + K\"");
}

// Volume keys are known to the parser but have no binding, so the error has to come from the
// second stage. It is the same unsupported-key error that the parser gives for an unknown word.
TEST(AcceleratorBinding, VolumeKeysReadButDoNotBind) {
    struct Case {
        std::string_view text;
        // The name the message must use, which is the AudioVolume form even when the text used the
        // short one: "volumedown" is reported as "AudioVolumeDown".
        std::string_view name;
    };
    // Covers short and long names, mixed case, and keys with and without a modifier, none of which
    // may change the outcome.
    for (const auto& c : {Case{"VolumeUp", "AudioVolumeUp"}, Case{"Ctrl+AudioVolumeUp", "AudioVolumeUp"},
                          Case{"volumedown", "AudioVolumeDown"}, Case{"AudioVolumeDown", "AudioVolumeDown"},
                          Case{"Shift+VolumeMute", "AudioVolumeMute"}, Case{"AUDIOVOLUMEMUTE", "AudioVolumeMute"}}) {
        auto accelerator = parse_accelerator(c.text);
        // Parsing must succeed first; otherwise the refusal checked below would not show that
        // binding was the stage that refused.
        ASSERT_TRUE(accelerator) << c.text;
        auto binding = bind_accelerator(*accelerator);
        ASSERT_FALSE(binding) << c.text;
        EXPECT_EQ(binding.error().kind, MenuErrorKind::UnsupportedKey);
        EXPECT_EQ(binding.error().message,
                  fmt::format("Couldn't recognize \"{}\" as a valid key for accelerator, if you feel like it should "
                              "be, please report this to {}",
                              c.name, kIssueTrackerUrl));
    }
}

// Small ASCII letters go to their capitals, and capitals and signs keep their own code.
TEST(AcceleratorBinding, CharactersBecomeKeySymbols) {
    EXPECT_EQ(keysym_for_char(U'a'), 'A');
    EXPECT_EQ(keysym_for_char(U'z'), 'Z');
    EXPECT_EQ(keysym_for_char(U'Q'), 'Q');
    EXPECT_EQ(keysym_for_char(U'+'), '+');
    // Beyond ASCII the symbol is the code point plus 0x1000000, X11's form for Unicode characters:
    // U+20AC becomes 0x10020ac. The same form is expected for U+00E9, although it lies within
    // Latin-1.
    EXPECT_EQ(keysym_for_char(U'\u00e9'), 0x10000e9u);
    EXPECT_EQ(keysym_for_char(U'\u20ac'), 0x10020acu);
}

// Compares whole parse results, not bindings, so the parsed form itself must not remember the
// order in which modifiers were written.
TEST(AcceleratorReading, ModifierOrderDoesNotMatter) {
    EXPECT_EQ(parse_accelerator("Shift+Ctrl+T"), parse_accelerator("Ctrl+Shift+T"));
    // The counterpart: leaving out Shift must make a difference, which shows that the comparison
    // takes modifiers into account.
    EXPECT_NE(parse_accelerator("Ctrl+T"), parse_accelerator("Ctrl+Shift+T"));
}

}  // namespace
}  // namespace orvik::model
