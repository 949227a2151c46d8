// The key table and the key events typed for a text.

#include <gtest/gtest.h>

#include <set>

#include "browser/action.h"
#include "browser/keys.h"
#include "util/utf8.h"

namespace rvl::browser {
namespace {

using nlohmann::json;

TEST(KeyTable, HasEveryRowOnceAndTheFixedOnesExactly) {
  auto rows = keyTable();
  ASSERT_EQ(rows.size(), 229u);
  std::set<char32_t> seen;
  int named = 0;
  for (const KeyRow& r : rows) {
    EXPECT_TRUE(seen.insert(r.ch).second) << "duplicate U+" << std::hex << static_cast<int>(r.ch);
    if (r.ch >= 0x102) {
      ++named;
      EXPECT_LE(r.ch, 0x1001u);
      EXPECT_FALSE(r.printable);
      EXPECT_FALSE(r.shift);
      EXPECT_FALSE(r.code.empty());
    }
  }
  EXPECT_EQ(named, 128);
  for (char32_t c = 0x20; c <= 0x7E; ++c) EXPECT_TRUE(findKey(c) && findKey(c)->printable);

  struct Fixed {
    char32_t ch;
    const char* name;
    int vk;
    bool printable;
  };
  for (Fixed f : {Fixed{0x08, "Backspace", 8, false}, Fixed{0x09, "Tab", 9, false},
                  Fixed{0x0D, "Enter", 13, true}, Fixed{0x1B, "Escape", 27, false},
                  Fixed{0x7F, "Delete", 46, false}, Fixed{0x301, "ArrowDown", 40, false},
                  Fixed{0x302, "ArrowLeft", 37, false}, Fixed{0x303, "ArrowRight", 39, false},
                  Fixed{0x304, "ArrowUp", 38, false}, Fixed{0x305, "End", 35, false},
                  Fixed{0x306, "Home", 36, false}, Fixed{0x307, "PageDown", 34, false},
                  Fixed{0x308, "PageUp", 33, false}}) {
    const KeyRow* r = findKey(f.ch);
    ASSERT_NE(r, nullptr) << f.name;
    EXPECT_EQ(r->code, f.name);
    EXPECT_EQ(r->key, f.name);
    EXPECT_EQ(r->windowsKeyCode, f.vk);
    EXPECT_EQ(r->nativeKeyCode, f.vk);
    EXPECT_EQ(r->printable, f.printable) << f.name;
  }
  const KeyRow* yen = findKey(0xA5);
  ASSERT_NE(yen, nullptr);
  EXPECT_EQ(yen->code, "IntlYen");
  EXPECT_EQ(yen->text, "\u00a5");
  EXPECT_EQ(yen->windowsKeyCode, 220);
  EXPECT_EQ(findKey(0xE9), nullptr);
}

TEST(KeyTable, FollowsTheUsLayout) {
  struct Case {
    char ch;
    const char* code;
    const char* unshifted;
    int vk;
    bool shift;
  };
  for (Case c : {Case{'a', "KeyA", "a", 65, false}, Case{'A', "KeyA", "a", 65, true},
                 Case{'!', "Digit1", "1", 49, true}, Case{':', "Semicolon", ";", 186, true},
                 Case{'"', "Quote", "'", 222, true}, Case{'@', "Digit2", "2", 50, true},
                 Case{'~', "Backquote", "`", 192, true}, Case{'/', "Slash", "/", 191, false},
                 Case{' ', "Space", " ", 32, false}, Case{'|', "Backslash", "\\", 220, true}}) {
    const KeyRow* r = findKey(static_cast<char32_t>(c.ch));
    ASSERT_NE(r, nullptr) << c.ch;
    EXPECT_EQ(r->code, c.code) << c.ch;
    EXPECT_EQ(r->key, std::string(1, c.ch));
    EXPECT_EQ(r->text, std::string(1, c.ch));
    EXPECT_EQ(r->unmodifiedText, c.unshifted) << c.ch;
    EXPECT_EQ(r->windowsKeyCode, c.vk) << c.ch;
    EXPECT_EQ(r->shift, c.shift) << c.ch;
  }
}

TEST(KeyEvents, CapitalLetterIsShiftedAndItsCharCarriesTheCodePoint) {
  auto ev = keyEvents("A", 0);
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0], (json{{"type", "keyDown"}, {"modifiers", 8}, {"code", "KeyA"}, {"key", "A"},
                         {"windowsVirtualKeyCode", 65}, {"nativeVirtualKeyCode", 65}}));
  EXPECT_EQ(ev[1], (json{{"type", "char"}, {"modifiers", 8}, {"code", "KeyA"}, {"key", "A"},
                         {"text", "A"}, {"unmodifiedText", "a"},
                         {"windowsVirtualKeyCode", 65}, {"nativeVirtualKeyCode", 65}}));
  EXPECT_EQ(ev[2]["type"], "keyUp");
  EXPECT_EQ(ev[2]["windowsVirtualKeyCode"], 65);
}

