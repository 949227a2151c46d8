#pragma once
// The key table: which physical key types a given character, and what the browser's key events
// for it carry. Printable ASCII follows the US layout; control characters, the yen key and the
// named keys (arrows, function keys, modifiers, media keys, ...) sit at fixed code points, so a
// button can "type" a named key as one character of a string.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rvl::browser {

struct KeyRow {
  char32_t ch;
  std::string_view code;           // the physical key, e.g. "KeyA"
  std::string_view key;            // the key value, e.g. "A"
  std::string_view text;           // what the key types; empty for a non-printable key
  std::string_view unmodifiedText; // what the key types without Shift
  int nativeKeyCode;
  int windowsKeyCode;
  bool shift;
  bool printable;
};

// Code points of the named keys the UI buttons press.
inline constexpr char32_t kArrowDown = 0x301;
inline constexpr char32_t kArrowLeft = 0x302;
inline constexpr char32_t kArrowRight = 0x303;
inline constexpr char32_t kArrowUp = 0x304;
inline constexpr char32_t kEnd = 0x305;
inline constexpr char32_t kHome = 0x306;
inline constexpr char32_t kPageDown = 0x307;
inline constexpr char32_t kPageUp = 0x308;

// The first code point of the named keys; every row from here on is a named key.
inline constexpr char32_t kFirstNamedKey = 0x102;

// The row for `ch`, or nullptr when no key types it. Named keys included: for the buttons.
const KeyRow* findKey(char32_t ch);

// The row that types `ch` as text, or nullptr. The named keys sit at code points of real letters
// (U+0102 is Ă, U+0401 is Ё), so text never reaches them: such letters have no row here.
const KeyRow* findTextKey(char32_t ch);

// Every row, in code point order (for tests and documentation).
std::span<const KeyRow> keyTable();

}  // namespace rvl::browser
