// About 400 lines, most of them the key-name table: the parser and the table it reads
// belong together.
#include "model/accelerator.hpp"

#include <glib.h>

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/glib_ptr.hpp"

namespace orvik::model {
namespace {

// Letters, digits, keypad digits and function keys are contiguous runs of Key values.
constexpr Key offset(Key first, int n) {
    // No bounds check here: the caller keeps n inside the run that starts at first. With KeyA and
    // 2 the result is KeyC, which holds only while the enum lists the letters in order without
    // gaps.
    return static_cast<Key>(static_cast<int>(first) + n);  // NOLINT(clang-analyzer-optin.core.EnumCastOutOfRange)
}
// The inverse of offset: KeyC counted from KeyA gives 2. It means something only once in_range has
// shown that the key lies in that run.
constexpr int index_in(Key key, Key first) {
    return static_cast<int>(key) - static_cast<int>(first);
}
// Both ends count as inside, so KeyA and KeyZ are themselves letters.
constexpr bool in_range(Key key, Key first, Key last) {
    return static_cast<int>(key) >= static_cast<int>(first) && static_cast<int>(key) <= static_cast<int>(last);
}

// Keys with one fixed canonical name, and the extra spellings the reader accepts.
struct NamedKey {
    Key key;
    // The name key_name returns. Its upper-case form is also among the spellings of each entry
    // below, so a name written out by key_name can be parsed again; a new entry should keep to
    // that.
    std::string_view canonical;
    std::array<std::string_view, 4> spellings;  // upper case; empty slots unused
};

// One row serves both directions: key_spellings reads the spellings, key_name the canonical name.
// Lookups are made with upper-cased text, so a spelling entered in lower case would never match. A
// row has room for four spellings, and NumpadAdd uses them all.
constexpr std::array kNamedKeys = {
    NamedKey{Key::Backquote, "Backquote", {"`", "BACKQUOTE"}},
    NamedKey{Key::Backslash, "Backslash", {"\\", "BACKSLASH"}},
    NamedKey{Key::BracketLeft, "BracketLeft", {"[", "BRACKETLEFT"}},
    NamedKey{Key::BracketRight, "BracketRight", {"]", "BRACKETRIGHT"}},
    NamedKey{Key::Comma, "Comma", {",", "COMMA"}},
    NamedKey{Key::Equal, "Equal", {"=", "EQUAL"}},
    NamedKey{Key::Minus, "Minus", {"-", "MINUS"}},
    NamedKey{Key::Period, "Period", {".", "PERIOD"}},
    NamedKey{Key::Quote, "Quote", {"'", "QUOTE"}},
    NamedKey{Key::Semicolon, "Semicolon", {";", "SEMICOLON"}},
    NamedKey{Key::Slash, "Slash", {"/", "SLASH"}},
    NamedKey{Key::Backspace, "Backspace", {"BACKSPACE"}},
    NamedKey{Key::CapsLock, "CapsLock", {"CAPSLOCK"}},
    NamedKey{Key::Enter, "Enter", {"ENTER"}},
    NamedKey{Key::Space, "Space", {"SPACE"}},
    NamedKey{Key::Tab, "Tab", {"TAB"}},
    NamedKey{Key::Delete, "Delete", {"DELETE"}},
    NamedKey{Key::End, "End", {"END"}},
    NamedKey{Key::Home, "Home", {"HOME"}},
    NamedKey{Key::Insert, "Insert", {"INSERT"}},
    NamedKey{Key::PageDown, "PageDown", {"PAGEDOWN"}},
    NamedKey{Key::PageUp, "PageUp", {"PAGEUP"}},
    NamedKey{Key::PrintScreen, "PrintScreen", {"PRINTSCREEN"}},
    NamedKey{Key::ScrollLock, "ScrollLock", {"SCROLLLOCK"}},
    NamedKey{Key::NumLock, "NumLock", {"NUMLOCK"}},
    NamedKey{Key::ArrowUp, "ArrowUp", {"UP", "ARROWUP"}},
    NamedKey{Key::ArrowDown, "ArrowDown", {"DOWN", "ARROWDOWN"}},
    NamedKey{Key::ArrowLeft, "ArrowLeft", {"LEFT", "ARROWLEFT"}},
    NamedKey{Key::ArrowRight, "ArrowRight", {"RIGHT", "ARROWRIGHT"}},
    NamedKey{Key::NumpadAdd, "NumpadAdd", {"NUMADD", "NUMPADADD", "NUMPLUS", "NUMPADPLUS"}},
    NamedKey{Key::NumpadDecimal, "NumpadDecimal", {"NUMDECIMAL", "NUMPADDECIMAL"}},
    NamedKey{Key::NumpadDivide, "NumpadDivide", {"NUMDIVIDE", "NUMPADDIVIDE"}},
    NamedKey{Key::NumpadEnter, "NumpadEnter", {"NUMENTER", "NUMPADENTER"}},
    NamedKey{Key::NumpadEqual, "NumpadEqual", {"NUMEQUAL", "NUMPADEQUAL"}},
    NamedKey{Key::NumpadMultiply, "NumpadMultiply", {"NUMMULTIPLY", "NUMPADMULTIPLY"}},
    NamedKey{Key::NumpadSubtract, "NumpadSubtract", {"NUMSUBTRACT", "NUMPADSUBTRACT"}},
    NamedKey{Key::Escape, "Escape", {"ESC", "ESCAPE"}},
    NamedKey{Key::AudioVolumeUp, "AudioVolumeUp", {"VOLUMEUP", "AUDIOVOLUMEUP"}},
    NamedKey{Key::AudioVolumeDown, "AudioVolumeDown", {"VOLUMEDOWN", "AUDIOVOLUMEDOWN"}},
    NamedKey{Key::AudioVolumeMute, "AudioVolumeMute", {"VOLUMEMUTE", "AUDIOVOLUMEMUTE"}},
};

// Every accepted key spelling, in upper case.
const std::unordered_map<std::string, Key>& key_spellings() {
    // Built once, on the first call, and constant afterwards, so the reference handed out stays
    // good for later lookups.
    static const auto table = [] {
        std::unordered_map<std::string, Key> t;
        // Each letter gets two spellings: for i = 2, both "C" and "KEYC" lead to KeyC.
        for (int i = 0; i < 26; ++i) {
            const char letter = static_cast<char>('A' + i);
            t.emplace(std::string(1, letter), offset(Key::KeyA, i));
            t.emplace(fmt::format("KEY{}", letter), offset(Key::KeyA, i));
        }
        // The bare digit belongs to the main row and the NUM forms to the keypad: "5" and "DIGIT5"
        // give Digit5, while "NUM5" and "NUMPAD5" give Numpad5.
        for (int i = 0; i < 10; ++i) {
            t.emplace(fmt::format("{}", i), offset(Key::Digit0, i));
            t.emplace(fmt::format("DIGIT{}", i), offset(Key::Digit0, i));
            t.emplace(fmt::format("NUM{}", i), offset(Key::Numpad0, i));
            t.emplace(fmt::format("NUMPAD{}", i), offset(Key::Numpad0, i));
        }
        // Function keys are numbered from 1 but offset from 0, hence i + 1: "F1" is offset 0 and
        // "F24" is offset 23.
        for (int i = 0; i < 24; ++i) {
            t.emplace(fmt::format("F{}", i + 1), offset(Key::F1, i));
        }
        for (const auto& named : kNamedKeys) {
            for (auto spelling : named.spellings) {
                // Rows with fewer than four spellings leave empty views behind. Without this test
                // the empty string would become a key name.
                if (!spelling.empty()) {
                    t.emplace(std::string(spelling), named.key);
                }
            }
        }
        return t;
    }();
    return table;
}

bool is_space(gunichar c) {
    return g_unichar_isspace(c) != FALSE;
}

// Trims white space (any Unicode space) at both ends.
std::string_view trim(std::string_view text) {
    // The character functions below need valid UTF-8, as they take a character's length from its
    // first byte and could step past the end of a broken sequence. Text that fails the check loses
    // only ASCII white space.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
        while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
        return text;
    }
    // Drops whole characters from the front, since a Unicode space can take several bytes. Text
    // made up of spaces alone ends up empty here.
    while (!text.empty()) {
        const char* p = text.data();
        gunichar c = g_utf8_get_char(p);
        if (!is_space(c)) break;
        text.remove_prefix(static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    // Forward to the end of the last character that is not a space.
    std::size_t keep = 0;
    // For "a b " keep becomes 1 after the "a", stays there over the inner space, becomes 3 after
    // the "b" and is not moved by the last space, so "a b" remains. Inner spaces survive; only the
    // tail is cut.
    for (std::size_t at = 0; at < text.size();) {
        const char* p = text.data() + at;
        const auto next = at + static_cast<std::size_t>(g_utf8_next_char(p) - p);
        if (!is_space(g_utf8_get_char(p))) keep = next;
        at = next;
    }
    text = text.substr(0, keep);
    return text;
}

// Both the modifier table and the key table are keyed in upper case, so passing the text through
// here is what makes parsing ignore case. Invalid UTF-8 has only its ASCII letters changed and
// then simply fails the lookup.
std::string upper(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        std::string out(text);
        for (char& c : out) c = g_ascii_toupper(c);
        return out;
    }
    // GLib allocates the upper-cased text. The temporary owner lives until the end of this
    // statement, long enough for the std::string to take its copy.
    return std::string(glib::adopt(g_utf8_strup(text.data(), static_cast<gssize>(text.size()))).get());
}

// Expects a token already trimmed, in any case. Several names share one modifier: "Cmd" alone
// means Super, but the combined forms such as "CmdOrCtrl" mean Control. An unknown name gives
// nullopt, and the caller chooses the error.
std::optional<Modifier> modifier_for(std::string_view token) {
    static const std::unordered_map<std::string, Modifier> table = {
        {"ALT", Modifier::Alt},
        {"OPTION", Modifier::Alt},
        {"CTRL", Modifier::Control},
        {"CONTROL", Modifier::Control},
        {"CMDORCTRL", Modifier::Control},
        {"CMDORCONTROL", Modifier::Control},
        {"COMMANDORCTRL", Modifier::Control},
        {"COMMANDORCONTROL", Modifier::Control},
        {"SHIFT", Modifier::Shift},
        {"CMD", Modifier::Super},
        {"COMMAND", Modifier::Super},
        {"SUPER", Modifier::Super},
    };
    auto it = table.find(upper(token));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Used by both steps: parse_accelerator passes the key text as typed, bind_accelerator the
// canonical name of a key it cannot bind.
MenuError unsupported_key(std::string_view key) {
    return {MenuErrorKind::UnsupportedKey,
            fmt::format("Couldn't recognize \"{}\" as a valid key for accelerator, if you feel like it should be, "
                        "please report this to {}",
                        key, kIssueTrackerUrl)};
}

MenuError invalid_format(std::string_view text) {
    return {MenuErrorKind::InvalidFormat,
            fmt::format("Invalid accelerator format: \"{}\", an accelerator should have the modifiers first and only "
                        "one main key, for example: \"Shift + Alt + K\"",
                        text)};
}

}  // namespace

// Splits at the last "+": what follows is the key, what precedes it the modifiers. "Ctrl+Shift+K"
// gives the key text "K" and the modifier part "Ctrl+Shift". The pieces are views into the
// caller's text, but the returned Accelerator holds only enum values and keeps none of them.
std::expected<Accelerator, MenuError> parse_accelerator(std::string_view original) {
    const std::string_view text = trim(original);
    if (text.empty()) {
        return std::unexpected(invalid_format(original));
    }
    // Stays unset when the text has no "+", which is different from being set but empty: a bare
    // "K" skips the modifier loop, while "+K" enters it with an empty part and is refused.
    std::optional<std::string_view> modifier_part;
    std::string_view key_text;
    if (auto plus = text.rfind('+'); plus != std::string_view::npos) {
        std::string_view before = text.substr(0, plus);
        std::string_view after = text.substr(plus + 1);
        if (after.empty()) {
            // A trailing "+": the plus is meant as the key. It is not one of the key
            // names, so such text is refused below as an unsupported key.
            while (!before.empty() && before.back() == '+') before.remove_suffix(1);
            // For "Ctrl++" the modifier part has shrunk to "Ctrl", so the loop below accepts it
            // and the key lookup fails. A lone "+" leaves an empty modifier part and already fails
            // there with EmptyToken.
            key_text = "+";
        } else {
            key_text = trim(after);
        }
        modifier_part = before;
    } else {
        key_text = text;
    }

    Accelerator accelerator;
    // Modifiers are checked before the key, so their errors win when both are wrong. "K+Ctrl" is
    // an InvalidFormat because "K" is no modifier; "Ctrl+Shift" gets as far as the lookup and
    // fails there because "Shift" is no key.
    if (modifier_part) {
        std::string_view rest = *modifier_part;
        while (true) {
            const auto plus = rest.find('+');
            // When no "+" is left, plus is npos and substr takes the whole rest, so the last
            // modifier needs no case of its own.
            const std::string_view token = trim(rest.substr(0, plus));
            // Catches doubled or leading separators: "Ctrl++K" has the modifier part "Ctrl+",
            // whose second token is empty.
            if (token.empty()) {
                return std::unexpected(
                    MenuError{MenuErrorKind::EmptyToken,
                              fmt::format("Found empty token while parsing accelerator: {}", original)});
            }
            auto modifier = modifier_for(token);
            if (!modifier) {
                return std::unexpected(invalid_format(original));
            }
            accelerator.modifiers = accelerator.modifiers | *modifier;
            // Must come before the remove_prefix below, since npos + 1 wraps to 0 and the loop
            // would read the same token forever.
            if (plus == std::string_view::npos) break;
            rest.remove_prefix(plus + 1);
        }
    }

    const auto& keys = key_spellings();
    auto it = keys.find(upper(key_text));
    if (it == keys.end()) {
        return std::unexpected(unsupported_key(key_text));
    }
    accelerator.key = it->second;
    return accelerator;
}

std::uint32_t keysym_for_char(char32_t c) {
    // Lower-case ASCII letters share the symbol of their capitals: "c" and "C" both give 0x43.
    if (c >= U'a' && c <= U'z') {
        return static_cast<std::uint32_t>(c - U'a' + U'A');
    }
    if (c >= 128) {
        // Beyond ASCII, GDK's form for a Unicode character is used, the code point added to
        // 0x1000000: U+20AC becomes 0x10020AC.
        return 0x1000000u + static_cast<std::uint32_t>(c);
    }
    return static_cast<std::uint32_t>(c);
}

std::string_view key_name(Key key) {
    // The views returned point into the strings of this table, which is built once and never
    // changed, so callers may keep them. A key without a name gives an empty view.
    static const auto names = [] {
        std::unordered_map<Key, std::string> t;
        for (int i = 0; i < 26; ++i) t.emplace(offset(Key::KeyA, i), fmt::format("Key{}", char('A' + i)));
        for (int i = 0; i < 10; ++i) {
            t.emplace(offset(Key::Digit0, i), fmt::format("Digit{}", i));
            t.emplace(offset(Key::Numpad0, i), fmt::format("Numpad{}", i));
        }
        for (int i = 0; i < 24; ++i) t.emplace(offset(Key::F1, i), fmt::format("F{}", i + 1));
        for (const auto& named : kNamedKeys) t.emplace(named.key, std::string(named.canonical));
        return t;
    }();
    auto it = names.find(key);
    return it == names.end() ? std::string_view{} : std::string_view(it->second);
}

// Turns a parsed accelerator into a key symbol and modifier mask. Success in parse_accelerator
// does not promise success here: the volume keys have names but are refused at the end of the
// switch.
std::expected<KeyBinding, MenuError> bind_accelerator(const Accelerator& accelerator) {
    using namespace gdk_bits;
    KeyBinding binding;
    // Each modifier adds its own bit, so Control with Shift sets both. Alt is carried by the Mod1
    // bit and Super by the Meta bit.
    if (has(accelerator.modifiers, Modifier::Control)) binding.modifier_mask |= kControlMask;
    if (has(accelerator.modifiers, Modifier::Alt)) binding.modifier_mask |= kMod1Mask;
    if (has(accelerator.modifiers, Modifier::Shift)) binding.modifier_mask |= kShiftMask;
    if (has(accelerator.modifiers, Modifier::Super)) binding.modifier_mask |= kMetaMask;

    const Key key = accelerator.key;
    auto character = [](char32_t c) { return keysym_for_char(c); };
    if (in_range(key, Key::KeyA, Key::KeyZ)) {
        binding.keysym = character(U'A' + static_cast<char32_t>(index_in(key, Key::KeyA)));
        return binding;
    }
    if (in_range(key, Key::Digit0, Key::Digit9)) {
        binding.keysym = character(U'0' + static_cast<char32_t>(index_in(key, Key::Digit0)));
        return binding;
    }
    // Keypad digits get the symbols of the main row: Numpad5 and Digit5 both become "5", and the
    // binding no longer tells them apart.
    if (in_range(key, Key::Numpad0, Key::Numpad9)) {
        binding.keysym = character(U'0' + static_cast<char32_t>(index_in(key, Key::Numpad0)));
        return binding;
    }
    if (in_range(key, Key::F1, Key::F24)) {
        // Relies on the function key symbols being consecutive: F13 has index 12 and becomes kF1 +
        // 12.
        binding.keysym = kF1 + static_cast<std::uint32_t>(index_in(key, Key::F1));
        return binding;
    }
    switch (key) {
        case Key::Backquote:
            binding.keysym = character(U'`');
            break;
        case Key::Backslash:
            binding.keysym = character(U'\\');
            break;
        case Key::BracketLeft:
            binding.keysym = character(U'[');
            break;
        case Key::BracketRight:
            binding.keysym = character(U']');
            break;
        case Key::Comma:
            binding.keysym = character(U',');
            break;
        case Key::Equal:
            binding.keysym = character(U'=');
            break;
        case Key::Minus:
            binding.keysym = character(U'-');
            break;
        case Key::Period:
            binding.keysym = character(U'.');
            break;
        case Key::Quote:
            binding.keysym = character(U'\'');
            break;
        case Key::Semicolon:
            binding.keysym = character(U';');
            break;
        case Key::Slash:
            binding.keysym = character(U'/');
            break;
        case Key::Space:
            binding.keysym = character(U' ');
            break;
        // The keypad operators likewise take the symbol of the plain character, so NumpadDecimal
        // binds as Period does and NumpadSubtract as Minus does.
        case Key::NumpadAdd:
            binding.keysym = character(U'+');
            break;
        case Key::NumpadDecimal:
            binding.keysym = character(U'.');
            break;
        case Key::NumpadDivide:
            binding.keysym = character(U'/');
            break;
        case Key::NumpadEqual:
            binding.keysym = character(U'=');
            break;
        case Key::NumpadMultiply:
            binding.keysym = character(U'*');
            break;
        case Key::NumpadSubtract:
            binding.keysym = character(U'-');
            break;
        // Both Enter keys bind to Return, so an accelerator on one equals an accelerator on the
        // other.
        case Key::Enter:
        case Key::NumpadEnter:
            binding.keysym = kReturn;
            break;
        case Key::Tab:
            binding.keysym = kTab;
            break;
        case Key::Backspace:
            binding.keysym = kBackSpace;
            break;
        case Key::Delete:
            binding.keysym = kDelete;
            break;
        case Key::Insert:
            binding.keysym = kInsert;
            break;
        case Key::Home:
            binding.keysym = kHome;
            break;
        case Key::End:
            binding.keysym = kEnd;
            break;
        case Key::PageUp:
            binding.keysym = kPageUp;
            break;
        case Key::PageDown:
            binding.keysym = kPageDown;
            break;
        case Key::ArrowUp:
            binding.keysym = kUp;
            break;
        case Key::ArrowDown:
            binding.keysym = kDown;
            break;
        case Key::ArrowLeft:
            binding.keysym = kLeft;
            break;
        case Key::ArrowRight:
            binding.keysym = kRight;
            break;
        case Key::CapsLock:
            binding.keysym = kCapsLock;
            break;
        case Key::NumLock:
            binding.keysym = kNumLock;
            break;
        case Key::ScrollLock:
            binding.keysym = kScrollLock;
            break;
        case Key::Escape:
            binding.keysym = kEscape;
            break;
        case Key::PrintScreen:
            binding.keysym = kPrint;
            break;
        // A key added to the enum without a case or range above also ends up here and is refused,
        // rather than bound with no symbol set.
        default:
            // The volume keys: they have no key symbol here.
            return std::unexpected(unsupported_key(key_name(key)));
    }
    return binding;
}

}  // namespace orvik::model
