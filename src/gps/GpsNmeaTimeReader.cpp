/*
 * Reads NMEA sentences from a serial device on a thread of its own and turns them into a smoothed
 * once-a-second clock. run opens the configured device and reads with a timeout. It reopens the
 * device after a failure or a settings change, and passes each chunk with its arrival time to
 * feed. feed spots sentence headers, keeps the first accepted header of each burst, and calls
 * evaluateSentence when the next '$' arrives. That step updates the period and arrival estimates
 * under clockMutex and stores the parsed second of day in a four-slot ring, which takeSecond
 * consumes. stop joins the thread before the device is closed.
 */
#include "gps/GpsNmeaTimeReader.h"

#include <fmt/format.h>

#include <chrono>
#include <cstring>

#include "audio/AudioClock.h"
#include "logging/LogEntry.h"
#include "platform/ErrorText.h"
#include "platform/Thread.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

// Accepted sentence headers, in the order they are compared.
constexpr char kHeaders[12][7] = {"$GNGGA", "$GNRMC", "$GNZDA", "$GPGGA", "$GPRMC", "$GPZDA",
                                  "$GLGGA", "$GLRMC", "$GLZDA", "$GAGGA", "$GARMC", "$GAZDA"};
constexpr int64_t kBurstGapNs = 150'000'000;  // a "$" after a longer gap starts a new burst
constexpr int kMessageKind = 2;

// decay is kept as 1 - gain, so a gain of 0.001 gives a decay of 0.999.
void initialiseMean(SmoothedMean& mean, double gain) noexcept {
  mean.harmonic = false;
  mean.gain = gain;
  mean.decay = 1.0 - gain;
}

}  // namespace

// The period mean gets a tenth of the other gains, so it follows the smoothed interval slowly.
GpsNmeaTimeReader::GpsNmeaTimeReader(TessarynInstanceConfig* owner) : config(owner) {
  initialiseMean(intervalMean, 0.001);
  initialiseMean(periodMean, 0.0001);
  initialiseMean(arrivalErrorMean, 0.001);
  resetRateEstimate();
}

// stop returns at once when the reader is not running, so a thread that is still joinable is
// joined here.
GpsNmeaTimeReader::~GpsNmeaTimeReader() {
  stop();
  if (thread.joinable()) thread.join();
}

void GpsNmeaTimeReader::start() {
  // Only the caller that flips false to true goes on; a second start while running does nothing.
  if (running.exchange(true)) return;
  if (thread.joinable()) thread.join();  // a thread that ended on its own
  const EncoderSettings& settings = config->encoderSettings;
  const int priority = settings.threadPriorities[2].load(std::memory_order_relaxed);
  const uint64_t mask = config->cpuAffinityMask & 0xFFFFFFFFu;
  try {
    thread = Platform::startThread("gps-reader", priority, mask, [this] { run(); });
  } catch (...) {
    running.store(false);
    throw;
  }
}

void GpsNmeaTimeReader::stop() noexcept {
  {
    std::lock_guard lock(stopMutex);
    // running is flipped under stopMutex because waitWhileRunning tests it under the same mutex.
    // The flip therefore cannot land between that test and the wait, and the notify below is not
    // lost.
    if (!running.exchange(false)) return;
  }
  stopCondition.notify_all();
  // Joined before the device is closed: the thread never reads a closed descriptor.
  if (thread.joinable()) thread.join();
  thread = std::thread();
  closeDevice();
}

void GpsNmeaTimeReader::waitWhileRunning(int ms) noexcept {
  std::unique_lock lock(stopMutex);
  // Returns once running is false, otherwise after ms milliseconds; the predicate also absorbs
  // spurious wake-ups.
  stopCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !running.load(); });
}

void GpsNmeaTimeReader::resetRateEstimate() noexcept {
  // The lock is needed because evaluateSentence changes this state under clockMutex on the reader
  // thread.
  std::lock_guard lock(clockMutex);
  resync = true;
  intervalMean.seed(1.0, 5);
  periodMean.empty(5);
  arrivalErrorMean.seed(0.0, 10);
  // resync stops the next offset check from warning and restarts its prediction.
  lastSecond = 0;
  periodValue.store(periodMean.value(), std::memory_order_release);
  timestampError.store(false, std::memory_order_release);
}

