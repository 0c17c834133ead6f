#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "alloc/CountingNew.h"
#include "audio/PortaudioBackend.h"
#include "audio/PortaudioWrapper.h"
#include "audio/SoundcardAudioSource.h"
#include "settings/TessarynInstanceConfig.h"
#include "support/Eventually.h"

namespace {

// Never reached: the wrapper is not started, so no request gets to it.
class UnusedBackend final : public PortaudioBackend {
 public:
  PaError initialize() override { return paNoError; }
  PaError terminate() override { return paNoError; }
  PaDeviceIndex getDeviceCount() override { return 0; }
  const PaDeviceInfo* getDeviceInfo(PaDeviceIndex) override { return nullptr; }
  const PaHostApiInfo* getHostApiInfo(PaHostApiIndex) override { return nullptr; }
  PaDeviceIndex getDefaultInputDevice() override { return paNoDevice; }
  PaDeviceIndex getDefaultOutputDevice() override { return paNoDevice; }
  PaError isFormatSupported(const PaStreamParameters*, const PaStreamParameters*, double) override { return 0; }
  PaError openStream(PaStream**, const PaStreamParameters*, const PaStreamParameters*, double, unsigned long,
                     PaStreamFlags, PaStreamCallback*, void*) override {
    return paInternalError;
  }
  PaError setStreamFinishedCallback(PaStream*, PaStreamFinishedCallback*) override { return 0; }
  PaError startStream(PaStream*) override { return 0; }
  PaError stopStream(PaStream*) override { return 0; }
  PaError closeStream(PaStream*) override { return 0; }
  const char* getErrorText(PaError) override { return ""; }
};

class NullHook final : public SampleHook {
 public:
  void process(const float*, int32_t) override {}
};

TEST(SoundcardCallbackAlloc, CallbackDemodulatorAndFrameHandOffAllocateNothing) {
  auto config = std::make_unique<TessarynInstanceConfig>();
  config->sampleHooks[0] = std::make_shared<NullHook>();
  config->sampleHooks[1] = std::make_shared<NullHook>();
  config->encoderSettings.tiltEnabled = true;
  config->encoderSettings.tiltRc = 1.0f;
  PortaudioWrapper wrapper(std::make_shared<UnusedBackend>());
  auto source = std::make_unique<SoundcardAudioSource>(nullptr, 0, config.get(), wrapper);
  std::vector<float> buffer(4096, 0.25f);
  PaStreamCallbackTimeInfo time{};
  // Every window the worker has been given is demodulated and every whole block
  // taken. A worker held up between its check and its wait misses the last
  // chunk's broadcast and no card chunk follows: the wait broadcasts in its place.
  const auto drained = [&] {
    source->workerCondition.notify_all();
    return source->demodulator.inputBuffer.available() < 4096 &&
           source->inputBuffer.available() < source->blockFrames();
  };
  // Warm-up: first chunk sets up the demodulator, first pushes reset the frame
  // ring; ten windows make fifteen blocks, the first of which creates the encoder.
  for (int i = 0; i < 8; ++i) source->audioCallback(buffer.data(), nullptr, buffer.size(), &time, 0);
  ASSERT_TRUE(eventually(drained));
  const auto before = allocationCount();
  for (int i = 0; i < 200; ++i) {
    source->audioCallback(buffer.data(), nullptr, buffer.size(), &time, paInputOverflow);
    if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(eventually(drained));
  EXPECT_EQ(allocationCount(), before);
  source.reset();
  config->logger.stop();
}

}  // namespace
