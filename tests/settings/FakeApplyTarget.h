/*
 * Test double for ApplyTarget that keeps, in call order, every enable call, soundcard change and
 * destination command for the apply tests to compare.
 */
#pragma once

#include <string>
#include <vector>

#include "settings/ApplyTarget.h"

// Records what applySettings asks of the controller and the sender; the
// command ring holds 64 commands until serve() empties it.
class FakeApplyTarget final : public ApplyTarget {
 public:
  struct Command {
    std::string host, port, interfaceName;
    bool qos;
    int id;
    bool remove;
  };

  void setEnabled(bool enabled) override { enabledCalls.push_back(enabled); }
  void changeSoundcard(int deviceIndex) override { soundcards.push_back(deviceIndex); }
  bool postDestinationCommand(const char* host, const char* port, const char* interfaceName, bool qos, int32_t id,
                              bool remove) noexcept override {
    // Past 64 pending commands the post fails and nothing is recorded, which is how the tests
    // reach the ring-full path.
    if (pending >= 64) return false;
    ++pending;
    commands.push_back({host, port, interfaceName, qos, id, remove});
    return true;
  }
  // Ids start at 0 and rise by one per call, so none is handed out twice.
  int32_t takeDestinationId() noexcept override { return nextId++; }
  void serve() { pending = 0; }

  std::vector<bool> enabledCalls;
  std::vector<int> soundcards;
  std::vector<Command> commands;
  int pending = 0;
  int nextId = 0;
};
