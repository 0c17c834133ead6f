/*
 * Checks the process-wide last-error record. Four threads flagging a fatal error at once leave it
 * set, and a reset clears the flag, code and text. Also checks that a new root starts with no
 * parameters, no model and not ready.
 */
#include "app/ApplicationRoot.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/Version.h"

TEST(ApplicationRoot, FatalFlagFromAnyThreadAndReset) {
  resetLastError();
  EXPECT_FALSE(lastError.fatal.load());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { flagFatalError(); });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(lastError.fatal.load());
  lastError.code = 5;
  resetLastError();
  EXPECT_FALSE(lastError.fatal.load());
  EXPECT_EQ(lastError.code.load(), 0);
  EXPECT_STREQ(lastError.text, "");
}

TEST(ApplicationRoot, StartsDetached) {
  ApplicationRoot root;
  EXPECT_EQ(root.parameters, nullptr);
  EXPECT_EQ(root.model, nullptr);
  EXPECT_FALSE(root.ready.load());
  EXPECT_STREQ(kTessarynVersion, "4.1.2");
  EXPECT_STREQ(kTessarynBuild, "0e66c97f");
}
