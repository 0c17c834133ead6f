// The parameter tree: the fixed catalogue of the program's parameters in tree
// order. Every page pass, the settings file and the web interface follow this
// order; the layout file of the web application and the settings file depend
// on the ids, keys and names below.
#include <memory>

#include "params/ChoiceTables.h"
#include "params/PBool.h"
#include "params/PBr.h"
#include "params/PButton.h"
#include "params/PDec.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PFloatDb.h"
#include "params/PHr.h"
#include "params/PInt.h"
#include "params/PKorvelBriselError.h"
#include "params/PListManager.h"
#include "params/PMpx.h"
#include "params/PString.h"
#include "params/PSubLevel.h"
#include "params/PTilt.h"
#include "params/PWave.h"
#include "params/ParameterModel.h"
#include "app/ApplicationRoot.h"
#include "app/Version.h"
#include "settings/CommonBase.h"
#include "settings/StreamSettings.h"

namespace {

// Creates, registers and hands back each entry in turn; the section record is
// shared and changes only where the catalogue says so.
class TreeBuilder {
 public:
  // buffers is the model's shared GUI text buffer, handed to every entry.
  TreeBuilder(ParameterModel& model, ApplicationRoot* owner, char* buffers)
      : model(model), owner(owner), buffers(buffers) {}

  // Each entry gets the owner and buffers first, then the catalogue's own arguments.
  template <typename P, typename... Args>
  P& add(int id, Args&&... args) {
    // The model's destructor deletes this pointer; the builder keeps only the reference it
    // returns.
    auto* p = new P(owner, buffers, std::forward<Args>(args)...);
    // Runs before registration, so the entry is not yet in the id map at that point.
    p->onRegistered();
    // index is both the registered position and the count of entries added so far.
    model.registerParameter(id, p, index);
    ++index;
    return *p;
  }

  // Headers carry their id twice: once to register and once as a constructor argument.
  void hr(int id, const char* title, int columns = 1) { add<PHr>(id, id, title, columns); }
  // level decides how groupRange and nextInGroup nest pages and groups.
  void subLevel(int id, int level, const char* title) { add<PSubLevel>(id, id, level, LabelRecord(title)); }
  // A break has id -1, so it is appended but never mapped.
  void br(int columns) { add<PBr>(-1, columns); }

  ParameterModel& model;
  ApplicationRoot* const owner;
  char* const buffers;
  // The section every entry receives; b.section.set changes it for all entries that follow.
  NameRecord section{"FAKE DUMMY"};
  int index = 0;
};

}  // namespace

