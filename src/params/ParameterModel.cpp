/*
 * Owns the program's parameters: it builds the run-time choice lists, has buildParameterTree
 * create every entry, and deletes them all on destruction. Lookups go through idMap, which maps an
 * id to its position in parameterList. Group walks read only PSubLevel headers and their levels.
 * The model also gives each GuiIndex its own slice of one text buffer, copies time-stamp status
 * into the status block and the matching entries, and carries out the list manager's row actions
 * on the four destination parameter families before handing each action to the caller's bindings.
 */
#include "params/ParameterModel.h"

#include "logging/TimeStampStatusTexts.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "app/ApplicationRoot.h"
#include "gps/TimeStampStats.h"
#include "params/PBool.h"
#include "params/PDec.h"
#include "params/PEnum.h"
#include "params/PString.h"
#include "params/PSubLevel.h"
#include "params/PWave.h"
#include "params/ParseIpAddress.h"
#include "settings/CommonBase.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

// Destination slot families: slot i owns base + i of each.
constexpr int kDestEnabledBase = ids::PARAM_TSYN_Enabled_0;
// The same scheme holds for host, port and interface: slot 7 uses kDestHostBase + 7, and so on.
constexpr int kDestHostBase = ids::PARAM_TSYN_IP_0;
constexpr int kDestPortBase = ids::PARAM_TSYN_Port_0;
constexpr int kDestInterfaceBase = ids::PARAM_TSYN_Interface_0;
// Row actions outside 0 .. kDestinationSlots - 1 do nothing.
constexpr int kDestinationSlots = 100;
// The port a cleared row gets back.
constexpr int kDefaultDestinationPort = 8854;

// The level of a PSubLevel header, or -1 for anything else, including null, because the
// dynamic_cast then gives null.
int headerLevel(const Param* p) {
  const auto* header = dynamic_cast<const PSubLevel*>(p);
  return header != nullptr ? header->level : -1;
}

}  // namespace

ParameterModel::ParameterModel(CommonBase* parameters, ApplicationRoot* owner, Bindings bindingsIn)
    : owner(owner),
      guiTextBuffers(static_cast<std::size_t>(kGuiIndexCount) * kGuiTextBufferSize, '\0'),
      bindings(std::move(bindingsIn)) {
  // -1 marks an id with no parameter, so getParam returns null for it.
  idMap.fill(-1);
  groupShownMasks.fill(-1);
  groupFlagMasks.fill(-1);

  // Network interfaces: "Automatic", then every adapter with an IPv4 address.
  interfaceChoices.emplace_back(0, "Automatic", "Automatic");
  // With no parameters object, the list holds only "Automatic".
  const int adapters = parameters != nullptr ? parameters->interfaceCount() : 0;
  for (int i = 0; i < adapters; ++i) {
    const NetworkAdapter adapter = parameters->interfaceEntry(i);
    if (adapter.ipv4Text.empty()) continue;
    // The bytes stay zero if parsing fails, so such an adapter gets the value 0, the same as
    // "Automatic".
    unsigned char bytes[4] = {0, 0, 0, 0};
    uint32_t address = 0;
    if (parseIpAddress(AF_INET, adapter.ipv4Text.c_str(), bytes)) {
      address = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    }
    interfaceChoices.emplace_back(static_cast<int32_t>(address), adapter.name, adapter.name);
  }

  // Input sound cards, sorted by the caller.
  soundcardChoices = std::move(bindings.inputSoundcards);
  // Clearing leaves the moved-from vector definitely empty.
  bindings.inputSoundcards.clear();
  // The fallback keeps the input device choice list non-empty for the PEnum built on it.
  if (soundcardChoices.empty()) soundcardChoices.emplace_back(-1, "No sound cards found", "No sound cards found");

  buildParameterTree(parameters);
}

// Every appended pointer is deleted, aliases and id -1 entries included, because the model owns
// them all.
ParameterModel::~ParameterModel() {
  for (Param*& p : parameterList) {
    delete p;
    p = nullptr;
  }
}

Param* ParameterModel::getParam(int id) const noexcept {
  // The unsigned cast makes negative ids huge, so a single comparison rejects both ends of the
  // range.
  const auto index = static_cast<unsigned>(id);
  if (index >= static_cast<unsigned>(kIdCount)) return nullptr;
  const int position = idMap[index];
  if (position < 0 || position >= static_cast<int>(parameterList.size())) return nullptr;
  return parameterList[static_cast<std::size_t>(position)];
}

PString* ParameterModel::getStringParam(int id) const noexcept { return dynamic_cast<PString*>(getParam(id)); }

// Valid only after entry 10389 is registered; the tree relies on this when building the detilted
// waveform.
PWave* ParameterModel::tiltWaveformParam() const noexcept { return dynamic_cast<PWave*>(getParam(10389)); }

