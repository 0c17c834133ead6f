#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "net/TRPSender.h"
#include "platform/AlignedNew.h"
#include "platform/CountingSemaphore.h"
#include "settings/ApplyTarget.h"

class AudioSource;
class PortaudioWrapper;
class TessarynInstanceConfig;

// The controller family: one controller per instance owns the sending side and
// the audio source and switches streaming on and off. The first controller of
// the process builds the shared real-FFT set-ups, the last one frees them.
class TessarynController {
 public:
  explicit TessarynController(TessarynInstanceConfig* config) : config(config) {}
  virtual ~TessarynController() = default;
  TessarynController(const TessarynController&) = delete;
  TessarynController& operator=(const TessarynController&) = delete;

  TessarynInstanceConfig* const config;  // not owned
};

// The sending side: the sender is built with the controller (its pacing and
// socket threads start at once) and destroyed with it.
class TessarynEncoderController : public virtual TessarynController {
 public:
  explicit TessarynEncoderController(TessarynInstanceConfig* config);
  ~TessarynEncoderController() override;

  TRPSender sender;
};

// The streaming switch: setEnabled stores the wish and wakes the control
// thread, which turns each change into one enable or disable. Only the control
// thread calls enable and disable.
class TessarynStandaloneController : public virtual TessarynController {
 public:
  explicit TessarynStandaloneController(TessarynInstanceConfig* config);
  ~TessarynStandaloneController() override;

  virtual void enable() = 0;
  virtual void disable() = 0;

  // Starts the control thread (second thread priority, the instance's affinity).
  void start();
  void setEnabled(bool on);
  void requestStop();
  // Waits for the control thread; a failed wait is logged and leaves it.
  void joinThread();

  // Number of live controllers in the process.
  static int instanceCount() noexcept;

  std::atomic<bool> enabled{false};
  CountingSemaphore semaphore;
  std::atomic<bool> running{false};
  std::thread thread;

 private:
  void controlThread();
};

// The controller the program builds: standalone switch plus sending side, and
// the audio source the switch starts and stops.
class TessarynStandaloneEncoderController final : public AlignedNew<TessarynStandaloneEncoderController>,
                                                  public TessarynStandaloneController,
                                                  public TessarynEncoderController,
                                                  public ApplyTarget {
 public:
  // wrapper: the PortAudio wrapper the sound-card source opens its device through.
  TessarynStandaloneEncoderController(TessarynInstanceConfig* config, PortaudioWrapper& wrapper);
  // Stops and joins the control thread first, so no enable or disable runs on
  // a source being deleted; then stops and deletes the source, then the sender
  // goes.
  ~TessarynStandaloneEncoderController() override;

  void enable() override;
  void disable() override;

  // Creates the sound-card source on first use (not started), else retargets it.
  void changeSoundcard(int deviceIndex) override;
  // Test seam: installs a source of another kind (replacing none).
  void installSource(std::unique_ptr<AudioSource> newSource);
  bool hasSource();

  // ApplyTarget.
  void setEnabled(bool on) override { TessarynStandaloneController::setEnabled(on); }
  bool postDestinationCommand(const char* host, const char* port, const char* interfaceName, bool qos, int32_t id,
                              bool remove) noexcept override;
  int32_t takeDestinationId() noexcept override;

 private:
  // Held while the source pointer is set or used: the applying thread creates
  // it while the control thread may start it.
  std::mutex sourceMutex;
  std::unique_ptr<AudioSource> source;
  PortaudioWrapper& wrapper;
};
