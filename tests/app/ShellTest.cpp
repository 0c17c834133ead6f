// The worker's start-up and shutdown, the tray window procedure, the dialog,
// the signal handler and the message loop over a fake system.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "app/ConsoleCtrlHandler.h"
#include "app/MessageLoop.h"
#include "app/ShellMessages.h"
#include "app/ShellTestSupport.h"
#include "app/TrayWindowProc.h"
#include "params/PKorvelBriselError.h"
#include "support/Eventually.h"
#include "support/TcpTable.h"
#include "support/ThreadCount.h"
#include "support/WebTestClient.h"

namespace {

using namespace ShellMessages;

void command(int id) { trayWindowProc(&dialogWindow, kCommand, static_cast<uintptr_t>(id), 0); }

PKorvelBriselError& errorList() { return *dynamic_cast<PKorvelBriselError*>(parameterModel->getParam(11086)); }

std::vector<std::string> usedErrorTexts() {
  std::vector<std::string> texts;
  for (const auto& e : errorList().snapshot()) {
    if (e.count != 0) texts.push_back(e.text);
  }
  return texts;
}

class Shell : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
};

}  // namespace

TEST_F(Shell, StartUpWithoutSoundCardReportsItAndStartsTheServer) {
  startUp();
  EXPECT_EQ(parametersObject->streamSettings()->inputDevice, -1);  // "No sound cards found", through the page pass
  const auto texts = usedErrorTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(std::regex_match(texts[0], std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Cannot retrieve default soundcard)")))
      << texts[0];
  EXPECT_TRUE(system.sink->waitForCount(1));
  EXPECT_TRUE(logged("   error: Cannot retrieve default soundcard"));

  // After the hand-over a post goes straight to the error list.
  system.instanceConfig(parametersObject).messages.post(1, 0, "Later {}", 1);
  EXPECT_EQ(usedErrorTexts().size(), 2u);

  EXPECT_TRUE(parametersObject->settingsLoaded);
  EXPECT_EQ(parameterModel, root->model);
  EXPECT_EQ(system.loads, 1);
  EXPECT_EQ(system.attaches, 1);
  EXPECT_EQ(system.reads, 1);
  EXPECT_EQ(system.applies, 1);
  EXPECT_EQ(system.layouts, 1);
  ASSERT_NE(webServer, nullptr);
  EXPECT_TRUE(webServer->isRunning());
  EXPECT_EQ(webServer->port(), 8080);
  EXPECT_EQ(webServer->whiteList(), "/0");
  EXPECT_EQ(webBinding.model, root->model);
  EXPECT_EQ(webBinding.parameters, root->parameters);
  EXPECT_TRUE(startupEvent.waitFor(0));
  EXPECT_EQ(trayIcon.shellCalls[kNotifyAdd].load(), 0);  // no screen: no icon
}

TEST_F(Shell, DetectedDeviceIsUsedWhenTheFileNamesNone) {
  system.soundcards = {{0, "default (ALSA)", "default (ALSA)"}};
  system.detected = 0;
  system.deviceInFile = "No sound cards found";
  startUp();
  EXPECT_EQ(parametersObject->streamSettings()->inputDevice, 0);
  EXPECT_TRUE(usedErrorTexts().empty());
}

TEST_F(Shell, FileNamingAMissingCardKeepsIt) {
  system.soundcards = {{0, "default (ALSA)", "default (ALSA)"}};
  system.detected = 0;
  system.deviceInFile = "Missing card (ALSA)";
  startUp();
  EXPECT_EQ(parametersObject->streamSettings()->inputDevice, PEnum::kNotDetected);
}

TEST_F(Shell, ShutdownSavesOnlyWhatTheServerLeftUnsaved) {
  for (bool dirty : {false, true}) {
    SCOPED_TRACE(dirty ? "dirty" : "clean");
    FakeShellSystem fresh;
    shellSystem = &fresh;
    auto sink = fresh.sink;
    // Each pass has a root of its own, freed once its shutdown is through.
    auto r = std::make_unique<ApplicationRoot>();
    applicationRoot = r.get();
    r->parameters = fresh.createParameters();
    r->model = fresh.createModel(r->parameters, r.get());
    r->ready = true;
    parametersObject = r->parameters;
    workerStartUp();
    webServer->settingsDirty = dirty ? 1 : 0;
    workerShutDown();
    EXPECT_EQ(fresh.saves.size(), dirty ? 1u : 0u);
    EXPECT_EQ(webServer, nullptr);
    EXPECT_EQ(parametersObject, nullptr);
    EXPECT_EQ(parameterModel, nullptr);
    EXPECT_FALSE(r->ready.load());
    const auto lines = sink->takeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("    info: Tessaryn stopping."), std::string::npos);
    applicationRoot = nullptr;
  }
  shellSystem = &system;
}