// The position is the caller's running index, and it matches the entry's place in parameterList
// only as long as each registration appends exactly one pointer.
void ParameterModel::registerParameter(int id, Param* p, int position) {
  parameterList.push_back(p);
  // Aliases are not mapped, so their id keeps resolving to the entry they point to.
  if (id == -1 || p == nullptr || p->typeCode == ParamType::kAlias) return;
  if (static_cast<unsigned>(id) >= static_cast<unsigned>(kIdCount)) return;
  idMap[static_cast<std::size_t>(id)] = position;
}

bool ParameterModel::groupRange(int groupId, int& first, int& end) const noexcept {
  const int size = static_cast<int>(parameterList.size());
  // count is set only at the end of buildParameterTree, so this range is empty while the tree is
  // being built.
  if (groupId == kSaveTotalIniId) {
    first = 0;
    end = count;
    return true;
  }
  const Param* header = getParam(groupId);
  const int level = headerLevel(header);
  if (level < 0) return false;
  // This index is in range because getParam returned a header for groupId.
  const int position = idMap[static_cast<std::size_t>(groupId)];
  first = position + 1;
  end = size;
  // Example: a level-1 header at position 10 gives first = 11, and end stops at the next level-0
  // or level-1 header; deeper headers stay inside the range.
  for (int i = first; i < size; ++i) {
    const int other = headerLevel(parameterList[static_cast<std::size_t>(i)]);
    if (other >= 0 && other <= level) {
      end = i;
      break;
    }
  }
  return true;
}

Param* ParameterModel::nextInGroup(int pageId, int afterId, int& cursor) const noexcept {
  const Param* page = getParam(pageId);
  const Param* after = getParam(afterId);
  if (page == nullptr || after == nullptr) return nullptr;
  const int level = headerLevel(page);
  if (level < 0) return nullptr;
  const int size = static_cast<int>(parameterList.size());
  // An alias is found at its own position, but afterId then maps to the aliased entry elsewhere,
  // so the cursor carries the alias position into the next call.
  const int start = cursor >= 0 ? cursor + 1 : idMap[static_cast<std::size_t>(afterId)] + 1;
  for (int i = start; i < size; ++i) {
    Param* entry = parameterList[static_cast<std::size_t>(i)];
    const bool alias = entry->typeCode == ParamType::kAlias;
    if (alias) {
      // The alias is resolved through its id to the registered entry.
      entry = getParam(entry->id);
      if (entry == nullptr) continue;
    }
    const int entryLevel = headerLevel(entry);
    if (entryLevel < 0) continue;
    // A header at the page's level or higher ends the page.
    if (entryLevel <= level) return nullptr;
    // Only direct sub-headers that are active for GuiIndex -1 and listed are returned; deeper
    // headers are skipped.
    if (entryLevel == level + 1 && entry->isActiveFor(-1) && entry->listed != 0) {
      cursor = alias ? i : -1;
      return entry;
    }
  }
  return nullptr;
}

const char* ParameterModel::formatScratch(const char* format, int value) {
  // The ring has eight slots, so a result is overwritten by the eighth call after it.
  char* text = scratch[static_cast<std::size_t>(scratchIndex)].data();
  scratchIndex = (scratchIndex + 1) % static_cast<int>(scratch.size());
  // Output longer than kGuiTextBufferSize is truncated by snprintf.
  std::snprintf(text, kGuiTextBufferSize, format, value);
  return text;
}

char* ParameterModel::guiTextBuffer(GuiIndex g) noexcept {
  if (g < 0 || g >= kGuiIndexCount) return nullptr;
  // Client g owns bytes g × kGuiTextBufferSize up to the next slice.
  return guiTextBuffers.data() + static_cast<std::size_t>(g) * kGuiTextBufferSize;
}

void ParameterModel::formatTimeStampStatus(const TimeStampStats& stats) {
  // uptimeSeconds() is passed so the uptime text is formatted from the same call.
  const TimeStampStatusTexts texts = makeTimeStampStatusTexts(stats, uptimeSeconds());
  const bool nmea = texts.nmeaPresent;
  const bool locked = texts.gpsLock;
  statusBlock.gpsLock = locked ? 1 : 0;
  statusBlock.nmeaReceived = nmea ? 1 : 0;
  // The block is filled first because the string entries below are set from its texts.
  std::memcpy(statusBlock.nmeaText, texts.nmeaTime, sizeof texts.nmeaTime);
  std::memcpy(statusBlock.offsetText, texts.offset, sizeof texts.offset);
  std::memcpy(statusBlock.averageText, texts.samples, sizeof texts.samples);

  // The uptime parameter (12262) is not part of this tree; a missing id is skipped.
  if (auto* p = dynamic_cast<PString*>(getParam(12262))) p->setValue(texts.uptime);
  // Each entry is updated only if it exists and has the expected type.
  if (auto* p = dynamic_cast<PBool*>(getParam(13024))) p->setValue(nmea);
  if (auto* p = dynamic_cast<PString*>(getParam(13025))) p->setValue(statusBlock.nmeaText);
  if (auto* p = dynamic_cast<PBool*>(getParam(11771))) p->setValue(locked);
  if (auto* p = dynamic_cast<PString*>(getParam(13037))) p->setValue(statusBlock.offsetText);
  if (auto* p = dynamic_cast<PString*>(getParam(13041))) p->setValue(statusBlock.averageText);
}

