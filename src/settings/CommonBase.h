#pragma once

#include "net/NetworkAdapter.h"
#include "platform/AlignedNew.h"

class ConfigPaths;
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

  bool webEnabled = true;                        // parameter 524
  int webPort = 8080;                            // parameter 525
  char webWhiteList[kWhiteListLength + 1] = "/0";  // parameter 4121
  ConfigPaths* paths = nullptr;
  bool settingsLoaded = false;  // set once the settings file is loaded; autosave waits for it
  bool webFlag = false;         // set by nothing; the JSON handler reads it
};
