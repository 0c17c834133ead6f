#pragma once

#include <atomic>
#include <mutex>

#include "net/NetworkAdapter.h"
#include "platform/AlignedNew.h"

class ConfigPaths;
class TessarynInstanceConfig;
struct StreamSettings;

// The parameters object as the parameter model sees it: the web server's
// settings, the configuration paths, the settings-loaded and web flags, and the
// virtual operations the model and the web side call. TessarynParameters
// implements it.
class CommonBase : public AlignedNew<CommonBase> {
 public:
  static constexpr int kWhiteListLength = 1024;

  CommonBase() = default;
  virtual ~CommonBase() = default;
  CommonBase(const CommonBase&) = delete;
  CommonBase& operator=(const CommonBase&) = delete;

  // Number of network adapters (fills the adapter list when it is not valid yet).
  virtual int interfaceCount() = 0;
  // A copy of adapter index; past the end {"Invalid index", "0.0.0.0", "::0", index}.
  virtual NetworkAdapter interfaceEntry(int index) = 0;
  // Before a request of client guiIndex: frees unused display buffers and moves
  // the client's read positions to the present.
  virtual void syncHistories(int guiIndex) = 0;
  // The editable stream configuration (never null).
  virtual StreamSettings* streamSettings() = 0;
  // Where the settings side logs and posts its failures; null when none.
  virtual TessarynInstanceConfig* instanceConfig() { return nullptr; }
  // The read pass's hand-over of a changed stream key to the running sender
  // (pending key, then one applySettings). Nothing without a running encoder.
  virtual void setActiveStreamKey(const char* text) { (void)text; }

  bool webEnabled = true;                        // parameter 524
  int webPort = 8080;                            // parameter 525
  char webWhiteList[kWhiteListLength + 1] = "/0";  // parameter 4121
  // Held while webWhiteList is written or read: the web listener reads it on
  // its own thread while the read pass may rewrite it.
  mutable std::mutex webWhiteListMutex;
  ConfigPaths* paths = nullptr;
  // Set once the settings file is loaded; the autosave thread saves only then.
  std::atomic<bool> settingsLoaded{false};
  bool webFlag = false;         // set by nothing; the JSON handler reads it
};
