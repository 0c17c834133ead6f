/*
 * Tests answerJsonParameter one entry at a time, and whole requests through
 * JsonRequestScanner::serve into a JsonModelReply, over the real parameter tree on TestParameters.
 * An answer writes one quoted id followed by its object into a JsonTextSink; a new value, when
 * given, is applied first, and the tests expect most settable types to raise context.signalChange.
 * The fixture passes one OldSamples as both histories and a counting stream-key callback through
 * ParameterModelBindings, then refreshes the GUI state for index 29 so that display offsets such
 * as the 340 kbit/s total are in place.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationRoot.h"
#include "audio/OldSamples.h"
#include "params/PKorvelBriselError.h"
#include "params/PString.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "web/JsonParameterAnswer.h"
#include "web/JsonTestSupport.h"

namespace {

class StringSink final : public JsonTextSink {
 public:
  // Appends by length, so embedded NUL bytes are kept.
  void write(const char* data, std::size_t length) override { text.append(data, length); }
  std::string text;
};

// The real tree over fixed lists, refreshed for the remote-control client 29
// with a total stream rate of 340 kbit/s.
class JsonAnswerTest : public ::testing::Test {
 protected:
  JsonAnswerTest() {
    // This is set before refreshGuiState so that 4590's display offset is 340: a stored 100 shows
    // as "440 kbit/s".
    parameters.settings.totalKbps = 340;
    ParameterModelBindings bindings;
    bindings.scaledHistory = &history;
    bindings.inputHistory = &history;
    bindings.activateStreamKey = [this](int) { ++presses; };
    model = std::make_unique<ParameterModel>(&parameters, &root, std::move(bindings));
    root.parameters = &parameters;
    root.model = model.get();
    root.ready = true;
    root.refreshGuiState(29);
    context.signalChange = [this] { ++signals; };
  }

  // One entry as answerJsonParameter writes it, without separator.
  std::string answer(int id, const char* newValue = nullptr) {
    StringSink out;
    // Unknown ids give getParam a null result, which is answered with ERROR_UNKNOWN_ID, as the
    // read test expects for 99999 and -5.
    answerJsonParameter(context, id, model->getParam(id), newValue, "", out);
    return out.text;
  }

  // A whole request text through the scanner and the answer step.
  std::string request(std::string text) {
    StringSink out;
    JsonModelReply reply(*model, context, out);
    // serve gets a writable buffer whose last character is an explicit NUL.
    text.push_back('\0');
    JsonRequestScanner::serve(text.data(), reply);
    return out.text;
  }

  static std::string valueEntry(int id, const std::string& value, const std::string& text, int enabled = 1,
                                int active = 1) {
    return quotedId(id) + ": { \"enabled\": \"" + std::to_string(enabled) + "\", \"active\": \"" +
           std::to_string(active) + "\", \"value\": \"" + value + "\", \"text\": \"" + text + "\" }";
  }

  ApplicationRoot root;
  TestParameters parameters;
  OldSamples history{true};
  std::unique_ptr<ParameterModel> model;
  JsonAnswerContext context;
  int signals = 0;
  int presses = 0;
};

}  // namespace

TEST_F(JsonAnswerTest, ReadEntriesOfTheTree) {
  EXPECT_EQ(answer(524), valueEntry(524, "1", "Enable web interface|YES"));
  EXPECT_EQ(answer(6637), valueEntry(6637, "4", "Version|4"));
  EXPECT_EQ(answer(525), valueEntry(525, "8080", "Port|8080"));
  EXPECT_EQ(answer(4590), valueEntry(4590, "100", "Limit rate below|440 kbit/s"));
  EXPECT_EQ(answer(4121), valueEntry(4121, "/0", "Whitelist|/0"));
  EXPECT_EQ(answer(11078), valueEntry(11078, "4.1.2", "Software version|4.1.2"));
  // Under the default version "4", 4016 answers as inactive and 6682 as active.
  EXPECT_NE(answer(4016).find("\"active\": \"0\""), std::string::npos);
  EXPECT_NE(answer(6682).find("\"active\": \"1\""), std::string::npos);
  // These ids answer with a type error when given a value.
  for (int id : {10178, 10251, 11031}) {
    EXPECT_EQ(answer(id, "1"), quotedId(id) + ": \"ERROR_UNSUPPORTED_PARAMETER_TYPE\"");
  }
  for (int id : {13937, 99999, -5}) EXPECT_EQ(answer(id, "1"), quotedId(id) + ": \"ERROR_UNKNOWN_ID\"");
  // An error list with no unacknowledged messages answers with an empty object that has two spaces
  // inside the braces.
  EXPECT_EQ(answer(11086), "\"11086\": {  }");
  EXPECT_EQ(signals, 0);
}

TEST_F(JsonAnswerTest, WaveformPeakLevel) {
  const std::string silent = "\"10252\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"0.000000\", \"value_db\": \"-120.000000\" }";
  // Without published samples the peak is 0 with a -120 dB floor; the new value "5" changes
  // nothing and raises no signal.
  EXPECT_EQ(answer(10252, "5"), silent);
  EXPECT_EQ(signals, 0);
  // The stretch read ends 256 samples before the published position.
  history.publishedPosition.store(4000);
  SampleStorage* storage = history.storage.load();
  // Index 3743 lies inside the stretch; the magnitude is 16384/32768 = 0.5, and 20·log10(0.5) =
  // -6.0206 dB.
  storage->samples[4000 - 256 - 1] = -16384.0f;
  EXPECT_NE(answer(10252).find("\"value\": \"0.500000\", \"value_db\": \"-6.020600\""), std::string::npos);
  // Index 2720, 1024 samples further back, still counts, and full scale gives 1.0 and 0 dB.
  storage->samples[4000 - 256 - 1024] = 32768.0f;
  EXPECT_NE(answer(10252).find("\"value\": \"1.000000\", \"value_db\": \"0.000000\""), std::string::npos);
}

TEST_F(JsonAnswerTest, SettingTableRaisesSignalsInEveryRow) {
  const struct {
    int id;
    const char* newValue;
    // Worked outcomes: for 457 any non-zero number reads as 1 and words or "" as 0; 4590 truncates
    // "1.9" to 1, reads "0x10" as 0 and limits "3000000000" to 512; port 525 stops at 65535; 4169
    // turns 25 into 5.0 and keeps 0.1 for nan, inf and 1e999.
    std::string shown;  // the expected "value"
  } cases[] = {
      {457, "1", "1"},   {457, "0", "0"},     {457, "-5", "1"},      {457, "true", "0"},   {457, "1", "1"},
      {457, "false", "0"}, {457, "on", "0"},  {457, "", "0"},        {4590, "300", "300"}, {4590, "1.9", "1"},
      {4590, "0x10", "0"}, {4590, "3000000000", "512"},              {525, "99999", "65535"},
      {4169, "2.5e1", "5.000000"},           {4169, "0.1", "0.100000"}, {4169, "nan", "0.100000"},
      {4169, "inf", "0.100000"},             {4169, "1e999", "0.100000"}, {6637, "2 ", "2"},
      {6637, "Two", "4"},
  };
  int expectedSignals = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " <- " + c.newValue);
    const std::string entry = answer(c.id, c.newValue);
    EXPECT_NE(entry.find("\"value\": \"" + c.shown + "\""), std::string::npos) << entry;
    // Every row raises exactly one signal, including rows whose value stays the same.
    EXPECT_EQ(signals, ++expectedSignals);
  }
  // Stored 300 plus the 340 total shows as 640.
  EXPECT_NE(answer(4590, "300").find("\"text\": \"Limit rate below|640 kbit/s\""), std::string::npos);
  // Quote and backslash come back escaped in both value and text.
  EXPECT_EQ(answer(4121, "a\"b\\c"), valueEntry(4121, "a\\\"b\\\\c", "Whitelist|a\\\"b\\\\c"));

  // The active key is not editable: unchanged, yet signalled.
  const std::string key = answer(5350);
  const int before = signals;
  EXPECT_EQ(answer(5350, "00112233445566778899aabbccddeeff"), key);
  EXPECT_EQ(signals, before + 1);
}

TEST_F(JsonAnswerTest, TypedSecretsAreNeverEchoed) {
  // Once a typed password or hash is set, it is shown only as "*" with an empty text part;
  // emptied, it is shown as "".
  EXPECT_EQ(answer(11284, "secret"), valueEntry(11284, "*", "New password|"));
  EXPECT_EQ(answer(11286, "00112233445566778899aabbccddeeff"), valueEntry(11286, "*", "New hash|"));
  dynamic_cast<PString*>(model->getParam(11284))->setValue("");
  dynamic_cast<PString*>(model->getParam(11286))->setValue("");
  EXPECT_EQ(answer(11284), valueEntry(11284, "", "New password|"));
  EXPECT_EQ(answer(11286), valueEntry(11286, "", "New hash|"));
}

TEST_F(JsonAnswerTest, ErrorListEntriesAndAcknowledgements) {
  auto* list = dynamic_cast<PKorvelBriselError*>(model->getParam(11086));
  ASSERT_NE(list, nullptr);
  for (const char* text : {"m0", "m1", "m2", "line one\n", "m4", "say \"hi\" \\ bye\r\n"}) list->addMessage(text, 0);
  // Adding "line one\n" again raises the count of entry 3 to 2 instead of making a new entry;
  // acknowledging 0, 1, 2 and 4 leaves entries 3 and 5.
  list->addMessage("line one\n", 0);
  for (int i : {0, 1, 2, 4}) list->acknowledge(i);
  const std::string both =
      "\"11086\": { \"3\": { \"count\": 2, \"text\": \"line one\\n\" }, "
      "\"5\": { \"count\": 1, \"text\": \"say \\\"hi\\\" \\\\ bye\\n\\n\" } }";
  EXPECT_EQ(answer(11086), both);
  EXPECT_EQ(answer(11086, "64"), both);
  // Reading the expectations: with "3" entry 3 is left out, "64" and "abc" leave the answer as it
  // was, "-1" gives an empty object, and the list never raises a signal.
  EXPECT_EQ(answer(11086, "3"), "\"11086\": { \"5\": { \"count\": 1, \"text\": \"say \\\"hi\\\" \\\\ bye\\n\\n\" } }");
  list->addMessage("m0", 0);
  EXPECT_EQ(answer(11086, "abc"), "\"11086\": { \"5\": { \"count\": 1, \"text\": \"say \\\"hi\\\" \\\\ bye\\n\\n\" } }");
  EXPECT_EQ(answer(11086, "-1"), "\"11086\": {  }");
  EXPECT_EQ(signals, 0);
}

TEST_F(JsonAnswerTest, ButtonsArePressedThroughTheirGate) {
  Param* button = model->getParam(11287);
  button->setGuiEnabled(true);
  // Both entries for 11287 press the button, including the one without new_value, so presses
  // reaches 2.
  const std::string pressed = request("{\"11287\":{},\"11287\":{\"new_value\":\"x\"}}");
  EXPECT_NE(pressed.find("\"11287\": { \"enabled\": \"1\""), std::string::npos) << pressed;
  EXPECT_EQ(presses, 2);
  button->setGuiEnabled(false);
  // A disabled button answers enabled "0" and is not pressed.
  const std::string reply = request("{\"11287\":{}}");
  EXPECT_NE(reply.find("\"enabled\": \"0\""), std::string::npos);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(signals, 0);
}

TEST_F(JsonAnswerTest, EscapedTextsAndTheWholeTreeAsJson) {
  dynamic_cast<PString*>(model->getParam(4121))->setValue("\xB5\x01\xC2\xB5");
  EXPECT_NE(answer(4121).find("\"value\": \"\\u00b5\\u0001\xC2\xB5\""), std::string::npos);

  std::string text = "{";
  // Builds one request with an empty object for every id that is not negative; ids below zero are
  // skipped.
  for (Param* p : model->parameters()) {
    if (p->id < 0) continue;
    if (text.size() > 1) text += ',';
    text += quotedId(p->id) + ":{}";
  }
  text += "}";
  std::string reply = request(text);
  ASSERT_EQ(reply.substr(reply.size() - 3), " }\n");
  // A well-formed request carries no error item, so the reply is strict JSON.
  EXPECT_TRUE(StrictJson::isValid(reply)) << reply.substr(0, 400);
}