void ParameterModel::formatTimeStampStatus(const TessarynInstanceConfig& config) {
  formatTimeStampStatus(config.getTimeStampStats());
}

void ParameterModel::clearDestination(int64_t slot) {
  // An out-of-range slot leaves both the parameters and the applied settings untouched.
  if (slot < 0 || slot >= kDestinationSlots) return;
  const int i = static_cast<int>(slot);
  if (auto* p = dynamic_cast<PBool*>(getParam(kDestEnabledBase + i))) p->setValue(false);
  if (auto* p = dynamic_cast<PString*>(getParam(kDestHostBase + i))) p->setValue("");
  if (auto* p = dynamic_cast<PDec*>(getParam(kDestPortBase + i))) p->setValue(kDefaultDestinationPort);
  // Interface -1 is set rather than the "Automatic" entry's value 0.
  if (auto* p = dynamic_cast<PEnum*>(getParam(kDestInterfaceBase + i))) p->setValue(-1);
  // The applied half runs after the parameter half, and only when the caller gave it.
  if (bindings.clearAppliedDestination) bindings.clearAppliedDestination(slot);
}

void ParameterModel::copyDestination(int64_t from, int64_t to) {
  // Either slot out of range cancels the whole copy, including the applied half.
  if (from < 0 || from >= kDestinationSlots || to < 0 || to >= kDestinationSlots) return;
  const int f = static_cast<int>(from);
  const int t = static_cast<int>(to);
  auto* enabledFrom = dynamic_cast<PBool*>(getParam(kDestEnabledBase + f));
  auto* enabledTo = dynamic_cast<PBool*>(getParam(kDestEnabledBase + t));
  if (enabledFrom != nullptr && enabledTo != nullptr) enabledTo->setValue(enabledFrom->getValue());
  auto* hostFrom = dynamic_cast<PString*>(getParam(kDestHostBase + f));
  auto* hostTo = dynamic_cast<PString*>(getParam(kDestHostBase + t));
  if (hostFrom != nullptr && hostTo != nullptr) hostTo->setValue(hostFrom->getValue());
  auto* portFrom = dynamic_cast<PDec*>(getParam(kDestPortBase + f));
  auto* portTo = dynamic_cast<PDec*>(getParam(kDestPortBase + t));
  if (portFrom != nullptr && portTo != nullptr) portTo->setValue(portFrom->getValue());
  auto* nicFrom = dynamic_cast<PEnum*>(getParam(kDestInterfaceBase + f));
  auto* nicTo = dynamic_cast<PEnum*>(getParam(kDestInterfaceBase + t));
  if (nicFrom != nullptr && nicTo != nullptr) {
    // A source value that matches no present interface gives no entry.
    if (nicFrom->selectedEntry() != nullptr) {
      nicTo->setValue(nicFrom->getValue());
    } else {
      // An interface that is not present keeps its stored name in the new row.
      const bool textMoved = std::strcmp(nicTo->unknownText, nicFrom->unknownText) != 0;
      std::memcpy(nicTo->unknownText, nicFrom->unknownText, sizeof nicTo->unknownText);
      std::memcpy(nicTo->notDetectedText, nicFrom->notDetectedText, sizeof nicTo->notDetectedText);
      // When setValue reports no change, for example because the target already holds
      // kNotDetected, a different copied name still marks the entry changed for all clients.
      if (!nicTo->setValue(PEnum::kNotDetected) && textMoved) nicTo->markChanged(-1);
    }
  }
  if (bindings.copyAppliedDestination) bindings.copyAppliedDestination(from, to);
}

void ParameterModel::showDestination(int64_t slot, bool shown) {
  if (slot < 0 || slot >= kDestinationSlots) return;
  const int i = static_cast<int>(slot);
  for (const int base : {kDestEnabledBase, kDestHostBase, kDestPortBase, kDestInterfaceBase}) {
    if (Param* p = getParam(base + i)) {
      // Only entries that exist in the tree are touched.
      p->setVisibleUnlessFollowing(shown);
      // Takes the entry's change mark for kGeneralGuiIndex right after the visibility change.
      p->takeChanged(kGeneralGuiIndex);
    }
  }
}
