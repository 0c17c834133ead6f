/*
 * Walks the parameter tree in order, one entry at a time, applying the rules of the web, stream
 * and input sound card pages. The mode fixed at construction decides the work. Read mode copies
 * values into the parameters object, StreamSettings or status block. Layout mode sets enabled
 * states. Process mode runs only the presentation rules. Entries seen earlier set member flags
 * (plus, web, gps, nmeaDevice, nmea, rowOn, rowChanged) that later entries read, so tree order
 * matters. Destination rows and the stream key take their own handlers instead of the shared
 * rules.
 */
#include "settings/PageWalker.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PListManager.h"
#include "params/PString.h"
#include "params/ParameterModel.h"
#include "params/names/ParamIds.h"
#include "settings/CommonBase.h"
#include "settings/StreamSettings.h"

namespace {

// Each destination field has one id per row: base + row index, for rows 0 .. kDestinationRows - 1.
constexpr int kDestinationRows = StreamSettings::kDestinationCount;
constexpr int kEnabledBase = ids::PARAM_TSYN_Enabled_0;
constexpr int kHostBase = ids::PARAM_TSYN_IP_0;
constexpr int kPortBase = ids::PARAM_TSYN_Port_0;
constexpr int kInterfaceBase = ids::PARAM_TSYN_Interface_0;
constexpr int kListManagerId = ids::PARAM_TSYN_OUTPUTCOUNT;
constexpr int kStreamPageId = ids::ID_SUBLEVEL_TSYN;
constexpr int kInputPageId = ids::ID_SUBLEVEL_SOUNDCARDS_INPUT;
constexpr int kPlusSwitchId = ids::PARAM_TSYN_PlusEnabled;
constexpr int kStreamVersionId = ids::PARAM_TSYN_Version;

// A half-open range: with base b, ids b through b + kDestinationRows - 1 belong to that field.
bool inRow(int id, int base) { return id >= base && id < base + kDestinationRows; }

// The text rule: a text is copied (bounded to the target, terminated) only when
// the entry's text changed since the last copy.
void copyTextIfChanged(Param* p, char* target, size_t length) {
  auto* text = dynamic_cast<PString*>(p);
  // A non-text entry, or a text whose change flag is not set, leaves target as it was.
  if (text == nullptr || !text->takeTextChanged()) return;
  const std::string value = text->getValue();
  // target needs length + 1 bytes, because the terminator goes at index n; for example, a 40-byte
  // text with length 31 keeps its first 31 bytes.
  const size_t n = std::min(value.size(), length);
  std::memcpy(target, value.data(), n);
  target[n] = '\0';
}

// The configured card's name as the list shows it, also while the card is not
// detected; empty while none is chosen (value -1).
void copyInputDeviceName(Param* p, StreamSettings& s) {
  auto* e = dynamic_cast<PEnum*>(p);
  // A configured card flagged as not detected keeps its name; with no card chosen and none
  // flagged, the stored name becomes empty.
  const std::string name = e != nullptr && (e->notDetected || e->getValue() >= 0) ? e->valueText(0) : std::string();
  const size_t n = std::min(name.size(), static_cast<size_t>(StreamSettings::kDeviceNameLength));
  std::memcpy(s.inputDeviceName, name.data(), n);
  s.inputDeviceName[n] = '\0';
}

bool boolValue(Param* p) {
  auto* b = dynamic_cast<PBool*>(p);
  return b != nullptr && b->getValue();
}

int choiceValue(Param* p) {
  auto* e = dynamic_cast<PEnum*>(p);
  // A missing or non-choice entry reads as PEnum::kNotDetected.
  return e != nullptr ? e->getValue() : PEnum::kNotDetected;
}

// Integer values are stored by their low 32 bits.
int intValue(Param* p, int fallback) {
  auto* i = dynamic_cast<PInt*>(p);
  // For example, 4294967301 (2^32 + 5) is stored as 5.
  return i != nullptr ? static_cast<int>(static_cast<uint32_t>(i->getValue())) : fallback;
}

float floatValue(Param* p, float fallback) {
  auto* f = dynamic_cast<PFloat*>(p);
  return f != nullptr ? f->getValue() : fallback;
}

}  // namespace

