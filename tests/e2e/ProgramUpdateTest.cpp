// The built encoder without a sound card answers "/update" requests over plain
// HTTP and a WebSocket: value records, blank display pictures, the error list
// with the missing sound card, the bad-character line, the session error and
// the cross-site gate. With the paced sound card, the output list and the
// displays are driven through "/update" while the stream runs, and twenty
// clients poll alongside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/E2ePackets.h"
#include "e2e/support/ProgramHarness.h"
#include "net/NetTestSupport.h"
#include "platform/DeadlineScale.h"
#include "support/Eventually.h"
#include "support/MissingTool.h"
#include "support/LossReports.h"
#include "support/WebTestClient.h"
#include "web/UpdateTestSupport.h"

namespace {

using namespace std::chrono_literals;

using Words = std::vector<uint16_t>;
using E2e::ProgramHarness;
using E2e::streamPacketsWithoutGap;

const std::string kUpdateHead =
    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n";

Words wordsOf(const std::string& bytes, std::size_t from) {
  Words words;
  for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
    words.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return words;
}

class ProgramUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!stage.prepare(why, false)) TESSARYN_SKIP_UNLESS_CI(why);  // no sound card, no JACK
    setenv("HOME", stage.home().c_str(), 1);
    port = freeTcpPort();
    std::ofstream(stage.home() / "Tessaryn_Encoder.ini", std::ios::binary)
        << "[Web interface]\r\nEnable web interface=1\r\nPort=" << port << "\r\n";
    ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
    ASSERT_TRUE(waitForPort(port, 120000));
  }
  void TearDown() override {
    std::string why;
    if (port != 0) {
      EXPECT_TRUE(stage.interruptEncoder(std::chrono::seconds(20), why)) << why;
    }
  }
  // The words of a plain "/update-1/" request, head checked and cut.
  Words plain(const std::string& records) {
    const std::string reply = webGet(port, "/update-1/" + records);
    EXPECT_EQ(reply.substr(0, kUpdateHead.size()), kUpdateHead);
    return reply.size() < kUpdateHead.size() ? Words{} : wordsOf(reply, kUpdateHead.size());
  }

  E2e::ProgramHarness stage;
  int port = 0;
};

TEST_F(ProgramUpdateTest, RecordsOverPlainHttpAndAWebSocket) {
  EXPECT_EQ(plain("457,0,0,0,0,1/"), (Words{11, 6, 457, 0, 0, 0, 1, 3, 1, 9999}));
  const Words wave = plain("10252,0,640,200,1/");
  ASSERT_EQ(wave.size(), 5133u);
  EXPECT_EQ(Words(wave.begin(), wave.begin() + 12), (Words{1, 5129, 10252, 0, 640, 200, 1, 3, 1, 0, 0, 51}));
  EXPECT_EQ(Words(wave.begin() + 12, wave.begin() + 20), (Words{9999, 9999, 9999, 10000, 10000, 10000, 0, 9999}));
  const Words mpx = plain("10251,0,1024,100,1/");
  ASSERT_EQ(mpx.size(), 8u + 6 * 1024 + 1);
  EXPECT_EQ(mpx[1], 6149);
  EXPECT_EQ(mpx[4], 1024);
  EXPECT_EQ(Words(mpx.begin() + 8, mpx.begin() + 14), (Words{99, 99, 99, 100, 100, 100}));
  EXPECT_EQ(Words(mpx.end() - 7, mpx.end() - 1), (Words{9999, 9999, 99, 100, 100, 100}));

  WebTestClient ws(port);
  ASSERT_NE(ws.handshake("/").find("101"), std::string::npos);
  ws.sendFrame(0x81, "/update-1/524,0,0,0,1/");
  auto reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->first, 0x82);
  EXPECT_EQ(wordsOf(reply->payload, 0), (Words{0, 16, 6, 524, 0, 0, 0, 1, 3, 1, 9999}));
  ws.sendFrame(0x81, "/update99999/");
  reply = ws.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->payload.size(), 136u);
  EXPECT_EQ(hexBytes(reply->payload.substr(0, 2)), "01 99");
}

