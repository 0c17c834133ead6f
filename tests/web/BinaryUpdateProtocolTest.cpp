#include "web/BinaryUpdateProtocol.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationRoot.h"
#include "audio/BlackmanHarris.h"
#include "audio/OldSamples.h"
#include "params/PBool.h"
#include "params/PDec.h"
#include "params/PDisplayOne.h"
#include "params/PDisplayTwo.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PFloatDb.h"
#include "params/PInt.h"
#include "params/PKorvelBriselError.h"
#include "params/PString.h"
#include "params/PWave.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "platform/RealFft.h"
#include "web/UpdateTestSupport.h"

namespace {

using Words = std::vector<uint16_t>;

// Concatenation by appending (GCC 12 warns falsely at -O3 about operator+ on strings).
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(parts), ...);
  return out;
}

// The real tree over fixed lists (no sound card), refreshed for the
// remote-control client 29 with a total stream rate of 340 kbit/s.
class UpdateProtocolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RealFft::build()); }
  UpdateProtocolTest() {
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
    sessionPress.fill(-1);
    env.model = model.get();
    env.tables = tables.tables();
    env.tables.spectrum = &spectrum;
    env.sessionPress = sessionPress.data();
    env.server = this;
    env.noteSettingChange = [](void* self) noexcept { ++static_cast<UpdateProtocolTest*>(self)->signals; };
  }

  // A test-made parameter handed to the model (which deletes it) under id.
  template <typename T, typename... Args>
  T& adopt(int id, Args&&... args) {
    auto* p = new T(&root, model->guiTextBuffer(0), id, std::forward<Args>(args)...);
    model->registerParameter(id, p, static_cast<int>(model->parameters().size()));
    return *p;
  }

  // One request's records text served for client gs: the reply's words.
  Words serve(const std::string& records, int gs = 29, std::size_t byteLimit = UpdateReply::kNoLimit) {
    CollectingSender sender;
    UpdateReply reply(buffer.data(), buffer.size(), sender, byteLimit);
    BinaryUpdateProtocol protocol(env, reply, gs);
    protocol.serve(records, requestWords.data());
    EXPECT_EQ(sender.finals, 1);
    lastChanged = protocol.valueChanged();
    return sender.words;
  }
  // The one record of a request.
  Words record(const std::string& records, int gs = 29) {
    bool ok = false;
    auto all = splitRecords(serve(records, gs), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(all.size(), 1u) << records;
    return all.empty() ? Words{} : all[0];
  }
  // A text as a record carries it: two bytes a word, the first one high, an
  // odd last byte padded with 0.
  static Words textWords(const std::string& text) {
    Words words;
    for (std::size_t k = 0; k < text.size(); k += 2) {
      const auto low = k + 1 < text.size() ? static_cast<uint8_t>(text[k + 1]) : uint8_t{0};
      words.push_back(static_cast<uint16_t>(static_cast<uint8_t>(text[k]) << 8 | low));
    }
    return words;
  }
  static std::string text(int id, std::string_view typed, const char* head = ",0,0,0,0,3") {
    std::string r = cat(std::to_string(id), std::string(head));
    for (char c : typed) {
      r.push_back(',');
      r.append(std::to_string(static_cast<unsigned char>(c)));
    }
    r.push_back('/');
    return r;
  }

  ApplicationRoot root;
  TestParameters parameters;
  OldSamples history{true};
  std::unique_ptr<ParameterModel> model;
  BlackmanHarris spectrum{FftWorkspace{}};
  DisplayTableStore tables{OldSamples::kMaximumCapacity};
  std::array<int32_t, 31> sessionPress{};
  UpdateEnvironment env;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(UpdateReply::kMinimumBufferBytes);
  std::vector<int32_t> requestWords = std::vector<int32_t>(RequestRecord::kMaxWords);
  int signals = 0;
  int presses = 0;
  bool lastChanged = false;
};

