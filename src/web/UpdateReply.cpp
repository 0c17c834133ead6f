/*
 * Writes 16-bit words least significant byte first into the caller's buffer, starting at word 18,
 * and hands full blocks to the sender. Records are framed by a header of type, size, id and view
 * and end with a terminator. beginRecord must come before a record's puts, and endRecord closes
 * it; finish sends what remains as the last block.
 */
#include "web/UpdateReply.h"

#include <cassert>

UpdateReply::UpdateReply(uint8_t* buffer, std::size_t bufferBytes, UpdateBlockSender& sender,
                         std::size_t byteLimit) noexcept
    : buffer(buffer), capacityWords(static_cast<int32_t>(bufferBytes / 2)), sender(sender), byteLimit(byteLimit) {
  assert(bufferBytes >= kMinimumBufferBytes);
}

void UpdateReply::setWord(int32_t index, int32_t value) noexcept {
  assert(index < capacityWords);
  // In builds without assertions, a word beyond the buffer is dropped instead of written.
  if (index >= capacityWords) return;
  const auto w = static_cast<uint16_t>(value);
  buffer[2 * index] = static_cast<uint8_t>(w & 0xFF);
  buffer[2 * index + 1] = static_cast<uint8_t>(w >> 8);
}

uint16_t UpdateReply::wordAt(int32_t index) const noexcept {
  return static_cast<uint16_t>(buffer[2 * index] | (buffer[2 * index + 1] << 8));
}

void UpdateReply::beginRecord(int type, int32_t id, int32_t view) noexcept {
  recordStart = next;
  put(type);
  put(0);  // size, written by endRecord
  put(id);
  put(view);
}

void UpdateReply::put(int32_t value) noexcept { setWord(next++, value); }

void UpdateReply::put32(int32_t value) noexcept {
  const auto bits = static_cast<uint32_t>(value);
  put(static_cast<int32_t>(bits & 0xFFFF));
  put(static_cast<int32_t>(bits >> 16));
}

void UpdateReply::putText(const char* text, int length) noexcept {
  for (int k = 0; k + 1 < length; k += 2) {
    put((static_cast<uint8_t>(text[k]) << 8) | static_cast<uint8_t>(text[k + 1]));
  }
  // Example: "abc" with length 3 gives the words 0x6162 and 0x6300.
  if (length % 2 != 0) put(static_cast<uint8_t>(text[length - 1]) << 8);
}

void UpdateReply::endRecord() noexcept {
  if (recordStart < 0) return;
  // The size counts the words from view onward. Example: a record begun at word 18 with two value
  // words leaves next at 24, so the size is 24 - 18 - 3 = 3, counting the view and the two values.
  setWord(recordStart + 1, next - recordStart - 3);
  recordStart = -1;
  put(kTerminator);
  // The block is checked only at record ends, so it can run past kBlockWords by up to one record
  // and its terminator; the minimum buffer size adds kLargestRecord + 1 words for that.
  if (next > kBlockWords) sendCurrentBlock(false);
}

void UpdateReply::finish() noexcept { sendCurrentBlock(true); }

void UpdateReply::sendCurrentBlock(bool final) noexcept {
  const auto length = static_cast<std::size_t>(next - kFirstWord) * 2;
  sender.sendBlock(buffer + 2 * kFirstWord, length, final);
  sentBytes += length;
  // Words 0 .. 17 are never handed to the sender, which leaves room for a frame header in front of
  // every block.
  next = kFirstWord;
}
