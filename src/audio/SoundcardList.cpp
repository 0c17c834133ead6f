/*
 * Builds sound-card lists, name lookups and an ordering key from PortAudio's device and host API
 * tables, each table read being its own wrapper request on the calling thread. When any device
 * sits on a host API other than DirectSound or MME, devices on those two are left out. A device
 * counts only when a mono float32 stream is accepted on it in the wanted direction and it has
 * channels there.
 */
#include "audio/SoundcardList.h"

#include <fmt/format.h>

#include "audio/PortaudioWrapper.h"
#include "logging/LogEntry.h"

namespace {

constexpr int kDirectSound = 1;
constexpr int kMme = 2;

bool isLegacy(int hostApiType) noexcept { return hostApiType == kDirectSound || hostApiType == kMme; }

// First occurrence of text in the zero-terminated key, or -1.
int findInKey(const std::array<unsigned char, 128>& key, std::string_view text) noexcept {
  const char* base = reinterpret_cast<const char*>(key.data());
  const char* found = std::strstr(base, std::string(text).c_str());
  return found == nullptr ? -1 : static_cast<int>(found - base);
}

// A device as the card list and the settings file name it.
std::string soundcardText(const PaDeviceInfo* device, const PaHostApiInfo* hostApi) {
  return fmt::format("{} ({})", device->name != nullptr ? device->name : "", hostApi->name != nullptr ? hostApi->name : "");
}

}  // namespace

// Copies up to 127 bytes and rewrites marker bytes so a byte comparison ranks names: the M of
// Microsoft becomes 0x01, the closing bracket of an empty pair 0xFF, the letter after a known host
// API's opening bracket its rank digit, and the S of Stream (via VLC) 0xFF.
std::array<unsigned char, 128> soundcardSortKey(std::string_view longText) noexcept {
  std::array<unsigned char, 128> key{};
  const size_t n = std::min<size_t>(127, longText.size());
  std::memcpy(key.data(), longText.data(), n);
  int at = findInKey(key, "Microsoft");
  if (at >= 0) key[at] = 0x01;
  at = findInKey(key, "()");
  if (at >= 0) key[at + 1] = 0xFF;
  struct Marker {
    const char* text;
    char rank;
    unsigned char precedence;
  };
  static constexpr Marker kMarkers[] = {
      {"(WASAPI", '0', 1}, {"(Kernel Streaming", '1', 2}, {"(MME", '2', 3}, {"(DirectSound", '3', 4}};
  // Each marker is searched once; when several match, byte 31 keeps the precedence of the last in
  // this order, replacing whatever text byte stood there.
  for (const Marker& marker : kMarkers) {
    at = findInKey(key, marker.text);
    if (at >= 0) {
      key[at + 1] = static_cast<unsigned char>(marker.rank);
      key[31] = marker.precedence;
    }
  }
  at = findInKey(key, "Stream (via VLC)");
  if (at >= 0) key[at] = 0xFF;
  key[127] = 0;
  return key;
}

// Compares unsigned bytes up to the first shared zero, so 0x01 sorts below every letter and 0xFF
// above, and a key that extends another is greater; equal keys give false.
bool soundcardKeyGreater(const std::array<unsigned char, 128>& a, const std::array<unsigned char, 128>& b) noexcept {
  for (int i = 0; i < 127; ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
    if (a[i] == 0) return false;
  }
  return false;
}

// Returns at the first device on a non-legacy host API; entries without info are skipped, and a
// negative count from an error answer gives false.
bool PortaudioWrapper::hasNonLegacyHostApiDevice() {
  const int count = getDeviceCount();
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo* device = getDeviceInfo(i);
    if (device == nullptr) continue;
    const PaHostApiInfo* hostApi = getHostApiInfo(device->hostApi);
    if (hostApi == nullptr) continue;
    if (!isLegacy(hostApi->type)) return true;
  }
  return false;
}

