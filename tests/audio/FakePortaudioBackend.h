/*
 * Gives the wrapper tests a PortaudioBackend whose behaviour is set through public atomics before
 * each call and read back through counters afterwards. The device and host API lists, the info
 * records handed out and the call log sit behind one mutex. A depth raised by each successful
 * initialise and lowered by terminate decides whether the query calls answer or report that
 * nothing is initialised. Opening stores the data callback and user pointer, and starting launches
 * a delivery thread that uses them. Stop, close and endStreamOnItsOwn join that thread before
 * running the finished callback.
 */
#pragma once

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/PortaudioBackend.h"

// A scripted PortAudio: devices and host APIs, call results, initialise and
// terminate counts, and one stream that delivers zero-filled buffers from its
// own thread at the pace the test sets. It calls the finished callback when a
// running stream is stopped or closed, as the library does.
class FakePortaudioBackend final : public PortaudioBackend {
 public:
  // The defaults describe an input-only device at 192000 Hz; clearing supports192k makes
  // isFormatSupported answer paInvalidSampleRate whatever rate is asked.
  struct Device {
    std::string name;
    int hostApi = 0;
    int maxInputChannels = 1;
    int maxOutputChannels = 0;
    double defaultSampleRate = 192000.0;
    bool supports192k = true;
  };
  // The type is kept as a plain int and is cast to PaHostApiTypeId only when the info record is
  // built.
  struct HostApi {
    int type = paALSA;
    std::string name = "ALSA";
  };

  // Joins the delivery thread before the members go, since that thread reads the callback, user
  // pointer and counters through this.
  ~FakePortaudioBackend() override { stopDelivery(); }

  // Script (set before the wrapper starts, or under the lock of the wrapper's
  // request protocol; the command thread is the only reader).
  void addHostApi(int type, const std::string& name) {
    std::lock_guard lock(mutex);
    hostApis.push_back({type, name});
  }
  void addDevice(const Device& d) {
    std::lock_guard lock(mutex);
    devices.push_back(d);
  }
  // The list the library reports from now on: devices appear, vanish, move.
  // The replaced list is kept: the library's device infos stay valid until it
  // is terminated, and the stream's thread may still be reading a name from
  // one while the test moves the cards.
  void replaceDevices(std::vector<Device> list) {
    std::lock_guard lock(mutex);
    // Moving the vector hands over its buffer without copying the strings, and appending to a
    // deque leaves earlier lists in place, so name pointers already handed out keep pointing into
    // live storage.
    replacedDevices.push_back(std::move(devices));
    devices = std::move(list);
  }
  // Each result is read at the moment of the call, so a test can change it between calls; a
  // failing initialise leaves depth unchanged.
  std::atomic<PaError> initializeResult{paNoError};
  std::atomic<PaError> terminateResult{paNoError};
  std::atomic<PaError> startResult{paNoError};
  std::atomic<PaError> closeResult{paNoError};
  std::atomic<PaError> stopResult{paNoError};
  // Returned as set, without checking it against the device list, and replaced by paNoDevice while
  // depth is zero.
  std::atomic<int> defaultInput{0};
  std::atomic<bool> deliver{true};              // a started stream delivers buffers
  // Read anew for every buffer, so a test can change the buffer size or pace while the stream
  // runs.
  std::atomic<unsigned long> bufferFrames{480};
  std::atomic<int> bufferIntervalMs{5};
  std::atomic<int> openFailuresLeft{0};  // the next n opens fail
  // While set, initialize, open or close does not return: a library that hangs.
  std::atomic<bool> holdInitialize{false};
  std::atomic<bool> holdOpen{false};
  std::atomic<bool> holdClose{false};