// settings is taken once from parameters; with no parameters object both stay null, and value
// copies into them are skipped.
PageWalker::PageWalker(ParameterModel& model, CommonBase* parameters, Mode mode)
    : model(model),
      parameters(parameters),
      settings(parameters != nullptr ? parameters->streamSettings() : nullptr),
      mode(mode) {}

void PageWalker::walk(int& runningIndex, NameRecord& section, int& layoutCode) {
  // runningIndex is the caller's variable and advances with the loop, so after the walk it equals
  // the parameter count.
  runningIndex = 0;
  section.set("Web interface");
  layoutCode = model.pageLayoutCode;
  // Looked up once per walk: every destination entry reports to it.
  outputList = dynamic_cast<PListManager*>(model.getParam(kListManagerId));
  const auto& list = model.parameters();
  // Visits follow tree order, because flags set by earlier entries decide how later ones are
  // treated.
  for (; runningIndex < static_cast<int>(list.size()); ++runningIndex) {
    visit(list[static_cast<size_t>(runningIndex)], section, layoutCode);
  }
}

void PageWalker::visit(Param* p, NameRecord& section, int layoutCode) {
  const int id = p->id;
  // A page header renames the section for the entries after it; on the stream page, plus is taken
  // from the Plus switch before its entries.
  if (id == kStreamPageId) {
    section.set("Korvel Tessaryn Rarerud");
    auto* plusSwitch = dynamic_cast<PBool*>(model.getParam(kPlusSwitchId));
    plus = plusSwitch != nullptr && plusSwitch->isEffectivelyOn();
  } else if (id == kInputPageId) {
    section.set("Input sound card");
  }
  // Destination-row entries and the stream key return early and skip copyValue, layoutRules and
  // applyRules.
  if (inRow(id, kEnabledBase) || inRow(id, kHostBase) || inRow(id, kPortBase) || inRow(id, kInterfaceBase)) {
    destinationEntry(p, id);
    return;
  }
  if (id == 5350) {
    streamKey(p);
    return;
  }
  // copyValue runs only in read mode and layoutRules only in layout mode; applyRules runs in all
  // three.
  if (mode == Mode::kRead) copyValue(p, id);
  if (mode == Mode::kLayout) layoutRules(p, id);
  applyRules(p, id, layoutCode);
}

bool PageWalker::isOn(Param* p) {
  // An entry disabled for the web pages counts as off whatever its value; only switches, choices
  // and integers can be on.
  if (p == nullptr || !p->guiEnabled.load()) return false;
  if (auto* b = dynamic_cast<PBool*>(p)) return b->getValue();
  if (auto* e = dynamic_cast<PEnum*>(p)) return e->getValue() != 0;
  if (auto* i = dynamic_cast<PInt*>(p)) return i->getValue() != 0;
  return false;
}