bool PortaudioWrapper::probeDevice(int direction, int deviceIndex, bool* exclusiveInput, bool* exclusiveOutput,
                                   const PaDeviceInfo* device, const PaHostApiInfo* hostApi, bool skipLegacy) {
  // Exclusive mode exists only with WASAPI, which this platform lacks: the
  // flags are never cleared here.
  (void)exclusiveInput;
  (void)exclusiveOutput;
  TessarynInstanceConfig* configuration = config.load();
  // Passed-in info pointers save requests but must belong to deviceIndex, which alone goes into
  // the stream parameters.
  if (device == nullptr) device = getDeviceInfo(deviceIndex);
  if (device == nullptr) {
    if (configuration != nullptr)
      configuration->logger.log(TessaLogger::kWarning, "Unknown audio device {:d}", deviceIndex);
    return false;
  }
  if (hostApi == nullptr) hostApi = getHostApiInfo(device->hostApi);
  if (hostApi == nullptr) {
    if (configuration != nullptr)
      configuration->logger.log(TessaLogger::kWarning, "Unknown host api {} for device {}", device->hostApi,
                                deviceIndex);
    return false;
  }
  if (skipLegacy && isLegacy(hostApi->type)) return false;
  PaStreamParameters parameters{};
  parameters.device = deviceIndex;
  parameters.channelCount = 1;
  parameters.sampleFormat = paFloat32;
  parameters.suggestedLatency = 0.0;
  parameters.hostApiSpecificStreamInfo = nullptr;
  // Direction 1 tests input, any other value output; the test runs at the wrapper's fixed 192000
  // Hz, and a device without channels there is refused even when it passes.
  if (direction == 1) return isFormatSupported(&parameters, nullptr) == paNoError && device->maxInputChannels != 0;
  return isFormatSupported(nullptr, &parameters) == paNoError && device->maxOutputChannels != 0;
}

std::vector<SoundcardListEntry> PortaudioWrapper::buildSoundcardList(int direction) {
  std::vector<SoundcardListEntry> list;
  TessarynInstanceConfig* configuration = config.load();
  const int count = getDeviceCount();
  const bool skipLegacy = hasNonLegacyHostApiDevice();
  // An error answer such as paTimedOut during a stall gives a negative count and so an empty list.
  if (count < 1) return list;
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo* device = getDeviceInfo(i);
    if (device == nullptr) {
      if (configuration != nullptr) configuration->logger.log(TessaLogger::kWarning, "Unknown audio device {:d}", i);
      continue;
    }
    const PaHostApiInfo* hostApi = getHostApiInfo(device->hostApi);
    if (hostApi == nullptr) {
      if (configuration != nullptr)
        configuration->logger.log(TessaLogger::kWarning, "Unknown host api {} for device {}", device->hostApi, i);
      continue;
    }
    if (skipLegacy && isLegacy(hostApi->type)) continue;
    bool exclusiveInput = true;
    bool exclusiveOutput = true;
    if (!probeDevice(direction, i, &exclusiveInput, &exclusiveOutput, device, hostApi, skipLegacy)) continue;
    SoundcardListEntry entry;
    entry.deviceIndex = i;
    entry.shortText = soundcardText(device, hostApi);
    entry.longText = entry.shortText;
    list.push_back(std::move(entry));
  }
  return list;
}

// Returns the first index whose formatted text equals name exactly; entries without device or host
// API info never match.
int PortaudioWrapper::findDevice(const std::string& name) {
  const int count = getDeviceCount();
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo* device = getDeviceInfo(i);
    const PaHostApiInfo* hostApi = device != nullptr ? getHostApiInfo(device->hostApi) : nullptr;
    if (hostApi != nullptr && soundcardText(device, hostApi) == name) return i;
  }
  return -1;
}

int PortaudioWrapper::defaultInputDevice() {
  const bool skipLegacy = hasNonLegacyHostApiDevice();
  bool exclusiveInput = true;
  bool exclusiveOutput = true;
  // The default is asked for twice, once to probe and once to return; when it is missing or fails,
  // the first input device in index order that passes is used.
  if (probeDevice(1, getDefaultInputDevice(), &exclusiveInput, &exclusiveOutput, nullptr, nullptr, skipLegacy))
    return getDefaultInputDevice();
  const int count = getDeviceCount();
  for (int i = 0; i < count; ++i) {
    if (probeDevice(1, i, &exclusiveInput, &exclusiveOutput, nullptr, nullptr, skipLegacy)) return i;
  }
  return -1;
}