  std::atomic<int> initializeCount{0};
  std::atomic<int> terminateCount{0};
  std::atomic<int> openCount{0};
  std::atomic<int> closeCount{0};
  std::atomic<int> buffersDelivered{0};
  // lastFramesPerBuffer is recorded even by failing opens, but lastOpenedDevice only by successful
  // opens that were given input parameters.
  std::atomic<unsigned long> lastFramesPerBuffer{999};
  std::atomic<double> lastFormatRate{0.0};
  std::atomic<int> lastOpenedDevice{-1};
  std::atomic<bool> callbackAfterClose{false};
  // Returns a copy taken under the lock, so the test can inspect it while other threads keep
  // logging.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex);
    return callLog;
  }

  // Ends the running stream as a lost device would.
  void endStreamOnItsOwn() {
    stopDelivery();
    active = false;
    // Unlike stop and close, this runs the finished callback whether or not a stream was active.
    PaStreamFinishedCallback* finished = finishedCallback;
    if (finished != nullptr) finished(userData);
  }

  PaError initialize() override {
    // Waits before logging or counting, so a held initialise appears in neither the log nor the
    // count until it is released.
    waitWhileHeld(holdInitialize);
    note("initialize");
    ++initializeCount;
    const PaError r = initializeResult.load();
    if (r == paNoError) ++depth;
    return r;
  }
  PaError terminate() override {
    note("terminate");
    ++terminateCount;
    // Depth never drops below zero, so an extra terminate cannot leave the queries answering as
    // initialised after a later initialise.
    if (depth > 0) --depth;
    return terminateResult.load();
  }
  PaDeviceIndex getDeviceCount() override {
    // Returns a negative error code in place of the count while nothing is initialised.
    if (depth == 0) return paNotInitialized;
    std::lock_guard lock(mutex);
    return static_cast<PaDeviceIndex>(devices.size());
  }
  const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) override {
    std::lock_guard lock(mutex);
    if (depth == 0 || device < 0 || device >= static_cast<int>(devices.size())) return nullptr;
    // Growing the deque only appends records, so pointers returned earlier keep their address;
    // each call rewrites only the record for the index asked.
    infos.resize(devices.size());
    PaDeviceInfo& info = infos[device];
    const Device& d = devices[device];
    // Reset first, so every field the fake does not set reads as zero.
    info = PaDeviceInfo{};
    info.structVersion = 2;
    info.name = d.name.c_str();
    info.hostApi = d.hostApi;
    info.maxInputChannels = d.maxInputChannels;
    info.maxOutputChannels = d.maxOutputChannels;
    info.defaultHighInputLatency = 0.1;
    info.defaultHighOutputLatency = 0.1;
    info.defaultSampleRate = d.defaultSampleRate;
    return &info;
  }
  const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) override {
    std::lock_guard lock(mutex);
    if (depth == 0 || hostApi < 0 || hostApi >= static_cast<int>(hostApis.size())) return nullptr;
    apiInfos.resize(hostApis.size());
    PaHostApiInfo& info = apiInfos[hostApi];
    info = PaHostApiInfo{};
    info.type = static_cast<PaHostApiTypeId>(hostApis[hostApi].type);
    info.name = hostApis[hostApi].name.c_str();
    return &info;
  }
  PaDeviceIndex getDefaultInputDevice() override { return depth == 0 ? paNoDevice : defaultInput.load(); }
  // There is never a default output device.
  PaDeviceIndex getDefaultOutputDevice() override { return paNoDevice; }
  PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                            double sampleRate) override {
    // Recorded before the depth check, so the rate the caller asked for is visible even when the
    // call fails.
    lastFormatRate = sampleRate;
    if (depth == 0) return paNotInitialized;
    // Input parameters are checked when given, otherwise output; with neither, the answer is
    // paInvalidDevice.
    const PaStreamParameters* p = input != nullptr ? input : output;
    std::lock_guard lock(mutex);
    if (p == nullptr || p->device < 0 || p->device >= static_cast<int>(devices.size())) return paInvalidDevice;
    return devices[p->device].supports192k ? paNoError : paInvalidSampleRate;
  }
  PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters*, double,
                     unsigned long framesPerBuffer, PaStreamFlags, PaStreamCallback* cb, void* user) override {
    waitWhileHeld(holdOpen);
    note("open");
    ++openCount;
    lastFramesPerBuffer = framesPerBuffer;
    // A failing open still counts and records the buffer size, but leaves the callback, user
    // pointer and stream handle untouched.
    if (openFailuresLeft.load() > 0) {
      --openFailuresLeft;
      return paDeviceUnavailable;
    }
    if (input != nullptr) lastOpenedDevice = input->device;
    // Only one stream is tracked: a second open replaces the callback and user pointer, and every
    // open returns the same handle, the address of streamToken.
    callback = cb;
    userData = user;
    // Each open clears the previous stream's finished callback, so it must be set again after
    // opening.
    finishedCallback = nullptr;
    *stream = reinterpret_cast<PaStream*>(&streamToken);
    open = true;
    return paNoError;
  }
  PaError setStreamFinishedCallback(PaStream*, PaStreamFinishedCallback* cb) override {
    finishedCallback = cb;
    return paNoError;
  }
  PaError startStream(PaStream*) override {
    note("start");
    const PaError r = startResult.load();
    // A failing start neither delivers nor marks the stream active, so a later stop or close skips
    // the finished callback.
    if (r != paNoError) return r;
    // With deliver cleared, the start succeeds but the stream never becomes active, so stopping it
    // also skips the finished callback.
    if (deliver.load()) startDelivery();
    return paNoError;
  }
  PaError stopStream(PaStream*) override {
    note("stop");
    // The finished callback runs before stopResult is read, so it runs even when a failing stop is
    // scripted.
    finishIfActive();
    return stopResult.load();
  }
  PaError closeStream(PaStream*) override {
    waitWhileHeld(holdClose);
    note("close");
    ++closeCount;
    // Close also runs the finished callback if the stream was still active, and only then marks it
    // closed.
    finishIfActive();
    open = false;
    closed.store(true);
    return closeResult.load();
  }
  const char* getErrorText(PaError error) override { return Pa_GetErrorText(error); }

 private:
  static void waitWhileHeld(const std::atomic<bool>& hold) {
    while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void note(const char* what) {
    std::lock_guard lock(mutex);
    callLog.emplace_back(what);
  }
  void startDelivery() {
    // Joins any earlier delivery thread first, so only one thread calls back at a time.
    stopDelivery();
    closed.store(false);
    delivering.store(true);
    deliveryThread = std::thread([this] {
      std::vector<float> buffer;
      while (delivering.load()) {
        const unsigned long frames = bufferFrames.load();
        // One float per frame, so the callback receives single-channel zero samples and a null
        // output pointer.
        buffer.assign(frames, 0.0f);
        PaStreamCallbackTimeInfo time{};
        if (closed.load()) callbackAfterClose = true;
        const int r = callback(buffer.data(), nullptr, frames, &time, 0, userData);
        ++buffersDelivered;
        // Any answer other than paContinue ends the thread but leaves active set, so a later stop
        // still runs the finished callback.
        if (r != paContinue) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(bufferIntervalMs.load()));
      }
    });
    active = true;
  }
  void stopDelivery() {
    // Clearing the flag ends the loop after its current callback and sleep; the join waits for
    // that, up to one buffer interval.
    delivering.store(false);
    if (deliveryThread.joinable()) deliveryThread.join();
  }
  void finishIfActive() {
    stopDelivery();
    if (active) {
      active = false;
      if (finishedCallback != nullptr) finishedCallback(userData);
    }
  }

  // Guards the lists, info records and call log; the atomics, callback pointers and depth are
  // outside it.
  std::mutex mutex;
  std::vector<Device> devices;
  std::deque<std::vector<Device>> replacedDevices;  // see replaceDevices
  std::vector<HostApi> hostApis;
  // Deques, so that appending keeps earlier records at the same addresses.
  std::deque<PaDeviceInfo> infos;
  std::deque<PaHostApiInfo> apiInfos;
  std::vector<std::string> callLog;
  int depth = 0;  // command thread only
  int streamToken = 0;
  PaStreamCallback* callback = nullptr;
  PaStreamFinishedCallback* finishedCallback = nullptr;
  void* userData = nullptr;
  bool open = false;
  bool active = false;
  std::atomic<bool> closed{false};
  std::atomic<bool> delivering{false};
  std::thread deliveryThread;
};