TEST_F(UpdateProtocolTest, CheckBoxAndSwitchRecords) {
  EXPECT_EQ(record("457,0,0,0,0,1/"), (Words{11, 6, 457, 0, 0, 0, 1, 3, 1}));
  EXPECT_EQ(signals, 1);
  EXPECT_TRUE(lastChanged);
  EXPECT_EQ(record("524,0,0,0,1/"), (Words{16, 6, 524, 0, 0, 0, 1, 3, 1}));
  EXPECT_EQ(signals, 1);  // no value word, no signal
  record("457,0,0,0,0,0/");
  EXPECT_FALSE(dynamic_cast<PBool*>(model->getParam(457))->getValue());
  record("457,0,0,0,0,-1/");
  EXPECT_TRUE(dynamic_cast<PBool*>(model->getParam(457))->getValue());
  adopt<PBool>(5001, true, 2, IniKeyRecord(""), NameRecord(""), NameRecord(""), LabelRecord(""));
  EXPECT_EQ(record("5001,0,0,0,1/")[0], 11);
}

TEST_F(UpdateProtocolTest, WorkedExampleAndAnUnchangedView) {
  adopt<PBool>(5000, false, 0, IniKeyRecord(""), NameRecord(""), NameRecord(""), LabelRecord(""));
  EXPECT_EQ(serve("5000,0,0,0,0,1/", 17), (Words{11, 6, 5000, 0, 0, 0, 1, 3, 1, 9999}));
  // The sender's own next poll reports its change once more, then nothing.
  EXPECT_EQ(splitRecords(serve("5000,0,0,0,0/", 17)).size(), 1u);
  EXPECT_EQ(serve("5000,0,0,0,0/", 17), Words{});
  // Unknown ids are skipped; the known record follows from the first word.
  EXPECT_EQ(serve("99999,0,0,0,1/5000,0,0,0,1/", 17), (Words{11, 6, 5000, 0, 0, 0, 1, 3, 1, 9999}));
}

TEST_F(UpdateProtocolTest, RateSliderRecordsAndOperations) {
  const Words initial{10,     20,     4590,   0,      0, 0,      1,     3, 512, 0, 100, 0,
                      100,    0,      10,     0x3434, 0x3020, 0x6B62, 0x6974, 0x2F73, 3, 0x3434, 0x3000};
  EXPECT_EQ(record("4590,0,0,0,1/"), initial);
  const Words moved = record("4590,0,0,0,0,1,1056964608,0/");  // move to 0.5, mode 0
  ASSERT_GE(moved.size(), 14u);
  EXPECT_EQ(Words(moved.begin() + 10, moved.begin() + 14), (Words{256, 0, 100, 0}));
  EXPECT_EQ(Words(moved.begin() + 15, moved.begin() + 20), (Words{0x3539, 0x3620, 0x6B62, 0x6974, 0x2F73}));
  const Words stepped = record("4590,0,0,0,0,2,3212836864,1/");  // step -1, mode 1
  EXPECT_EQ(stepped[10], 255);
  EXPECT_EQ(signals, 2);
}

TEST_F(UpdateProtocolTest, IntegerSliderOperationsTable) {
  struct Case {
    int64_t from;
    std::string words;  // after "4588,0,0,0,0,"
    int64_t to;
  } const kCases[] = {
      {10, "1,1056964608,0", 128}, {10, "1,1056964608,1", 10}, {10, "1,1056964608,2", 130},
      {10, "1,1056964608,3", 128}, {10, "1,0,0", 0},           {10, "1,1065353216,0", 255},
      {10, "1,1073741824,0", 255}, {10, "2,1065353216,0", 11}, {10, "2,3212836864,0", 9},
      {10, "2,1075838976,0", 13},  {10, "2,3223322624,0", 8},  {10, "2,1053609165,0", 10},
      {3, "2,1065353216,2", 10},   {5, "2,1065353216,2", 20},  {10, "2,3212836864,2", 0},
      {35, "2,3212836864,2", 30},  {10, "3,55,55", 77},        {10, "3,51,48,48", 10},
      {10, "3,97,98,99", 10},      {10, "3", 10},              {10, "2,49,50", 10},
      {10, "1", 0},                {10, "2", 10},              {10, "4", 10},
  };
  auto* p = dynamic_cast<PInt*>(model->getParam(4588));
  ASSERT_NE(p, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    p->setValue(c.from);
    const int before = signals;
    const Words r = record(cat(std::string("4588,0,0,0,0,"), c.words, std::string("/")));
    EXPECT_EQ(p->getValue(), c.to);
    EXPECT_EQ(signals, before + 1);
    EXPECT_EQ(r[0], 10);
  }
  p->setValue(64);
  EXPECT_EQ(record("4588,0,0,0,1/"), (Words{10, 19, 4588, 0, 0, 0, 1, 3, 255, 0, 64, 0, 64, 0, 10, 0x3634, 0x2070,
                                             0x6163, 0x6B65, 0x7473, 2, 0x3634}));
}

