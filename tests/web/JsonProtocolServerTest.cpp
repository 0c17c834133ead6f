// The JSON protocol through the server's own routes, over loopback sockets:
// plain HTTP, WebSocket messages and FAKEWEBSOCKET, session start and pacing.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "audio/OldSamples.h"
#include "support/Eventually.h"
#include "web/ResponseHeads.h"
#include "web/WebServerFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kJsonHead = ResponseHeads::kJsonOk;
const std::string kWorkedExample = "{\"13937\":{\"new_value\":\"5\"},\"-5\":{}}}";
const std::string kWorkedReply =
    "{ \"13937\": \"ERROR_UNKNOWN_ID\", \"-5\": \"ERROR_UNKNOWN_ID\", \"ERROR_TOO_MANY_CLOSING_BRACKETS\" }\n";
const std::string kSessionBody = ResponseHeads::kSessionErrorBody;

class JsonServerTest : public WebServerFixture {
 protected:
  void SetUp() override {
    parameters.pacingHistory = &history;
    startServer();
  }

  std::string get(const std::string& path) { return webGet(port, path); }
  // A FAKEWEBSOCKET connection, which answers nothing before its first frame
  // (a frame sent with the head would be served as well: the check orders nothing).
  void openFake(WebTestClient& client) {
    client.send("GET FAKEWEBSOCKET HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.readFor(300), "");
  }
  // One WebSocket message on a fresh connection; the reply message's first
  // byte and payload as "<hex byte> payload".
  std::string message(const std::string& path) {
    WebTestClient client(port);
    if (client.handshake("/").find("101") == std::string::npos) return "<no handshake>";
    client.sendFrame(0x81, path);
    const auto reply = client.readMessage();
    return reply ? hexBytes(std::string(1, static_cast<char>(reply->first))) + " " + reply->payload : "<none>";
  }
  long long timedGet(const std::string& path, std::string* reply = nullptr) {
    const auto start = Clock::now();
    const std::string text = get(path);
    if (reply != nullptr) *reply = text;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  }

  OldSamples history{true};
};

// Only the data event ends a request's wait for its data here.
class JsonServerDataWaitTest : public JsonServerTest {
 protected:
  void SetUp() override {
    // Ten minutes: a wait that ended on its own time and not on its signal could
    // not end within the cases' minute, however busy the machine.
    server->timings.guiDataWaitMs = 600000;
    JsonServerTest::SetUp();
  }
};

}  // namespace

TEST_F(JsonServerTest, EmptyRequestsAndTheWorkedExampleOverEveryTransport) {
  for (const char* path : {"/json-1/", "/json-1", "/instance3/json-1/"}) {
    SCOPED_TRACE(path);
    history.dataEvent(29)->set();
    EXPECT_EQ(get(path), kJsonHead + "{  }\n");
    history.dataEvent(29)->set();
    EXPECT_EQ(message(path), "81 {  }\n");
  }
  const std::string encoded = "/json-1/" + urlEncode(kWorkedExample);
  EXPECT_EQ(get(encoded), kJsonHead + kWorkedReply);
  EXPECT_EQ(message(encoded), "81 " + kWorkedReply);
  {
    WebTestClient client(port);
    openFake(client);
    client.send(WebTestClient::fakeFrame("/json-1/", true));
    EXPECT_EQ(client.readExactly(5), "{  }\n");
  }
  // The update protocol's row: an empty request gets its head alone.
  EXPECT_EQ(get("/update-1/"),
            "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n");
  EXPECT_EQ(root.displayLookBack, 0.0f);
}

TEST_F(JsonServerTest, UnknownSessionsGetTheSessionPageAndNothingElse) {
  EXPECT_EQ(kSessionBody.size(), 134u);
  const std::string plain = "HTTP/1.0 409 SESSION ERROR\r\n" + std::string(ResponseHeads::kStatusHead) + kSessionBody;
  for (const char* path : {"/json77/", "/json/x", "/json"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(path), plain);
  }
  EXPECT_EQ(message("/json77/{\"457\":{\"new_value\":\"1\"}}"),
            hexBytes("\x82") + " " + std::string("\x01\x99", 2) + kSessionBody);
  // Each was answered without a wait for the session's data.
  EXPECT_EQ(server->dataWaitsBegun.load(), 0);
  // No refresh ran and nothing was stored.
  EXPECT_EQ(root.displayLookBack, -1.0f);
  EXPECT_EQ(model->getParam(457)->valueText(0), "0");
}

