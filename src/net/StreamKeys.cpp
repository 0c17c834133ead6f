#include "net/StreamKeys.h"

#include <cstdio>
#include <cstdlib>

#include "net/StreamProtector.h"
#include "params/PString.h"
#include "params/ParameterModel.h"
#include "settings/StreamSettings.h"
#include "settings/TessarynInstanceConfig.h"

namespace {
// Copies at most `limit` characters of `text` into `out` (`outSize` bytes) and
// terminates it.
void copyBounded(char* out, size_t outSize, const char* text, size_t limit) {
  if (outSize == 0) return;
  size_t n = 0;
  while (n < limit && n + 1 < outSize && text[n] != '\0') {
    out[n] = text[n];
    ++n;
  }
  out[n] = '\0';
}

// Sets a text parameter, which marks it changed for every web client.
void setText(ParameterModel& model, int id, const char* text) {
  if (PString* param = model.getStringParam(id)) param->setValue(text);
}
}  // namespace

bool checkStreamKey(const char* text, TessarynInstanceConfig& config, const ApplySettingsFn& apply) {
  bool valid = false;
  {
    // The temporary protector also reloads the current texts, so a current
    // text that does not decode is reported here as well.
    StreamProtector checker(&config);
    valid = checker.isValidKey(text);
  }
  if (!valid) return false;
  config.encoderSettings.writeText(EncoderSettings::kPendingStreamKey, text);
  if (apply) apply();
  return true;
}

namespace {
// Derives the key into `text` and hands it over. The caller gets the text from
// here, not by reading the pending text back, which the pacing thread may
// already have adopted.
bool deriveInto(std::string_view password, TessarynInstanceConfig& config, StreamKeyText& text) {
  if (password.empty()) {
    config.messages.postText(2, "Password is empty - no key derived");
    config.logger.log(TessaLogger::kError, "Password is empty - no key derived");
    return false;
  }
  if (sodium_init() < 0) {
    config.logger.log(TessaLogger::kCritical, "Failed to initialize sodium - cannot proceed!");
    std::fprintf(stderr, "Failed to initialize sodium - cannot proceed!\n");
    std::exit(1);
  }
  unsigned char key[16];
  if (crypto_pwhash(key, sizeof key, password.data(), password.size(), kStreamKeySalt, kStreamKeyOpsLimit,
                    kStreamKeyMemLimit, crypto_pwhash_ALG_ARGON2I13) != 0) {
    sodium_memzero(key, sizeof key);
    config.messages.postText(2, "Failed to derive key from password");
    config.logger.log(TessaLogger::kError, "Failed to derive key from password");
    return false;
  }
  const bool converted = sodium_bin2hex(text.text, sizeof text.text, key, sizeof key) != nullptr;
  sodium_memzero(key, sizeof key);
  if (!converted) {
    config.messages.postText(2, "Failed to convert new key to hexadecimal format");
    config.logger.log(TessaLogger::kError, "Failed to convert new key to hexadecimal format");
    return false;
  }
  // The operator needs the key for the decoders; it is shown here and never logged.
  config.messages.post(0, 0,
                       "New authentication key: {}\nSet this key on your server and all your clients so that they "
                       "can authenticate the stream.",
                       static_cast<const char*>(text.text));
  config.encoderSettings.writeText(EncoderSettings::kPendingStreamKey, text.text);
  return true;
}

}  // namespace

bool deriveStreamKey(std::string_view password, TessarynInstanceConfig& config) {
  StreamKeyText text;
  return deriveInto(password, config, text);
}

StreamKeyText deriveStreamKeyText(std::string_view password, TessarynInstanceConfig& config) {
  StreamKeyText result;
  if (!deriveInto(password, config, result)) result.text[0] = '\0';
  return result;
}

void activateStreamKey(StreamSettings& settings, ParameterModel& model, TessarynInstanceConfig& config,
                       const ApplySettingsFn& apply) {
  char key[StreamSettings::kKeyLength + 1];
  copyBounded(key, sizeof key, settings.keyEntry, StreamSettings::kKeyLength);
  if (checkStreamKey(key, config, apply)) {
    copyBounded(settings.keyText, sizeof settings.keyText, key, StreamSettings::kKeyLength);
    setText(model, StreamKeyParams::PARAM_TSYN_Key, key);
    sodium_memzero(settings.keyEntry, sizeof settings.keyEntry);
    setText(model, StreamKeyParams::NOSAVEPARAM_TSYN_Hash, "");
  }
  sodium_memzero(key, sizeof key);
}

void activatePasswordKey(StreamSettings& settings, ParameterModel& model, TessarynInstanceConfig& config,
                         const ApplySettingsFn& apply) {
  char password[StreamSettings::kPasswordLength + 1];
  copyBounded(password, sizeof password, settings.keyPassword, StreamSettings::kPasswordLength);
  const StreamKeyText key = deriveStreamKeyText(std::string_view(password), config);
  sodium_memzero(password, sizeof password);
  if (apply) apply();
  if (!key.empty()) {
    copyBounded(settings.keyText, sizeof settings.keyText, key.text, StreamSettings::kKeyLength);
    setText(model, StreamKeyParams::PARAM_TSYN_Key, key.text);
    sodium_memzero(settings.keyPassword, sizeof settings.keyPassword);
    setText(model, StreamKeyParams::NOSAVEPARAM_TSYN_Password, "");
  }
}
