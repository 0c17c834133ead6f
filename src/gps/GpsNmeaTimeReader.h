#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "gps/SmoothedMean.h"
#include "platform/SerialPort.h"

class TessarynInstanceConfig;

// One GPS second as the reader publishes it to the aligner.
struct ReceivedSecond {
  bool valid = false;
  int32_t second = 0;  // second of day, 0 .. 86399
  double time = 0.0;   // smoothed arrival time, steady-clock seconds
};

// Reads NMEA 0183 time sentences (GGA, RMC, ZDA from the talkers GN, GP, GL, GA)
// from a serial device on its own thread, and keeps a clock model of the GPS
// second: the period in steady-clock seconds and a smoothed arrival phase. Each
// evaluated second is published with its smoothed arrival time in a four-entry
// ring for the StampAligner. The latest second is published as an atomic; the
// aligner copies it into its statistics whenever it publishes them, so no
// thread writes into a record that another copies.
//
// Threads: the reader thread runs run(); the aligner (encode-and-send thread)
// calls start/stop, resetRateEstimate, takeSecond and the published getters.
// The clock update with the evaluation of a sentence and resetRateEstimate
// exclude each other through clockMutex, which is never held across a read, a
// poll or a wait. What the aligner reads is published through atomics.
class GpsNmeaTimeReader {
 public:
  static constexpr int kReadTimeoutMs = 250;
  static constexpr int kOpenRetryMs = 1000;
  static constexpr size_t kReadSize = 64;
  static constexpr int kFieldCapacity = 63;

  // Maps a device number 1 .. 15 to its path; tests replace it.
  using PortPathMapper = std::function<std::string(int number)>;

  explicit GpsNmeaTimeReader(TessarynInstanceConfig* config);
  virtual ~GpsNmeaTimeReader();
  GpsNmeaTimeReader(const GpsNmeaTimeReader&) = delete;
  GpsNmeaTimeReader& operator=(const GpsNmeaTimeReader&) = delete;

  // Sets running and starts the reader thread ("gps-reader", the third thread
  // priority of the settings, the instance's affinity mask when not 0). Does
  // nothing while running. Throws std::system_error when no thread can start.
  void start();
  // Clears running, wakes a wait between open attempts, joins the thread (at
  // most one read time-out), then closes the device. Nothing when not running.
  void stop() noexcept;
  bool isRunning() const noexcept { return running.load(std::memory_order_acquire); }

  void resetRateEstimate() noexcept;

  // The published state for the aligner.
  double period() const noexcept { return periodValue.load(std::memory_order_acquire); }
  int64_t lastPulseNs() const noexcept { return lastPulse.load(std::memory_order_acquire); }
  int32_t latestSecond() const noexcept { return latestSecondValue.load(std::memory_order_acquire); }
  // Returns and clears the timestamp-error flag.
  bool takeTimestampError() noexcept { return timestampError.exchange(false, std::memory_order_acq_rel); }
  bool timestampErrorRaised() const noexcept { return timestampError.load(std::memory_order_acquire); }
  // Looks for a valid ring entry holding `second`, from readIndex on; takes it.
  bool takeSecond(int32_t second, ReceivedSecond& out) noexcept;

  // The sentence recognition of the bytes of one read, all stamped nowNs. Used
  // by the thread; tests feed bytes directly (after resetParser).
  void feed(const uint8_t* bytes, size_t count, int64_t nowNs) noexcept;
  void resetParser() noexcept;

  // Tests only: replaces the number-to-path mapping (set before start).
  void setPortPathMapperForTest(PortPathMapper mapper) { portPathMapper = std::move(mapper); }
  // Tests only: the wait between open attempts (kOpenRetryMs in the program),
  // taken at the start of each wait.
  void setOpenRetryMsForTest(int ms) noexcept { openRetryMs.store(ms); }
  // Tests of the aligner only: publishes a clock model and seconds directly.
  void publishForTest(double periodSeconds, int64_t pulseNs, int32_t second) noexcept;
  void storeSecondForTest(int32_t second, double timeSeconds) noexcept;

 private:
  struct RingEntry {
    std::atomic<bool> valid{false};  // release by the writer after second and time
    std::atomic<int32_t> second{0};
    std::atomic<double> time{0.0};
  };

  void run() noexcept;
  // Opens the configured device, retrying every second while running; false
  // when running was cleared first.
  bool openDevice(int& openedNumber, int& openedBaud, std::string& openedName) noexcept;
  void closeDevice() noexcept;
  // Waits up to ms, ending at once when stop clears running.
  void waitWhileRunning(int ms) noexcept;
  // Called with clockMutex held.
  void checkSystemTimeOffset() noexcept;
  void evaluateSentence() noexcept;
  void storeSecond(int32_t second, double timeSeconds) noexcept;
  std::string pathOfNumber(int number) const;

  TessarynInstanceConfig* config;
  std::atomic<bool> running{false};  // seq_cst: cleared by stop under stopMutex, read by the loops

  // Clock model, under clockMutex.
  std::mutex clockMutex;
  SmoothedMean intervalMean;
  SmoothedMean periodMean;
  SmoothedMean arrivalErrorMean;
  bool resync = true;
  int64_t pulseNs = 0;      // read time of the first "$" of the current burst
  int64_t prevPulseNs = 0;  // pulseNs at the previous clock update
  double secondTime = 0.0;
  double predictedTime = 0.0;
  int32_t lastSecond = 0;   // 0 = none (a real second 0 also disables one continuity check)

  // Published to the aligner.
  std::atomic<double> periodValue{0.0};      // value of periodMean
  std::atomic<int64_t> lastPulse{0};         // release: after the ring entry of its second
  std::atomic<int32_t> latestSecondValue{0};
  std::atomic<bool> timestampError{false};
  RingEntry secondRing[4];
  int32_t readIndex = 0;   // aligner only
  int32_t writeIndex = 0;  // reader thread only

  // Parser state of the reader thread.
  char header[6] = {};
  int headerLength = 0;
  bool collectingHeader = false;
  int matchedIndex = -1;
  bool locked = false;
  int lockedIndex = -1;
  char fieldText[kFieldCapacity + 1] = {};
  int fieldLength = 0;
  int64_t previousDollarNs = 0;

  SerialPort port;
  std::thread thread;
  std::mutex stopMutex;  // pairs with stopCondition for the waits between open attempts
  std::condition_variable stopCondition;
  bool openFailReported = false;
  std::atomic<int> openRetryMs{kOpenRetryMs};
  PortPathMapper portPathMapper;
};
