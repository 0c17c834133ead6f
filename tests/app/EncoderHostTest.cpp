/*
 * Tests the encoder host as the parameters build it: loading a settings file, applying settings to
 * the controller, sender and sound card, and tearing it all down. A fake backend with two ALSA
 * cards stands in for hardware, and LoadedHost repeats the start-up order of model, file load and
 * GUI-page walk. Results are read from the applied copy, the sender's destinations, loopback
 * datagrams and the log files. Where other threads act, the tests poll with eventually.
 */
#include "app/EncoderHost.h"

#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/FakePortaudioBackend.h"
#include "audio/InterfaceSampleHook.h"
#include "audio/PortaudioWrapper.h"
#include "net/NetTestSupport.h"
#include "net/UdpDestination.h"
#include "params/PEnum.h"
#include "settings/ApplySettings.h"
#include "settings/ConfigPaths.h"
#include "settings/SettingsTestSupport.h"
#include "settings/StreamSettings.h"
#include "settings/TessarynParameters.h"
#include "support/Eventually.h"

namespace {

// Concatenates every file in the folder. Errors go to the ignored error code instead of throwing,
// so a missing folder gives an empty string.
std::string logFolderText(const std::string& folder) {
  std::string all;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    all += readWholeFile(entry.path().string());
  }
  return all;
}

// home is the first member, so it is built before the backend and wrapper and destroyed after
// them.
struct HostFixture : ::testing::Test {
  HostFixture() {
    backend = std::make_shared<FakePortaudioBackend>();
    backend->addHostApi(paALSA, "ALSA");
    backend->addDevice({"Card A", 0});
    backend->addDevice({"Card B", 0});
    backend->deliver = false;
    wrapper = std::make_unique<PortaudioWrapper>(backend);
  }

  TempHome home;
  std::shared_ptr<FakePortaudioBackend> backend;
  std::unique_ptr<PortaudioWrapper> wrapper;
};

// The settings file is loaded and walked into the settings as at start.
struct LoadedHost {
  // The root, the model and the host's model pointer are all set before the file is written and
  // loaded. The GUI-page walk that follows starts at index 0 and layout 0.
  LoadedHost(PortaudioWrapper& wrapper, const std::string& fileText) : parameters(wrapper) {
    root.parameters = &parameters;
    model = std::make_unique<ParameterModel>(&parameters, &root, parameters.modelBindings(&root));
    root.model = model.get();
    root.ready = true;
    parameters.encoderHost->model = model.get();
    const std::string file = parameters.paths->userConfigPath;
    writeWholeFile(file, fileText);
    model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
    int index = 0;
    NameRecord section("FAKE DUMMY");
    int layout = 0;
    model->readGuiPages(&parameters, index, section, layout, model->groupShownMasks, model->groupFlagMasks);
  }
  // ready goes false before the model is freed. The members are then destroyed in reverse: model,
  // root, parameters.
  ~LoadedHost() {
    root.ready = false;
    model.reset();
  }

  TessarynParameters parameters;
  ApplicationRoot root;
  std::unique_ptr<ParameterModel> model;
};

// Whether a datagram carries a CRC-8/SMBUS behind its first byte that matches
// the rest once decrypted under `key`: a packet sent in clear fails with
// probability 255/256.
bool protectedUnder(const LoopbackReceiver::Datagram& d, const uint8_t* key) {
  // Byte 0 is not decrypted, byte 1 holds the CRC, and bytes 2 onwards are covered by it. Only
  // whole 16-byte blocks after byte 0 are decrypted: length 40 gives 39 & ~15 = 32, leaving the
  // last 7 bytes as sent.
  if (d.length < 2) return false;
  std::vector<uint8_t> work(d.data, d.data + d.length);
  const size_t encrypted = (d.length - 1) & ~size_t{15};
  CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption decryption(key, 16);
  if (encrypted > 0) decryption.ProcessData(work.data() + 1, work.data() + 1, encrypted);
  // The polynomial is 0x07, the start value 0, most significant bit first. For example, a single
  // byte 0x01 shifts up to 0x80 after seven steps, and the eighth step gives 0x07.
  uint8_t crc = 0;
  for (size_t i = 2; i < work.size(); ++i) {
    crc ^= work[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x07) : static_cast<uint8_t>(crc << 1);
  }
  return crc == work[1];
}

}  // namespace

