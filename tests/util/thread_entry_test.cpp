#include "util/thread_entry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace rvl {
namespace {

TEST(ThreadEntry, WhatEscapesABodyIsLoggedAndTheThreadGoesOn) {
  ::testing::internal::CaptureStderr();
  bool ran = false;
  bool returned = false, thrown = true, odd = true;
  // On a thread of its own, as it is used: an escaping exception would end the test binary.
  std::thread([&] {
    returned = runGuarded("The quiet one", [&] { ran = true; });
    thrown = runGuarded("The sweeper", [] { throw std::runtime_error("no memory for the list"); });
    odd = runGuarded("The watcher", [] { throw 42; });
  }).join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(thrown);
  EXPECT_FALSE(odd);
  EXPECT_NE(log.find("The sweeper stopped by an exception: no memory for the list"), std::string::npos) << log;
  EXPECT_NE(log.find("The watcher stopped by an exception of unknown type"), std::string::npos) << log;
  EXPECT_EQ(log.find("The quiet one"), std::string::npos) << log;
}

}  // namespace
}  // namespace rvl
