/*
 * Tests SocketChannel::receive on one end of a connected UNIX socket pair; the test writes to the
 * other end and shuts it down. receive takes an absolute deadline in monotonic milliseconds, or
 * kNoDeadline. It returns the byte count, or zero on time-out or end of stream.
 */
#include "platform/SocketChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/Clock.h"

namespace {

class SocketChannelTest : public ::testing::Test {
 protected:
  // SOCK_CLOEXEC keeps both descriptors out of any child process; the destructor closes them.
  SocketChannelTest() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~SocketChannelTest() override {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int ends[2] = {-1, -1};
};

// A reader held up past its deadline still takes the bytes that came in time; only a
// deadline with nothing waiting is a time-out.
TEST_F(SocketChannelTest, RegressionBytesWaitingAtAPassedDeadlineAreTaken) {
  SocketChannel channel(ends[0]);
  char buffer[8] = {};
  // This deadline lies a second in the past, so with nothing queued receive returns zero at once.
  const int64_t passed = Platform::monotonicMilliseconds() - 1000;
  EXPECT_EQ(channel.receive(buffer, sizeof buffer, passed), 0);
  ASSERT_EQ(::send(ends[1], "head", 4, 0), 4);
  ASSERT_EQ(channel.receive(buffer, sizeof buffer, passed), 4);
  EXPECT_EQ(std::string(buffer, 4), "head");
  EXPECT_EQ(channel.receive(buffer, sizeof buffer, passed), 0);
}

TEST_F(SocketChannelTest, ClosedPeerAndNoDeadline) {
  SocketChannel channel(ends[0]);
  char buffer[8] = {};
  ASSERT_EQ(::send(ends[1], "ab", 2, 0), 2);
  EXPECT_EQ(channel.receive(buffer, sizeof buffer, ByteChannel::kNoDeadline), 2);
  ::shutdown(ends[1], SHUT_WR);
  EXPECT_EQ(channel.receive(buffer, sizeof buffer, Platform::monotonicMilliseconds() + 60000), 0);
  EXPECT_EQ(channel.receive(buffer, sizeof buffer, ByteChannel::kNoDeadline), 0);
}

}  // namespace
