// Stream-key and password texts. Input: the key text, optionally a NUL and a
// password text. The key is checked against a plain reading of the rule
// (exactly 32 hexadecimal digits), becomes the pending key only when valid,
// and goes through the "Activate hash" action as a typed entry. Inputs whose
// first byte is 0xFF also run the "Password to hash" action on the password
// (a memory-hard derivation of about a tenth of a second, so only those).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "params/ParamTestSupport.h"
#include "net/StreamKeys.h"
#include "settings/TessarynInstanceConfig.h"

namespace {

bool referenceValid(const std::string& text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string pendingKey(TessarynInstanceConfig& config) {
  char text[EncoderSettings::kTextCapacity];
  config.encoderSettings.readText(EncoderSettings::kPendingStreamKey, text, sizeof text);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TessarynInstanceConfig config;
  static TreeHarness tree;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string key = input.substr(0, split);
  const std::string password = split == std::string::npos ? std::string() : input.substr(split + 1);

  config.encoderSettings.writeText(EncoderSettings::kPendingStreamKey, "");
  int applied = 0;
  const bool valid = checkStreamKey(key.c_str(), config, [&] { ++applied; });
  fuzzCheck(valid == referenceValid(key));
  fuzzCheck(applied == (valid ? 1 : 0));
  fuzzCheck(pendingKey(config) == (valid ? key : std::string()));

  StreamSettings& settings = tree.parameters.settings;
  std::memset(settings.keyEntry, 0, sizeof settings.keyEntry);
  std::memcpy(settings.keyEntry, key.data(), std::min(key.size(), sizeof settings.keyEntry - 1));
  const std::string entry = settings.keyEntry;
  activateStreamKey(settings, *tree.model, config, {});
  if (referenceValid(entry)) {
    fuzzCheck(entry == settings.keyText);
    fuzzCheck(settings.keyEntry[0] == '\0');
  } else {
    fuzzCheck(entry == settings.keyEntry);
  }

  if (size > 0 && data[0] == 0xFF) {
    std::memset(settings.keyPassword, 0, sizeof settings.keyPassword);
    std::memcpy(settings.keyPassword, password.data(),
                std::min(password.size(), sizeof settings.keyPassword - 1));
    const bool hasPassword = settings.keyPassword[0] != '\0';
    activatePasswordKey(settings, *tree.model, config, {});
    fuzzCheck(referenceValid(settings.keyText) || !hasPassword);
    fuzzCheck(!hasPassword || settings.keyPassword[0] == '\0');
  }
  return 0;
}