TEST_F(JsonServerTest, SessionsMapToTheirGuiIndexAndAreAged) {
  const int32_t first = server->allocateSession();
  const int32_t second = server->allocateSession();
  const int32_t secondIdle = server->sessions.sessionIdle[1];
  history.dataEvent(3)->set();
  history.dataEvent(29)->set();
  EXPECT_EQ(get("/json" + std::to_string(first) + "/"), kJsonHead + "{  }\n");
  EXPECT_EQ(server->sessions.sessionIdle[0], 0);
  EXPECT_EQ(server->sessions.sessionIdle[1], secondIdle + 1);
  // The wait took GuiIndex 3's data event, not the remote-control client's.
  EXPECT_FALSE(history.waitForGuiData(3, 0));
  EXPECT_TRUE(history.waitForGuiData(29, 0));
  EXPECT_EQ(second, server->sessions.sessionId[1]);
  // The remote-control client touches no session.
  history.dataEvent(29)->set();
  EXPECT_EQ(get("/json-1/"), kJsonHead + "{  }\n");
  EXPECT_EQ(server->sessions.sessionIdle[0], 0);
  EXPECT_EQ(server->sessions.sessionIdle[1], secondIdle + 1);
}

TEST_F(JsonServerTest, PlainRequestsWaitForDataAndFakeWebSocketsDoNot) {
  EXPECT_GE(timedGet("/json-1/"), 140);
  history.dataEvent(29)->set();
  std::string reply;
  timedGet("/json-1/", &reply);
  EXPECT_EQ(reply, kJsonHead + "{  }\n");
  EXPECT_FALSE(history.waitForGuiData(29, 0));  // the request took the signal

  history.dataEvent(29)->set();
  WebTestClient client(port);
  openFake(client);
  client.send(WebTestClient::fakeFrame("/json-1/", true));
  EXPECT_EQ(client.readExactly(5), "{  }\n");
  EXPECT_TRUE(history.waitForGuiData(29, 0));  // left pending: no wait
}

// Clients waiting for their data wait side by side, not one after another:
// all ten are in their wait at once, and each goes on when data comes.
TEST_F(JsonServerDataWaitTest, ADataWaitHoldsUpNoOtherRequest) {
  constexpr int kClients = 10;
  std::vector<std::unique_ptr<WebTestClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<WebTestClient>(port));
    ASSERT_NE(clients.back()->handshake("/").find("101"), std::string::npos);
  }
  for (auto& client : clients) client->sendFrame(0x81, "/json-1/");
  EXPECT_TRUE(eventually([&] { return server->dataWaitsBegun.load() == kClients; }))
      << server->dataWaitsBegun.load() << " waits begun";
  EXPECT_EQ(server->dataWaitsEnded.load(), 0);
  // All share the remote-control client's auto-reset event: one signal ends one wait.
  for (int i = 0; i < kClients; ++i) {
    history.dataEvent(29)->set();
    if (!eventually([&] { return server->dataWaitsEnded.load() == i + 1; }, 60.0)) {
      ADD_FAILURE() << "wait " << i + 1 << " did not end on its signal";
      break;
    }
  }
  for (auto& client : clients) {
    const auto reply = client->readMessage();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->payload, "{  }\n");
  }
}

TEST_F(JsonServerTest, ChangesAreSignalledAndCompleted) {
  history.dataEvent(29)->set();
  const std::string reply = get("/json-1/" + urlEncode("{\"457\":{\"new_value\":\"1\"}},"));
  EXPECT_NE(reply.find("\"457\": { \"enabled\": \"1\", \"active\": \"1\", \"value\": \"1\""), std::string::npos);
  EXPECT_NE(reply.find("ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY"), std::string::npos);
  EXPECT_EQ(server->settingsDirty.load(), 1);
  EXPECT_TRUE(parameters.settings.tiltEnabled);  // the read pass of the completion step ran

  server->settingsDirty = 0;
  WebTestClient client(port);
  ASSERT_NE(client.handshake("/").find("101"), std::string::npos);
  client.sendFrame(0x81, "/instance2/json-1/" + urlEncode("{\"4590\":{\"new_value\":\"300\"}}"));
  const auto changed = client.readMessage();
  ASSERT_TRUE(changed.has_value());
  EXPECT_NE(changed->payload.find("\"value\": \"300\""), std::string::npos);
  // The completion step follows the reply; the next message is served after it.
  client.sendFrame(0x81, "/json-1/");
  ASSERT_TRUE(client.readMessage().has_value());
  EXPECT_EQ(server->settingsDirty.load(), 1);
  EXPECT_EQ(parameters.settings.rateExtraKbps, 300);
}
