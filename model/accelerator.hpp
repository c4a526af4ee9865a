#pragma once
// Keyboard accelerators of menu items: reading them from text such as "Shift+Alt+K",
// and turning them into the toolkit's modifier mask and key symbol.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "model/menu_error.hpp"

namespace orvik::model {

// Where users report a key that the accelerator reader does not know.
inline constexpr std::string_view kIssueTrackerUrl = "https://orvik.mirevault.com/desktop/issues";

enum class Modifier : std::uint8_t {
    None = 0,
    Alt = 1 << 0,
    Control = 1 << 1,
    Shift = 1 << 2,
    Super = 1 << 3,
};
constexpr Modifier operator|(Modifier a, Modifier b) {
    return static_cast<Modifier>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Modifier set, Modifier m) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(m)) != 0;
}

// The keys an accelerator may use. Letters, digits, keypad digits and function keys
// are contiguous runs, so `KeyA + n` names the n-th letter.
enum class Key : std::uint16_t {
    KeyA,
    KeyZ = KeyA + 25,
    Digit0,
    Digit9 = Digit0 + 9,
    Backquote,
    Backslash,
    BracketLeft,
    BracketRight,
    Comma,
    Equal,
    Minus,
    Period,
    Quote,
    Semicolon,
    Slash,
    Backspace,
    CapsLock,
    Enter,
    Space,
    Tab,
    Delete,
    End,
    Home,
    Insert,
    PageDown,
    PageUp,
    PrintScreen,
    ScrollLock,
    NumLock,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Numpad0,
    Numpad9 = Numpad0 + 9,
    NumpadAdd,
    NumpadDecimal,
    NumpadDivide,
    NumpadEnter,
    NumpadEqual,
    NumpadMultiply,
    NumpadSubtract,
    Escape,
    F1,
    F24 = F1 + 23,
    AudioVolumeUp,
    AudioVolumeDown,
    AudioVolumeMute,
};

struct Accelerator {
    Modifier modifiers = Modifier::None;
    Key key = Key::KeyA;
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Reads accelerator text: modifiers first, joined by "+", then exactly one key, each
// compared without regard to case ("ctrl + shift + t", "CmdOrCtrl+Shift+KeyT").
std::expected<Accelerator, MenuError> parse_accelerator(std::string_view text);

// The accelerator as the toolkit takes it: GDK modifier mask bits and an X key symbol.
struct KeyBinding {
    std::uint32_t modifier_mask = 0;
    std::uint32_t keysym = 0;
    friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

// GDK's mask bits and the X key symbols used below; the host checks them against the
// toolkit's own headers at compile time.
namespace gdk_bits {
inline constexpr std::uint32_t kShiftMask = 1u << 0;
inline constexpr std::uint32_t kControlMask = 1u << 2;
inline constexpr std::uint32_t kMod1Mask = 1u << 3;
inline constexpr std::uint32_t kMetaMask = 1u << 28;
inline constexpr std::uint32_t kBackSpace = 0xff08;
inline constexpr std::uint32_t kTab = 0xff09;
inline constexpr std::uint32_t kReturn = 0xff0d;
inline constexpr std::uint32_t kScrollLock = 0xff14;
inline constexpr std::uint32_t kEscape = 0xff1b;
inline constexpr std::uint32_t kHome = 0xff50;
inline constexpr std::uint32_t kLeft = 0xff51;
inline constexpr std::uint32_t kUp = 0xff52;
inline constexpr std::uint32_t kRight = 0xff53;
inline constexpr std::uint32_t kDown = 0xff54;
inline constexpr std::uint32_t kPageUp = 0xff55;
inline constexpr std::uint32_t kPageDown = 0xff56;
inline constexpr std::uint32_t kEnd = 0xff57;
inline constexpr std::uint32_t kPrint = 0xff61;
inline constexpr std::uint32_t kInsert = 0xff63;
inline constexpr std::uint32_t kNumLock = 0xff7f;
inline constexpr std::uint32_t kF1 = 0xffbe;
inline constexpr std::uint32_t kCapsLock = 0xffe5;
inline constexpr std::uint32_t kDelete = 0xffff;
}  // namespace gdk_bits

// Fails with the unsupported-key error for keys that have no key symbol here (the
// volume keys).
std::expected<KeyBinding, MenuError> bind_accelerator(const Accelerator& accelerator);

// The key symbol of a character: ASCII lower case is upper-cased, code points from 128
// on are 0x1000000 + the code point, anything else is its own code.
std::uint32_t keysym_for_char(char32_t c);

// The key's name as the binding error writes it, e.g. "AudioVolumeUp".
std::string_view key_name(Key key);

}  // namespace orvik::model
