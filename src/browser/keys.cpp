#include "browser/keys.h"

#include <algorithm>
#include <array>
#include <vector>

namespace rvl::browser {
namespace {

// Every printable ASCII character once, so rows can point their key and text at it.
constexpr std::string_view kAscii =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

std::string_view ascii(char c) { return kAscii.substr(static_cast<std::size_t>(c - ' '), 1); }

// A punctuation key of the US layout: its unshifted and shifted characters.
struct UsKey {
  std::string_view code;
  char plain;
  char shifted;
  int vk;
};

constexpr std::array<UsKey, 21> kUsKeys{{
    {"Digit1", '1', '!', 49}, {"Digit2", '2', '@', 50}, {"Digit3", '3', '#', 51},
    {"Digit4", '4', '$', 52}, {"Digit5", '5', '%', 53}, {"Digit6", '6', '^', 54},
    {"Digit7", '7', '&', 55}, {"Digit8", '8', '*', 56}, {"Digit9", '9', '(', 57},
    {"Digit0", '0', ')', 48}, {"Minus", '-', '_', 189}, {"Equal", '=', '+', 187},
    {"BracketLeft", '[', '{', 219}, {"BracketRight", ']', '}', 221}, {"Backslash", '\\', '|', 220},
    {"Semicolon", ';', ':', 186}, {"Quote", '\'', '"', 222}, {"Backquote", '`', '~', 192},
    {"Comma", ',', '<', 188}, {"Period", '.', '>', 190}, {"Slash", '/', '?', 191},
}};

// Letter codes "KeyA" to "KeyZ".
constexpr std::string_view kLetterCodes =
    "KeyAKeyBKeyCKeyDKeyEKeyFKeyGKeyHKeyIKeyJKeyKKeyLKeyMKeyNKeyOKeyPKeyQKeyRKeySKeyTKeyUKeyVKeyWKeyXKeyYKeyZ";

KeyRow printable(char32_t ch, std::string_view code, char c, char plain, int vk, bool shift) {
  return KeyRow{ch, code, ascii(c), ascii(c), ascii(plain), vk, vk, shift, true};
}

// A named key: not printable, not shifted; code and key may differ (left/right modifiers).
constexpr KeyRow named(char32_t ch, std::string_view code, std::string_view key, int vk) {
  return KeyRow{ch, code, key, {}, {}, vk, vk, false, false};
}

// The named keys. Groups start at round code points so that the table reads like a keyboard:
// modifiers, function keys, navigation, editing, interface, device, input method, numeric pad,
// media, audio, browser and launch keys. Keys that Windows has no virtual-key code for carry 0.
constexpr std::array<KeyRow, 128> kNamed{{
    named(0x102, "AltLeft", "Alt", 18),
    named(0x103, "AltRight", "AltGraph", 18),
    named(0x104, "CapsLock", "CapsLock", 20),
    named(0x105, "ControlLeft", "Control", 17),
    named(0x106, "ControlRight", "Control", 17),
    named(0x107, "Fn", "Fn", 0),
    named(0x108, "FnLock", "FnLock", 0),
    named(0x109, "MetaLeft", "Meta", 91),
    named(0x10A, "MetaRight", "Meta", 92),
    named(0x10B, "NumLock", "NumLock", 144),
    named(0x10C, "ScrollLock", "ScrollLock", 145),
    named(0x10D, "ShiftLeft", "Shift", 16),
    named(0x10E, "ShiftRight", "Shift", 16),
    named(0x201, "F1", "F1", 112),
    named(0x202, "F2", "F2", 113),
    named(0x203, "F3", "F3", 114),
    named(0x204, "F4", "F4", 115),
    named(0x205, "F5", "F5", 116),
    named(0x206, "F6", "F6", 117),
    named(0x207, "F7", "F7", 118),
    named(0x208, "F8", "F8", 119),
    named(0x209, "F9", "F9", 120),
    named(0x20A, "F10", "F10", 121),
    named(0x20B, "F11", "F11", 122),
    named(0x20C, "F12", "F12", 123),
    named(0x20D, "F13", "F13", 124),
    named(0x20E, "F14", "F14", 125),
    named(0x20F, "F15", "F15", 126),
    named(0x210, "F16", "F16", 127),
    named(0x211, "F17", "F17", 128),
    named(0x212, "F18", "F18", 129),
    named(0x213, "F19", "F19", 130),
    named(0x214, "F20", "F20", 131),
    named(0x215, "F21", "F21", 132),
    named(0x216, "F22", "F22", 133),
    named(0x217, "F23", "F23", 134),
    named(0x218, "F24", "F24", 135),
    named(kArrowDown, "ArrowDown", "ArrowDown", 40),
    named(kArrowLeft, "ArrowLeft", "ArrowLeft", 37),
    named(kArrowRight, "ArrowRight", "ArrowRight", 39),
    named(kArrowUp, "ArrowUp", "ArrowUp", 38),
    named(kEnd, "End", "End", 35),
    named(kHome, "Home", "Home", 36),
    named(kPageDown, "PageDown", "PageDown", 34),
    named(kPageUp, "PageUp", "PageUp", 33),
    named(0x401, "Insert", "Insert", 45),
    named(0x402, "NumpadClear", "Clear", 12),
    named(0x403, "Copy", "Copy", 0),
    named(0x404, "Cut", "Cut", 0),
    named(0x405, "Paste", "Paste", 0),
    named(0x406, "Undo", "Undo", 0),
    named(0x407, "Again", "Redo", 0),
    named(0x408, "EraseEof", "EraseEof", 249),
    named(0x409, "CrSel", "CrSel", 247),
    named(0x40A, "ExSel", "ExSel", 248),
    named(0x501, "Accept", "Accept", 30),
    named(0x502, "Abort", "Cancel", 3),
    named(0x503, "ContextMenu", "ContextMenu", 93),
    named(0x504, "Execute", "Execute", 43),
    named(0x505, "Find", "Find", 0),
    named(0x506, "Help", "Help", 47),
    named(0x507, "Pause", "Pause", 19),
    named(0x508, "Play", "Play", 250),
    named(0x509, "Props", "Props", 0),
    named(0x50A, "Select", "Select", 41),
    named(0x50B, "ZoomToggle", "ZoomToggle", 251),
    named(0x50C, "Attn", "Attn", 246),
    named(0x50D, "PrintScreen", "PrintScreen", 44),
    named(0x50E, "Open", "Open", 0),
    named(0x50F, "Print", "Print", 42),
    named(0x601, "BrightnessDown", "BrightnessDown", 0),
    named(0x602, "BrightnessUp", "BrightnessUp", 0),
    named(0x603, "Eject", "Eject", 0),
    named(0x604, "Power", "Power", 0),
    named(0x605, "Sleep", "Standby", 95),
    named(0x606, "WakeUp", "WakeUp", 0),
    named(0x701, "Convert", "Convert", 28),
    named(0x702, "NonConvert", "NonConvert", 29),
    named(0x703, "KanaMode", "KanaMode", 21),
    named(0x704, "Lang1", "HangulMode", 21),
    named(0x705, "Lang2", "HanjaMode", 25),
    named(0x706, "Lang3", "Katakana", 0),
    named(0x707, "Lang4", "Hiragana", 0),
    named(0x708, "Lang5", "ZenkakuHankaku", 0),
    named(0x709, "JunjaMode", "JunjaMode", 23),
    named(0x70A, "FinalMode", "FinalMode", 24),
    named(0x70B, "KanjiMode", "KanjiMode", 25),
    named(0x70C, "ModeChange", "ModeChange", 31),
    named(0x70D, "Process", "Process", 229),
    named(0x801, "Numpad0", "Insert", 45),
    named(0x802, "Numpad1", "End", 35),
    named(0x803, "Numpad2", "ArrowDown", 40),
    named(0x804, "Numpad3", "PageDown", 34),
    named(0x805, "Numpad4", "ArrowLeft", 37),
    named(0x806, "Numpad5", "Clear", 12),
    named(0x807, "Numpad6", "ArrowRight", 39),
    named(0x808, "Numpad7", "Home", 36),
    named(0x809, "Numpad8", "ArrowUp", 38),
    named(0x80A, "Numpad9", "PageUp", 33),
    named(0x80B, "NumpadDecimal", "Delete", 46),
    named(0x80C, "NumpadEnter", "Enter", 13),
    named(0x901, "MediaFastForward", "MediaFastForward", 0),
    named(0x902, "MediaPause", "MediaPause", 0),
    named(0x903, "MediaPlay", "MediaPlay", 0),
    named(0x904, "MediaPlayPause", "MediaPlayPause", 179),
    named(0x905, "MediaRecord", "MediaRecord", 0),
    named(0x906, "MediaRewind", "MediaRewind", 0),
    named(0x907, "MediaStop", "MediaStop", 178),
    named(0x908, "MediaTrackNext", "MediaTrackNext", 176),
    named(0x909, "MediaTrackPrevious", "MediaTrackPrevious", 177),
    named(0xA01, "AudioVolumeDown", "AudioVolumeDown", 174),
    named(0xA02, "AudioVolumeMute", "AudioVolumeMute", 173),
    named(0xA03, "AudioVolumeUp", "AudioVolumeUp", 175),
    named(0xB01, "BrowserBack", "BrowserBack", 166),
    named(0xB02, "BrowserFavorites", "BrowserFavorites", 171),
    named(0xB03, "BrowserForward", "BrowserForward", 167),
    named(0xB04, "BrowserHome", "BrowserHome", 172),
    named(0xB05, "BrowserRefresh", "BrowserRefresh", 168),
    named(0xB06, "BrowserSearch", "BrowserSearch", 170),
    named(0xB07, "BrowserStop", "BrowserStop", 169),
    named(0xC01, "LaunchApp1", "LaunchApplication1", 182),
    named(0xC02, "LaunchApp2", "LaunchApplication2", 183),
    named(0xC03, "LaunchMail", "LaunchMail", 180),
    named(0xC04, "MediaSelect", "LaunchMediaPlayer", 181),
    named(0xD01, "Hyper", "Hyper", 0),
    named(0xD02, "Super", "Super", 0),
    named(0xD03, "Symbol", "Symbol", 0),
    named(0x1001, "Dead", "Dead", 0),
}};

std::vector<KeyRow> buildTable() {
  std::vector<KeyRow> rows;
  rows.reserve(229);
  rows.push_back(named(0x08, "Backspace", "Backspace", 8));
  rows.push_back(named(0x09, "Tab", "Tab", 9));
  rows.push_back(KeyRow{0x0D, "Enter", "Enter", "\r", "\r", 13, 13, false, true});
  rows.push_back(named(0x1B, "Escape", "Escape", 27));
  rows.push_back(printable(' ', "Space", ' ', ' ', 32, false));
  for (const UsKey& k : kUsKeys) {
    rows.push_back(printable(static_cast<char32_t>(k.plain), k.code, k.plain, k.plain, k.vk, false));
    rows.push_back(printable(static_cast<char32_t>(k.shifted), k.code, k.shifted, k.plain, k.vk, true));
  }
  for (int i = 0; i < 26; ++i) {
    std::string_view code = kLetterCodes.substr(static_cast<std::size_t>(i) * 4, 4);
    char lower = static_cast<char>('a' + i);
    char upper = static_cast<char>('A' + i);
    rows.push_back(printable(static_cast<char32_t>(lower), code, lower, lower, 65 + i, false));
    rows.push_back(printable(static_cast<char32_t>(upper), code, upper, lower, 65 + i, true));
  }
  rows.push_back(named(0x7F, "Delete", "Delete", 46));
  rows.push_back(KeyRow{0xA5, "IntlYen", "\u00a5", "\u00a5", "\u00a5", 220, 220, false, true});
  rows.insert(rows.end(), kNamed.begin(), kNamed.end());
  std::sort(rows.begin(), rows.end(), [](const KeyRow& a, const KeyRow& b) { return a.ch < b.ch; });
  return rows;
}

const std::vector<KeyRow>& table() {
  static const std::vector<KeyRow> rows = buildTable();
  return rows;
}

}  // namespace

const KeyRow* findKey(char32_t ch) {
  const auto& rows = table();
  auto it = std::lower_bound(rows.begin(), rows.end(), ch,
                             [](const KeyRow& row, char32_t c) { return row.ch < c; });
  return it != rows.end() && it->ch == ch ? &*it : nullptr;
}

const KeyRow* findTextKey(char32_t ch) { return ch < kFirstNamedKey ? findKey(ch) : nullptr; }

std::span<const KeyRow> keyTable() { return table(); }

}  // namespace rvl::browser
