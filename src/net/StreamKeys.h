#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>

#include "params/names/ParamIds.h"

class ParameterModel;
class TessarynInstanceConfig;
struct StreamSettings;

// The operator's ways of setting the stream key: a key typed as 32
// hexadecimal digits, or a key derived from a password. Either way the key is
// handed to the sender through the pending stream-key text and shown as the
// active key parameter.

namespace StreamKeyParams {
using ids::PARAM_TSYN_PasswordProtectStream;
using ids::PARAM_TSYN_Key;  // the active key, 32 hexadecimal digits; saved
using ids::NOSAVEPARAM_TSYN_Password;
using ids::NOSAVEPARAM_TSYN_Password_Apply;
using ids::NOSAVEPARAM_TSYN_Hash;  // a typed key
using ids::NOSAVEPARAM_TSYN_Hash_Apply;
}  // namespace StreamKeyParams

// Key derivation: Argon2i version 1.3, opslimit 4, 32 MiB, 16-byte output. The
// salt is fixed so that encoder and decoders derive the same key from the same
// password; it is part of the interchange format.
inline constexpr unsigned char kStreamKeySalt[16] = {'T', 'e', 's', 's', 'a', 'r', 'y', 'n',
                                                     'S', 't', 'r', 'e', 'a', 'm', 'K', 'y'};
inline constexpr unsigned long long kStreamKeyOpsLimit = 4;
inline constexpr size_t kStreamKeyMemLimit = 33554432;

// A key as 32 hexadecimal digits; wiped when it goes out of scope.
struct StreamKeyText {
  char text[33] = {};
  StreamKeyText() = default;
  StreamKeyText(const StreamKeyText& other) { std::memcpy(text, other.text, sizeof text); }
  StreamKeyText& operator=(const StreamKeyText& other) {
    std::memcpy(text, other.text, sizeof text);
    return *this;
  }
  ~StreamKeyText() { sodium_memzero(text, sizeof text); }
  bool empty() const { return text[0] == '\0'; }
};

// The apply step the key actions run (applySettings for the host).
using ApplySettingsFn = std::function<void()>;

// Checks a typed key with a temporary protector; a valid key becomes the
// pending key text and `apply` runs. An empty text is refused silently, any
// other invalid text with "Failed to decode stream protection key, incorrect
// length". Returns whether the key was accepted.
bool checkStreamKey(const char* text, TessarynInstanceConfig& config, const ApplySettingsFn& apply);

// Derives the key from the password bytes (as stored, no terminating zero),
// posts it for the operator ("New authentication key: ...", kind 0) and makes
// it the pending key text. An empty password is refused. Returns success.
bool deriveStreamKey(std::string_view password, TessarynInstanceConfig& config);

// deriveStreamKey, returning the new key text, or an empty one on failure.
StreamKeyText deriveStreamKeyText(std::string_view password, TessarynInstanceConfig& config);

// The action of "Activate hash|": the typed key (at most 32 characters of the
// entry) is checked and, when accepted, becomes the active key (its text
// buffer and PARAM_TSYN_Key) and the entry is cleared; a refused key stays in
// its field.
void activateStreamKey(StreamSettings& settings, ParameterModel& model, TessarynInstanceConfig& config,
                       const ApplySettingsFn& apply);

// The action of "Password to hash|": derives the key from the password (at
// most 128 characters), runs `apply` whether or not a key came back and, on
// success, shows the key as the active key and clears the password.
void activatePasswordKey(StreamSettings& settings, ParameterModel& model, TessarynInstanceConfig& config,
                         const ApplySettingsFn& apply);