std::string GpsNmeaTimeReader::pathOfNumber(int number) const {
  // Only numbers 1 to 15 have a path. A mapper, when set, replaces the default, which counts from
  // zero, so 3 gives /dev/ttyS2.
  if (number < 1 || number > 15) return {};
  if (portPathMapper) return portPathMapper(number);
  return fmt::format("/dev/ttyS{}", number - 1);
}

bool GpsNmeaTimeReader::openDevice(int& openedNumber, int& openedBaud, std::string& openedName) noexcept {
  closeDevice();
  // Each open starts the rate estimate afresh and allows one new failure report.
  resetRateEstimate();
  openFailReported = false;
  EncoderSettings& settings = config->encoderSettings;
  TessaLogger::Logger& logger = config->logger;
  while (true) {
    openedNumber = settings.gpsDeviceNumber.load(std::memory_order_relaxed);
    openedBaud = settings.gpsBaudRate.load(std::memory_order_relaxed);
    std::string path;
    if (openedNumber >= 0) {
      path = pathOfNumber(openedNumber);
      openedName = path.empty() ? fmt::format("COM{}", openedNumber) : path;
    } else {
      char name[EncoderSettings::kTextCapacity];
      settings.readText(EncoderSettings::kGpsDeviceName, name, sizeof name);
      openedName = name;
      path = openedName;
    }
    // With an empty path no open is tried, and the failure is reported as error ENOENT; the COM
    // name only labels messages.
    int errorNumber = ENOENT;
    SerialPort::OpenResult result = SerialPort::OpenResult::kSystemError;
    if (!path.empty()) result = port.open(path.c_str(), openedNumber > 0, openedBaud, errorNumber);
    if (result == SerialPort::OpenResult::kOpened) {
      logger.log(TessaLogger::kInfo, "Successfully opened NMEA device {}", openedName.c_str());
      return true;
    }
    if (!running.load()) return false;
    if (!openFailReported) {
      if (result == SerialPort::OpenResult::kNotCharacterDevice) {
        config->messages.post(kMessageKind, 0, "Failed to open NMEA device {}: not a character device",
                              openedName.c_str());
        logger.log(TessaLogger::kError, "Failed to open NMEA device {}: not a character device", openedName.c_str());
      } else {
        const std::string text = windowsErrorText(errorNumber);
        config->messages.post(kMessageKind, 0, "Failed to open NMEA device {}: error #{} ({})", openedName.c_str(),
                              errorNumber, text.c_str());
        logger.log(TessaLogger::kError, "Failed to open NMEA device {}: error #{} ({})", openedName.c_str(),
                   errorNumber, text.c_str());
      }
      openFailReported = true;
    }
    // Settings are read again on each pass, so a changed device or rate is used by the next
    // attempt.
    waitWhileRunning(openRetryMs.load());
    if (!running.load()) return false;
  }
}

void GpsNmeaTimeReader::closeDevice() noexcept { port.close(); }