// The records of the settings pages as the program starts them: the rate
// slider, the web port, the version text, the choice, a header, the key
// button and the output list, all in one request, over both transports.
TEST_F(ProgramUpdateTest, SettingsRecordsOverBothTransports) {
  const std::string records = "4590,0,0,0,1/525,0,0,0,1/11078,0,0,0,1/6637,0,0,0,1/10178,0,0,0,1/11287,0,0,0,1/"
                              "6998,0,0,0,1/";
  // The web port is this run's: its digits two to a word, the first one high.
  const std::string portText = std::to_string(port);
  Words portRecord{13, static_cast<uint16_t>(5 + (portText.size() + 1) / 2), 525, 0, 0, 0, 1, 3};
  for (std::size_t i = 0; i < portText.size(); i += 2) {
    const auto low = i + 1 < portText.size() ? static_cast<uint8_t>(portText[i + 1]) : 0;
    portRecord.push_back(static_cast<uint16_t>(static_cast<uint8_t>(portText[i]) << 8 | low));
  }
  const Words kRecords[] = {
      {10, 20, 4590, 0, 0, 0, 1, 3, 512, 0, 100, 0, 100, 0,  // "440 kbit/s", "440"
       10, 0x3434, 0x3020, 0x6B62, 0x6974, 0x2F73, 3, 0x3434, 0x3000},
      portRecord,
      {14, 8, 11078, 0, 0, 0, 1, 1, 0x342E, 0x312E, 0x3200},  // "4.1.2", not editable
      {15, 5, 6637, 0, 1, 3, 2, 0},                           // "3": a file without a version key loads it
      {25, 3, 10178, 0, 1, 1},
      {20, 3, 11287, 0, 0, 3},  // no key entered yet
      {29, 6, 6998, 0, 0, 0, 1, 3, 0x3100},  // one output row
  };
  Words expected;
  for (const Words& r : kRecords) {
    expected.insert(expected.end(), r.begin(), r.end());
    expected.push_back(9999);
  }
  EXPECT_EQ(plain(records), expected);

  WebTestClient ws(port);
  ASSERT_NE(ws.handshake("/").find("101"), std::string::npos);
  ws.sendFrame(0x81, "/update-1/" + records);
  const auto reply = ws.readMessage();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->first, 0x82);
  Words withStatus{0};
  withStatus.insert(withStatus.end(), expected.begin(), expected.end());
  EXPECT_EQ(wordsOf(reply->payload, 0), withStatus);
}

TEST_F(ProgramUpdateTest, ErrorListBadCharactersAndForeignSites) {
  auto listText = [](const Words& list) {
    std::string text;
    for (uint16_t w : list) {
      text.push_back(static_cast<char>(w >> 8));
      text.push_back(static_cast<char>(w & 0xFF));
    }
    return text;
  };
  const Words list = plain("11086,0,0,0,1/");
  ASSERT_GE(list.size(), 12u);
  EXPECT_EQ(Words(list.begin() + 8, list.begin() + 10), (Words{0, 1}));  // entry 0, count 1
  EXPECT_NE(listText(list).find("Cannot retrieve default soundcard"), std::string::npos);
  const Words cleared = plain("11086,0,0,0,1,0/");
  ASSERT_GE(cleared.size(), 10u);
  EXPECT_EQ(Words(cleared.begin() + 8, cleared.begin() + 10), (Words{0, 0}));
  EXPECT_EQ(listText(cleared).find("Cannot retrieve default soundcard"), std::string::npos);

  plain("1,2?3/");
  // The line is on standard error once the whole of it has been written.
  std::string errors;
  eventually([&] {
    errors = E2e::ProgramHarness::readText(stage.encoderOutput().string() + ".err");
    return errors.find("Bad character in string - ?3/\n") != std::string::npos;
  });
  EXPECT_NE(errors.find("Bad character in string - ?3/\n"), std::string::npos) << errors;

  plain("457,0,0,0,0,1/");
  for (const char* header : {"Origin: http://evil.example\r\n", "Sec-Fetch-Site: cross-site\r\n"}) {
    WebTestClient client(port);
    std::string request = "POST /update-1/457,0,0,0,0,0/ HTTP/1.0\r\n";
    request.append(header).append("\r\n");
    client.send(request);
    EXPECT_NE(client.readAll().find("403"), std::string::npos);
  }
  EXPECT_EQ(plain("457,0,0,0,1/"), (Words{11, 6, 457, 0, 0, 0, 1, 3, 1, 9999}));  // still on
}

// ---- The paced run ----

// A record setting a text or decimal field: marker word 0, then one word per byte.
std::string typedRecord(int id, const std::string& typed) {
  std::string r = std::to_string(id);
  r.append(",0,0,0,0,0");
  for (char c : typed) {
    r.push_back(',');
    r.append(std::to_string(static_cast<unsigned char>(c)));
  }
  r.push_back('/');
  return r;
}