TEST_F(Shell, DialogConfirmationRestartsTheServerAndSaves) {
  startUp();
  command(kConfigureWebInterface);
  EXPECT_TRUE(dialogWindow.isVisible());
  EXPECT_EQ(dialogWindow.fieldText(kPortField), "8080");
  EXPECT_EQ(dialogWindow.fieldText(kWhiteListField), "/0");

  dialogWindow.setFieldText(kPortField, "8081");
  dialogWindow.setFieldText(kWhiteListField, "10.0.0.0/8");
  // A started server has the flag clear: a set flag afterwards means no restart
  // (the new server may take the old one's memory, so its address tells nothing).
  webServer->settingsDirty = 1;
  command(kOk);
  EXPECT_FALSE(dialogWindow.isVisible());
  EXPECT_EQ(parameterModel->getParam(525)->valueText(0), "8081");
  EXPECT_EQ(parameterModel->getParam(4121)->valueText(0), "10.0.0.0/8");
  EXPECT_EQ(parametersObject->webPort, 8081);
  EXPECT_STREQ(parametersObject->webWhiteList, "10.0.0.0/8");
  ASSERT_NE(webServer, nullptr);
  EXPECT_EQ(webServer->settingsDirty.load(), 0);
  EXPECT_TRUE(webServer->isRunning());
  EXPECT_EQ(webServer->port(), 8081);
  EXPECT_EQ(webServer->whiteList(), "10.0.0.0/8");
  EXPECT_EQ(system.applies, 2);
  ASSERT_EQ(system.saves.size(), 1u);
  EXPECT_EQ(system.saves[0], "Port=8081 Whitelist=10.0.0.0/8");

  // Unchanged: restarted and saved again.
  command(kConfigureWebInterface);
  webServer->settingsDirty = 1;
  command(kOk);
  EXPECT_EQ(webServer->settingsDirty.load(), 0);
  EXPECT_EQ(system.saves.size(), 2u);
  EXPECT_EQ(webServer->port(), 8081);

  // A left click uses the new port.
  trayWindowProc(&dialogWindow, kTrayNotify, 0, kLeftButtonDown);
  EXPECT_TRUE(system.sink->waitForCount(2));
  shutDown();
  EXPECT_TRUE(logged("    info: Open http://127.0.0.1:8081/ in a web browser"));
}

TEST_F(Shell, CancelCloseAndQuittingLeaveServerAndFileAlone) {
  startUp();
  const HttpServer* server = webServer;
  webServer->settingsDirty = 1;  // a restart would clear it
  for (uint32_t message : {kCommand, kClose}) {
    command(kConfigureWebInterface);
    dialogWindow.setFieldText(kPortField, "9000");
    trayWindowProc(&dialogWindow, message, message == kCommand ? kCancel : 0, 0);
    EXPECT_FALSE(dialogWindow.isVisible());
  }
  command(kConfigureWebInterface);
  quitFlag = true;
  command(kOk);
  EXPECT_FALSE(dialogWindow.isVisible());
  EXPECT_EQ(webServer, server);
  EXPECT_TRUE(webServer->isRunning());
  EXPECT_EQ(webServer->settingsDirty.load(), 1);
  EXPECT_TRUE(system.saves.empty());
  EXPECT_EQ(parameterModel->getParam(525)->valueText(0), "8080");
}

TEST_F(Shell, ConfigureWithoutModelDoesNothing) {
  command(kConfigureWebInterface);
  EXPECT_FALSE(dialogWindow.isVisible());
}

TEST_F(Shell, MenuTable) {
  const auto menu = trayMenu();
  ASSERT_EQ(menu.size(), 7u);
  const int ids[] = {30977, 30979, 30981, 0, 30980, 0, 30978};
  const char* texts[] = {"Open web interface", "Configure web interface", "View log files", nullptr,
                         "About Tessaryn",     nullptr,                   "Exit"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(menu[i].command, ids[i]);
    if (texts[i] == nullptr) {
      EXPECT_EQ(menu[i].text, nullptr) << i;
    } else {
      EXPECT_STREQ(menu[i].text, texts[i]);
    }
  }
}

