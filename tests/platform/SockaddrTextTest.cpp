/*
 * Tests sockaddrToText. It writes the numeric text of a raw IPv4 or IPv6 address into the caller's
 * buffer and returns that buffer. For another family or a buffer too small, it returns null and
 * writes nothing.
 */
#include "platform/SockaddrText.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

TEST(SockaddrText, NumericTextsForBothFamilies) {
  char buffer[100];
  const unsigned char v4[4] = {192, 168, 1, 10};
  EXPECT_EQ(sockaddrToText(AF_INET, v4, buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "192.168.1.10");

  unsigned char v6[16] = {};
  v6[15] = 1;
  EXPECT_EQ(sockaddrToText(AF_INET6, v6, buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "::1");

  // Zero groups collapse to :: and leading zeros are dropped, giving 2001:db8::1234.
  const unsigned char v6Full[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
  EXPECT_EQ(sockaddrToText(AF_INET6, v6Full, buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "2001:db8::1234");
}

TEST(SockaddrText, OtherFamilyOrTooSmallBufferLeavesTheBufferAlone) {
  char buffer[100];
  std::memset(buffer, 'q', sizeof buffer);
  const unsigned char v4[4] = {192, 168, 1, 10};
  EXPECT_EQ(sockaddrToText(17, v4, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(sockaddrToText(AF_INET, v4, buffer, 12), nullptr);  // needs 13 with the NUL
  for (char c : buffer) EXPECT_EQ(c, 'q');
  EXPECT_EQ(sockaddrToText(AF_INET, v4, buffer, 13), buffer);
}