// Typed into the input gain at +6 dB (0 to 32 dB), the error-correction size
// at 12 (0 to 255) and the keyframe interval at 2.5 s (0 to 5 s): a text
// without digits keeps each value (read as 0, which all three ranges hold, it
// would switch the gain to 0 dB and the redundancy off); a number in range
// takes, one outside is refused. The record still answers, with the number
// text of the value kept.
TEST_F(UpdateProtocolTest, TypedSliderTextsWithoutDigitsChangeNothing) {
  auto* gain = dynamic_cast<PFloatDb*>(model->getParam(542));
  auto* size = dynamic_cast<PInt*>(model->getParam(4588));
  auto* keyframe = dynamic_cast<PFloat*>(model->getParam(4169));
  ASSERT_NE(gain, nullptr);
  ASSERT_NE(size, nullptr);
  ASSERT_NE(keyframe, nullptr);
  struct Case {
    std::string typed;
    double gainDb;
    int64_t size;
    float keyframe;
  } const kCases[] = {
      {"abc", 6, 12, 2.5f},  {"x7", 6, 12, 2.5f},    {"-", 6, 12, 2.5f},     {"", 6, 12, 2.5f},
      {"+", 6, 12, 2.5f},    {".", 6, 12, 2.5f},     {"-.", 6, 12, 2.5f},    {" ", 6, 12, 2.5f},
      {"inf", 6, 12, 2.5f},  {"-inf", 6, 12, 2.5f},  {"nan", 6, 12, 2.5f},   {"4", 4, 4, 4},
      {"+4", 4, 4, 4},       {" 4", 4, 4, 4},        {"4 dB", 4, 4, 4},      {"0", 0, 0, 0},
      {"5", 5, 5, 5},        {"32", 32, 32, 2.5f},   {"32.5", 6, 32, 2.5f},  {"255", 6, 255, 2.5f},
      {"-1", 6, 12, 2.5f},   {"256", 6, 12, 2.5f},   {"5.01", 5.01, 5, 2.5f}, {".5", 0.5, 12, 0.5f},
      {"-0.5", 6, 0, 2.5f},
  };
  const auto db = [&] { return 20.0 * std::log10(static_cast<double>(gain->getValue())); };
  for (const auto& c : kCases) {
    SCOPED_TRACE("\"" + c.typed + "\"");
    gain->setValue(static_cast<float>(std::pow(10.0, 6.0 / 20.0)));
    size->setValue(12);
    keyframe->setValue(2.5f);
    const int before = signals;
    record(text(542, c.typed));
    const Words r = record(text(4588, c.typed));
    record(text(4169, c.typed));
    EXPECT_NEAR(db(), c.gainDb, 1e-4);
    EXPECT_EQ(size->getValue(), c.size);
    EXPECT_FLOAT_EQ(keyframe->getValue(), c.keyframe);
    EXPECT_EQ(signals, before + 3);
    // The size's record ends with the number text of the value kept.
    const std::string shown = std::to_string(c.size);
    Words tail{static_cast<uint16_t>(shown.size())};
    for (const uint16_t word : textWords(shown)) tail.push_back(word);
    ASSERT_GE(r.size(), tail.size());
    EXPECT_EQ(Words(r.end() - static_cast<std::ptrdiff_t>(tail.size()), r.end()), tail);
  }
}