TEST_F(Shell, PagesAreLoggedWithoutDesktop) {
  startUp();
  command(kOpenWebInterface);
  command(kViewLogFiles);
  command(kAbout);
  trayWindowProc(&dialogWindow, kTrayNotify, 0, kLeftButtonDown);
  trayWindowProc(&dialogWindow, kTrayNotify, 0, 0x202);  // other mouse messages: nothing
  command(12345);
  shutDown();
  EXPECT_EQ(countLogged("    info: Open http://127.0.0.1:8080/ in a web browser"), 2);
  EXPECT_EQ(countLogged("    info: Open http://127.0.0.1:8080/log/ in a web browser"), 1);
  EXPECT_EQ(countLogged("    info: Open http://127.0.0.1:8080/files/AboutTessarynEncoder.html in a web browser"), 1);
  EXPECT_EQ(countLogged("in a web browser"), 4);
}

TEST_F(Shell, PagesOpenThroughXdgOpenOnADesktop) {
  char dir[] = "/tmp/tessaryn-xdg-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string record = std::string(dir) + "/args";
  const std::string script = std::string(dir) + "/xdg-open";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" << record << "'; done\n";
  }
  chmod(script.c_str(), 0755);
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (std::string(dir) + ":" + oldPath).c_str(), 1);
  setenv("DISPLAY", ":99", 1);
  startUp();
  command(kAbout);
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("DISPLAY");
  std::ifstream in(record);
  const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(recorded, "[http://127.0.0.1:8080/files/AboutTessarynEncoder.html]\n");
  shutDown();
  EXPECT_EQ(countLogged("in a web browser"), 0);
  std::remove(record.c_str());
  std::remove(script.c_str());
  rmdir(dir);
}

TEST_F(Shell, ExitSetsTheFlagAndTheEventWithoutTheInterruptLine) {
  startUp();
  command(kExit);
  EXPECT_TRUE(quitFlag.load());
  EXPECT_TRUE(quitEvent.waitFor(0));
  shutDown();
  EXPECT_FALSE(logged("Received interrupt signal"));
  EXPECT_TRUE(logged("Tessaryn stopping."));
}

TEST_F(Shell, ConsoleHandlerTakesTheFourShutdownTypesOnly) {
  EXPECT_FALSE(consoleCtrlHandler(ConsoleControl::kLogOff));
  EXPECT_FALSE(quitFlag.load());
  EXPECT_FALSE(quitEvent.waitFor(0));
  EXPECT_EQ(dialogWindow.queue.size(), 0u);

  // Before the parameters object exists: no line, but the shutdown is started.
  EXPECT_TRUE(consoleCtrlHandler(ConsoleControl::kCtrlC));
  EXPECT_TRUE(quitFlag.load());
  EXPECT_TRUE(quitEvent.waitFor(0));
  EXPECT_EQ(dialogWindow.queue.take().id, kNull);

  startUp();
  for (unsigned type : {ConsoleControl::kCtrlBreak, ConsoleControl::kClose, ConsoleControl::kShutdown}) {
    EXPECT_TRUE(consoleCtrlHandler(type));
  }
  // The worker's wait returns at once: the event stayed signalled.
  workerWaitForQuit();
  shutDown();
  EXPECT_EQ(countLogged("    info: Received interrupt signal, shutting down"), 3);
  EXPECT_EQ(controlTypeOfSignal(SIGINT), ConsoleControl::kCtrlC);
  EXPECT_EQ(controlTypeOfSignal(SIGQUIT), ConsoleControl::kCtrlBreak);
  EXPECT_EQ(controlTypeOfSignal(SIGHUP), ConsoleControl::kClose);
  EXPECT_EQ(controlTypeOfSignal(SIGTERM), ConsoleControl::kShutdown);
}

TEST_F(Shell, MessageLoopDispatchesInOrderAndEndsAfterExit) {
  startUp();
  dialogWindow.post(kCommand, kOpenWebInterface);
  dialogWindow.post(kNull);
  dialogWindow.post(kCommand, kViewLogFiles);
  dialogWindow.post(kCommand, kExit);
  dialogWindow.post(kCommand, kAbout);  // left in the queue
  runMessageLoop(dialogWindow);
  EXPECT_EQ(dialogWindow.queue.size(), 1u);
  shutDown();
  const auto lines = system.sink->takeLines();
  std::vector<std::string> opened;
  for (const auto& line : lines) {
    if (line.find("in a web browser") != std::string::npos) opened.push_back(line.substr(line.find("Open ")));
  }
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], "Open http://127.0.0.1:8080/ in a web browser\n");
  EXPECT_EQ(opened[1], "Open http://127.0.0.1:8080/log/ in a web browser\n");
}

