/*
 * Answers one binary update request for a single client. The request parser calls onRecord for
 * each request record; each call looks up the parameter by id, applies any value the client sent,
 * and appends a reply record when a value was set, the client forced it, or the view has news for
 * that GUI index. The record's GUI index is the client's own index plus the record's offset. Once
 * the reply is past its limit, the remaining records are skipped entirely. Each applied value
 * calls signalChange, which notifies the server and sets changedValue.
 */
#include "web/BinaryUpdateProtocol.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PDisplayOne.h"
#include "params/PDisplayTwo.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PKorvelBriselError.h"
#include "params/PListManager.h"
#include "params/PMpx.h"
#include "params/PString.h"
#include "params/PWave.h"
#include "params/ParamSlider.h"
#include "params/ParamTextfield.h"
#include "params/ParameterModel.h"
#include "web/NumberReading.h"
#include "web/ParamChangedForGui.h"
#include "web/RenderMpxSpectrum.h"
#include "web/RenderWaveDisplay.h"
#include "web/UpdateReply.h"

namespace {

// UpdateRecord types (the widget types of the clients).
enum RecordType : int {
  kWave = 1,
  kMpx = 2,
  kDisplayOne = 5,
  kDisplayTwo = 6,
  kSlider = 10,
  kBoolCheck = 11,
  kDec = 13,
  kString = 14,
  kEnum = 15,
  // Booleans get one of two types, chosen by the parameter's display mode.
  kBoolSwitch = 16,
  kButton = 20,
  kErrorList = 23,
  kHeader = 25,
  kListManager = 29,
};

// The highest GUI index; any sum of client index and record offset outside 0..30 is mapped here.
constexpr int kLastGuiIndex = 30;
// Records for the session with this index are always treated as forced.
constexpr int kRemoteControlGuiIndex = 29;
constexpr int kMaxWaveWidth = 2048;
constexpr int kMaxWaveHeight = 2047;
// The MPX caps are compared as unsigned, so a negative size word becomes huge and is held at the
// cap.
constexpr uint32_t kMaxMpxWidth = 1024;
constexpr uint32_t kMaxMpxHeight = 1023;

// The low 32 bits of low + 65536 × high, as a signed number.
int32_t splitValue(int32_t low, int32_t high) {
  // Taken in 64 bits so the sum cannot overflow, e.g. low 5, high 2 gives 131077; low 65535, high
  // -1 gives -1.
  const int64_t v = static_cast<int64_t>(low) + 65536 * static_cast<int64_t>(high);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int formatInteger(char (&out)[32], long long v) {
  // snprintf returns the length it wanted, so clamping keeps it within the 31 characters the
  // buffer holds, and a negative error result gives 0.
  const int n = std::snprintf(out, sizeof out, "%lld", v);
  return std::clamp(n, 0, 31);
}

// A meter value as a record word: -1 for a code, else v × 16384 held to 0 .. 16384.
int32_t meterWord(float v) {
  if (v < 0.0f) return -1;
  const float scaled = v * 16384.0f + 0.5f;
  // Also catches NaN, since NaN fails v < 0 and then fails scaled < 16384; 0.5 gives 8192, and 1.0
  // or more gives 16384.
  if (!(scaled < 16384.0f)) return 16384;
  return std::max(static_cast<int32_t>(scaled), 0);
}

}  // namespace

// Worked out once per record in onRecord and passed to each append function.
struct BinaryUpdateProtocol::Due {
  int g;         // the record's GuiIndex
  bool forced;   // force word set, or the remote-control session
  bool changed;  // the view has news for g
};

BinaryUpdateProtocol::BinaryUpdateProtocol(const UpdateEnvironment& environment, UpdateReply& reply,
                                           int clientGuiIndex) noexcept
    : env(environment), reply(reply), gs(clientGuiIndex) {}

// The parser walks recordsText with the request's words and calls onRecord for each record; finish
// runs even when records were skipped past the limit.
void BinaryUpdateProtocol::serve(std::string_view recordsText, int32_t* requestWords) noexcept {
  UpdateRequestParser parser(requestWords);
  parser.parse(recordsText, *this);
  reply.finish();
}

void BinaryUpdateProtocol::onBadCharacter(const char* line) { std::fputs(line, stderr); }

// The server is notified only when a callback is set; changedValue is set either way.
void BinaryUpdateProtocol::signalChange() noexcept {
  if (env.noteSettingChange != nullptr) env.noteSettingChange(env.server);
  changedValue = true;
}

// Bit 0 is set when the parameter is shown for this client, bit 1 when its GUI flag is set; shown
// and flagged gives 3.
int BinaryUpdateProtocol::stateBits(const Param& p) const noexcept {
  return (p.isShownFor(gs) ? 1 : 0) + 2 * (p.isGuiFlagSet(gs) ? 1 : 0);
}

const char* BinaryUpdateProtocol::requestText(const RequestRecord& r) noexcept {
  int n = 0;
  // Text starts at word 6, one character per word taken from its low byte, and stops at the
  // record's last word, a zero, or one short of the buffer's size, so the result is always
  // terminated.
  for (int i = 6; i <= r.last && n < static_cast<int>(sizeof text) - 1; ++i) {
    const auto c = static_cast<char>(r.word(i) & 0xFF);
    if (c == '\0') break;
    text[n++] = c;
  }
  text[n] = '\0';
  return text;
}

void BinaryUpdateProtocol::onRecord(const RequestRecord& r) {
  // A reply past its limit is refused whole and the connection closed: the
  // rest of the request is not served at all, neither rendered nor its value
  // words applied, as the client learns of none of it.
  if (reply.pastLimit()) return;
  Param* p = env.model != nullptr ? env.model->getParam(r.word(0)) : nullptr;
  if (p == nullptr) return;
  // Summed in 64 bits so a huge offset cannot overflow, e.g. gs 3 plus offset 2 gives 5, while gs
  // 3 plus offset 40 gives 30.
  const int64_t sum = static_cast<int64_t>(gs) + r.word(1);
  Due due;
  due.g = sum >= 0 && sum <= kLastGuiIndex ? static_cast<int>(sum) : kLastGuiIndex;
  due.forced = r.word(4) != 0 || gs == kRemoteControlGuiIndex;
  p->hasNewData(due.g, 0);
  due.changed = paramChangedForGui(*p, due.g);
  // Each dynamic_cast guards against a typeCode that does not match the object's class; a mismatch
  // appends nothing there.
  switch (p->typeCode) {
    case ParamType::kWave:
      if (auto* wave = dynamic_cast<PWave*>(p)) appendWaveRecord(*wave, r, due);
      break;
    case ParamType::kMpx:
      if (auto* mpx = dynamic_cast<PMpx*>(p)) appendMpxRecord(*mpx, r, due);
      break;
    case ParamType::kErrorList:
      appendErrorListRecord(*p, r, due);
      break;
    case ParamType::kDisplayOne:
    case ParamType::kDisplayTwo:
      appendMeterRecord(*p, r, due);
      break;
    default:
      appendValueRecord(*p, r, due);
      break;
  }
  reply.endRecord();
}

void BinaryUpdateProtocol::appendValueRecord(Param& p, const RequestRecord& r, const Due& due) {
  // The GUI flag only gates storing the sent value: a value sent to a parameter without it still
  // signals a change and gets a record showing the kept value.
  const bool editable = p.isGuiFlagSet(gs);
  const bool set = r.hasValue();
  const int enabled = p.guiEnabled.load(std::memory_order_acquire) ? 1 : 0;
  // DEC, STRING and LISTMANAGER answer alike: the view's size, the state
  // words, then the text.
  const auto textRecord = [&](int32_t type, const char* text, int length) {
    reply.beginRecord(type, r.word(0), r.word(1));
    reply.put(r.word(2));
    reply.put(r.word(3));
    reply.put(enabled);
    reply.put(stateBits(p));
    reply.putText(text, length);
  };
  switch (p.typeCode) {
    case ParamType::kFloat:
    case ParamType::kFloatDb:
    case ParamType::kTilt:
    case ParamType::kInt:
      appendSliderRecord(p, r, due);
      return;
    case ParamType::kBool: {
      if (set) {
        // Any nonzero word 5 means true.
        if (editable) p.setBoolAndTrigger(r.word(5) != 0);
        signalChange();
      }
      auto* b = dynamic_cast<PBool*>(&p);
      if (b == nullptr || !(set || due.forced || due.changed)) return;
      // Display mode 1 picks the switch type; any other mode picks the checkbox.
      reply.beginRecord(b->displayMode == 1 ? kBoolSwitch : kBoolCheck, r.word(0), r.word(1));
      reply.put(r.word(2));
      reply.put(r.word(3));
      reply.put(enabled);
      reply.put(stateBits(p));
      reply.put(b->getValue() ? 1 : 0);
      return;
    }
    case ParamType::kDec: {
      auto* d = dynamic_cast<PInt*>(&p);
      if (d == nullptr) return;
      if (set) {
        // A text without digits, or a number outside [minimum, maximum],
        // changes nothing; the record below still shows the value kept.
        const std::optional<int> typed = tryReadLeadingInteger(requestText(r));
        if (editable && typed && *typed >= d->minimum && *typed <= d->maximum) p.setInt64AndTrigger(*typed);
        signalChange();
      }
      if (!(set || due.forced || due.changed)) return;
      char number[32];
      const int length = formatInteger(number, d->getValue());
      textRecord(kDec, number, length);
      return;
    }
    case ParamType::kString: {
      auto* s = dynamic_cast<PString*>(&p);
      if (s == nullptr) return;
      if (set) {
        if (editable) s->setFromFieldText(requestText(r));
        signalChange();
      }
      if (!(set || due.forced || due.changed)) return;
      int length = s->copyText(text, static_cast<int>(sizeof text));
      // The length is cut to the field's textWidth, and a negative width gives 0.
      length = std::min(length, std::max(s->textWidth(), 0));
      // A secret is never echoed: "*" stands for a stored one.
      if (s->isMasked()) {
        length = length > 0 ? 1 : 0;
        text[0] = '*';
      }
      textRecord(kString, text, length);
      return;
    }
    case ParamType::kEnum: {
      auto* e = dynamic_cast<PEnum*>(&p);
      if (e == nullptr) return;
      if (set) {
        // The value arrives split: word 5 is the low half, word 6 the high half, combined by
        // splitValue.
        if (editable) p.setIntAndTrigger(splitValue(r.word(5), r.word(6)));
        signalChange();
      }
      if (!(set || due.forced || due.changed)) return;
      // Unlike the other value records, this one carries no view-size words.
      reply.beginRecord(kEnum, r.word(0), r.word(1));
      reply.put(enabled);
      reply.put(stateBits(p));
      reply.put32(e->getValue());
      return;
    }
    case ParamType::kButton: {
      auto* button = dynamic_cast<PButton*>(&p);
      if (button == nullptr) return;
      if (set) {
        if (env.noteSettingChange != nullptr) env.noteSettingChange(env.server);
        const int32_t press = r.word(5);
        // Remembers the last press number per GUI index: a press fires only when word 5 is
        // positive and differs from the stored one, so a request resent with the same number
        // presses once.
        int32_t& last = env.sessionPress[due.g];
        if (press > 0 && press != last) {
          last = press;
          button->press(gs);
        }
        changedValue = true;
      }
      if (!(set || due.forced || due.changed)) return;
      reply.beginRecord(kButton, r.word(0), r.word(1));
      // Shown as enabled only when the button is both enabled and flagged for this client.
      reply.put(enabled != 0 && editable ? 1 : 0);
      reply.put(stateBits(p));
      return;
    }
    // Headers carry no value, so they are sent only when forced or changed.
    case ParamType::kSubLevel:
    case ParamType::kHr:
      if (!(due.forced || due.changed)) return;
      reply.beginRecord(kHeader, r.word(0), r.word(1));
      reply.put(enabled);
      reply.put(stateBits(p));
      return;
    case ParamType::kListManager: {
      auto* list = dynamic_cast<PListManager*>(&p);
      if (list == nullptr) return;
      if (set) {
        const long long before = list->getValue();
        const int32_t position = splitValue(r.word(6), r.word(7));
        // Word 5 picks the action: 1 removes the row at position; 2 inserts one when position lies
        // between 0 and the value before the change, e.g. value 3 accepts 0..3; any other word
        // does nothing.
        if (r.word(5) == 1) {
          list->removeRow(gs, position);
        } else if (r.word(5) == 2 && position >= 0 && position <= before) {
          list->insertRow(gs, position);
        }
        // A changed list is a changed setting: applied, and saved by the autosave.
        if (list->getValue() != before) signalChange();
      }
      if (!(set || due.forced || due.changed)) return;
      char number[32];
      const int length = formatInteger(number, list->getValue());
      textRecord(kListManager, number, length);
      return;
    }
    default:
      return;  // no record for this type
  }
}

void BinaryUpdateProtocol::appendSliderRecord(Param& p, const RequestRecord& r, const Due& due) {
  auto* slider = dynamic_cast<ParamSlider*>(&p);
  auto* field = dynamic_cast<ParamTextfield*>(&p);
  // Both interfaces are needed, so a parameter lacking either gets no record.
  if (slider == nullptr || field == nullptr) return;
  const bool set = r.hasValue();
  if (set) {
    const bool editable = p.isGuiFlagSet(gs);
    const int32_t operation = r.word(5);
    // Operation 1 moves and 2 steps, by the float whose bits are in word 6, with word 7 passed
    // along; 3 sets from text; any other operation changes nothing but still signals a change.
    if (operation == 1 || operation == 2) {
      const float amount = std::bit_cast<float>(r.word(6));
      // A move or step by a non-finite amount leaves the value as it is.
      if (editable && std::isfinite(amount)) {
        if (operation == 1) {
          slider->moveBy(amount, r.word(7));
        } else {
          slider->stepBy(amount, r.word(7));
        }
      }
    } else if (operation == 3) {
      // A text without digits changes nothing: read as the field reads it,
      // it would give 0, which lies in the range of most sliders. The record
      // below still shows the value kept.
      const char* typed = requestText(r);
      // Int parameters are checked with the integer reader, all others with the number reader.
      const bool number = p.typeCode == ParamType::kInt ? tryReadLeadingInteger(typed).has_value()
                                                        : tryReadLeadingNumber(typed).has_value();
      // Tilt parameters ignore typed text.
      if (editable && number && p.typeCode != ParamType::kTilt) field->setFromFieldText(typed);
    }
    signalChange();
  }
  if (!(set || due.forced || due.changed)) return;

  // Both texts come from the text buffer of g: the value text is copied out first.
  int valueLength = 0;
  // The value text is the part of the label after its first '|', cut to valueText's size less one;
  // a label without '|' sends an empty value text.
  if (const char* label = p.labelText(due.g, 0)) {
    if (const char* bar = std::strchr(label, '|')) {
      valueLength = static_cast<int>(strnlen(bar + 1, sizeof valueText - 1));
      std::memcpy(valueText, bar + 1, static_cast<std::size_t>(valueLength));
    }
  }
  const char* number = field->fieldText(due.g);
  const int numberLength = number != nullptr ? static_cast<int>(strnlen(number, 255)) : 0;

  // Positions are fractions scaled by the range and rounded, e.g. range 100 and position 0.456
  // give 46.
  const float count = slider->range();
  const auto whole = [count](float position) { return static_cast<int32_t>(position * count + 0.5f); };
  reply.beginRecord(kSlider, r.word(0), r.word(1));
  reply.put(r.word(2));
  reply.put(r.word(3));
  reply.put(p.guiEnabled.load(std::memory_order_acquire) ? 1 : 0);
  reply.put(stateBits(p));
  reply.put32(static_cast<int32_t>(count));
  reply.put32(whole(slider->position()));
  reply.put32(whole(slider->userPosition()));
  reply.put(valueLength);
  reply.putText(valueText, valueLength);
  reply.put(numberLength);
  reply.putText(number, numberLength);
}

void BinaryUpdateProtocol::appendWaveRecord(PWave& wave, const RequestRecord& r, const Due& due) {
  const int height = std::clamp(r.word(3), 0, kMaxWaveHeight);
  // A height of 0 forces width 0, so the record then carries no column data.
  const int width = height == 0 ? 0 : std::clamp(r.word(2), 0, kMaxWaveWidth);
  if (r.hasValue()) {
    // Any word a client sends: the step count is taken in 64 bits and held to
    // +-32768, past which the single-precision factor is already 0 or infinite.
    const int64_t steps = std::clamp<int64_t>(int64_t{r.word(5)} - 32768, -32768, 32768);
    wave.zoomBy(waveZoomFactor(static_cast<int>(steps)));
  }
  // The zoom above is applied even when no record is sent.
  if (!(due.forced || due.changed)) return;
  const bool enabled = wave.guiEnabled.load(std::memory_order_acquire);
  const bool withData = width > 0 && enabled && wave.isShownFor(gs);
  DisplayTables& t = env.tables;
  // Rendering fills t, whose first column, scroll and column tables are read below.
  if (withData) renderWaveDisplay(t, due.g, env.displayLookBack, width, height, wave, due.forced);
  reply.beginRecord(kWave, r.word(0), r.word(1));
  reply.put(width);
  reply.put(height);
  reply.put(enabled ? 1 : 0);
  reply.put(stateBits(wave));
  if (!withData) return;
  // Only columns from first onward are sent.
  const int first = std::clamp(*t.displayFirstColumn, 0, width);
  reply.put(wave.isActive() ? 1 : 0);
  reply.put(*t.displayScroll);
  reply.put(first);
  // The value is scaled by 2048 and rounded, e.g. 0.25 gives 512.
  reply.put(static_cast<int32_t>(wave.getValue() * 2048.0f + 0.5f));
  for (int x = first; x < width; ++x) {
    uint16_t words[6];
    t.columnWords(x, words);
    for (uint16_t w : words) reply.put(w);
    const int before = x > 0 ? x - 1 : 0;
    // Each column's high and low also cover the previous column, so adjacent columns join; column
    // 0 pairs with itself.
    reply.put(std::max(t.columnHigh[before], t.columnHigh[x]));
    reply.put(std::min(t.columnLow[before], t.columnLow[x]));
  }
}

void BinaryUpdateProtocol::appendMpxRecord(PMpx& mpx, const RequestRecord& r, const Due& due) {
  // A negative word turns into a large unsigned number and is held at the cap, e.g. -1 gives
  // height 1023.
  const uint32_t height = std::min(static_cast<uint32_t>(r.word(3)), kMaxMpxHeight);
  const uint32_t width = height == 0 ? 0 : std::min(static_cast<uint32_t>(r.word(2)), kMaxMpxWidth);
  if (!(due.forced || due.changed)) return;
  const bool enabled = mpx.guiEnabled.load(std::memory_order_acquire);
  const bool withData = enabled && mpx.isShownFor(gs) && width > 0;
  DisplayTables& t = env.tables;
  int32_t columns = 0;
  if (withData) {
    columns = renderMpxSpectrum(t, due.g, env.displayLookBack, static_cast<int32_t>(width),
                                static_cast<int32_t>(height), mpx);
  }
  reply.beginRecord(kMpx, r.word(0), r.word(1));
  // With data, the width sent is the column count the renderer returned; otherwise it is the width
  // asked for.
  reply.put(withData ? columns : static_cast<int32_t>(width));
  reply.put(static_cast<int32_t>(height));
  reply.put(enabled ? 1 : 0);
  reply.put(stateBits(mpx));
  // columns stays 0 without data, so no column words follow the header.
  for (int x = 0; x < columns; ++x) {
    uint16_t words[6];
    t.columnWords(x, words);
    for (uint16_t w : words) reply.put(w);
  }
}

void BinaryUpdateProtocol::appendErrorListRecord(Param& p, const RequestRecord& r, const Due& due) {
  auto* list = dynamic_cast<PKorvelBriselError*>(&p);
  if (list == nullptr) return;
  // Every word from 5 to the record's end is acknowledged, even when no record is sent back.
  for (int k = 5; k <= r.last; ++k) list->acknowledge(r.word(k));
  if (!(due.forced || due.changed)) return;
  int length = 0;
  const uint8_t* serialized = list->serializeForGui(due.g, length);
  reply.beginRecord(kErrorList, r.word(0), r.word(1));
  reply.put(r.word(2));
  reply.put(r.word(3));
  reply.put(p.guiEnabled.load(std::memory_order_acquire) ? 1 : 0);
  reply.put(stateBits(p));
  // The length is rounded down to even, e.g. 7 bytes send 6; a null result sends no text.
  if (serialized != nullptr) reply.putText(reinterpret_cast<const char*>(serialized), length & ~1);
}

void BinaryUpdateProtocol::appendMeterRecord(Param& p, const RequestRecord& r, const Due& due) {
  if (!(due.forced || due.changed)) return;
  const int enabled = p.guiEnabled.load(std::memory_order_acquire) ? 1 : 0;
  auto header = [&](int type, float dbSpan) {
    reply.beginRecord(type, r.word(0), r.word(1));
    reply.put(r.word(2));
    reply.put(r.word(3));
    reply.put(enabled);
    reply.put(stateBits(p));
    // The first word is the rounded size of the span, e.g. -40.4 gives 40; the next flags a
    // positive span.
    reply.put(static_cast<int32_t>(std::fabs(std::round(dbSpan))));
    reply.put(dbSpan > 0.0f ? 1 : 0);
  };
  if (auto* one = dynamic_cast<PDisplayOne*>(&p)) {
    float main = 0.0f, extra = 0.0f, overlay = 0.0f, gate = 0.0f, median = 0.0f;
    one->readMeterValues(due.g, main, extra, overlay, gate, median);
    int32_t colour = one->colour;
    // A colour of -1 takes its value from extra when extra is 0 or -1 to -5, e.g. extra -3 gives
    // 3; otherwise it stays -1.
    if (colour == -1) {
      for (int code = 0; code <= 5; ++code) {
        if (extra == -static_cast<float>(code)) colour = code;
      }
    }
    header(kDisplayOne, one->dbSpan);
    // Negative meter values go out as -1 through meterWord.
    for (float v : {main, extra, overlay, median}) reply.put(meterWord(v));
    reply.put(colour);
    reply.put(0);  // an empty error text
  } else if (auto* two = dynamic_cast<PDisplayTwo*>(&p)) {
    float v[10] = {};
    two->readMeterTable(due.g, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    const int colour0 = two->channelColour(0);
    const int colour1 = two->channelColour(1);
    // The pair v[6], v[7] replaces v[4], v[5] when its sum is larger, and the word after the
    // values tells which pair was sent.
    const bool gateSent = v[6] + v[7] > v[4] + v[5];
    header(kDisplayTwo, two->dbSpan);
    for (int k : {0, 1, 2, 3}) reply.put(meterWord(v[k]));
    reply.put(meterWord(gateSent ? v[6] : v[4]));
    reply.put(meterWord(gateSent ? v[7] : v[5]));
    reply.put(meterWord(v[8]));
    reply.put(meterWord(v[9]));
    reply.put(gateSent ? 1 : 0);
    reply.put(colour0 == 16 ? 1 : 0);
    reply.put(colour1 == 16 ? 1 : 0);
  }
}