TEST_F(UpdateProtocolTest, FloatSliderAndTilt) {
  adopt<PFloat>(5002, 0.0f, 10.0f, 1.0f, 2.5f, 1, 0, IniKeyRecord(""), NameRecord(""), NameRecord(""),
                LabelRecord("Keyframe|%.1f sec"), 1.0f);
  const Words r = record("5002,0,0,0,1/");
  ASSERT_GE(r.size(), 15u);
  EXPECT_EQ(r[0], 10);
  EXPECT_EQ(r[14], 7);  // "2.5 sec"
  EXPECT_EQ(Words(r.begin() + 15, r.begin() + 19), (Words{0x322E, 0x3520, 0x7365, 0x6300}));
  const Words tilt = record("458,0,0,0,0,3,49/");
  ASSERT_GE(tilt.size(), 15u);
  EXPECT_EQ(tilt[8], 10000);
  EXPECT_EQ(tilt[9], 0);
  EXPECT_EQ(tilt.back(), 0);  // L2 = 0, no number text
  EXPECT_TRUE(lastChanged);
  // Value texts: an odd length ends in a zero low byte; a long one is cut at 255.
  adopt<PFloat>(5006, 0.0f, 10.0f, 1.0f, 5.0f, 0, 0, IniKeyRecord(""), NameRecord(""), NameRecord(""),
                LabelRecord("Level|%.0fdB"), 1.0f);
  const Words odd = record("5006,0,0,0,1/");
  ASSERT_GE(odd.size(), 17u);
  EXPECT_EQ(Words(odd.begin() + 14, odd.begin() + 17), (Words{3, 0x3564, 0x4200}));
  adopt<PFloat>(5007, 0.0f, 10.0f, 1.0f, 5.0f, 0, 0, IniKeyRecord(""), NameRecord(""), NameRecord(""),
                LabelRecord("Wide|%-300.0f"), 1.0f);
  const Words wide = record("5007,0,0,0,1/");
  ASSERT_GE(wide.size(), 15u + 128);
  EXPECT_EQ(wide[14], 255);
  EXPECT_EQ(wide[15], 0x3520);        // "5 "
  EXPECT_EQ(wide[15 + 127], 0x2000);  // the 255th character, then the pad byte
}

TEST_F(UpdateProtocolTest, DecimalRecordsAndReading) {
  EXPECT_EQ(record("525,0,0,0,1/"), (Words{13, 7, 525, 0, 0, 0, 1, 3, 0x3830, 0x3830}));
  // Typed into a port field (1 .. 65535) that holds 8080: a text without
  // digits and a number outside the range change nothing, and the record
  // still answers with the value the field holds.
  struct Case {
    std::string typed;
    int64_t stored;
  } const kCases[] = {{"abc", 8080},  {"", 8080},       {"-5", 8080},     {"0", 8080},
                      {"65536", 8080}, {"99999", 8080}, {"+", 8080},      {"- 7", 8080},
                      {"8081", 8081},  {" 8082", 8082}, {"+8083", 8083},  {"80x", 80},
                      {"1", 1},        {"65535", 65535}, {" 12a", 12},    {std::string("1\0" "2", 3), 1}};
  auto* port = dynamic_cast<PInt*>(model->getParam(4417));
  ASSERT_NE(port, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    port->setValue(8080);
    const int before = signals;
    const Words r = record(text(4417, c.typed, ",0,0,0,0,0"));
    EXPECT_EQ(port->getValue(), c.stored);
    EXPECT_EQ(signals, before + 1);
    const Words packed = textWords(std::to_string(c.stored));
    ASSERT_GE(r.size(), 8u);
    const auto enabled = static_cast<uint16_t>(port->guiEnabled.load() ? 1 : 0);
    EXPECT_EQ(Words(r.begin(), r.begin() + 8),
              (Words{13, static_cast<uint16_t>(5 + packed.size()), 4417, 0, 0, 0, enabled, 3}));
    EXPECT_EQ(Words(r.begin() + 8, r.end()), packed);
  }
  // Only the low byte of a text word counts: 305 is "1".
  record("4417,0,0,0,0,0,305/");
  EXPECT_EQ(port->getValue(), 1);
  // The packing of the decimal text, over the whole 64-bit range.
  auto& wide = adopt<PDec>(5008, 20, INT64_MIN, INT64_MAX, 0, IniKeyRecord(""), NameRecord(""), NameRecord(""),
                           LabelRecord(""));
  struct Packing {
    int64_t value;
    Words text;
  } const kPackings[] = {{5, {13568}}, {-12, {11569, 12800}}, {1234, {12594, 13108}}};
  for (const auto& c : kPackings) {
    SCOPED_TRACE(c.value);
    wide.setValue(c.value);
    const Words r = record("5008,0,0,0,1/");
    EXPECT_EQ(Words(r.begin() + 8, r.end()), c.text);
  }
  wide.setValue(INT64_MIN);
  const Words least = record("5008,0,0,0,1/");
  ASSERT_EQ(least.size(), 18u);  // size 15: 20 characters
  EXPECT_EQ(least[1], 15);
  EXPECT_EQ(Words(least.begin() + 8, least.begin() + 10), (Words{0x2D39, 0x3232}));  // "-922"
  EXPECT_EQ(least.back(), 0x3038);                                                   // "08"
}