TEST(KeyEvents, LineFeedTypesEnterBetweenLetters) {
  auto ev = keyEvents("a\nb", 0);
  ASSERT_EQ(ev.size(), 9u);
  EXPECT_EQ(ev[1]["text"], "a");
  EXPECT_EQ(ev[1]["windowsVirtualKeyCode"], 97);
  EXPECT_EQ(ev[3]["key"], "Enter");
  EXPECT_EQ(ev[4]["type"], "char");
  EXPECT_EQ(ev[4]["text"], "\r");
  EXPECT_EQ(ev[4]["windowsVirtualKeyCode"], 13);
  EXPECT_EQ(ev[7]["text"], "b");
}

TEST(KeyEvents, NamedAndUnknownCharacters) {
  // Backspace: no char event.
  auto bs = keyEvents("\b", 0);
  ASSERT_EQ(bs.size(), 2u);
  EXPECT_EQ(bs[0], (json{{"type", "keyDown"}, {"code", "Backspace"}, {"key", "Backspace"},
                         {"windowsVirtualKeyCode", 8}, {"nativeVirtualKeyCode", 8}}));
  // Select all: Ctrl on every event, added to the row's own modifiers.
  auto all = keyEvents("a", kModCtrl);
  ASSERT_EQ(all.size(), 3u);
  for (auto& e : all) EXPECT_EQ(e["modifiers"], 2);
  EXPECT_EQ(all[0]["windowsVirtualKeyCode"], 65);
  EXPECT_EQ(all[1]["windowsVirtualKeyCode"], 97);
  // A character without a key: Unidentified, with a char event when it is printable.
  auto e = keyEvents("\u00e9", 0);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], (json{{"type", "keyDown"}, {"key", "Unidentified"}}));
  EXPECT_EQ(e[1], (json{{"type", "char"}, {"key", "Unidentified"}, {"text", "\u00e9"},
                        {"unmodifiedText", "\u00e9"}}));
  EXPECT_EQ(keyEvents("\u200b", 0).size(), 2u);
  // A stray byte types U+FFFD.
  auto bad = keyEvents("\xff", 0);
  ASSERT_EQ(bad.size(), 3u);
  EXPECT_EQ(bad[1]["text"], "\ufffd");
}

TEST(KeyEvents, LettersAtNamedKeyCodePointsTypeThemselves) {
  // Ё Insert, Ă Alt, ą ć č Ș Є І Ї: each is also the code point of a named key.
  const std::u32string letters = U"\u0401\u0102\u0105\u0107\u010d\u0218\u0404\u0406\u0407";
  for (char32_t ch : letters) ASSERT_NE(findKey(ch), nullptr) << std::hex << static_cast<int>(ch);
  for (char32_t ch : letters) {
    auto ev = keyEvents(encodeUtf8(ch), 0);
    ASSERT_EQ(ev.size(), 3u);
    for (const json& e : ev) EXPECT_EQ(e["key"], "Unidentified") << e;
    EXPECT_EQ(ev[1]["text"], encodeUtf8(ch));
  }
  // The buttons still press the named keys at those code points.
  auto up = pressEvents(kArrowUp, 0);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0], (json{{"type", "keyDown"}, {"code", "ArrowUp"}, {"key", "ArrowUp"},
                         {"windowsVirtualKeyCode", 38}, {"nativeVirtualKeyCode", 38}}));
  EXPECT_EQ(pressEvents(0x401, 0)[0]["key"], "Insert");
}

}  // namespace
}  // namespace rvl::browser