void GpsNmeaTimeReader::run() noexcept {
  resetParser();
  int openedNumber = -1;
  int openedBaud = -1;
  std::string openedName;
  if (!openDevice(openedNumber, openedBaud, openedName)) return;
  previousDollarNs = 0;
  EncoderSettings& settings = config->encoderSettings;
  TessaLogger::Logger& logger = config->logger;
  bool failureReported = false;  // one message per episode of failing reads
  uint8_t buffer[kReadSize];
  char configuredName[EncoderSettings::kTextCapacity];
  while (running.load()) {
    size_t got = 0;
    int errorNumber = 0;
    // A result other than data or failure falls through to the settings check. now is taken after
    // the read and stamps every byte of the chunk.
    const SerialPort::ReadResult result = port.read(buffer, sizeof buffer, kReadTimeoutMs, got, errorNumber);
    const int64_t now = AudioClock::nowNs();
    if (result == SerialPort::ReadResult::kEndOfFile || result == SerialPort::ReadResult::kError) {
      if (!failureReported) {
        if (result == SerialPort::ReadResult::kEndOfFile) {
          config->messages.post(kMessageKind, 0, "Unexpected EOF for NMEA device {}", openedName.c_str());
          logger.log(TessaLogger::kError, "Unexpected EOF for NMEA device {}", openedName.c_str());
        } else {
          const std::string text = windowsErrorText(errorNumber);
          config->messages.post(kMessageKind, 0, "Error reading NMEA device {}: #{} ({})", openedName.c_str(),
                                errorNumber, text.c_str());
          logger.log(TessaLogger::kError, "Error reading NMEA device {}: #{} ({})", openedName.c_str(), errorNumber,
                     text.c_str());
        }
        failureReported = true;
      }
      // A device that fails at once (such as /dev/null) is retried once a second, not in a spin.
      closeDevice();
      waitWhileRunning(openRetryMs.load());
      // openDevice returns false only once running is false, so a failed reopen here always means
      // a stop.
      if (!running.load() || !openDevice(openedNumber, openedBaud, openedName)) break;
      continue;
    }
    if (result == SerialPort::ReadResult::kData) {
      // Only data ends a failure episode, so timeouts between failures do not bring the message
      // back.
      failureReported = false;
      feed(buffer, got, now);
    }
    if (!running.load()) break;
    const int number = settings.gpsDeviceNumber.load(std::memory_order_relaxed);
    const int baud = settings.gpsBaudRate.load(std::memory_order_relaxed);
    bool changed = number != openedNumber || baud != openedBaud;
    // For a device named by text, number and rate cannot show a change, so the configured name is
    // compared.
    if (!changed && openedNumber == -1) {
      settings.readText(EncoderSettings::kGpsDeviceName, configuredName, sizeof configuredName);
      changed = std::strcmp(configuredName, openedName.c_str()) != 0;
    }
    // openDevice closes the old device first and blocks until the new one opens or the reader
    // stops.
    if (changed && !openDevice(openedNumber, openedBaud, openedName)) break;
  }
  // The device stays open until stop closes it, after the join.
}

void GpsNmeaTimeReader::resetParser() noexcept {
  headerLength = 0;
  collectingHeader = false;
  matchedIndex = -1;
  locked = false;
  lockedIndex = -1;
  fieldLength = 0;
  previousDollarNs = 0;
  writeIndex = 0;
}

void GpsNmeaTimeReader::feed(const uint8_t* bytes, size_t count, int64_t nowNs) noexcept {
  for (size_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(bytes[i]);
    // Header bytes, any '$' included, are taken as they come until six are collected.
    if (collectingHeader) {
      header[headerLength++] = c;
      if (headerLength == 6) {
        // The first match in table order ends the search. A match other than the locked header
        // leaves matchedIndex at -1, so that sentence's bytes are dropped.
        for (int t = 0; t < 12; ++t) {
          if (std::memcmp(header, kHeaders[t], 6) == 0) {
            if (!locked || t == lockedIndex) {
              matchedIndex = t;
              lockedIndex = t;
              locked = true;
            }
            break;
          }
        }
        collectingHeader = false;
        headerLength = 0;
      }
    } else if (c == '$') {
      // All bytes of one read share nowNs, so the 150 ms gap is measured between reads.
      if (nowNs - previousDollarNs > kBurstGapNs) {
        pulseNs = nowNs;  // read only by this thread and under clockMutex by the clock update
        locked = false;
      }
      previousDollarNs = nowNs;
      // A sentence is evaluated only when a later '$' arrives, and only if its header matched and
      // bytes followed it.
      if (fieldLength > 0) evaluateSentence();
      header[0] = '$';
      headerLength = 1;
      collectingHeader = true;
      matchedIndex = -1;
      fieldLength = 0;
    } else if (matchedIndex != -1) {
      // Bytes beyond kFieldCapacity are dropped; the sentence is still evaluated with what was
      // kept.
      if (fieldLength < kFieldCapacity) fieldText[fieldLength++] = c;
    }
  }
}

