// The settings file side of the ParameterModel: writing the group's text,
// saving it safely, loading it back with the compatibility rules.
#include "params/ParameterModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/ApplicationRoot.h"
#include "logging/LogEntry.h"
#include "params/names/ParamIds.h"
#include "platform/ErrorText.h"
#include "settings/CommonBase.h"
#include "settings/LoadTextCheck.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

constexpr auto kSettingsMutexWait = std::chrono::milliseconds(10000);
constexpr int kWebPassWaitSteps = 100;  // 1 ms each
constexpr int kStreamVersionId = ids::PARAM_TSYN_Version;
constexpr float kFirstEscapingVersion = 9.7f;
// The secret texts: the active stream key, the password and the key typed in.
constexpr int kStreamKeyId = 5350;
constexpr int kPasswordId = 11284;
constexpr int kKeyEntryId = 11286;
// Lines about values not taken as written per load; the rest are counted.
constexpr size_t kLoadWarningLimit = 50;

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The new file text, written durably: false (errno set) on any failure, after
// which the ".NEW" file is gone.
bool writeNewFile(const std::string& newPath, const std::string& text) {
  const int fd = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  int savedErrno = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    ::unlink(newPath.c_str());
    errno = savedErrno;
  }
  return ok;
}

// Makes the renames of a save durable; a failure here loses nothing already
// renamed, so it is not reported.
void syncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

void reportSaveFailure(CommonBase* parameters, const char* path, const std::string& reason) {
  TessarynInstanceConfig* config = parameters != nullptr ? parameters->instanceConfig() : nullptr;
  if (config == nullptr) return;
  config->logger.log(TessaLogger::kError, "Failed to save settings file {}: {}", path, reason);
  config->messages.post(2, 0, "Failed to save settings file {}: {}", path, reason);
}

std::string errnoText(int code) {
  std::string text = windowsErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

// The stored text of section/key, or null when either is absent.
const std::string* storedValue(const IniMap& map, const std::string& section, const std::string& key) {
  const auto s = map.find(section);
  if (s == map.end()) return nullptr;
  const auto k = s->second.find(key);
  return k == s->second.end() ? nullptr : &k->second;
}

// One line about a value not taken as written; the texts of secret fields
// never appear, only their key.
std::string loadWarning(const Param& p, const char* section, const char* key, const std::string& value,
                        const char* what, const std::string& outcome) {
  const bool secret = p.id == kStreamKeyId || p.id == kPasswordId || p.id == kKeyEntryId;
  if (secret) return fmt::format("Settings file: [{}] {} {} - {}", section, key, what, outcome);
  return fmt::format("Settings file: [{}] {}={} {} - {}", section, key, value, what, outcome);
}

}  // namespace

std::string ParameterModel::serializeParameters(int groupId) {
  int first = 0;
  int end = 0;
  if (!groupRange(groupId, first, end)) return {};
  IniMap map;
  for (int i = first; i < end; ++i) {
    const Param* p = parameterList[static_cast<size_t>(i)];
    if (!p->isSaveable() || !p->hasValue()) continue;
    const NameRecord* section = p->sectionRecord();
    const NameRecord* name = p->nameRecord(0);
    if (section == nullptr || name == nullptr) continue;
    std::string value = p->valueText(0);
    if (p->typeCode == ParamType::kString) escapeBackslashes(value);
    map[section->effective()][name->effective()] = std::move(value);
  }
  return renderIniText(map);
}

bool ParameterModel::saveSettingsFile(const char* path, int groupId, CommonBase* parameters) {
  const char* shownPath = path != nullptr ? path : "";
  std::unique_lock<Platform::TimedMutex> lock(settingsMutex, std::defer_lock);
  if (!lock.try_lock_for(kSettingsMutexWait)) {
    // Never write while a load or another save may be working on the file.
    reportSaveFailure(parameters, shownPath, "the settings are busy");
    return false;
  }
  const std::string text = serializeParameters(groupId);
  if (shownPath[0] == '\0') {
    reportSaveFailure(parameters, shownPath, "no settings path");
    return false;
  }
  const std::string file(shownPath);
  const std::string bak = file + ".bak";
  const std::string fresh = file + ".NEW";

  if (!writeNewFile(fresh, text)) {
    reportSaveFailure(parameters, shownPath, errnoText(errno));
    return false;
  }
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    ::unlink(bak.c_str());
    if (::rename(file.c_str(), bak.c_str()) != 0) {
      // The old file stays in place; the new text is kept in ".NEW".
      reportSaveFailure(parameters, shownPath, errnoText(errno));
      return false;
    }
    if (::rename(fresh.c_str(), file.c_str()) != 0) {
      // The previous settings survive as ".bak", which the reader falls back to.
      reportSaveFailure(parameters, shownPath, errnoText(errno));
      return false;
    }
  } else if (::rename(fresh.c_str(), file.c_str()) != 0) {
    reportSaveFailure(parameters, shownPath, errnoText(errno));
    return false;
  }
  ::unlink(bak.c_str());
  syncDirectoryOf(file);
  return true;
}

