#pragma once

#include <cstdint>
#include <string_view>

#include "web/DisplayTables.h"
#include "web/UpdateRequestParser.h"

class Param;
class ParameterModel;
class PWave;
class PMpx;
class UpdateReply;

// What the protocol needs of the server around it. All of it is used under the
// server's request mutex.
struct UpdateEnvironment {
  ParameterModel* model = nullptr;
  DisplayTables tables;
  int32_t* sessionPress = nullptr;  // 31 entries: the last press number per GuiIndex
  // Reports a changed setting to the autosave (sets the dirty flag and signals
  // its event).
  void (*noteSettingChange)(void* server) noexcept = nullptr;
  void* server = nullptr;
  float displayLookBack = 0.0f;  // seconds; 0.0 while a request is served
};

// The records of one "/update" request, served in text order into the reply:
// each record's value words go through the parameter's setters (when the
// client may change it) and raise the change signals, and every view whose
// state the record's GuiIndex has not seen yet, or that the record forces,
// gets its UpdateRecord. Once the reply is past its byte limit, the records
// that follow are skipped (see UpdateReply::pastLimit). Allocates nothing.
class BinaryUpdateProtocol final : public UpdateRecordSink {
 public:
  // clientGuiIndex: gs, the GuiIndex of the request's session (29: the
  // remote-control session, every record forced).
  BinaryUpdateProtocol(const UpdateEnvironment& environment, UpdateReply& reply, int clientGuiIndex) noexcept;

  // Reads and serves recordsText with the slot's 2048 request words, then
  // sends the reply's final block. Bad characters are reported on stderr.
  void serve(std::string_view recordsText, int32_t* requestWords) noexcept;

  void onRecord(const RequestRecord& record) override;
  void onBadCharacter(const char* line) override;

  // A record carried a value (or changed the output list): the request must
  // be completed with the change.
  bool valueChanged() const noexcept { return changedValue; }

 private:
  struct Due;
  void appendValueRecord(Param& p, const RequestRecord& r, const Due& due);
  void appendSliderRecord(Param& p, const RequestRecord& r, const Due& due);
  void appendWaveRecord(PWave& wave, const RequestRecord& r, const Due& due);
  void appendMpxRecord(PMpx& mpx, const RequestRecord& r, const Due& due);
  void appendErrorListRecord(Param& p, const RequestRecord& r, const Due& due);
  void appendMeterRecord(Param& p, const RequestRecord& r, const Due& due);
  void signalChange() noexcept;
  // Words 6 .. N as a text: the low byte of each word, up to a zero byte, at
  // most 2047 bytes.
  const char* requestText(const RequestRecord& r) noexcept;
  int stateBits(const Param& p) const noexcept;

  UpdateEnvironment env;
  UpdateReply& reply;
  const int gs;
  bool changedValue = false;
  char text[RequestRecord::kMaxWords];
  char valueText[256];
};
