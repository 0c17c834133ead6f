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
#include "params/names/ParamIds.h"
#include "platform/TimedMutex.h"
#include "settings/IniFile.h"

struct ApplicationRoot;
class CommonBase;
class OldSamples;
class PString;
class PWave;
struct TimeStampStats;
class TessarynInstanceConfig;

inline constexpr int kIdCount = ids::ID_IDCOUNT;               // valid ids are 0 .. kIdCount - 1
inline constexpr int kSaveTotalIniId = ids::ID_SAVE_TOTALINI;  // the whole list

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
  // The applied-settings half of the destination slot actions (the running
  // encoder's copy of the slot); run after the parameter half. May be empty.
  std::function<void(int64_t)> clearAppliedDestination;
  std::function<void(int64_t, int64_t)> copyAppliedDestination;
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

  // --- Web layout walk and its drivers (defined in params/LayoutGuiPages.cpp). ---
  // One layout walk (the page walker's layout mode): every page entry's
  // enabled state and the visibility that follows it, from the current settings.
  void layoutGuiPages(CommonBase* parameters, int& runningIndex, NameRecord& section, int& layoutCode,
                      std::array<int, kGuiIndexCount> shownMasks, std::array<int, kGuiIndexCount> flagMasks);
  // Three layout walks in a row, each with fresh walk state.
  void refreshGuiLayout(CommonBase* parameters);
  // One walk of the family with fresh walk state: running index 0, the
  // placeholder section "FAKE DUMMY", the model's layout code and copies of
  // its two tables. Nothing the walk leaves in them is read.
  using PageWalk = void (ParameterModel::*)(CommonBase*, int&, NameRecord&, int&, std::array<int, kGuiIndexCount>,
                                            std::array<int, kGuiIndexCount>);
  void runPageWalk(PageWalk walk, CommonBase* parameters);
  // One process walk with fresh walk state.
  void runProcessPass(CommonBase* parameters);
  // One read walk with fresh walk state, then the settings pushed into the
  // running encoder and sender (CommonBase::applyToEncoder).
  void applyGuiSettings(CommonBase* parameters);

  // Test seam: told of every refreshGuiLayout, runProcessPass and
  // applyGuiSettings as it starts. Empty in the program.
  enum class Pass { kLayout, kProcess, kApply };
  std::function<void(Pass)> passObserver;

  // Stores the GPS status of the time-stamp state into 13024, 13025, 11771,
  // 13037 and 13041 (a missing entry is skipped) and into the status block.
  void formatTimeStampStatus(const TimeStampStats& stats);
  void formatTimeStampStatus(const TessarynInstanceConfig& config);

  // Destination slot actions, the list manager's row operations (the parameter
  // half; the settings side adds the applied-settings half).
  void clearDestination(int64_t slot);
  void copyDestination(int64_t from, int64_t to);
  void showDestination(int64_t slot, bool shown);

  // --- Settings file (defined in settings/SettingsFile.cpp). ---
  // The file text of the group's saveable parameters (only 10387 is used).
  std::string serializeParameters(int groupId);
  // Writes the group safely to path through path + ".NEW" and path + ".bak",
  // under the settings mutex. False on any failure, which is then logged and
  // posted through the parameters object's instance config (when it has one);
  // the previous settings file (or its ".bak") stays in place.
  bool saveSettingsFile(const char* path, int groupId, CommonBase* parameters = nullptr);
  // Reads path (or its ".bak") and applies it when it holds at least one key,
  // under the settings mutex with the loading flag set. Logs through the
  // parameters object's instance config (the owner's when null): a missing or
  // unreadable file, each skipped line and each value not taken as written
  // (at most 50 lines, then their count).
  void loadSettingsFile(const char* path, int groupId, CommonBase* parameters = nullptr);
  // Sets every loadable parameter of the group from map with the two
  // compatibility rules (stream version, software version). A number or choice
  // the parameter cannot take leaves it as it is; that and every clamped
  // number adds a line to `warnings` (when given).
  bool applySettingsIni(const IniMap& map, int groupId, std::vector<std::string>* warnings = nullptr);

  // --- Page walks (defined in settings/PageWalker.cpp). The running index,
  // section record, layout code and the two tables are the family's walk state. ---
  void processGuiPages(CommonBase* parameters, int& runningIndex, NameRecord& section, int& layoutCode,
                       std::array<int, kGuiIndexCount> shownMasks, std::array<int, kGuiIndexCount> flagMasks);
  void readGuiPages(CommonBase* parameters, int& runningIndex, NameRecord& section, int& layoutCode,
                    std::array<int, kGuiIndexCount> shownMasks, std::array<int, kGuiIndexCount> flagMasks);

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
  Platform::TimedMutex settingsMutex;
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