TEST_F(UpdateProtocolTest, StringRecordsAndMasking) {
  EXPECT_EQ(record("11078,0,0,0,1/"), (Words{14, 8, 11078, 0, 0, 0, 1, 1, 0x342E, 0x312E, 0x3200}));
  EXPECT_EQ(record("4121,0,0,0,0,0,65,66,67/"), (Words{14, 7, 4121, 0, 0, 0, 1, 3, 0x4142, 0x4300}));
  EXPECT_EQ(record("4121,0,0,0,0,0/"), (Words{14, 5, 4121, 0, 0, 0, 1, 3}));
  EXPECT_EQ(record("4121,0,0,0,0,0,65,0,66/"), (Words{14, 6, 4121, 0, 0, 0, 1, 3, 0x4100}));
  EXPECT_EQ(record("4121,0,0,0,0,0,195,169/"), (Words{14, 6, 4121, 0, 0, 0, 1, 3, 50089}));
  const Words longText = record(text(4121, std::string(1500, 'x'), ",0,0,0,0,0"));
  EXPECT_EQ(longText[1], 517);
  for (int id : {11284, 11286}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(record(cat(std::to_string(id), std::string(",0,0,0,1/")))[1], 5);  // empty: nothing
    record(text(id, std::string(32, 'k'), ",0,0,0,0,0"));
    EXPECT_EQ(record(cat(std::to_string(id), std::string(",0,0,0,1/"))), (Words{14, 6, static_cast<uint16_t>(id), 0, 0, 0, 1, 3, 0x2A00}));
  }
}