// For each faulty key line the host must send nothing for three seconds while the card delivers.
// Once a key is set, every packet must check out under it. The withholding warning must be logged
// exactly once per case.
TEST_F(HostFixture, ProtectionWithoutAValidKeySendsNothingUntilAKeyIsSet) {
  constexpr char kWithholding[] = "Stream protection is on but no valid key is loaded - packets are not sent";
  constexpr char kKey[] = "00112233445566778899aabbccddeeff";
  uint8_t keyBytes[16];
  // The same key as kKey, in binary, for checking the datagrams.
  for (int i = 0; i < 16; ++i) keyBytes[i] = static_cast<uint8_t>(0x11 * i);
  // No key line, an empty key, a key that does not decode.
  for (const char* keyLine : {"", "Stream hash key=\r\n", "Stream hash key=00112233\r\n"}) {
    SCOPED_TRACE(keyLine);
    LoopbackReceiver receiver;
    std::string logFolder;
    {
      // Each case gets its own backend and wrapper with one card, which the file's device line
      // selects.
      auto caseBackend = std::make_shared<FakePortaudioBackend>();
      caseBackend->addHostApi(paALSA, "ALSA");
      caseBackend->addDevice({"Card A", 0});
      PortaudioWrapper caseWrapper(caseBackend);
      LoadedHost loaded(caseWrapper, std::string("[Input sound card]\r\nDevice ID=Card A (ALSA)\r\n"
                                                 "[Korvel Tessaryn Rarerud]\r\nPassword protect stream=1\r\n") +
                                         keyLine +
                                         "Korvel Tessaryn Enabled 0=1\r\nKorvel Tessaryn IP 0=127.0.0.1\r\n"
                                         "Korvel Tessaryn Port 0=" +
                                         receiver.portText() + "\r\n");
      TessarynParameters& parameters = loaded.parameters;
      logFolder = parameters.paths->logPath;
      EncoderHost& host = *parameters.encoderHost;
      applySettings(host);
      EXPECT_TRUE(parameters.config->encoderSettings.protectionEnabled.load());
      // More than ten delivered buffers show that audio is flowing, so the silence that follows
      // comes from withholding.
      ASSERT_TRUE(eventually([&] { return caseBackend->buffersDelivered.load() > 10; }));
      std::this_thread::sleep_for(std::chrono::seconds(3));
      EXPECT_EQ(receiver.count(), 0u);

      // A valid key lifts the withholding: twenty datagrams must arrive, and each must pass
      // protectedUnder.
      setActiveStreamKey(host, kKey);
      ASSERT_TRUE(receiver.waitForCount(20));
      for (size_t i = 0; i < receiver.count(); ++i) EXPECT_TRUE(protectedUnder(receiver.at(i), keyBytes)) << i;
    }
    // Counted once the logger has written its last line.
    const std::string text = logFolderText(logFolder);
    size_t lines = 0;
    // Each search restarts one past the last hit, so every line is counted.
    for (size_t at = text.find(kWithholding); at != std::string::npos; at = text.find(kWithholding, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << text;
    std::filesystem::remove_all(logFolder);  // the next case starts a log of its own
  }
}

// Checks what the parameters build. The controller is registered in the config, the two sample
// hooks wrap the host's two histories, and only the demodulator history has events. Both histories
// hold 52672 samples. An out-of-range interface index yields a placeholder entry, and
// syncHistories copies the display position into start positions 29 and 30.
TEST_F(HostFixture, ParametersBuildAndTearDownTheRunningSystem) {
  std::string logFolder;
  std::weak_ptr<OldSamples> survivor;
  {
    TessarynParameters parameters(*wrapper);
    EncoderHost& host = *parameters.encoderHost;
    logFolder = parameters.paths->logPath;
    TessarynInstanceConfig& config = *parameters.config;
    EXPECT_EQ(config.standaloneController, host.controller.get());
    auto* input = dynamic_cast<InterfaceSampleHook*>(config.sampleHooks[0].get());
    auto* scaled = dynamic_cast<InterfaceSampleHook*>(config.sampleHooks[1].get());
    ASSERT_NE(input, nullptr);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(input->history(), host.inputHistory);
    EXPECT_EQ(scaled->history(), host.demodulatorHistory);
    EXPECT_TRUE(host.demodulatorHistory->hasEvents);
    EXPECT_FALSE(host.inputHistory->hasEvents);
    for (OldSamples* h : {host.inputHistory.get(), host.demodulatorHistory.get()}) {
      EXPECT_EQ(h->capacity.load(), 52672);
      // Index 52671 is the last slot. The bits are compared so the stored float is matched
      // exactly.
      EXPECT_EQ(std::bit_cast<uint32_t>(h->storage.load()->samples[52671]), 0x2D2FEBFFu);
    }
    const int count = parameters.interfaceCount();
    // count + 3 is past the end. The entry keeps the requested index, and the interface count does
    // not change.
    const NetworkAdapter past = parameters.interfaceEntry(count + 3);
    EXPECT_EQ(past.name, "Invalid index");
    EXPECT_EQ(past.ipv4Text, "0.0.0.0");
    EXPECT_EQ(past.ipv6Text, "::0");
    EXPECT_EQ(past.interfaceIndex, count + 3);
    EXPECT_EQ(parameters.interfaceCount(), count);

    host.demodulatorHistory->displayPosition = 77;
    parameters.syncHistories(29);
    EXPECT_EQ(host.demodulatorHistory->startPosition[29].load(), 77);
    EXPECT_EQ(host.demodulatorHistory->startPosition[30].load(), 77);
    // survivor is only a weak reference, so it expires once every owner is gone.
    survivor = host.inputHistory;
  }
  EXPECT_TRUE(survivor.expired());  // the instance config emptied its hook slots
  // By the time the parameters are destroyed, the start line is in the log folder.
  EXPECT_NE(logFolderText(logFolder).find("Starting Tessaryn 4.1.2 / build 0e66c97f"), std::string::npos);
}

TEST_F(HostFixture, ApplySettingsDrivesTheRealSystem) {
  TessarynParameters parameters(*wrapper);
  EncoderHost& host = *parameters.encoderHost;
  EncoderSettings& e = parameters.config->encoderSettings;
  StreamSettings& s = *parameters.settings;
  // historyRate is zeroed first, so the later 192000 proves that applySettings wrote it.
  host.demodulatorHistory->historyRate = 0.0f;
  s.inputDevice = 1;

  applySettings(host);
  EXPECT_EQ(e.bitRateKbps.load(), 320);
  EXPECT_EQ(e.rateLimit.load(), 55000);
  EXPECT_EQ(host.demodulatorHistory->historyRate.load(), 192000.0f);
  EXPECT_TRUE(e.restartRequested.load());
  EXPECT_EQ(s.totalKbps, 340);
  EXPECT_TRUE(host.controller->hasSource());
  EXPECT_TRUE(host.applied.running);

  // One destination on loopback, "Automatic": served by the socket thread.
  s.destEnabled[0] = true;
  std::strcpy(s.destHost[0], "127.0.0.1");
  std::strcpy(s.destInterfaceName[0], "Automatic");
  s.destPort[0] = 45678;
  applySettings(host);
  EXPECT_EQ(host.applied.destId[0], 0);
  // The sender picks up destinations on its own thread, hence the polling.
  EXPECT_TRUE(eventually([&] { return host.controller->sender.findDestination(0) != nullptr; }));

  // Changing only the port replaces the destination: it gets the new id 1, and id 0 leaves the
  // sender.
  s.destPort[0] = 45679;
  applySettings(host);
  EXPECT_EQ(host.applied.destId[0], 1);
  EXPECT_TRUE(eventually([&] {
    return host.controller->sender.findDestination(0) == nullptr && host.controller->sender.findDestination(1);
  }));
}

// Three start-ups. With no file, the detected Card A (index 0) stays. A file naming Card B picks
// index 1. A file naming an absent card ends not detected, with the name kept in the label.
TEST_F(HostFixture, DefaultDeviceReachesTheController) {
  struct Case {
    const char* file;  // null: no settings file
    int expected;
  };
  const Case cases[] = {{nullptr, 0}, {"[Input sound card]\r\nDevice ID=Card B (ALSA)\r\n", 1},
                        {"[Input sound card]\r\nDevice ID=Gone card\r\n", PEnum::kNotDetected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "no file");
    auto caseBackend = std::make_shared<FakePortaudioBackend>();
    caseBackend->addHostApi(paALSA, "ALSA");
    caseBackend->addDevice({"Card A", 0});
    caseBackend->addDevice({"Card B", 0});
    caseBackend->deliver = false;
    PortaudioWrapper caseWrapper(caseBackend);
    TessarynParameters parameters(caseWrapper);
    ApplicationRoot root;
    root.parameters = &parameters;
    auto model = std::make_unique<ParameterModel>(&parameters, &root, parameters.modelBindings(&root));
    root.model = model.get();
    root.ready = true;
    parameters.encoderHost->model = model.get();
    // The start-up's default sound card: the detected device before the load.
    model->getParam(9051)->setFromText(0, "Card A (ALSA)");
    const std::string file = parameters.paths->userConfigPath;
    // Removed first, so a file written by the previous case in the same home is not loaded.
    std::filesystem::remove(file);
    if (c.file != nullptr) writeWholeFile(file, c.file);
    model->loadSettingsFile(file.c_str(), kSaveTotalIniId);
    int index = 0;
    NameRecord section("FAKE DUMMY");
    int layout = 0;
    model->readGuiPages(&parameters, index, section, layout, model->groupShownMasks, model->groupFlagMasks);
    applySettings(*parameters.encoderHost);
    EXPECT_EQ(parameters.settings->inputDevice, c.expected);
    EXPECT_EQ(parameters.encoderHost->applied.inputDevice, c.expected);
    if (c.expected == PEnum::kNotDetected) {
      EXPECT_NE(std::string(model->getParam(9051)->labelText(0, 0)).find("Gone card (not detected)"),
                std::string::npos);
    }
    // The model is freed here, before root and parameters leave scope, in the same order as
    // LoadedHost.
    root.ready = false;
    model.reset();
  }
}

// Replays the list manager removing row 0: row 1 is copied over row 0, then row 1 is cleared. The
// applied id must move, and a single command must remove only the overwritten destination.
// Clearing the remaining live row must then remove it with one more command.
TEST_F(HostFixture, ListManagerRowActionsReachTheAppliedCopy) {
  TessarynParameters parameters(*wrapper);
  ApplicationRoot root;
  root.parameters = &parameters;
  auto model = std::make_unique<ParameterModel>(&parameters, &root, parameters.modelBindings(&root));
  root.model = model.get();
  root.ready = true;
  EncoderHost& host = *parameters.encoderHost;
  StreamSettings& s = *parameters.settings;
  for (int i : {0, 1}) {
    s.destEnabled[i] = true;
    std::snprintf(s.destHost[i], sizeof s.destHost[i], "127.0.0.%d", i + 1);
    std::strcpy(s.destInterfaceName[i], "Automatic");
    s.destPort[i] = 45700 + i;
  }
  applySettings(host);
  ASSERT_EQ(host.applied.destId[0], 0);
  ASSERT_EQ(host.applied.destId[1], 1);
  // The command index before the edits. Each removal advances it by one.
  const int32_t writeIndex = host.controller->sender.commandWriteIndex;
  // Row 0 removed the way the list manager does it: row 1 moves up, row 1 is cleared.
  model->copyDestination(1, 0);
  model->clearDestination(1);
  EXPECT_EQ(host.applied.destId[0], 1);
  EXPECT_EQ(host.applied.destId[1], AppliedSettings::kNoDestination);
  // Destination 0 was overwritten and is removed; destination 1 travelled along.
  EXPECT_EQ(host.controller->sender.commandWriteIndex, writeIndex + 1);
  EXPECT_TRUE(eventually([&] { return host.controller->sender.findDestination(0) == nullptr; }));
  EXPECT_TRUE(eventually([&] { return host.controller->sender.findDestination(1) != nullptr; }));
  // Clearing a live row removes its destination.
  model->clearDestination(0);
  EXPECT_EQ(host.controller->sender.commandWriteIndex, writeIndex + 2);
  EXPECT_TRUE(eventually([&] { return host.controller->sender.findDestination(1) == nullptr; }));
  root.ready = false;
  model.reset();
}

TEST_F(HostFixture, ShutdownLinesOfSourceAndSenderStayOutOfTheLogFile) {
  std::string logFolder;
  {
    TessarynParameters parameters(*wrapper);
    logFolder = parameters.paths->logPath;
    // Selecting device 1 makes applySettings lead to a card open, so a supervisor is running when
    // the parameters are destroyed.
    parameters.settings->inputDevice = 1;
    applySettings(*parameters.encoderHost);
    // The controller thread enables the source; the supervisor opens the card.
    ASSERT_TRUE(eventually([&] { return backend->openCount.load() > 0; }));
  }
  // The logger is stopped before the controller goes, so the supervisor's
  // closing line never reaches the file.
  const std::string text = logFolderText(logFolder);
  EXPECT_NE(text.find("Starting Tessaryn 4.1.2 / build 0e66c97f"), std::string::npos);
  // The start line proves the file was written, so the missing closing line is meaningful.
  EXPECT_EQ(text.find("Soundcard callback loop stopped"), std::string::npos) << text;
}
