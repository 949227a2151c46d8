/*
 * Parses short template texts, runs them on a fixed set of fields and compares the output or the
 * error message. render() does both steps for most tests; the parse error test calls
 * Template::parse directly, as it needs no data. Together they cover escaping, number formats,
 * conditions, line numbers in errors and the limits on formats.
 */
#include "ui/template.h"

#include <gtest/gtest.h>

namespace rvl::tmpl {
namespace {

// Name holds the five characters that escaping changes, Empty and Zero are the values that count
// as false, and the flag on Markup lets its tags through unescaped.
Data sample() {
  return {{"Name", Value{std::string("a<b>&\"c'")}},
          {"Mode", Value{std::string("ismap")}},
          {"Empty", Value{std::string()}},
          {"Count", Value{std::int64_t{216}}},
          {"Zero", Value{std::int64_t{0}}},
          {"Zoom", Value{1.0}},
          {"Odd", Value{1.05}},
          {"Markup", Value{std::string("<B>bold</B>"), true}}};
}

// A failed run returns the output so far, a '|' and the message, so one string shows both what was
// written and why it stopped. Parse errors come back without the '|'.
Result<std::string> render(std::string_view text, const Data& data = sample()) {
  auto t = Template::parse("t.html", text);
  if (!t) return errorOf(t);
  std::string out;
  auto st = t->execute(data, [&](std::string_view s) { out += s; });
  if (!st) return std::unexpected(Error{out + "|" + st.error().message});
  return out;
}

TEST(Template, SubstitutesAndEscapes) {
  EXPECT_EQ(*render("<{{ Name }}>"), "<a&lt;b&gt;&amp;&#34;c&#39;>");
  EXPECT_EQ(*render("{{Count}}/{{ Markup }}"), "216/<B>bold</B>");
  EXPECT_EQ(*render("z={{ \"%.1f\"|format(Zoom) }} {{ \"%.1f\"|format(Odd) }}"), "z=1.0 1.1");
  EXPECT_EQ(*render("{{ \"%d-%s|%5.2f%%\"|format(Count, Mode, Zoom) }}"), "216-ismap| 1.00%");
  EXPECT_EQ(*render("{# note #}a{{ '{{' }}b"), "a{{b");
  EXPECT_EQ(*render("lone { brace } and %"), "lone { brace } and %");
}

// Numbers compare by value across integer and floating point, so 216 equals 216.0. They are not
// rounded first: Odd prints as 1.1 with "%.1f" but equals only 1.05 here.
TEST(Template, Conditions) {
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"{% if Mode == \"ismap\" %}Y{% endif %}", "Y"},
      {"{% if Mode == \"ISMAP\" %}Y{% else %}N{% endif %}", "N"},
      {"{% if Mode != \"html\" %}Y{% endif %}", "Y"},
      {"{% if Count == 216 %}Y{% endif %}", "Y"},
      {"{% if Count == 216.0 %}Y{% endif %}", "Y"},
      {"{% if Zoom == 1.0 %}Y{% endif %}", "Y"},
      {"{% if Odd == 1.0 %}Y{% elif Odd == 1.05 %}E{% endif %}", "E"},
      {"{% if Odd == 1.1 %}Y{% endif %}", ""},
      {"{% if Empty %}Y{% elif Zero %}Z{% elif Name %}N{% else %}E{% endif %}", "N"},
      {"{% if Empty %}Y{% else %}{% if Count %}C{% endif %}{% endif %}", "C"},
  };
  for (const auto& c : cases) {
    auto out = render(c.text);
    ASSERT_TRUE(out) << c.text << ": " << out.error().message;
    EXPECT_EQ(*out, c.out) << c.text;
  }
}

// Lines count from 1, and an unclosed if is reported where it opens: two line breaks precede it in
// the first case, so the error says 3.
TEST(Template, ParseErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a\nb\n{% if Mode %}\nc", "template: t.html:3: {% if %} without {% endif %}"},
      {"\n\n\n{% endif %}", "template: t.html:4: unexpected {% endif %}"},
      {"a\n{{ Name", "template: t.html:2: unclosed tag"},
      {"{% for x in y %}", "template: t.html:1: unknown statement \"for\""},
      {"\n{{ Name|upper }}", "template: t.html:2: unknown filter \"upper\""},
      {"{% if Mode == %}{% endif %}", "template: t.html:1: missing value"},
      {"{% if %}{% endif %}", "template: t.html:1: missing value"},
      {"{{ \"open }}", "template: t.html:1: unclosed tag"},
      {"{% if A %}{% else %}{% else %}{% endif %}", "template: t.html:1: unexpected {% else %}"},
  };
  for (const auto& c : cases) {
    auto t = Template::parse("t.html", c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_TRUE(t.error().message.starts_with(c.error)) << t.error().message;
  }
}

// A missing field shows up only when the template runs, after "start " has gone out.
TEST(Template, ExecutionErrorsKeepWhatWasWritten) {
  auto out = render("start {{ Missing }} end");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "start |template: t.html:1: no field \"Missing\"");
  out = render("x{% if Mode == 1 %}y{% endif %}");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "x|template: t.html:1: cannot compare a text with a number");
  EXPECT_FALSE(render("{{ \"%d\"|format(Mode) }}"));
}

// 1000 itself is accepted and 1001 is not. The last width does not fit in 64 bits, yet must give
// the same error.
TEST(Template, FormatWidthAndPrecisionAreCapped) {
  EXPECT_EQ(render("{{ \"%1000d\"|format(Count) }}")->size(), 1000u);
  EXPECT_TRUE(render("{{ \"%.1000f\"|format(Zoom) }}"));
  for (const char* tmpl : {"{{ \"%2000000000d\"|format(Count) }}", "{{ \"%.1001f\"|format(Zoom) }}",
                           "{{ \"%-99999999999999999999s\"|format(Mode) }}"}) {
    auto out = render(tmpl);
    ASSERT_FALSE(out) << tmpl;
    EXPECT_EQ(out.error().message, "|template: t.html:1: format width or precision above 1000") << tmpl;
  }
}

}  // namespace
}  // namespace rvl::tmpl