void PageWalker::layoutRules(Param* p, int id) {
  switch (id) {
    // Entries whose rule is only "stepped over".
    case 10178: case 10184: case 11030: case 11796: case 11792: case 10188: case 11086:
      return;
    // The web switch is always enabled, and its state gates 525 and 4121, so those must come after
    // it in tree order.
    case 524:
      p->setGuiEnabled(true);
      web = isOn(p);
      return;
    case 525:
    case 4121:
      p->setGuiEnabled(web);
      p->setFollowsValueSource(false);
      return;
    // Enabled from stream version 3. Because isOn needs the entry enabled, plus re-taken here is
    // false below version 3.
    case 8088:
      p->setGuiEnabled(streamVersion() >= 3);
      plus = isOn(p);
      return;
    case 8094: p->setGuiEnabled(plus); return;
    case 8095:
    // These read 8094's own state through isOn, not through a stored flag.
    case 8096: p->setGuiEnabled(isOn(model.getParam(8094))); return;
    case 6679:
      p->setGuiEnabled(true);
      gps = isOn(p);
      return;
    case 6759:
      p->setGuiEnabled(gps);
      // This mirrors the enabled state just set, so it equals gps.
      nmeaDevice = p->guiEnabled.load();
      return;
    // The name text is usable only while the device choice is -1; for example, choice 2 disables
    // it even with GPS on.
    case 6760: p->setGuiEnabled(nmeaDevice && choiceValue(model.getParam(6759)) == -1); return;
    case 8213:
    case 7776: p->setGuiEnabled(nmeaDevice); return;
    case 13023:
    case 11771: p->setGuiEnabled(gps); return;
    case 13024:
      p->setGuiEnabled(gps);
      nmea = isOn(p);
      return;
    case 13025:
    case 13037:
    case 13041: p->setGuiEnabled(nmea); return;
    case 5349: p->setGuiEnabled(settings != nullptr && settings->keyPresent); return;
    case 11284:
    case 11286:
      p->setGuiEnabled(true);
      p->setFollowsValueSource(false);
      return;
    // Each entry is enabled only while the matching stored text (password, key entry) is
    // non-empty.
    case 11285: p->setGuiEnabled(settings != nullptr && settings->keyPassword[0] != '\0'); return;
    case 11287: p->setGuiEnabled(settings != nullptr && settings->keyEntry[0] != '\0'); return;
    case 9051:
      p->setGuiEnabled(true);
      p->setFollowsValueSource(false);
      return;
    case 458:
      // 457 is looked up on each visit, not through a flag.
      p->setGuiEnabled(isOn(model.getParam(457)));
      p->setFollowsValueSource(false);
      return;
    default:
      break;
  }
  // Every other entry of the three pages is enabled; line breaks are stepped over.
  if (p->typeCode != ParamType::kBr) p->setGuiEnabled(true);
}

// When the version entry is missing or not a choice, comparisons see PEnum::kNotDetected.
int PageWalker::streamVersion() const { return choiceValue(model.getParam(kStreamVersionId)); }

void PageWalker::copyValue(Param* p, int id) {
  // Both targets are needed: without either, read mode copies nothing.
  if (settings == nullptr || parameters == nullptr) return;
  StreamSettings& s = *settings;
  auto& status = model.statusBlock;
  switch (id) {
    case 524: parameters->webEnabled = boolValue(p); break;
    // A non-integer entry keeps the current port, because the old value is the fallback.
    case 525: parameters->webPort = intValue(p, parameters->webPort); break;
    case 4121: {
      // The whitelist text is written only while webWhiteListMutex is held.
      const std::lock_guard<std::mutex> lock(parameters->webWhiteListMutex);
      copyTextIfChanged(p, parameters->webWhiteList, CommonBase::kWhiteListLength);
      break;
    }
    case 6637: s.streamVersion = choiceValue(p); break;
    case 8088: s.plusMode = boolValue(p); break;
    case 4016: s.bitRateV1 = choiceValue(p); break;
    case 6682: s.bitRateV2 = choiceValue(p); break;
    case 8089: s.bitRatePlus = choiceValue(p); break;
    case 8094: s.variableBitRate = boolValue(p); break;
    case 8095: s.vbrNoiseLevel = choiceValue(p); break;
    case 8096: s.vbrMaximum = choiceValue(p); break;
    case 4169: s.keyFrameInterval = floatValue(p, s.keyFrameInterval); break;
    case 4588: s.redundancySpan = intValue(p, s.redundancySpan); break;
    case 4589: s.redundancyOverhead = intValue(p, s.redundancyOverhead); break;
    case 4590: s.rateExtraKbps = intValue(p, s.rateExtraKbps); break;
    case 6679: s.gpsEnabled = boolValue(p); break;
    case 6759: s.gpsDeviceNumber = choiceValue(p); break;
    case 6760: copyTextIfChanged(p, s.gpsDeviceName, StreamSettings::kDeviceNameLength); break;
    case 8213: s.gpsBaudRate = choiceValue(p); break;
    case 7776: s.gpsReceptionDelay = floatValue(p, s.gpsReceptionDelay); break;
    // Status flags are stored in the model's status block as 1 or 0.
    case 11771: status.gpsLock = boolValue(p) ? 1 : 0; break;
    case 13024: status.nmeaReceived = boolValue(p) ? 1 : 0; break;
    // Size minus one keeps the terminator's byte inside each array.
    case 13025: copyTextIfChanged(p, status.nmeaText, sizeof status.nmeaText - 1); break;
    case 13037: copyTextIfChanged(p, status.offsetText, sizeof status.offsetText - 1); break;
    case 13041: copyTextIfChanged(p, status.averageText, sizeof status.averageText - 1); break;
    case 5349: s.protectionSwitch = boolValue(p); break;
    case 11284: copyTextIfChanged(p, s.keyPassword, StreamSettings::kPasswordLength); break;
    case 11286: copyTextIfChanged(p, s.keyEntry, StreamSettings::kKeyLength); break;
    case 9051:
      s.inputDevice = choiceValue(p);
      copyInputDeviceName(p, s);
      break;
    case 542: s.inputGain = floatValue(p, s.inputGain); break;
    case 457: s.tiltEnabled = boolValue(p); break;
    case 458: s.tiltRc = floatValue(p, s.tiltRc); break;
    default: break;
  }
}