TEST_F(UpdateProtocolTest, ChoiceRecordsAndSplitValues) {
  EXPECT_EQ(record("6637,0,0,0,1/"), (Words{15, 5, 6637, 0, 1, 3, 3, 0}));
  EXPECT_EQ(record("6637,0,0,0,0,2,0/"), (Words{15, 5, 6637, 0, 1, 3, 2, 0}));
  EXPECT_EQ(record("6637,0,0,0,0,3,0/"), (Words{15, 5, 6637, 0, 1, 3, 3, 0}));
  EXPECT_EQ(record("9051,0,0,0,1/"), (Words{15, 5, 9051, 0, 1, 3, 65535, 65535}));
  // Split values: the low 32 bits of low + 65536 × high.
  static const ChoiceEntry choices[] = {{-1, "m", "minus one"}, {70000, "s", "seventy thousand"}, {5, "f", "five"}};
  auto& e = adopt<PEnum>(5003, choices, false, 3, 1, 5, IniKeyRecord(""), NameRecord(""), NameRecord(""),
                         LabelRecord("Choice|%s"));
  struct Case {
    const char* words;
    int value;
  } const kCases[] = {{"65535,65535", -1}, {"4464,1", 70000}, {"-1,0", -1}, {"5", 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    record(cat(std::string("5003,0,0,0,0,"), std::string(c.words), std::string("/")));
    EXPECT_EQ(e.getValue(), c.value);
  }
}

TEST_F(UpdateProtocolTest, HeaderRecordsChangeNothing) {
  EXPECT_EQ(record("10178,0,0,0,1,5,6/"), (Words{25, 3, 10178, 0, 1, 1}));
  EXPECT_EQ(record("11031,0,0,0,1/"), (Words{25, 3, 11031, 0, 1, 1}));
  EXPECT_EQ(signals, 0);
  EXPECT_FALSE(lastChanged);
}

TEST_F(UpdateProtocolTest, ButtonPressesOncePerPressNumber) {
  EXPECT_EQ(record("11287,0,0,0,1/"), (Words{20, 3, 11287, 0, 0, 3}));
  model->getParam(11287)->guiEnabled = true;  // as with a key entered
  record("11287,0,0,0,0,5/", 3);
  record("11287,0,0,0,0,5/", 3);
  record("11287,0,0,0,0,0/", 3);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(signals, 3);
  sessionPress[3] = 0;  // a freshly allocated session
  record("11287,0,0,0,0,1/", 3);
  EXPECT_EQ(presses, 2);
}

TEST_F(UpdateProtocolTest, OutputListEditsRaiseTheSignalsWhenTheCountChanges) {
  EXPECT_EQ(record("6998,0,0,0,1/"), (Words{29, 6, 6998, 0, 0, 0, 1, 3, 0x3100}));
  EXPECT_EQ(record("6998,0,0,0,0,2,1,0/"), (Words{29, 6, 6998, 0, 0, 0, 1, 3, 0x3200}));
  EXPECT_EQ(signals, 1);
  EXPECT_TRUE(lastChanged);
  EXPECT_EQ(record("6998,0,0,0,0,2,65535,65535/")[8], 0x3200);
  EXPECT_EQ(record("6998,0,0,0,0,7/")[8], 0x3200);
  EXPECT_EQ(signals, 1);
  EXPECT_FALSE(lastChanged);
  record("6998,0,0,0,0,1,0,0/");
  EXPECT_EQ(signals, 2);
}

TEST_F(UpdateProtocolTest, ErrorListRecordsAndAcknowledgements) {
  auto* list = dynamic_cast<PKorvelBriselError*>(model->getParam(11086));
  ASSERT_NE(list, nullptr);
  list->acknowledge(-1);
  EXPECT_EQ(record("11086,0,0,0,1/").size(), 136u);  // 128 payload words, size 133
  for (int i = 0; i < 3; ++i) list->addMessage("abc", 7);
  const Words r = record("11086,0,0,0,1/");
  EXPECT_EQ(r[1], 133 + 3);
  int entry = -1;
  for (std::size_t i = 8; i + 4 < r.size(); ++i) {
    if (r[i + 1] == 3) {
      entry = static_cast<int>(i);
      break;
    }
  }
  ASSERT_GE(entry, 0);
  EXPECT_EQ(Words(r.begin() + entry + 1, r.begin() + entry + 5), (Words{3, 4, 0x6162, 0x6300}));
  serve("11086,5,0,0,0/", 0);                          // view 5's first look
  EXPECT_EQ(serve("11086,5,0,0,0,-1/", 0), Words{});  // g = 5, not forced: nothing new before the acknowledgement  // g = 5, not forced, nothing new for it yet
  const Words cleared = record("11086,0,0,0,1/");
  EXPECT_EQ(cleared[1], 133);
  EXPECT_EQ(signals, 0);
}

TEST_F(UpdateProtocolTest, NotEditableValuesStayButSignal) {
  auto* flag = dynamic_cast<PBool*>(model->getParam(457));
  const bool before = flag->getValue();
  flag->setGuiFlag(false);
  const Words r = record(before ? "457,0,0,0,0,0/" : "457,0,0,0,0,1/");
  EXPECT_EQ(flag->getValue(), before);
  EXPECT_EQ(r[7] & 2, 0);
  EXPECT_EQ(signals, 1);
}

TEST_F(UpdateProtocolTest, AChangeReachesEveryClientOnce) {
  root.refreshGuiState(3);
  root.refreshGuiState(5);
  serve("4590,0,0,0,0/", 3);
  serve("4590,0,0,0,0/", 5);
  EXPECT_EQ(serve("4590,0,0,0,0/", 5), Words{});
  serve("4590,0,0,0,0,2,1065353216,0/", 3);
  EXPECT_EQ(splitRecords(serve("4590,0,0,0,0/4590,0,0,0,0/", 5)).size(), 1u);
  EXPECT_EQ(splitRecords(serve("4590,0,0,0,0/", 3)).size(), 1u);
  EXPECT_EQ(serve("4590,0,0,0,0/", 3), Words{});
}

TEST_F(UpdateProtocolTest, MeterRecords) {
  auto& one = adopt<PDisplayOne>(5004, -60.0f, -1);
  auto& two = adopt<PDisplayTwo>(5005, 60.0f, 1.0f / (60.0f * 2.3025851f), 16);
  one.main[29] = 1.0f;
  one.extra[29] = -3.0f;
  one.median[29] = 0.001f;
  const Words r1 = record("5004,0,0,0,1/");
  EXPECT_EQ(r1, (Words{5, 13, 5004, 0, 0, 0, 1, 1, 60, 0, 16384, 65535, 65535, 0, 3, 0}));
  two.main[29] = {1.0f, -1.0f};
  two.gate[29] = {0.5f, 0.5f};
  const Words r2 = record("5005,0,0,0,1/");
  ASSERT_EQ(r2.size(), 21u);
  EXPECT_EQ(r2[1], 18);
  EXPECT_EQ(Words(r2.begin() + 10, r2.begin() + 12), (Words{16384, 65535}));
  EXPECT_EQ(Words(r2.begin() + 14, r2.begin() + 16), (Words{8192, 8192}));  // the gate pair, linear
  EXPECT_EQ(Words(r2.begin() + 18, r2.end()), (Words{1, 1, 1}));
}

TEST_F(UpdateProtocolTest, DisplayRecordsWithoutASoundCard) {
  const Words wave = record("10252,0,640,200,1/");
  ASSERT_EQ(wave.size(), 5132u);
  EXPECT_EQ(Words(wave.begin() + 8, wave.begin() + 12), (Words{1, 0, 0, 51}));
  for (std::size_t i = 12; i < wave.size(); i += 8) {
    ASSERT_EQ(Words(wave.begin() + static_cast<std::ptrdiff_t>(i), wave.begin() + static_cast<std::ptrdiff_t>(i) + 8),
              (Words{9999, 9999, 9999, 10000, 10000, 10000, 0, 9999}));
  }
  EXPECT_EQ(record("10252,0,640,0,1/"), (Words{1, 5, 10252, 0, 0, 0, 1, 3}));
  EXPECT_EQ(record("10252,0,640,-5,1/"), (Words{1, 5, 10252, 0, 0, 0, 1, 3}));
  const Words wide = record("10252,0,3000,500,1/");
  EXPECT_EQ(Words(wide.begin() + 4, wide.begin() + 6), (Words{2048, 500}));
  const Words mpx = record("10251,0,1024,100,1/");
  ASSERT_EQ(mpx.size(), 8u + 6 * 1024);
  EXPECT_EQ(mpx[4], 1024);
  EXPECT_EQ(Words(mpx.begin() + 8, mpx.begin() + 14), (Words{99, 99, 99, 100, 100, 100}));
  EXPECT_EQ(Words(mpx.end() - 6, mpx.end()), (Words{9999, 9999, 99, 100, 100, 100}));
  EXPECT_EQ(record("10251,0,1024,0,1/"), (Words{2, 5, 10251, 0, 0, 0, 1, 3}));
  const Words held = record("10251,0,2000,-5,1/");
  EXPECT_EQ(Words(held.begin() + 4, held.begin() + 6), (Words{1024, 1023}));
  // Span words: trunc(span × 2048 + 0.5).
  auto* tilt = dynamic_cast<PWave*>(model->getParam(10389));
  ASSERT_NE(tilt, nullptr);
  for (auto [span, word] : {std::pair{0.1f, 205}, {0.2f, 410}, {10.0f, 20480}, {0.0025f, 5}}) {
    tilt->setValue(span);
    EXPECT_EQ(record("10389,0,640,200,1/")[11], word) << span;
  }
  // A zooming record that is not due writes nothing; the next record shows the span.
  tilt->setValue(0.2f);
  root.refreshGuiState(3);
  serve("10389,0,640,200,0/", 3);
  EXPECT_EQ(serve("10389,0,640,200,0,32769/", 3), Words{});
  EXPECT_EQ(record("10389,0,640,200,1/", 3)[11], 423);
  record("10389,0,640,200,1,32767/");
  record("10389,0,640,200,1,32767/");
  EXPECT_EQ(record("10389,0,640,200,1/")[11], 396);
  tilt->setValue(0.2f);
  // Zoom: the next record shows the new span.
  record("10389,0,640,200,1,32778/");
  EXPECT_EQ(record("10389,0,640,200,1/")[11], 569);
  EXPECT_EQ(record("10390,0,640,200,1/")[11], 569);
}

// Once the reply has produced more bytes than its limit, no later record is
// served: none rendered, no value word applied. Six check-box records of 20
// bytes each (terminator included).
TEST_F(UpdateProtocolTest, RecordsPastTheByteLimitAreNeitherRenderedNorApplied) {
  std::string records;
  for (int id = 5010; id < 5016; ++id) {
    adopt<PBool>(id, false, 0, IniKeyRecord(""), NameRecord(""), NameRecord(""), LabelRecord(""));
    records += std::to_string(id) + ",0,0,0,0,1/";
  }
  struct Case {
    std::size_t limit;
    std::size_t served;
  } const kCases[] = {{0, 1},  {19, 1}, {20, 2}, {59, 3}, {60, 4}, {99, 5}, {100, 6}, {UpdateReply::kNoLimit, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    for (int id = 5010; id < 5016; ++id) dynamic_cast<PBool*>(model->getParam(id))->setValue(false);
    const int before = signals;
    bool ok = false;
    const auto all = splitRecords(serve(records, 29, c.limit), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(all.size(), c.served);
    for (std::size_t k = 0; k < all.size(); ++k) EXPECT_EQ(static_cast<std::size_t>(all[k][2]), 5010 + k);
    for (int id = 5010; id < 5016; ++id) {
      EXPECT_EQ(dynamic_cast<PBool*>(model->getParam(id))->getValue(), static_cast<std::size_t>(id - 5010) < c.served)
          << id;
    }
    EXPECT_EQ(signals - before, static_cast<int>(c.served));
  }
}

// The bytes of blocks already sent count toward the limit: eight waveform
// records fill the first block, and a limit of exactly their bytes lets one
// more record through, then none.
TEST_F(UpdateProtocolTest, ByteLimitCountsTheBlocksSent) {
  constexpr std::size_t kRecordBytes = 16397 * 2;  // 2048 columns with the terminator
  std::string records;
  for (int i = 0; i < 12; ++i) records += "10389,0,4096,4096,1/";
  CollectingSender sender;
  UpdateReply reply(buffer.data(), buffer.size(), sender, 8 * kRecordBytes);
  BinaryUpdateProtocol protocol(env, reply, 29);
  protocol.serve(records, requestWords.data());
  EXPECT_EQ(sender.blockBytes, (std::vector<std::size_t>{8 * kRecordBytes, kRecordBytes}));
  EXPECT_EQ(splitRecords(sender.words).size(), 9u);
  EXPECT_EQ(reply.producedBytes(), 9 * kRecordBytes);
  EXPECT_TRUE(reply.pastLimit());
}

// Zoom words at the ends of the word range: the window is held to its limits,
// never left undefined (span word = trunc(span x 2048 + 0.5)).
TEST_F(UpdateProtocolTest, ZoomWordsOverTheWholeRange) {
  struct Case {
    const char* word;
    int32_t spanWord;
  };
  const Case kCases[] = {
      {"-2147483648", 5},  // the fewest steps: the shortest window, 0.0025 s
      {"2147483647", 20480},  // the most steps: the longest window, 10 s
      {"2147483648", 5},  // wraps to -2147483648
      {"0", 5},  // 32768 steps down
      {"32768", 410},  // no step
  };
  auto* tilt = dynamic_cast<PWave*>(model->getParam(10389));
  ASSERT_NE(tilt, nullptr);
  for (const Case& c : kCases) {
    tilt->setValue(0.2f);
    record(cat(std::string("10389,0,640,200,1,"), std::string(c.word), std::string("/")));
    EXPECT_EQ(record("10389,0,640,200,1/")[11], c.spanWord) << c.word;
  }
  // The wave display of the first view takes the same words.
  EXPECT_EQ(record("10252,0,800,200,1,-2147483648/")[2], 10252);
}

}  // namespace
