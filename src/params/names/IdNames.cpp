#include "params/names/IdNames.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

struct NamedId {
  int id;
  const char* name;
};

// The single entries of the parameter tree.
constexpr NamedId kSingleNames[] = {
    {457, "PARAM_inputtilt_on"},
    {458, "PARAM_inputtilt_rc"},
    {524, "PARAM_WebserverEnable"},
    {525, "PARAM_WebserverPort"},
    {542, "PARAM_INPUT1_Gain"},
    {4016, "PARAM_TSYN_Bitrate_V0"},
    {4121, "PARAM_WebServer_Whitelist"},
    {4169, "PARAM_TSYN_ResetInterval"},
    {4588, "PARAM_TSYN_RedundancyPacketDelay"},
    {4589, "PARAM_TSYN_RedundancyPacketOverhead"},
    {4590, "PARAM_TSYN_TRPMaxBytesPerSecond"},
    {5349, "PARAM_TSYN_PasswordProtectStream"},
    {5350, "PARAM_TSYN_Key"},
    {6637, "PARAM_TSYN_Version"},
    {6679, "PARAM_TSYN_gps_stamping_enabled"},
    {6682, "PARAM_TSYN_Bitrate_V1"},
    {6759, "PARAM_TSYN_GpsNmeaDeviceSelection"},
    {6760, "PARAM_TSYN_GpsNmeaDeviceName"},
    {6998, "PARAM_TSYN_OUTPUTCOUNT"},
    {7776, "PARAM_TSYN_GpsStampingDelay"},
    {8088, "PARAM_TSYN_PlusEnabled"},
    {8089, "PARAM_TSYN_Bitrate_V4PLUS"},
    {8094, "PARAM_TSYN_VariableBitrate"},
    {8095, "PARAM_TSYN_VariableBitrateBits"},
    {8096, "PARAM_TSYN_VariableBitrateQuality"},
    {8213, "PARAM_TSYN_GpsNmeaDeviceBaudrate"},
    {9051, "NOSAVEPARAM_INPUT1_Device"},
    {10051, "ID_OPEN_WEB"},
    {10053, "ID_OPEN_INPUTSOUNDCARD"},
    {10168, "ID_OPEN_INPUTSOUNDCARDTILT"},
    {10169, "ID_OPEN_INPUTSOUNDCARDTILT2"},
    {10178, "ID_SUBLEVEL_GLOBAL"},
    {10184, "ID_SUBLEVEL_GLOBAL_WEB"},
    {10188, "ID_SUBLEVEL_SOUNDCARDS_INPUT"},
    {10251, "OUTPUT_FM_MPX"},
    {10252, "OUTPUT_FM_WAVE"},
    {10264, "ID_OPEN_FMOUTPUT"},
    {10389, "INPUT_WAVE2"},
    {10390, "INPUT_WAVE_DETILTED"},
    {10441, "ID_OPEN_INPUTSOUNDCARD_GAIN"},
    {11030, "ID_SUBLEVEL_TSYN"},
    {11031, "ID_OPEN_TSYN"},
    {11078, "NOSAVEPARAM_SWVERSION"},
    {11086, "ID_KORVEL_BRISEL_ERRORS"},
    {11160, "ID_SUBLEVEL_TSYN_PHR"},
    {11283, "ID_OPEN_TSYN_SECURITY"},
    {11284, "NOSAVEPARAM_TSYN_Password"},
    {11285, "NOSAVEPARAM_TSYN_Password_Apply"},
    {11286, "NOSAVEPARAM_TSYN_Hash"},
    {11287, "NOSAVEPARAM_TSYN_Hash_Apply"},
    {11498, "ID_OPEN_TSYN_GPS"},
    {11733, "ID_OPEN_TSYN_SETTINGS_GPS"},
    {11771, "NOSAVEPARAM_has_gps_lock"},
    {11791, "ID_OPEN_TSYN_SECURITY_TOP"},
    {11792, "ID_SUBLEVEL_TSYN_SECURITY"},
    {11794, "ID_OPEN_TSYN_GPS_NMEA_PPS"},
    {11795, "ID_OPEN_TSYN_GPS_SFN"},
    {11796, "ID_SUBLEVEL_TSYN_GPS"},
    {11797, "ID_SUBLEVEL_TSYN_PHR_STREAM"},
    {11801, "ID_SUBLEVEL_TSYN_PHR_TOP"},
    {11803, "ID_SUBLEVEL_TSYN_PHR_RECOVERY"},
    {11804, "ID_OPEN_INPUTSOUNDCARD_DEVICE_TOP"},
    {12322, "ID_OPEN_IO_OUT_WAVE"},
    {12323, "ID_OPEN_IO_OUT_MPX"},
    {13023, "ID_OPEN_TSYN_GPS_STATUS"},
    {13024, "NOSAVEPARAM_has_nmea_timestamps"},
    {13025, "NOSAVEPARAM_has_nmea_timestamps_timestamp"},
    {13037, "NOSAVEPARAM_has_gps_encoderOffset"},
    {13041, "NOSAVEPARAM_gpsStatus_stamperSampleRate"},
    {13232, "ID_OPEN_WAVE_OUTPUT_BVXFP"},
    {13570, "ID_OPEN_SYSTEM_INFO"},
};

// The four destination families: stem followed by the slot number.
struct Family {
  int base;
  const char* stem;
};
constexpr Family kFamilies[] = {
    {4217, "PARAM_TSYN_Enabled_"},
    {4317, "PARAM_TSYN_IP_"},
    {4417, "PARAM_TSYN_Port_"},
    {4653, "PARAM_TSYN_Interface_"},
};
constexpr int kSlotCount = 100;

const std::vector<std::string>& familyNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    all.reserve(std::size(kFamilies) * kSlotCount);
    for (const Family& family : kFamilies) {
      for (int i = 0; i < kSlotCount; ++i) all.push_back(family.stem + std::to_string(i));
    }
    return all;
  }();
  return names;
}

}  // namespace

const char* idName(int id) {
  if (id == -1) return "ID_NONE";
  for (std::size_t f = 0; f < std::size(kFamilies); ++f) {
    const int slot = id - kFamilies[f].base;
    if (slot >= 0 && slot < kSlotCount) return familyNames()[f * kSlotCount + static_cast<std::size_t>(slot)].c_str();
  }
  const auto* end = std::end(kSingleNames);
  const auto* it = std::lower_bound(std::begin(kSingleNames), end, id,
                                    [](const NamedId& entry, int wanted) { return entry.id < wanted; });
  if (it != end && it->id == id) return it->name;
  return "Unknown ID";
}