void ParameterModel::loadSettingsFile(const char* path, int groupId, CommonBase* parameters) {
  std::unique_lock<Platform::TimedMutex> lock(settingsMutex, std::defer_lock);
  (void)lock.try_lock_for(kSettingsMutexWait);  // on time-out the load goes on
  loading.store(true);
  for (int i = 0; i < kWebPassWaitSteps && webPassRunning.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (parameters == nullptr && owner != nullptr) parameters = owner->parameters;
  TessarynInstanceConfig* config = parameters != nullptr ? parameters->instanceConfig() : nullptr;
  const std::string shownPath = path != nullptr ? path : "";

  IniMap map;
  IniReadReport report;
  std::vector<std::string> warnings;
  if (readIniFile(shownPath, map, &report)) {
    for (const long line : report.tooLongLines) {
      warnings.push_back(fmt::format("Settings file line {} is too long - ignored", line));
    }
    bool anyKey = false;
    for (const auto& entry : map) anyKey = anyKey || !entry.second.empty();
    // A file without a single key (empty or truncated) applies nothing.
    if (anyKey) applySettingsIni(map, groupId, &warnings);
  }
  if (config != nullptr) {
    if (report.missing) {
      config->logger.log(TessaLogger::kInfo, "No settings file at {} - starting with defaults", shownPath);
    } else if (report.error != 0) {
      config->logger.log(TessaLogger::kWarning, "Settings file {} cannot be read: {} - starting with defaults",
                         shownPath, errnoText(report.error));
    }
    const size_t shown = std::min(warnings.size(), kLoadWarningLimit);
    for (size_t i = 0; i < shown; ++i) config->logger.log(TessaLogger::kWarning, "{}", warnings[i]);
    if (warnings.size() > shown) {
      config->logger.log(TessaLogger::kWarning, "Settings file: {} more values not taken as written",
                         warnings.size() - shown);
    }
  }
  loading.store(false);
}

bool ParameterModel::applySettingsIni(const IniMap& map, int groupId, std::vector<std::string>* warnings) {
  // Files of older software without a stream version stream as "3".
  const auto rarerud = map.find("Korvel Tessaryn Rarerud");
  const IniSection empty;
  const IniSection& stream = rarerud != map.end() ? rarerud->second : empty;
  const auto enabled = stream.find("Korvel Tessaryn Enabled");
  const auto version = stream.find("Korvel Tessaryn  version");
  const bool versionRule =
      (enabled == stream.end() || enabled->second == "0") && (version == stream.end() || version->second.empty());
  if (versionRule) {
    if (Param* p = getParam(kStreamVersionId)) p->setFromText(0, "3");
  }

  // Software older than 9.7 stored text values without escaping.
  const std::string software = iniGet(map, "Preset info", "Software version", "");
  const float softwareVersion = software.empty() ? 0.0f : std::strtof(software.c_str(), nullptr);
  const bool unescape = softwareVersion == 0.0f || softwareVersion >= kFirstEscapingVersion;

  int first = 0;
  int end = 0;
  if (!groupRange(groupId, first, end)) return true;
  for (int i = first; i < end; ++i) {
    Param* p = parameterList[static_cast<size_t>(i)];
    if (!p->isSaveable() || !p->acceptsLoad(true) || !p->hasValue()) continue;
    const NameRecord* section = p->sectionRecord();
    const NameRecord* name = p->nameRecord(0);
    if (section == nullptr || name == nullptr) continue;
    const bool isText = p->typeCode == ParamType::kString;
    const std::string* stored = storedValue(map, section->effective(), name->effective());
    if (stored == nullptr) {
      // An absent key keeps the value the parameter has.
      std::string value = p->valueText(0);
      if (isText) escapeBackslashes(value);
      if (isText && unescape) unescapeIniValue(value);
      p->setFromText(0, value.c_str());
      continue;
    }
    // The empty version is the one the rule above has set.
    if (versionRule && p->id == kStreamVersionId) continue;
    std::string value = *stored;
    const LoadTextVerdict verdict = isText ? LoadTextVerdict::kTaken : checkLoadText(*p, value.c_str());
    if (verdict == LoadTextVerdict::kNotANumber || verdict == LoadTextVerdict::kUnknownChoice) {
      if (warnings != nullptr) {
        const char* what = verdict == LoadTextVerdict::kNotANumber ? "is not a number" : "is not a known choice";
        warnings->push_back(loadWarning(*p, section->effective(), name->effective(), value, what,
                                        "keeping " + p->valueText(0)));
      }
      continue;
    }
    if (isText && unescape) unescapeIniValue(value);
    p->setFromText(0, value.c_str());
    if (verdict == LoadTextVerdict::kOutOfRange && warnings != nullptr) {
      warnings->push_back(loadWarning(*p, section->effective(), name->effective(), value, "is out of range",
                                      "using " + p->valueText(0)));
    }
  }
  return true;
}