void PageWalker::applyRules(Param* p, int id, int layoutCode) {
  switch (id) {
    case 13232: p->setVisibleUnlessFollowing(true); break;
    case 524:
    case 525:
    case 4121: p->setPresetFlag(false); break;
    // The three rate choices split by version: version 0 shows 4016, version 1 and above shows
    // 6682 unless Plus is on, and Plus shows 8089. For example, version 2 with Plus on shows only
    // 8089.
    case 4016: p->setVisibleUnlessFollowing(streamVersion() == 0); break;
    case 6682: p->setVisibleUnlessFollowing(streamVersion() >= 1 && !plus); break;
    case 8089: p->setVisibleUnlessFollowing(plus); break;
    case 4590:
      // The label shows the stored margin plus the stream's effective rate.
      if (auto* limiter = dynamic_cast<PInt*>(p); limiter != nullptr && settings != nullptr) {
        // For example, a stored margin of 20 with totalKbps 128 reads 148 on the label.
        limiter->setDisplayOffset(settings->totalKbps);
      }
      break;
    case 11284:
    // Unsaveable entries are skipped when the settings text is serialized and when it is loaded.
    case 11286: p->setSaveable(false); break;
    case 542: p->widthPercent = 60; break;
    // Layout codes below 4 get the full width; for example, code 3 gives 100 and code 5 gives 50.
    case 458: p->widthPercent = layoutCode < 4 ? 100 : 50; break;
    case 10251: p->heightPercent = 100; break;
    case 10389:
      p->widthPercent = 50;
      p->heightPercent = 300;
      p->setSaveable(false);
      break;
    case 10390:
      p->widthPercent = 50;
      p->heightPercent = 300;
      break;
    default: break;
  }
}

void PageWalker::streamKey(Param* p) {
  // Read mode copies the entry into keyText and compares it with a snapshot of the first
  // kKeyLength bytes; only a changed key becomes the active stream key.
  if (mode == Mode::kRead && settings != nullptr) {
    char* keyText = settings->keyText;
    char snapshot[StreamSettings::kKeyLength + 1];
    std::memcpy(snapshot, keyText, StreamSettings::kKeyLength);
    snapshot[StreamSettings::kKeyLength] = '\0';
    // Terminating at kKeyLength before and after the copy keeps keyText a bounded C string for
    // strncmp and setActiveStreamKey.
    keyText[StreamSettings::kKeyLength] = '\0';
    copyTextIfChanged(p, keyText, StreamSettings::kKeyLength);
    p->setGuiFlag(false);
    if (std::strncmp(keyText, snapshot, StreamSettings::kKeyLength) != 0) {
      if (parameters != nullptr) parameters->setActiveStreamKey(keyText);
      keyText[StreamSettings::kKeyLength] = '\0';
    }
    // The snapshot holds key text, so it is cleared before returning.
    std::memset(snapshot, 0, sizeof snapshot);
    return;
  }
  if (settings != nullptr) settings->keyText[StreamSettings::kKeyLength] = '\0';
  // Layout mode enables the key entry by the state of 5349, the entry read mode stores as
  // protectionSwitch.
  if (mode == Mode::kLayout) {
    p->setGuiEnabled(isOn(model.getParam(5349)));
    p->setFollowsValueSource(false);
  }
  // The entry's GUI flag is cleared in every mode.
  p->setGuiFlag(false);
}

