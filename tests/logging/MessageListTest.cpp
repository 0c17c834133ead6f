/*
 * Tests MessageList, which stores posted messages until handOver and then forwards each post to
 * the given ErrorList, here a FakeErrorList. Every delivered text starts with a "YYYY/MM/DD
 * HH:MM:SS " time prefix, which the helpers check and strip. The cases cover how many stored posts
 * survive the hand-over, replacement by key before and after it, the length limit on record texts,
 * and posting from many threads while the hand-over runs.
 */
#include "logging/MessageList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeErrorList.h"

namespace {
// The prefix is 20 characters: a ten-character date, a space, an eight-character time and a space.
const std::regex kPrefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");

// The message without its time prefix.
std::string body(const std::string& text) { return std::regex_replace(text, kPrefix, ""); }

std::vector<std::string> bodies(const std::vector<FakeErrorList::Entry>& entries) {
  std::vector<std::string> result;
  for (const auto& e : entries) {
    // Each delivered text must carry the prefix before it is stripped.
    EXPECT_TRUE(std::regex_search(e.text, kPrefix)) << e.text;
    result.push_back(body(e.text));
  }
  return result;
}
}  // namespace

TEST(MessageList, HandOverDeliversTheLast16OldestFirst) {
  const struct {
    int posts;
    int firstDelivered;
  } kCases[] = {{0, 0}, {3, 1}, {16, 1}, {17, 2}, {40, 25}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.posts);
    MessageList list;
    for (int i = 1; i <= c.posts; ++i) list.post(3, 0, "Failed to open soundcard after {} attempts", i);
    FakeErrorList errors;
    list.handOver(&errors);
    std::vector<std::string> expected;
    for (int i = c.firstDelivered; i >= 1 && i <= c.posts; ++i) {
      expected.push_back("Failed to open soundcard after " + std::to_string(i) + " attempts");
    }
    EXPECT_EQ(bodies(errors.snapshot()), expected);
    // Forwarding starts with the hand-over even when nothing was stored.
    EXPECT_TRUE(list.isForwarding());
  }
}

TEST(MessageList, ReplacingBeforeTheHandOverKeepsTheFirstSlot) {
  MessageList list;
  list.postText(2, "Invalid sound device requested - device not found");
  list.postReplacing(1, 6, 6, "Input level too low! Measured {:.2f}%", 10.0f);
  list.post(2, 0, "Unexpected EOF for NMEA device {}", std::string("/dev/ttyS0"));
  list.postReplacing(0, 6, 6, "Input level is now OK. Measured {:.2f}%", 50.0f);
  FakeErrorList errors;
  list.handOver(&errors);
  const auto entries = errors.snapshot();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(body(entries[0].text), "Invalid sound device requested - device not found");
  // The second post with key 6 overwrote the first one in its own slot, so it stays ahead of the
  // message posted between the two.
  EXPECT_EQ(body(entries[1].text), "Input level is now OK. Measured 50.00%");
  EXPECT_EQ(entries[1].key, 6);
  EXPECT_EQ(body(entries[2].text), "Unexpected EOF for NMEA device /dev/ttyS0");
  EXPECT_EQ(entries[2].key, 0);
}

TEST(MessageList, AfterTheHandOverPostsAreForwarded) {
  MessageList list;
  FakeErrorList errors;
  list.handOver(&errors);
  // After the hand-over, postReplacing goes through replaceByKey, so the second key-6 message
  // overwrites the first entry in place.
  list.postReplacing(1, 6, 6, "Input level too high! Measured {:.2f}%", 120.0f);
  list.post(2, 0, "Error sending data to socket! {} ({})", "Network is unreachable", 101);
  list.postReplacing(0, 6, 6, "Input level is now OK. Measured {:.2f}%", 90.0f);
  const auto entries = errors.snapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(body(entries[0].text), "Input level is now OK. Measured 90.00%");
  EXPECT_EQ(entries[0].key, 6);
  EXPECT_EQ(body(entries[1].text), "Error sending data to socket! Network is unreachable (101)");
  // Both replacing posts reached replaceByKey; the plain post went through addMessage.
  EXPECT_EQ(errors.replaceCalls, 2);
}

TEST(MessageList, RecordTextsKeepTheNewlineOnlyWhenCut) {
  MessageList list;
  // 1080 x's plus the 20-character prefix make 1100, over the limit; the record is cut to 1023
  // characters and ends in a newline.
  list.post(1, 0, "{}", std::string(1100 - 20, 'x'));
  list.post(1, 0, "{}", std::string(1002, 'y'));  // 1022 with the prefix: fits whole
  list.post(0, 0, "New authentication key: {}\nSet this key on your server.", "00112233");
  FakeErrorList errors;
  list.handOver(&errors);
  const auto entries = errors.snapshot();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text.size(), 1023u);
  EXPECT_EQ(entries[0].text.back(), '\n');
  EXPECT_EQ(entries[1].text.size(), 1022u);
  EXPECT_EQ(entries[1].text.back(), 'y');
  // A newline inside the text is kept as it is.
  EXPECT_EQ(body(entries[2].text), "New authentication key: 00112233\nSet this key on your server.");
}

// Posts from many threads while the hand-over runs: every delivered record is
// one that was posted, whole, and every post made after the hand-over returned
// is delivered.
TEST(MessageList, ConcurrentPostsDuringTheHandOverAreNeitherTornNorLost) {
  constexpr int kThreads = 8;
  constexpr int kPostsPerThread = 400;
  MessageList list;
  FakeErrorList errors;
  std::atomic<bool> handedOver{false};
  std::atomic<int> started{0};
  std::vector<std::vector<std::string>> postedAfter(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      started.fetch_add(1);
      for (int i = 0; i < kPostsPerThread; ++i) {
        // Read before posting: if the flag is already true, the hand-over has returned, so this
        // post must be delivered. Earlier posts may be among those dropped by the 16-entry limit.
        const bool after = handedOver.load();
        // The letter run varies from 100 to 899 characters and its letter depends on the thread,
        // so a torn or mixed record cannot match.
        list.post(2, 0, "thread {} post {} {}", t, i, std::string(100 + (i * 37) % 800, static_cast<char>('a' + t)));
        if (after) postedAfter[t].push_back("thread " + std::to_string(t) + " post " + std::to_string(i));
      }
    });
  }
  while (started.load() < kThreads) std::this_thread::yield();
  list.handOver(&errors);
  handedOver.store(true);
  for (auto& p : posters) p.join();

  const std::regex kShape(R"(thread (\d) post (\d+) ([a-h]+))");
  std::set<std::string> delivered;
  for (const auto& e : errors.snapshot()) {
    std::smatch m;
    const std::string text = body(e.text);
    ASSERT_TRUE(std::regex_match(text, m, kShape)) << text;
    const int t = std::stoi(m[1]);
    const int i = std::stoi(m[2]);
    // The run must have exactly the length and the letter that its thread and post number give.
    EXPECT_EQ(m[3].str(), std::string(100 + (i * 37) % 800, static_cast<char>('a' + t)));
    delivered.insert("thread " + m[1].str() + " post " + m[2].str());
  }
  size_t afterCount = 0;
  for (const auto& list : postedAfter) {
    for (const auto& post : list) {
      EXPECT_TRUE(delivered.count(post)) << post;
      ++afterCount;
    }
  }
  // At least every post made after the hand-over was delivered, whatever earlier posts also got
  // through.
  EXPECT_GE(delivered.size(), afterCount);
}