// Registration order is tree order, so the placement of each subLevel decides which entries a page
// or group contains.
void ParameterModel::buildParameterTree(CommonBase* parameters) {
  // Stands in for missing stream settings, so the defaults come from a default-constructed
  // StreamSettings.
  StreamSettings fallback;
  StreamSettings& ss = parameters != nullptr && parameters->streamSettings() != nullptr ? *parameters->streamSettings()
                                                                                        : fallback;
  // Without a parameters object, web access defaults to enabled, port 8080 and whitelist "/0".
  const bool webEnabled = parameters != nullptr ? parameters->webEnabled : true;
  const int webPort = parameters != nullptr ? parameters->webPort : 8080;
  const char* webWhiteList = parameters != nullptr ? parameters->webWhiteList : "/0";

  TreeBuilder b(*this, owner, guiTextBuffers.data());
  b.index = 0;
  b.section.set("Web interface");
  // Empty records for display-only entries that have no settings key and no name.
  const NameRecord noName("");
  const IniKeyRecord noKey("");

  // --- Entries before the first page (no page includes them). ---
  b.hr(13570, "System info");
  b.hr(13232, "Output");
  b.hr(10264, "Output signal");
  // Shows the build's version; it is never saved and has its GUI flag off.
  b.add<PString>(11078, 11078, 16, kTessarynVersion, IniKeyRecord("SWVER"), b.section, NameRecord("Software version"),
                 LabelRecord("Software version|%s"))
      .setSaveable(false)
      .setGuiFlag(false);

  // --- Page "Main" (level 0) and page "Web interface" (level 1). ---
  b.subLevel(10178, 0, "Main");
  // Level 1 under "Main"; its range ends at the next level-1 header, which is 11030.
  b.subLevel(10184, 1, "Web interface");
  b.hr(10051, "Web");
  // Web settings have their preset flag off.
  b.add<PBool>(524, 524, webEnabled, 1, IniKeyRecord("WebEnab"), b.section, NameRecord("Enable web interface"),
               LabelRecord("Enable web interface|%s"))
      .setPresetFlag(false);
  // Ports: 1..65535 (a port of 0 or above 65535 cannot be served).
  b.add<PDec>(525, 525, 5, 1, 65535, webPort, IniKeyRecord("WebPort"), b.section, NameRecord("Port"),
              LabelRecord("Port|%d"))
      .setPresetFlag(false);
  b.add<PString>(4121, 4121, CommonBase::kWhiteListLength, webWhiteList, IniKeyRecord("WebWhite"), b.section,
                 NameRecord("Whitelist"), LabelRecord("Whitelist|%s"))
      .setPresetFlag(false);

  // --- Page "TSYN" (level 1), section "Korvel Tessaryn Rarerud". ---
  b.section.set("Korvel Tessaryn Rarerud");
  // A second level-1 header, which ends the "Web interface" page.
  b.subLevel(11030, 1, "TSYN");
  b.hr(11797, "Stream");
  b.hr(11801, "Stream");
  b.hr(11160, "Quality settings");
  auto& version = b.add<PEnum>(6637, 6637, streamVersionTable, false, 4, 1024, ss.streamVersion,
                               IniKeyRecord("TSYNVers"), b.section, NameRecord("Korvel Tessaryn  version"),
                               LabelRecord("Version|%s"));
  auto& plus = b.add<PBool>(8088, 8088, ss.plusMode, 0, IniKeyRecord("TSYNPlus"), b.section,
                            NameRecord("Use Korvel Tessaryn Plus"),
                            LabelRecord("Encode in Tessaryn+ (very low bitrates)|%s"));
  // hideWhenDisabled is set on this entry and on the variable-bitrate entries below.
  plus.hideWhenDisabled = true;
  auto& bitrateV1 = b.add<PEnum>(4016, 4016, bitrateTableV1, false, 5, 4096, ss.bitRateV1, IniKeyRecord("TSYNBaud"),
                                 b.section, NameRecord("Korvel Tessaryn Bitrate"), LabelRecord("Bitrate (V1)|%s"));
  // Visibility is set once from the starting values: V1 only for version 0, V2 for a later version
  // without Plus, and the Plus table whenever Plus is on.
  bitrateV1.setVisibleUnlessFollowing(version.getValue() == 0);
  auto& bitrateV2 = b.add<PEnum>(6682, 6682, bitrateTableV2, false, 12, 4096, ss.bitRateV2, IniKeyRecord("TSYNBau1"),
                                 b.section, NameRecord("Korvel Tessaryn Bitrate V2"), LabelRecord("Bitrate|%s"));
  bitrateV2.setVisibleUnlessFollowing(version.getValue() > 0 && !plus.isEffectivelyOn());
  auto& bitratePlus = b.add<PEnum>(8089, 8089, bitrateTablePlus, false, 14, 4096, ss.bitRatePlus,
                                   IniKeyRecord("TSYNBa4P"), b.section,
                                   NameRecord("Korvel Tessaryn Bitrate Tessaryn Plus"), LabelRecord("Bitrate|%s"));
  bitratePlus.setVisibleUnlessFollowing(plus.isEffectivelyOn());
  b.add<PBool>(8094, 8094, ss.variableBitRate, 0, IniKeyRecord("TSYNVBR"), b.section,
               NameRecord("Use Korvel Tessaryn Plus variable bitrate"), LabelRecord("Variable bitrate|%s"))
      .hideWhenDisabled = true;
  b.add<PEnum>(8095, 8095, vbrNoiseTable, false, 17, 32768, ss.vbrNoiseLevel, IniKeyRecord("TSYNVBRB"), b.section,
               NameRecord("Use Korvel Tessaryn Plus variable bitrate - Noise level"),
               LabelRecord("VBR noise level|%s"))
      .hideWhenDisabled = true;
  b.add<PEnum>(8096, 8096, vbrMaxBitrateTable, false, 15, 4096, ss.vbrMaximum, IniKeyRecord("TSYNVBRM"), b.section,
               NameRecord("Use Korvel Tessaryn Plus variable bitrate - Maximum bitrate"),
               LabelRecord("VBR maximum bitrate|%s", "VBR max|%s", "Max|%s"))
      .hideWhenDisabled = true;
  b.hr(11803, "Error recovery");
  b.add<PFloat>(4169, 4169, 0.0f, 5.0f, 3600.0f, ss.keyFrameInterval, 1, 1, IniKeyRecord("TSYNRInt"), b.section,
                NameRecord("Korvel Tessaryn Reset packet interval"),
                LabelRecord("Keyframe interval|%.1f sec", "Keyframe|%.1f sec"), 1.0f);
  b.add<PInt>(4588, 4588, 0, 255, 4096, ss.redundancySpan, IniKeyRecord("TSYNRPD"), b.section,
              NameRecord("Korvel Tessaryn Redundancy packet delay"),
              LabelRecord("Error correction size / Delay|%d packets", "Error correction|%d packets"));
  b.add<PInt>(4589, 4589, 0, 255, 4096, ss.redundancyOverhead, IniKeyRecord("TSYNRPO"), b.section,
              NameRecord("Korvel Tessaryn Redundancy packet overhead"),
              LabelRecord("Error correction overhead|%d packets", "Overhead|%d packets"));
  // The entry is shown with ss.totalKbps as its display offset.
  b.add<PInt>(4590, 4590, 0, 512, 16384, ss.rateExtraKbps, IniKeyRecord("TSYNTMBS"), b.section,
              NameRecord("Korvel Tessaryn Rate limiter"), LabelRecord("Limit rate below|%d kbit/s"))
      .setDisplayOffset(ss.totalKbps);

  // --- Group "GPS" (level 2). ---
  b.subLevel(11796, 2, "GPS");
  b.hr(11795, "GPS SFN");
  b.hr(11498, "GPS synchronization");
  b.hr(11733, "GPS synchronization");
  b.add<PBool>(6679, 6679, ss.gpsEnabled, 0, IniKeyRecord("TSYNGPEn"), b.section, NameRecord("Enable GPS time encoding"),
               LabelRecord("Enable GPS time encoding|%s"));
  b.hr(11794, "NMEA");
  b.add<PEnum>(6759, 6759, nmeaDeviceTable, false, 16, 256, ss.gpsDeviceNumber, IniKeyRecord("TSYGPSSe"), b.section,
               NameRecord("Korvel Tessaryn GPS NMEA device"), LabelRecord("GPS NMEA device|%s", "NMEA device|%s"));
  b.add<PString>(6760, 6760, StreamSettings::kDeviceNameLength, ss.gpsDeviceName, IniKeyRecord("TSYGPSDe"), b.section,
                 NameRecord("Korvel Tessaryn GPS NMEA device name"), LabelRecord("Name|%s"));
  b.add<PEnum>(8213, 8213, baudRateTable, false, 11, 256000, ss.gpsBaudRate, IniKeyRecord("TSYGPSBa"), b.section,
               NameRecord("Korvel Tessaryn GPS NMEA device baud rate"), LabelRecord("Baudrate|%s"));
  b.add<PFloat>(7776, 7776, 0.0f, 0.25f, 10.0f, ss.gpsReceptionDelay, 3, 1, IniKeyRecord("TSYGPSSO"), b.section,
                NameRecord("Korvel Tessaryn GPS NMEA USB timestamp reception delay"),
                LabelRecord("USB reception delay|%.3f s"), 1.0f);
  b.hr(13023, "Status");
  // These five status entries are the ids that formatTimeStampStatus updates; they start from the
  // status block, are not saveable and have no key or name.
  b.add<PBool>(11771, 11771, statusBlock.gpsLock != 0, 0, noKey, b.section, noName, LabelRecord("GPS lock|%s"))
      .setSaveable(false)
      .setGuiFlag(false);
  b.add<PBool>(13024, 13024, statusBlock.nmeaReceived != 0, 0, noKey, b.section, noName, LabelRecord("NMEA data|%s"))
      .setSaveable(false)
      .setGuiFlag(false)
      .widthPercent = 50;
  b.add<PString>(13025, 13025, 64, statusBlock.nmeaText, noKey, b.section, noName, LabelRecord("GPS NMEA data|%s"))
      .setSaveable(false)
      .setGuiFlag(false)
      .widthPercent = 50;
  b.add<PString>(13037, 13037, 64, statusBlock.offsetText, noKey, b.section, noName,
                 LabelRecord("Remaining offset to be compensated|%s"))
      .setSaveable(false)
      .setGuiFlag(false);
  b.add<PString>(13041, 13041, 64, statusBlock.averageText, noKey, b.section, noName,
                 LabelRecord("Average samples between NMEA|%s"))
      .setSaveable(false)
      .setGuiFlag(false);

  // --- Group "Security" (level 2) and the destination block that follows it. ---
  b.subLevel(11792, 2, "Security");
  b.hr(11791, "Password Protected Stream");
  b.hr(11283, "Security");
  b.add<PBool>(5349, 5349, ss.protectionSwitch, 0, IniKeyRecord("TSYNPWP"), b.section,
               NameRecord("Password protect stream"), LabelRecord("Password protect stream|%s", "Protect stream|%s"));
  // The active key stays visible: the operator needs it for the decoders.
  b.add<PString>(5350, 5350, StreamSettings::kKeyLength, ss.keyText, IniKeyRecord("TSYNPWKe"), b.section,
                 NameRecord("Stream hash key"), LabelRecord("Active hash|%s", "Active|%s"))
      .setGuiFlag(false);
  // Typed secrets are never echoed back to clients.
  b.add<PString>(11284, 11284, StreamSettings::kPasswordLength, ss.keyPassword, IniKeyRecord("TSYNPW"), b.section,
                 NameRecord("Password (unsaved)"), LabelRecord("New password|%s", "Password|%s", "Pwd|%s"), "", true)
      .setSaveable(false);
  // The callbacks come from bindings; an empty function is passed through when the caller gave
  // none.
  b.add<PButton>(11285, 11285, bindings.activatePasswordKey, LabelRecord("Password to hash|"));
  b.add<PString>(11286, 11286, StreamSettings::kKeyLength, ss.keyEntry, IniKeyRecord("TSYNKE"), b.section,
                 NameRecord("Hash key (unsaved)"), LabelRecord("New hash|%s", "Hash|%s"), "", true)
      .setSaveable(false);
  b.add<PButton>(11287, 11287, bindings.activateStreamKey, LabelRecord("Activate hash|"));
  // Breaks have no id and only shape the layout.
  b.br(4);
  b.hr(11031, "Destinations", 4);
  // The row actions call back into this model, which owns and later deletes the list manager.
  b.add<PListManager>(
      6998, 6998, 1, StreamSettings::kDestinationCount, 1000, 1, IniKeyRecord("tsynNofO"), b.section,
      NameRecord("Number of active outputs"), LabelRecord("Tessaryn targets"), 0,
      [this](int64_t row) { clearDestination(row); },
      [this](int64_t from, int64_t to) { copyDestination(from, to); },
      [this](int64_t row, bool shown) { showDestination(row, shown); });
  // Each row gets four entries with ids 4217 + i, 4317 + i, 4417 + i and 4653 + i, so row 7 gets
  // keys such as "QZOn007" and the name "Korvel Tessaryn Enabled 7".
  for (int i = 0; i < StreamSettings::kDestinationCount; ++i) {
    IniKeyRecord key;
    NameRecord name;
    // Each row makes eight formatScratch calls, so the scratch ring wraps once per row.
    key.set(formatScratch("QZOn%03d", i));
    name.set(formatScratch("Korvel Tessaryn Enabled %d", i));
    b.add<PBool>(4217 + i, 4217 + i, ss.destEnabled[i], 1, key, b.section, name, LabelRecord("On|%s"));
    key.set(formatScratch("QZIP%03d", i));
    name.set(formatScratch("Korvel Tessaryn IP %d", i));
    b.add<PString>(4317 + i, 4317 + i, StreamSettings::kHostLength, ss.destHost[i], key, b.section, name,
                   LabelRecord("IP|%s"));
    key.set(formatScratch("QZPo%03d", i));
    name.set(formatScratch("Korvel Tessaryn Port %d", i));
    b.add<PDec>(4417 + i, 4417 + i, 5, 1, 65535, ss.destPort[i], key, b.section, name, LabelRecord("Port|%d"));
    key.set(formatScratch("QZIf%03d", i));
    name.set(formatScratch("Korvel Tessaryn Interface %d", i));
    // The choice list is the interface list built in the constructor, with its size passed as the
    // count.
    b.add<PEnum>(4653 + i, 4653 + i, interfaceChoices.data(), true, static_cast<int>(interfaceChoices.size()), 256,
                 ss.destInterfaceIndex[i], key, b.section, name, LabelRecord("NIC|%s"));
  }

  // --- Page "Input" (level 1), section "Input sound card". ---
  b.section.set("Input sound card");
  // Another level-1 page, which closes "TSYN" and its level-2 groups.
  b.subLevel(10188, 1, "Input");
  b.hr(11804, "Input");
  b.hr(10053, "Input sound card");
  // The constructor's fallback guarantees this choice list has at least one entry.
  b.add<PEnum>(9051, 9051, soundcardChoices.data(), true, static_cast<int>(soundcardChoices.size()), 64,
               ss.inputDevice, IniKeyRecord("ScInDevi"), b.section, NameRecord("Device ID"),
               LabelRecord("Input Device ID|%s"));
  b.hr(10441, "Low input level correction");
  // The label shows the gain in dB and as a percentage.
  b.add<PFloatDb>(542, 542, 1.0f, 40.0f, 100.0f, ss.inputGain, 2, 1, 1.0f, 100.0f, IniKeyRecord("ScInGain"), b.section,
                  NameRecord("Gain"), LabelRecord("Input gain|%+.2f dB (%.1f%%)"))
      .widthPercent = 60;
  b.br(1);
  b.hr(10168, "Input tilt");
  b.add<PBool>(457, 457, ss.tiltEnabled, 0, IniKeyRecord("ScInTiEn"), b.section, NameRecord("Tilt correction - Enabled"),
               LabelRecord("Correction enabled|%s"));
  b.add<PTilt>(458, 458, ss.tiltRc, IniKeyRecord("ScInRc"), b.section, NameRecord("Tilt correction - RC"),
               LabelRecord("RC|%s"))
      .widthPercent = 100;
  b.hr(12322, "Input scope");
  b.hr(12323, "Input spectrum");
  b.add<PWave>(10252, 10252, bindings.scaledHistory, nullptr, 0.025f, true, false, 0, noKey, b.section, noName);
  // The id is used only for registration; the entry takes just the scaled history.
  b.add<PMpx>(10251, bindings.scaledHistory).heightPercent = 100;
  b.hr(10169, "Input & detilted input");
  // This registration must come before the detilted waveform, which looks the entry up by id
  // 10389.
  auto& tiltWave = b.add<PWave>(10389, 10389, bindings.inputHistory, nullptr, 0.2f, true, true, 0,
                                IniKeyRecord("ScInTilt"), b.section, NameRecord("Tilt correction - waveform display"));
  tiltWave.setSaveable(false);
  tiltWave.widthPercent = 50;
  tiltWave.heightPercent = 300;
  // tiltWaveformParam() finds 10389, registered just above, and links this display to it.
  auto& detilted = b.add<PWave>(10390, 10390, bindings.scaledHistory, tiltWaveformParam(), 0.2f, true, true, 1, noKey,
                                b.section, noName);
  detilted.widthPercent = 50;
  detilted.heightPercent = 300;
  b.add<PKorvelBriselError>(PKorvelBriselError::kId);

  // Set last, so groupRange reports the whole list only once the tree is complete.
  count = static_cast<int>(parameterList.size());
}