// Output row `row` on, sending to 127.0.0.1:port on the automatic interface.
std::string destinationRecords(int row, const std::string& port) {
  std::string r = std::to_string(4217 + row);
  r.append(",0,0,0,0,1/");
  r.append(typedRecord(4317 + row, "127.0.0.1"));
  r.append(typedRecord(4417 + row, port));
  r.append(std::to_string(4653 + row));
  r.append(",0,0,0,0,0,0/");
  return r;
}

// Whether a WAVE record carries a column that is not blank.
bool waveHasTrace(const Words& record) {
  const Words blank{9999, 9999, 9999, 10000, 10000, 10000};
  for (std::size_t i = 12; i + 8 <= record.size(); i += 8) {
    if (!std::equal(blank.begin(), blank.end(), record.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  }
  return false;
}

// The topmost row of an MPX record's picture (9999 when empty).
int mpxTopRow(const Words& record) {
  int top = 9999;
  for (std::size_t i = 8; i + 6 <= record.size(); i += 6) {
    top = std::min({top, static_cast<int>(record[i]), static_cast<int>(record[i + 1]), static_cast<int>(record[i + 2])});
  }
  return top;
}

// The ids of a request's records, in order.
std::vector<int> requestIds(const std::string& records) {
  std::vector<int> ids;
  for (std::size_t at = 0; at < records.size(); at = records.find('/', at) + 1) ids.push_back(std::stoi(records.substr(at)));
  return ids;
}

// One polling client of the load: its polls, their latencies and the first fault.
struct PollLog {
  bool webSocket = false;
  std::atomic<int> polls{0};
  std::vector<double> latencyMs;
  std::string fault;
};

// Whether reply words split into one well-formed record per requested id, in order.
bool completeReply(const Words& words, const std::vector<int>& ids) {
  bool ok = false;
  const auto records = splitRecords(words, &ok);
  if (!ok || records.size() != ids.size()) return false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (records[i][2] != static_cast<uint16_t>(ids[i])) return false;
  }
  return true;
}

// Polls every 100 ms at most, each poll once the previous reply has arrived,
// until `stop`; every reply must arrive complete (the reads' limits only end a
// hang: the program runs with a request wait of minutes, so nothing is
// refused as busy however starved the machine).
void pollUntil(int port, const std::string& records, const std::atomic<bool>& stop, PollLog& log) {
  const std::vector<int> ids = requestIds(records);
  WebTestClient ws(port);
  if (log.webSocket && ws.handshake("/").find("101") == std::string::npos) {
    log.fault = "no WebSocket";
    return;
  }
  while (!stop.load() && log.fault.empty()) {
    const auto start = std::chrono::steady_clock::now();
    Words words;
    if (log.webSocket) {
      ws.sendFrame(0x81, "/update-1/" + records);
      const auto reply = ws.readMessage();
      if (!reply || reply->first != 0x82 || reply->payload.size() < 2 || reply->payload[0] != 0 ||
          reply->payload[1] != 0) {
        log.fault = "no well-framed message";
        break;
      }
      words = wordsOf(reply->payload, 2);
    } else {
      WebTestClient http(port);
      http.send("GET /update-1/" + records + " HTTP/1.0\r\n\r\n");
      const std::string reply = http.readAll();
      if (reply.compare(0, kUpdateHead.size(), kUpdateHead) != 0) {
        log.fault = "reply head: " + reply.substr(0, 40);
        break;
      }
      words = wordsOf(reply, kUpdateHead.size());
    }
    const auto end = std::chrono::steady_clock::now();
    if (!completeReply(words, ids)) {
      log.fault = "incomplete reply of " + std::to_string(words.size()) + " words";
      break;
    }
    ++log.polls;
    log.latencyMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    std::this_thread::sleep_until(start + 100ms);
  }
}

TEST(ProgramUpdateStream, OutputListDisplaysAndTwentyClientsWhileStreaming) {
  ProgramHarness stage;
  std::string why;
  if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  stage.writeInput(140.0);
  LoopbackReceiver a;
  LoopbackReceiver b;
  const int port = freeTcpPort();
  stage.writeSettingsLines({"[Input sound card]", "Device ID=mpxtest (ALSA)", "[Korvel Tessaryn Rarerud]",
                            "Korvel Tessaryn Enabled 0=0", "[Web interface]", "Port=" + std::to_string(port)});
  ASSERT_TRUE(stage.startJack()) << ProgramHarness::readText(stage.home() / "jackd.out");
  ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
  ASSERT_TRUE(waitForPort(port, 120000)) << ProgramHarness::readText(stage.encoderOutput());

  std::vector<Words> replies;
  {
    WebTestClient control(port);
    ASSERT_NE(control.handshake("/").find("101"), std::string::npos);
    // The records of one request over the control WebSocket, checked for framing.
    auto update = [&](const std::string& records) {
      control.sendFrame(0x81, "/update-1/" + records);
      const auto reply = control.readMessage();
      bool ok = reply && reply->payload.size() >= 2 && reply->payload[0] == 0 && reply->payload[1] == 0;
      replies = ok ? splitRecords(wordsOf(reply->payload, 2), &ok) : std::vector<Words>{};
      EXPECT_TRUE(ok) << records;
      return ok;
    };
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(a.count(), 0u);
    // The sender lists a destination on its own thread, which rests a second
    // after each one it lists; the card may not have started either.
    ASSERT_TRUE(update(destinationRecords(0, a.portText())));
    ASSERT_TRUE(a.waitForCount(1)) << stage.startReport();
    ASSERT_TRUE(update("6998,0,0,0,0,2,1,0/" + destinationRecords(1, b.portText())));
    ASSERT_TRUE(b.waitForCount(1)) << stage.startReport();

    // The displays draw the signal once their histories hold it.
    auto pollDisplay = [&](const std::string& records, auto&& drawn) {
      bool framed = true;
      const bool shown = eventually([&] {
        framed = framed && update(records);
        return !framed || (replies.size() == 1 && drawn(replies[0]));
      });
      return shown && framed;
    };
    EXPECT_TRUE(pollDisplay("10252,0,640,200,1/", waveHasTrace));
    EXPECT_TRUE(pollDisplay("10389,0,640,200,1/", waveHasTrace));
    EXPECT_TRUE(pollDisplay("10390,0,640,200,1/", waveHasTrace));
    EXPECT_TRUE(pollDisplay("10251,0,1024,100,1/", [](const Words& r) { return mpxTopRow(r) < 50; }));
    // Zooming 10389 by ten steps: 0.2 s × 1.388047, its follower 10390 alike.
    ASSERT_TRUE(update("10389,0,640,200,1,32778/"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][11], 569);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(update("10389,0,640,200,1/10390,0,640,200,1/"));
      ASSERT_EQ(replies.size(), 2u);
      EXPECT_EQ(replies[0][11], 569);
      EXPECT_EQ(replies[1][11], 569);
    }

    // The list edit is a setting change: the autosave writes both rows.
    const std::string saved[] = {"Korvel Tessaryn Enabled 1=1", "Korvel Tessaryn Port 1=" + b.portText(),
                                 "Korvel Tessaryn Port 0=" + a.portText()};
    bool written = false;
    // The autosave writes 30 s after the last change; the limit only ends a hang.
    for (const auto deadline = std::chrono::steady_clock::now() + 150s * Platform::kDeadlineScale;
         !written && std::chrono::steady_clock::now() < deadline;) {
      const std::string text = ProgramHarness::readText(stage.home() / "Tessaryn_Encoder.ini");
      written = std::all_of(std::begin(saved), std::end(saved),
                            [&](const std::string& line) { return text.find(line) != std::string::npos; });
      if (!written) std::this_thread::sleep_for(250ms);
    }
    EXPECT_TRUE(written) << ProgramHarness::readText(stage.home() / "Tessaryn_Encoder.ini");

    // Removing row 0 stops the packets to A; B goes on. The sender's own
    // thread takes A off its list: that is done once B has run 100 packets
    // past the last one A took in, and from then on A takes in nothing more.
    ASSERT_TRUE(update("6998,0,0,0,0,1,0,0/"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][8], 0x3100);
    ASSERT_TRUE(eventually([&] { return E2e::streamRunsPast(b, a, 100); }))
        << ProgramHarness::readText(stage.encoderOutput());
    const size_t atA = a.count();
    const size_t atB = b.count();
    ASSERT_TRUE(eventually([&] { return b.count() >= atB + 100; }));
    EXPECT_EQ(a.count(), atA);
  }

  // Twenty clients of session -1 poll the destinations page for 30 s: six
  // over WebSockets (a worker slot each), fourteen over plain HTTP.
  const std::string page =
      "6998,0,0,0,0/4217,0,0,0,0/4218,0,0,0,0/4219,0,0,0,0/4317,0,0,0,0/4318,0,0,0,0/4319,0,0,0,0/"
      "4417,0,0,0,0/4418,0,0,0,0/4419,0,0,0,0/4653,0,0,0,0/4654,0,0,0,0/4655,0,0,0,0/4588,0,0,0,0/"
      "4589,0,0,0,0/4590,0,0,0,0/6637,0,0,0,0/11086,0,0,0,0/";
  std::vector<PollLog> logs(20);
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  const size_t loadFrom = b.count();
  const auto loadStart = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < logs.size(); ++i) {
    logs[i].webSocket = i < 6;
    const std::string display = i % 2 == 0 ? "10252,0,640,200,0/" : "10251,0,1024,100,0/";
    clients.emplace_back(pollUntil, port, page + display, std::cref(stop), std::ref(logs[i]));
  }
  // 30 s of load, and at least until every client has had an answer.
  std::this_thread::sleep_for(30s);
  EXPECT_TRUE(eventually([&] {
    return std::all_of(logs.begin(), logs.end(), [](const PollLog& log) { return log.polls.load() > 0; });
  }));
  stop.store(true);
  const size_t loadTo = b.count();
  const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
  for (std::thread& t : clients) t.join();

  int polls[2] = {0, 0};
  std::vector<double> latencies;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    EXPECT_EQ(logs[i].fault, "") << "client " << i;
    EXPECT_GT(logs[i].polls.load(), 0) << "client " << i;
    polls[logs[i].webSocket ? 1 : 0] += logs[i].polls.load();
    latencies.insert(latencies.end(), logs[i].latencyMs.begin(), logs[i].latencyMs.end());
  }
  std::sort(latencies.begin(), latencies.end());
  auto quantile = [&](double q) {
    return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
  };
  // The stream to B ran on without a gap at the card's pace.
  const long loadPackets = streamPacketsWithoutGap(b, loadFrom, loadTo, why);
  const double pacedPackets = loadSeconds * 192000.0 / 2040.0;
  std::printf("[ load     ] %d WebSocket polls, %d plain polls in %.1f s: %.2f polls/s per client; latency ms p50 %.0f "
              "p95 %.0f p99 %.0f max %.0f; %ld stream packets for %.0f paced\n",
              polls[1], polls[0], loadSeconds, (polls[0] + polls[1]) / loadSeconds / 20.0, quantile(0.5),
              quantile(0.95), quantile(0.99), latencies.empty() ? 0.0 : latencies.back(), loadPackets, pacedPackets);
  // A machine too busy to run the card's client in time loses input, and the
  // program says so; the stream then falls behind the clock by what was lost.
  // Input lost without that report is a fault of the program.
  const std::string output = ProgramHarness::readText(stage.encoderOutput());
  const bool inputLostAndReported = LossReports::cardOverflowed(output);
  EXPECT_GE(loadPackets, 0) << why;
  if (!inputLostAndReported) {
    EXPECT_NEAR(static_cast<double>(loadPackets), pacedPackets, pacedPackets * 0.02) << why << "\n" << output;
  }
  EXPECT_GE(streamPacketsWithoutGap(b, 0, 0, why), 0) << why;
  EXPECT_GE(streamPacketsWithoutGap(a, 0, 0, why), 0) << why;
  for (const char* line : {"Buffer too full", "Not enough audio data", "Packet too large"}) {
    EXPECT_EQ(output.find(line), std::string::npos) << line;
  }

  // The settings written at shutdown keep row 0 on B and row 1 cleared.
  ASSERT_TRUE(stage.interruptEncoder(20s, why)) << why;
  const std::string text = ProgramHarness::readText(stage.home() / "Tessaryn_Encoder.ini");
  for (const std::string& line :
       {std::string("Korvel Tessaryn Enabled 0=1"), std::string("Korvel Tessaryn IP 0=127.0.0.1"),
        "Korvel Tessaryn Port 0=" + b.portText(), std::string("Korvel Tessaryn Enabled 1=0"),
        std::string("Korvel Tessaryn IP 1="), std::string("Korvel Tessaryn Port 1=8854"),
        std::string("Number of active outputs=1")}) {
    EXPECT_NE(text.find("\n" + line + "\r\n"), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
