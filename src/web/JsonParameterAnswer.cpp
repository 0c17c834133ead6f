/*
 * Answers one parameter object of the JSON protocol. answerJsonParameter chooses by the
 * parameter's type code and applies any new value, through the parameter's setter and only when
 * the client's GUI flag allows. It then raises the context's change signal and writes one entry
 * through writeHead, writeValueEntry and writeLabelAndEnd. Wave parameters report a level computed
 * from a peak, buttons are pressed, and error lists are acknowledged and listed. An unknown id or
 * an unhandled type gives an error entry instead. JsonModelReply looks each scanned object's id up
 * in the model and passes it on.
 */
#include "web/JsonParameterAnswer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PKorvelBriselError.h"
#include "params/PString.h"
#include "params/PWave.h"
#include "params/Param.h"
#include "params/ParameterModel.h"
#include "params/ParamTextfield.h"
#include "params/ValueParam.h"
#include "web/JsonText.h"
#include "web/NumberReading.h"
#include "web/RingPeak.h"

namespace {

constexpr int kPeakCount = 1024;
constexpr float kPeakReferenceRate = 192000.0f;
constexpr int kErrorTextLength = 256;

// Formats into a small scratch and writes it; every format here is short.
template <typename... Args>
void writeFormatted(JsonTextSink& out, const char* format, Args... args) {
  char scratch[160];
  const int n = std::snprintf(scratch, sizeof scratch, format, args...);
  // snprintf returns the length it wanted, so a longer text is cut to the 159 characters that fit
  // before the terminator; for example, n = 200 writes 159 bytes, and n ≤ 0 writes nothing.
  if (n > 0) out.write(scratch, static_cast<std::size_t>(n < static_cast<int>(sizeof scratch) ? n : sizeof scratch - 1));
}

void writeQuoted(JsonTextSink& out, const std::string_view text) {
  out.write("\"");
  writeJsonEscaped(out, text);
  out.write("\"");
}

// `"<id>": { "enabled": "E", "active": "A"`; the caller writes the rest.
void writeHead(JsonTextSink& out, const char* separator, const Param& p, bool enabled, GuiIndex g) {
  out.write(separator);
  writeFormatted(out, "\"%d\": { \"enabled\": \"%d\", \"active\": \"%d\"", p.id, enabled ? 1 : 0,
                 p.isShownFor(g) ? 1 : 0);
}

void writeLabelAndEnd(JsonTextSink& out, Param& p, GuiIndex g) {
  const char* label = p.labelText(g, 0);
  out.write(", \"text\": ");
  writeQuoted(out, label != nullptr ? label : "");
  out.write(" }");
}

// A value entry: the head, "value" as given (already formatted, escaped here),
// the label text.
void writeValueEntry(JsonTextSink& out, const char* separator, Param& p, GuiIndex g, std::string_view value) {
  writeHead(out, separator, p, p.guiEnabled.load(), g);
  out.write(", \"value\": ");
  writeQuoted(out, value);
  writeLabelAndEnd(out, p, g);
}

void writeErrorList(JsonTextSink& out, const char* separator, PKorvelBriselError& list) {
  out.write(separator);
  writeFormatted(out, "\"%d\": { ", list.id);
  bool first = true;
  for (const PKorvelBriselError::Entry& entry : list.snapshot()) {
    // Entries with a count of 0 are left out, and first keeps the ", " separator off the first
    // entry that is written.
    if (entry.count == 0) continue;
    writeFormatted(out, "%s\"%d\": { \"count\": %d, \"text\": \"", first ? "" : ", ", entry.index, entry.count);
    std::string_view text = entry.text;
    // find gives npos when there is no NUL, so min cuts the text at its first NUL or at 256 bytes,
    // whichever comes first.
    text = text.substr(0, std::min(text.find('\0'), static_cast<std::size_t>(kErrorTextLength)));
    writeJsonEscaped(out, text, LineEnds::kAllNewline);
    out.write("\" }");
    first = false;
  }
  out.write(" }");
}

}  // namespace