void GpsNmeaTimeReader::checkSystemTimeOffset() noexcept {
  // Only intervals between 0.5 and 1.5 s count as a one-second step. For example, 1.002 s is
  // averaged, while a 3 s gap is only reported.
  const double d = static_cast<double>(pulseNs - prevPulseNs) / 1e9;
  if (d > 0.5 && d < 1.5) {
    intervalMean.add(d);
    // The period mean smooths the already smoothed interval, as a second stage with the smaller
    // gain.
    periodMean.add(intervalMean.value());
  } else if (!resync) {
    config->logger.log(TessaLogger::kWarning, "System time offset detected, time difference is {} in NMEA time reader",
                       d);
  }
  prevPulseNs = pulseNs;
  const double period = periodMean.value();
  periodValue.store(period, std::memory_order_release);
  // The negated test also stops on NaN, so nothing is predicted until the period is positive.
  if (!(period > 0.0)) return;
  if (resync) {
    resync = false;
    // Subtracting one period makes the prediction below equal to the current time, which restarts
    // the chain.
    predictedTime = static_cast<double>(AudioClock::nowNs()) / 1e9 - period;
  }
  const double predicted = predictedTime + period;
  const double error = static_cast<double>(pulseNs) / 1e9 - predicted;
  // The mean error is applied before this pulse's error joins it, and the prediction then advances
  // by exactly one period.
  secondTime = predicted + arrivalErrorMean.value();
  arrivalErrorMean.add(error);
  predictedTime = predicted;
}

void GpsNmeaTimeReader::evaluateSentence() noexcept {
  std::lock_guard lock(clockMutex);
  checkSystemTimeOffset();
  fieldText[fieldLength < kFieldCapacity ? fieldLength : kFieldCapacity] = '\0';
  // The time field hhmmss[.ss] after the comma that follows the header.
  uint32_t v = 0;
  // fieldText[0] is the comma after the header. Digits stop at the first non-digit, so "123519.00"
  // gives v = 123519.
  for (int i = 1; i < fieldLength && fieldText[i] >= '0' && fieldText[i] <= '9'; ++i) {
    v = v * 10u + static_cast<uint32_t>(fieldText[i] - '0');
  }
  // 123519 gives 12*3600 + 35*60 + 19 = 45319; the modulo keeps the result below 86400.
  const auto second = static_cast<int32_t>(((v / 10000u) * 3600u + ((v / 100u) % 100u) * 60u + v % 100u) % 86400u);
  // A lastSecond of 0 means none: it also skips the check after a real second 0.
  if (lastSecond != 0 && second != (lastSecond + 1) % 86400) {
    config->logger.log(TessaLogger::kWarning, "Unexpected GPS timestamp received, previous {}, new {}", lastSecond,
                       second);
    timestampError.store(true, std::memory_order_release);
    resync = true;
  }
  storeSecond(second, secondTime);
  lastSecond = second;
  latestSecondValue.store(second, std::memory_order_release);
  lastPulse.store(pulseNs, std::memory_order_release);
}

// Slots are overwritten in turn, with 3 wrapping to 0, whether or not they were taken, so at most
// the last four seconds are held.
void GpsNmeaTimeReader::storeSecond(int32_t second, double timeSeconds) noexcept {
  RingEntry& entry = secondRing[writeIndex];
  entry.valid.store(false, std::memory_order_relaxed);
  entry.second.store(second, std::memory_order_relaxed);
  entry.time.store(timeSeconds, std::memory_order_relaxed);
  entry.valid.store(true, std::memory_order_release);  // release: second and time before valid
  writeIndex = (writeIndex + 1) % 4;
}

// Scans all four slots starting at the last hit and clears the match so it is returned once. On a
// miss out is left untouched.
bool GpsNmeaTimeReader::takeSecond(int32_t second, ReceivedSecond& out) noexcept {
  for (int i = 0; i < 4; ++i) {
    const int index = (readIndex + i) % 4;
    RingEntry& entry = secondRing[index];
    if (!entry.valid.load(std::memory_order_acquire)) continue;
    if (entry.second.load(std::memory_order_relaxed) != second) continue;
    out.valid = true;
    out.second = second;
    out.time = entry.time.load(std::memory_order_relaxed);
    entry.valid.store(false, std::memory_order_relaxed);
    readIndex = index;
    return true;
  }
  return false;
}

// Sets the published values directly, bypassing the parser and clockMutex.
void GpsNmeaTimeReader::publishForTest(double periodSeconds, int64_t pulse, int32_t second) noexcept {
  periodValue.store(periodSeconds, std::memory_order_release);
  lastPulse.store(pulse, std::memory_order_release);
  latestSecondValue.store(second, std::memory_order_release);
}

void GpsNmeaTimeReader::storeSecondForTest(int32_t second, double timeSeconds) noexcept {
  storeSecond(second, timeSeconds);
}
