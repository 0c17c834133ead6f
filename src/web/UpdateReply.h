#pragma once

#include <cstddef>
#include <cstdint>

// Sends one block of an "/update" reply: the words as wire bytes (least
// significant byte first). final marks the message's last block; a non-final
// block is followed by at least one more call.
class UpdateBlockSender {
 public:
  virtual ~UpdateBlockSender() = default;
  virtual void sendBlock(const uint8_t* bytes, std::size_t length, bool final) = 0;
};

// The reply of one "/update" request: UpdateRecords of 16-bit words written
// into the slot's writer from word 18 (the first 36 bytes stay free for a frame
// header). A record is begun with its type, id and view; endRecord writes its
// size and the terminator 9999 and sends the block once the reply passes
// 131,072 words. Allocates nothing.
//
// The reply counts the bytes it has produced (the blocks sent and the block
// being written) against a byte limit; past it the reply is one the server
// refuses whole, and its writer renders no further record. The limit only
// saves that work: what is sent is decided where the bytes are gathered.
class UpdateReply {
 public:
  static constexpr int32_t kFirstWord = 18;
  static constexpr int32_t kBlockWords = 131072;
  static constexpr uint16_t kTerminator = 9999;
  // Words one record may take: an error list of 64 full entries, a waveform
  // of 2048 columns, with room to spare.
  static constexpr int32_t kLargestRecord = 16400;
  static constexpr std::size_t kMinimumBufferBytes =
      2u * static_cast<std::size_t>(kBlockWords + kLargestRecord + 1);

  static constexpr std::size_t kNoLimit = SIZE_MAX;

  // buffer: the slot's writer, at least kMinimumBufferBytes. byteLimit: the
  // bytes the reply may produce before pastLimit() holds.
  UpdateReply(uint8_t* buffer, std::size_t bufferBytes, UpdateBlockSender& sender,
              std::size_t byteLimit = kNoLimit) noexcept;

  void beginRecord(int type, int32_t id, int32_t view) noexcept;
  // The low 16 bits of value.
  void put(int32_t value) noexcept;
  // Low half, then high half.
  void put32(int32_t value) noexcept;
  // length bytes, two to a word, the first in the high half; an odd length
  // leaves the low half of the last word 0.
  void putText(const char* text, int length) noexcept;
  // Writes the size word (the words after word 3 up to the terminator) and
  // the terminator; sends the block when it passed kBlockWords.
  void endRecord() noexcept;
  // Sends the rest as the final block (possibly empty).
  void finish() noexcept;

  // Bytes produced so far: every block sent and the words of the current
  // block, terminators and unfinished record included (frame headers and
  // status words of the transport not counted).
  std::size_t producedBytes() const noexcept {
    return sentBytes + 2 * static_cast<std::size_t>(next - kFirstWord);
  }
  // The reply produced more than byteLimit bytes.
  bool pastLimit() const noexcept { return producedBytes() > byteLimit; }

  int32_t nextWord() const noexcept { return next; }
  uint16_t wordAt(int32_t index) const noexcept;

 private:
  void setWord(int32_t index, int32_t value) noexcept;
  // Hands the words from kFirstWord on to the sender and starts a new block.
  void sendCurrentBlock(bool final) noexcept;

  uint8_t* const buffer;
  const int32_t capacityWords;
  UpdateBlockSender& sender;
  const std::size_t byteLimit;
  std::size_t sentBytes = 0;  // in the blocks sent so far
  int32_t next = kFirstWord;
  int32_t recordStart = -1;
};