void answerJsonParameter(JsonAnswerContext& context, int id, Param* param, const char* newValue,
                         const char* separator, JsonTextSink& out) {
  if (separator == nullptr) separator = "";
  if (param == nullptr) {
    out.write(separator);
    writeFormatted(out, "\"%d\": \"ERROR_UNKNOWN_ID\"", id);
    return;
  }
  Param& p = *param;
  const GuiIndex g = context.guiIndex;
  const bool given = newValue != nullptr;
  const auto signal = [&] {
    // Fires only for a request that carried a new value and only when a handler is set, whether or
    // not the setter stored it.
    if (given && context.signalChange) context.signalChange();
  };
  char number[128];
  switch (p.typeCode) {
    case ParamType::kBool: {
      // A nonzero integer reading stores true; text with no leading digits reads 0 and stores
      // false.
      if (given && p.isGuiFlagSet(g)) p.setBoolAndTrigger(readLeadingInteger(newValue) != 0);
      signal();
      auto* b = dynamic_cast<ValueParam<bool>*>(&p);
      // A parameter that is not a ValueParam<bool> reports 0.
      std::snprintf(number, sizeof number, "%d", b != nullptr && b->getValue() ? 1 : 0);
      writeValueEntry(out, separator, p, g, number);
      return;
    }
    case ParamType::kFloat:
    case ParamType::kFloatDb:
    case ParamType::kTilt: {
      if (given && p.isGuiFlagSet(g)) p.setFloatAndTrigger(static_cast<float>(readLeadingNumber(newValue)));
      signal();
      auto* f = dynamic_cast<ValueParam<float>*>(&p);
      // "%f" gives six decimals; for example, 0.5 is written as "0.500000".
      std::snprintf(number, sizeof number, "%f", f != nullptr ? static_cast<double>(f->getValue()) : 0.0);
      writeValueEntry(out, separator, p, g, number);
      return;
    }
    case ParamType::kInt:
    case ParamType::kDec:
    case ParamType::kListManager: {
      if (given && p.isGuiFlagSet(g)) p.setInt64AndTrigger(static_cast<int64_t>(readLeadingInteger(newValue)));
      signal();
      auto* i = dynamic_cast<ValueParam<long long>*>(&p);
      std::snprintf(number, sizeof number, "%lld", i != nullptr ? i->getValue() : 0LL);
      writeValueEntry(out, separator, p, g, number);
      return;
    }
    case ParamType::kEnum:
      // The text is handed to setFromText whenever it is given, with no GUI-flag check here.
      if (given) p.setFromText(0, newValue);
      signal();
      writeValueEntry(out, separator, p, g, p.valueText(0));
      return;
    case ParamType::kString: {
      auto* field = dynamic_cast<ParamTextfield*>(&p);
      if (given && field != nullptr && p.isGuiFlagSet(g)) field->setFromFieldText(newValue);
      signal();
      auto* text = dynamic_cast<PString*>(&p);
      const std::string value = text != nullptr ? text->getValue() : std::string();
      // A typed secret is never echoed: only whether one is there.
      const bool masked = field != nullptr && field->isMasked();
      // The literals outlive the call, and value lives until the return, so each string_view stays
      // valid through the write.
      writeValueEntry(out, separator, p, g, masked ? std::string_view(value.empty() ? "" : "*") : value);
      return;
    }
    case ParamType::kWave: {
      auto* wave = dynamic_cast<PWave*>(&p);
      const float peak = ringPeak(wave != nullptr ? wave->history : nullptr, g, kPeakCount, kPeakReferenceRate);
      // Multiplies by 2^-15, so a peak of 32768 gives a level of 1.0.
      const float level = peak * 0.000030517578125f;
      // 20·ln(x)/ln 10 is 20·log10(x); the floor of 1e-6 makes a zero peak read −120 dB, and a
      // level of 1.0 reads 0 dB.
      const float levelDb = std::log(std::fmax(level, 0.000001f)) * 20.0f / 2.3025851f;
      writeHead(out, separator, p, p.guiEnabled.load(), g);
      writeFormatted(out, ", \"value\": \"%f\", \"value_db\": \"%f\" }", static_cast<double>(level),
                     static_cast<double>(levelDb));
      return;
    }
    case ParamType::kButton: {
      // The button is pressed on every request that names it, whether or not a new value was sent.
      if (auto* button = dynamic_cast<PButton*>(&p)) button->press(g);
      // Enabled is reported only when the parameter is GUI-enabled and the client's flag is also
      // set.
      writeHead(out, separator, p, p.guiEnabled.load() && p.isGuiFlagSet(g), g);
      writeLabelAndEnd(out, p, g);
      return;
    }
    case ParamType::kErrorList: {
      auto* list = dynamic_cast<PKorvelBriselError*>(&p);
      // An error-list code on another class falls through to the unsupported-type entry.
      if (list == nullptr) break;
      if (given) list->acknowledge(readLeadingInteger(newValue));
      writeErrorList(out, separator, *list);
      return;
    }
    default:
      break;
  }
  // Reached by the default case and by the failed error-list cast.
  out.write(separator);
  writeFormatted(out, "\"%d\": \"ERROR_UNSUPPORTED_PARAMETER_TYPE\"", p.id);
}

void JsonModelReply::answer(const JsonParameterObject& object) {
  // A null result from getParam leads to the unknown-id entry with object.id.
  answerJsonParameter(context, object.id, model.getParam(object.id), object.newValue, object.separator, out);
}