void PageWalker::destinationEntry(Param* p, int id) {
  // Only read mode has a copy target; the other modes pass null and only track the row state.
  StreamSettings* s = mode == Mode::kRead ? settings : nullptr;
  const bool layout = mode == Mode::kLayout;
  PListManager* list = outputList;
  if (inRow(id, kEnabledBase)) {
    const int i = id - kEnabledBase;
    // Row 0's On box opens the list's row walk, and the last row's interface choice closes it.
    if (i == 0 && list != nullptr) list->beginRowWalk();
    if (s != nullptr) s->destEnabled[i] = boolValue(p);
    if (layout) {
      p->setGuiEnabled(true);
      rowOn = isOn(p);
    }
    // rowChanged restarts with each row's On box and gathers changes until the interface choice
    // closes the row.
    rowChanged = p->takeChanged(kGeneralGuiIndex);
    return;
  }
  // IP, port and NIC of a row are usable only while its "On" box is.
  if (layout) {
    p->setGuiEnabled(rowOn);
    // The interface choice is the only row field that keeps following its value source.
    if (!inRow(id, kInterfaceBase)) p->setFollowsValueSource(false);
  }
  if (inRow(id, kHostBase)) {
    const int i = id - kHostBase;
    if (s != nullptr) copyTextIfChanged(p, s->destHost[i], StreamSettings::kHostLength);
    // takeChanged is evaluated before ||, so the change flag is taken even when rowChanged is
    // already true.
    rowChanged = p->takeChanged(kGeneralGuiIndex) || rowChanged;
  } else if (inRow(id, kPortBase)) {
    const int i = id - kPortBase;
    if (s != nullptr) s->destPort[i] = intValue(p, s->destPort[i]);
    rowChanged = p->takeChanged(kGeneralGuiIndex) || rowChanged;
  } else {
    const int i = id - kInterfaceBase;
    if (s != nullptr) s->destInterfaceIndex[i] = choiceValue(p);
    // The interface name is written to settings on a change in any mode that has settings, not
    // only in read mode.
    if (p->takeChanged(kGeneralGuiIndex)) {
      rowChanged = true;
      if (settings != nullptr) {
        const std::string text = p->valueText(0);
        const size_t n = std::min<size_t>(text.size(), StreamSettings::kInterfaceNameLength);
        std::memcpy(settings->destInterfaceName[i], text.data(), n);
        settings->destInterfaceName[i][n] = '\0';
      }
    }
    // The interface choice closes the row in tree order, the last one the rows.
    if (rowChanged && list != nullptr) list->markRowUsed(i);
    // Cleared so the next row starts with no changes.
    rowChanged = false;
    // endRowWalk runs at the last row's interface choice whether or not anything changed.
    if (i == kDestinationRows - 1 && list != nullptr) list->endRowWalk();
  }
}

void ParameterModel::processGuiPages(CommonBase* parameters, int& runningIndex, NameRecord& section, int& layoutCode,
                                     std::array<int, kGuiIndexCount>, std::array<int, kGuiIndexCount>) {
  // Each call uses a fresh walker, so flags never carry over from an earlier walk.
  PageWalker(*this, parameters, PageWalker::Mode::kProcess).walk(runningIndex, section, layoutCode);
}

void ParameterModel::readGuiPages(CommonBase* parameters, int& runningIndex, NameRecord& section, int& layoutCode,
                                  std::array<int, kGuiIndexCount>, std::array<int, kGuiIndexCount>) {
  PageWalker(*this, parameters, PageWalker::Mode::kRead).walk(runningIndex, section, layoutCode);
}
