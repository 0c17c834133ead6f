#pragma once

#include <cstdint>

// What applySettings drives besides EncoderSettings and the histories: the
// controller's streaming request and sound-card retarget, and the sender's
// destination command ring. The standalone encoder controller implements it.
class ApplyTarget {
 public:
  virtual ~ApplyTarget() = default;

  // The requested streaming state; the control thread starts or stops the source.
  virtual void setEnabled(bool enabled) = 0;
  // Creates the sound-card source on first use, else retargets it.
  virtual void changeSoundcard(int deviceIndex) = 0;
  // One command into the ring; false (nothing posted) when the ring is full.
  virtual bool postDestinationCommand(const char* host, const char* port, const char* interfaceName, bool qos,
                                      int32_t id, bool remove) noexcept = 0;
  // The id for the next add command; every call gives a new one.
  virtual int32_t takeDestinationId() noexcept = 0;
};
