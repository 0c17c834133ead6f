#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "params/ChoiceEntry.h"
#include "params/GuiFlags.h"
#include "params/Param.h"

struct ApplicationRoot;
class CommonBase;
class OldSamples;
class PString;
class PWave;
struct TimeStampStats;
class TessarynInstanceConfig;

inline constexpr int kIdCount = 13937;          // ID_IDCOUNT: valid ids are 0 .. 13936
inline constexpr int kSaveTotalIniId = 10387;   // ID_SAVE_TOTALINI: the whole list

// What the tree needs from its caller beyond the parameters object.
struct ParameterModelBindings {
  // Input sound cards, already sorted ({device index, key text, display
  // text}); empty gives the single choice {-1, "No sound cards found"}.
  std::vector<ChoiceEntry> inputSoundcards;
  // Actions of the buttons 11285 and 11287; argument: the pressing GuiIndex.
  std::function<void(int)> activatePasswordKey;
  std::function<void(int)> activateStreamKey;
  // The EncoderHost's histories: inputHistory (raw input, no data events) and
  // scaledHistory (with data events). Either may be null.
  OldSamples* inputHistory = nullptr;
  OldSamples* scaledHistory = nullptr;
};

// Owner of every parameter: the list in tree order, the id map, the run-time
// choice lists, the GUI text buffers, the time-stamp status block and the
// settings mutex. The list, the map and the count are written only during
// construction, so every later reader reads them without a lock.
class ParameterModel {
 public:
  using Bindings = ParameterModelBindings;

  // Builds the choice lists and the whole tree; parameters supplies the
  // defaults (StreamSettings and web settings) and the adapter list.
  ParameterModel(CommonBase* parameters, ApplicationRoot* owner, Bindings bindings = {});
  ~ParameterModel();
  ParameterModel(const ParameterModel&) = delete;
  ParameterModel& operator=(const ParameterModel&) = delete;

  // The parameter registered under id; null for negative ids, ids of 13937 or
  // more and ids without a parameter. No lock.
  Param* getParam(int id) const noexcept;
  PString* getStringParam(int id) const noexcept;
  PWave* tiltWaveformParam() const noexcept;  // 10389
  // Appends p and, unless the id is -1, an alias or out of range, maps the id
  // to position (a later registration wins).
  void registerParameter(int id, Param* p, int position);
  // The half-open range of positions of a group: 10387 the whole list; else the
  // entries after a registered header up to the next header of the same or a
  // higher level. False (range untouched) for anything else.
  bool groupRange(int groupId, int& first, int& end) const noexcept;
  // The next shown sub-header of pageId one level below it, after afterId (or
  // after cursor when cursor >= 0); null at the end of the page.
  Param* nextInGroup(int pageId, int afterId, int& cursor) const noexcept;
  // Formats the one int into the next of eight rotating scratch texts; a result
  // stays valid for eight further calls. Used while the tree is built.
  const char* formatScratch(const char* format, int value);

  // Stores the GPS status of the time-stamp state into 13024, 13025, 11771,
  // 13037 and 13041 (a missing entry is skipped) and into the status block.
  void formatTimeStampStatus(const TimeStampStats& stats);
  void formatTimeStampStatus(const TessarynInstanceConfig& config);

  // Destination slot actions, the list manager's row operations (the parameter
  // half; the settings side adds the applied-settings half).
  void clearDestination(int64_t slot);
  void copyDestination(int64_t from, int64_t to);
  void showDestination(int64_t slot, bool shown);

  // Creates and registers every entry of the tree (called by the constructor).
  void buildParameterTree(CommonBase* parameters);

  const std::vector<Param*>& parameters() const noexcept { return parameterList; }
  int parameterCount() const noexcept { return count; }
  char* guiTextBuffer(GuiIndex g) noexcept;
  const std::vector<ChoiceEntry>& interfaceChoiceList() const noexcept { return interfaceChoices; }
  const std::vector<ChoiceEntry>& soundcardChoiceList() const noexcept { return soundcardChoices; }

  ApplicationRoot* const owner;

  // The time-stamp status block that formatTimeStampStatus fills.
  struct TimeStampStatusBlock {
    uint8_t gpsLock = 0;
    uint8_t nmeaReceived = 0;
    char nmeaText[65] = {};
    char offsetText[65] = {};
    char averageText[65] = {};
  } statusBlock;

  // Orders saving and loading of the settings file; each waits at most 10 s.
  std::timed_mutex settingsMutex;
  // Set by the settings loader while it changes parameters.
  std::atomic<bool> loading{false};
  // Set by a web worker while its page pass runs over the model.
  std::atomic<bool> webPassRunning{false};
  // Page-walk arguments that no walk reads: the layout code and two per-GuiIndex tables.
  int pageLayoutCode = -1;
  std::array<int, kGuiIndexCount> groupShownMasks;
  std::array<int, kGuiIndexCount> groupFlagMasks;

 private:
  std::array<int, kIdCount> idMap;
  std::vector<Param*> parameterList;
  int count = 0;
  std::vector<char> guiTextBuffers;  // kGuiIndexCount × kGuiTextBufferSize
  std::array<std::array<char, kGuiTextBufferSize>, 8> scratch{};
  int scratchIndex = 0;
  std::vector<ChoiceEntry> interfaceChoices;
  std::vector<ChoiceEntry> soundcardChoices;
  Bindings bindings;
};
