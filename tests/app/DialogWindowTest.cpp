/*
 * Checks that field texts are copied out bounded by the caller's size and that unknown fields read
 * as empty. Also checks that posted messages leave the queue in posting order.
 */
#include "app/DialogWindow.h"

#include <gtest/gtest.h>

#include <string>

#include "app/ShellMessages.h"

TEST(DialogWindow, FieldsAreReadBoundedAndUnknownFieldsAreEmpty) {
  DialogWindow window;
  window.setFieldText(ShellMessages::kPortField, std::string(20000, '7').c_str());
  window.setFieldText(ShellMessages::kWhiteListField, "10.0.0.0/8");
  window.setFieldText(1003, "ignored");
  static char buffer[16384];
  // With size 16383, 16382 characters fit before the terminator, out of the 20000 given.
  EXPECT_EQ(window.getFieldText(ShellMessages::kPortField, buffer, 16383), 16382u);
  EXPECT_EQ(std::string(buffer), std::string(16382, '7'));
  EXPECT_EQ(window.getFieldText(ShellMessages::kWhiteListField, buffer, sizeof buffer), 10u);
  EXPECT_STREQ(buffer, "10.0.0.0/8");
  // Field 1003 was set but is not known, so it reads back as empty.
  EXPECT_EQ(window.getFieldText(1003, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
  // A size of zero yields a length of 0.
  EXPECT_EQ(window.getFieldText(ShellMessages::kPortField, buffer, 0), 0u);
}

TEST(DialogWindow, QueueKeepsPostingOrder) {
  DialogWindow window;
  window.post(ShellMessages::kCommand, 30977, 0);
  window.post(ShellMessages::kTrayNotify, 0, ShellMessages::kLeftButtonDown);
  // take returns messages first in, first out.
  const auto a = window.queue.take();
  const auto b = window.queue.take();
  EXPECT_EQ(a.id, ShellMessages::kCommand);
  EXPECT_EQ(a.first, 30977u);
  EXPECT_EQ(b.id, ShellMessages::kTrayNotify);
  EXPECT_EQ(b.second, ShellMessages::kLeftButtonDown);
  EXPECT_EQ(window.queue.size(), 0u);
}
