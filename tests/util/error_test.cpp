#include "util/error.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace rvl {
namespace {

Result<int> number(bool ok, ErrorKind kind = ErrorKind::Other) {
  if (!ok) return fail("no number", kind);
  return 41;
}

Status check(bool ok) {
  if (!ok) return fail("check failed", ErrorKind::Canceled);
  return {};
}

// The value comes out as a reference into the held result: a move-only value is taken over, not
// copied.
Result<std::unique_ptr<int>> boxed(bool ok) {
  if (!ok) return fail("no box", ErrorKind::TimedOut);
  return std::make_unique<int>(7);
}

// Counts how far a function got, so that a failure shows it returned at the failed step.
struct Steps {
  int done = 0;

  Result<std::string> twice(bool first, bool second) {
    RVL_TRY(a, number(first, ErrorKind::TimedOut));
    ++done;
    RVL_TRY(b, number(second, ErrorKind::Canceled));
    ++done;
    return std::to_string(a + b);
  }

  Status checked(bool ok) {
    RVL_TRY_STATUS(check(ok));
    ++done;
    // A result whose value is not needed counts as a Status.
    RVL_TRY_STATUS(number(true));
    ++done;
    return {};
  }

  Result<int> unboxed(bool ok) {
    RVL_TRY(box, boxed(ok));
    std::unique_ptr<int> taken = std::move(box);
    ++done;
    return *taken;
  }
};

TEST(ErrorPropagation, ValuesPassAndTheFirstErrorReturnsWithItsKind) {
  Steps all;
  auto r = all.twice(true, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "82");
  EXPECT_EQ(all.done, 2);

  Steps first;
  r = first.twice(false, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no number");
  EXPECT_TRUE(r.error().timedOut());
  EXPECT_EQ(first.done, 0);

  Steps second;
  r = second.twice(true, false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().canceled());
  EXPECT_EQ(second.done, 1);

  Steps moved;
  auto u = moved.unboxed(true);
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, 7);
  u = moved.unboxed(false);
  ASSERT_FALSE(u);
  EXPECT_TRUE(u.error().timedOut());
  EXPECT_EQ(moved.done, 1);
}

TEST(ErrorPropagation, StatusesReturnTheirError) {
  Steps ok;
  EXPECT_TRUE(ok.checked(true));
  EXPECT_EQ(ok.done, 2);

  Steps failed;
  Status st = failed.checked(false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "check failed");
  EXPECT_TRUE(st.error().canceled());
  EXPECT_EQ(failed.done, 0);
}

TEST(ErrorPropagation, APrefixedErrorKeepsItsKind) {
  for (ErrorKind kind : {ErrorKind::Other, ErrorKind::Canceled, ErrorKind::TimedOut}) {
    Result<int> wrapped = failPrefixed("while counting: ", Error{"no number", kind});
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().message, "while counting: no number");
    EXPECT_EQ(wrapped.error().kind, kind);
  }
}

}  // namespace
}  // namespace rvl