TEST_F(Shell, NullMessageMakesTheLoopTestTheFlag) {
  quitFlag = false;
  auto loop = std::async(std::launch::async, [] { runMessageLoop(dialogWindow); });
  EXPECT_EQ(loop.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  quitFlag = true;
  dialogWindow.post(kNull);
  EXPECT_EQ(loop.wait_for(std::chrono::seconds(30)), std::future_status::ready);  // only ends a hang
}

namespace {

// Connections on local port `port` that a server there has still to accept or
// to close (established, half-open or closed by the peer only), as the
// kernel's tables list them: the ports are this process's own.
int connectionsOn(int port) {
  int n = 0;
  for (const TcpRow& row : tcpTable()) {
    n += row.localPort() == port && (row.state == 0x01 || row.state == 0x03 || row.state == 0x08) ? 1 : 0;
  }
  return n;
}

void confirmWebDialog(int port) {
  command(kConfigureWebInterface);
  dialogWindow.setFieldText(kPortField, std::to_string(port).c_str());
  command(kOk);
}

const std::string kNotFoundReply =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\nPage not found";

}  // namespace

TEST_F(Shell, DialogRestartEndsTheOldServerWithItsClients) {
  // Every wait on a client lasts ten minutes: a restart that waited out any of
  // them could not close the clients within the minute below, however busy the
  // machine. Set back for the cases that follow.
  constexpr int kTenMinutesMs = 600000;
  const WebServerTimings defaults = webServerTimings;
  struct Restore {
    WebServerTimings saved;
    ~Restore() { webServerTimings = saved; }
  } restore{defaults};
  for (int* ms : {&webServerTimings.readTimeoutMs, &webServerTimings.frameTimeoutMs, &webServerTimings.messageIdleMs,
                  &webServerTimings.silentConnectionMs, &webServerTimings.sendTimeoutMs,
                  &webServerTimings.requestMutexMs}) {
    *ms = kTenMinutesMs;
  }
  startUp();
  const int first = freeTcpPort();
  confirmWebDialog(first);
  ASSERT_TRUE(waitForPort(first, 30000));  // the limits on the port only end a hang
  // The server has closed its end of the probe's connection.
  ASSERT_TRUE(eventually([&] { return connectionsOn(first) == 0; }));
  const int fds = procEntries("/proc/self/fd");
  const int tasks = threadCount();
  {
    WebTestClient idleSession(first);
    ASSERT_EQ(idleSession.handshake().substr(0, 12), "HTTP/1.1 101");
    WebTestClient midFrame(first);
    midFrame.handshake();
    midFrame.send(std::string("\x81\x85", 2));
    WebTestClient halfHead(first);
    halfHead.send("GET /favicon.ico HTTP/1.0\r\n");
    WebTestClient silent(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const int second = freeTcpPort();
    const auto before = std::chrono::steady_clock::now();
    confirmWebDialog(second);
    for (WebTestClient* client : {&idleSession, &midFrame, &halfHead, &silent}) {
      const auto left = kTenMinutesMs / 10 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - before).count();
      EXPECT_TRUE(client->waitClosed(static_cast<int>(std::max<long>(1, left))));
    }
    EXPECT_FALSE(WebTestClient(first).connected());
    ASSERT_TRUE(waitForPort(second, 30000));
    EXPECT_EQ(webGet(second, "/favicon.ico"), kNotFoundReply);

    // The same port again, with the old server's connections in TIME_WAIT:
    // served by the first bind. A refused bind warns and waits for the
    // listener's next attempt 60 s on: the warning tells it.
    (void)system.sink->takeLines();
    confirmWebDialog(second);
    ASSERT_TRUE(waitForPort(second, 30000));
    EXPECT_EQ(webGet(second, "/favicon.ico"), kNotFoundReply);
    EXPECT_EQ(countLogged("cannot listen on port"), 0);
  }
  // Lingering closes end; then the old server has left nothing behind.
  EXPECT_TRUE(eventually([&] { return procEntries("/proc/self/fd") == fds && threadCount() == tasks; }));
  EXPECT_EQ(procEntries("/proc/self/fd"), fds);
  EXPECT_EQ(threadCount(), tasks);

  // A change 5 s before shutdown: the autosave's quiet period has not passed,
  // so the shutdown writes the file.
  const size_t saves = system.saves.size();
  webServer->noteSettingChange();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(system.saves.size(), saves);
  shutDown();
  EXPECT_EQ(system.saves.size(), saves + 1);
}
