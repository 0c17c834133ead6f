/*
 * Tests PKorvelBriselError, a list of 64 message slots that counts repeated texts, frees slots on
 * acknowledgement, replaces entries by key, and serialises the slots for a GUI client index. The
 * fixture holds one list on a ParamHarness, and takeAnyChange drains the change flag of every
 * client index and reports whether any was set. Entries are read through snapshot() and through
 * the serialised bytes directly. The last test runs eight posting threads against one thread that
 * serialises and acknowledges.
 */
#include "params/PKorvelBriselError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "params/ParamTestSupport.h"

namespace {

struct ErrorListFixture : ::testing::Test {
  bool takeAnyChange() {
    bool any = false;
    // takeChanged sits before the || so it runs for every index; with any first, the flags after
    // the first set one would stay raised.
    for (int g = 0; g < kGuiIndexCount; ++g) any = list.takeChanged(g) || any;
    return any;
  }

  ParamHarness harness;
  PKorvelBriselError list{&harness.root, harness.buffers()};
};

}  // namespace

TEST_F(ErrorListFixture, SerialisedForm) {
  int length = -1;
  const uint8_t* bytes = list.serializeForGui(2, length);
  // An empty list serialises 64 four-byte slot headers, with the slot index in the second byte and
  // zero in the others.
  ASSERT_EQ(length, 256);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(bytes[4 * i], 0);
    EXPECT_EQ(bytes[4 * i + 1], i);
    EXPECT_EQ(bytes[4 * i + 2], 0);
    EXPECT_EQ(bytes[4 * i + 3], 0);
  }
  list.addMessage("abcde", 3);
  bytes = list.serializeForGui(2, length);
  // One five-letter message adds 8 bytes to the 256, and the start of the data is compared against
  // a fixed table.
  ASSERT_EQ(length, 264);
  const uint8_t first[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 'a', 'b', 'c', 'd', 'e', 0x00, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(bytes, first, sizeof first), 0);
  // Client index 31 gets nullptr.
  EXPECT_EQ(list.serializeForGui(31, length), nullptr);
}

TEST_F(ErrorListFixture, FullListOfLongTexts) {
  for (int i = 0; i < 64; ++i) {
    std::string text(256, static_cast<char>('A' + i % 26));
    text[0] = static_cast<char>('0' + i % 10);
    text[1] = static_cast<char>('0' + i / 10);
    list.addMessage(text.c_str(), 0);
  }
  int length = 0;
  list.serializeForGui(0, length);
  // The full list takes 64 slots of 262 bytes each: the 4-byte header, a 2-byte length and 256
  // text bytes, the same layout the reader thread below walks.
  EXPECT_EQ(length, 16768);
  // With no free slot the new text is dropped; acknowledging slot 5 frees exactly that slot for
  // the next post.
  list.addMessage("one too many", 0);
  for (const auto& entry : list.snapshot()) EXPECT_NE(entry.text, "one too many");
  list.acknowledge(5);
  list.addMessage("one too many", 9);
  const auto entries = list.snapshot();
  EXPECT_EQ(entries[5].text, "one too many");
  EXPECT_EQ(entries[5].count, 1);
  EXPECT_EQ(entries[5].key, 9);
}

TEST_F(ErrorListFixture, RepeatsAcknowledgementsAndKeys) {
  list.addMessage("Input level too low", 6);
  list.addMessage("Input level too low", 0);
  list.addMessage("Input level too low", 0);
  auto entries = list.snapshot();
  // Repeats raise the count and keep the first key, so the later key 0 does not overwrite 6.
  EXPECT_EQ(entries[0].count, 3);
  EXPECT_EQ(entries[0].key, 6);

  list.acknowledge(0);
  // After acknowledgement the same text starts again at count 1, still holding key 6.
  list.addMessage("Input level too low", 0);
  entries = list.snapshot();
  EXPECT_EQ(entries[0].count, 1);
  EXPECT_EQ(entries[0].key, 6);

  takeAnyChange();
  // Indices 64 and -2 lie outside the slots and change nothing. Index -1 frees all slots and
  // reports a change once; a repeat, an already free slot or an empty text reports none.
  for (const int i : {64, -2}) {
    list.acknowledge(i);
    EXPECT_FALSE(takeAnyChange()) << i;
  }
  list.acknowledge(-1);
  EXPECT_TRUE(takeAnyChange());
  list.acknowledge(-1);
  EXPECT_FALSE(takeAnyChange());
  list.acknowledge(0);
  EXPECT_FALSE(takeAnyChange());

  list.addMessage("", 1);
  EXPECT_FALSE(takeAnyChange());

  // Every entry is free again: new texts take the slots from 0 on.
  const std::string longText(300, 'x');
  // The 300-character text is cut to 256, so a text with the same first 256 characters and a
  // different tail counts as a repeat.
  list.addMessage(longText.c_str(), 0);
  list.addMessage((std::string(256, 'x') + "different tail").c_str(), 0);
  entries = list.snapshot();
  EXPECT_EQ(entries[0].text, std::string(256, 'x'));
  EXPECT_EQ(entries[0].count, 2);

  list.addMessage("Input level is now OK", 7);
  EXPECT_EQ(list.snapshot()[1].text, "Input level is now OK");
  // replaceByKey overwrites the slot holding key 7 and restarts its count, while key 8, held by no
  // slot, takes the next free one.
  list.replaceByKey(7, "Input level too high", 7);
  entries = list.snapshot();
  EXPECT_EQ(entries[1].text, "Input level too high");
  EXPECT_EQ(entries[1].count, 1);
  list.replaceByKey(8, "New keyed message", 8);
  EXPECT_EQ(list.snapshot()[2].text, "New keyed message");
  // Key 0 means no key: it replaces nothing.
  list.replaceByKey(0, "Unkeyed", 0);
  EXPECT_EQ(list.snapshot()[0].text, std::string(256, 'x'));
  EXPECT_EQ(list.snapshot()[3].text, "Unkeyed");
}

TEST_F(ErrorListFixture, ConcurrentPostsAndSerialisationSeeOnlyWholeTexts) {
  // Every text is one letter repeated: a torn copy would mix letters or lengths.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      int length = 0;
      const uint8_t* bytes = list.serializeForGui(1, length);
      int at = 0;
      while (at < length) {
        // Each slot starts with four bytes, the count big-endian in the last two; a zero count
        // means an empty slot with no length or text after it.
        const int count = (bytes[at + 2] << 8) | bytes[at + 3];
        at += 4;
        if (count == 0) continue;
        const int textLength = (bytes[at] << 8) | bytes[at + 1];
        at += 2;
        const std::string text(reinterpret_cast<const char*>(bytes + at), strnlen(reinterpret_cast<const char*>(bytes + at), textLength));
        if (text.size() != 200 || text.find_first_not_of(text[0]) != std::string::npos) ++torn;
        at += textLength;
      }
      // Freeing all slots each round keeps room for the writers' 8 × 500 = 4000 posts.
      list.acknowledge(-1);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string text(200, static_cast<char>('a' + (t * 7 + i) % 26));
        list.addMessage(text.c_str(), t + 1);
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}
