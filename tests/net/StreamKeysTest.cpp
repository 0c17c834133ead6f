/*
 * Exercises the stream key actions against a real parameter model: deriving a key from a password
 * with Argon2i, typing a key in directly, and checking a key text. An accepted key becomes the
 * encoder settings' pending key and brings one call of the apply callback, which the fixture
 * counts. The actions also show the key in the key parameter and clear their input field. A
 * refused typed or checked key leaves the pending key and the count alone, while the password
 * action applies even with an empty password.
 */
#include "net/StreamKeys.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>

#include "RecordedInstance.h"
#include "params/PString.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"

namespace {

// The parameter model with its parameters object, as the key actions see them.
struct KeyModel {
  // root, parameters and model are declared in that order, so the model is built from both and
  // destroyed before them; the root then points back at it and is marked ready.
  KeyModel() {
    model = std::make_unique<ParameterModel>(&parameters, &root);
    root.model = model.get();
    root.ready = true;
  }
  std::string text(int id) { return model->getStringParam(id)->getValue(); }
  bool changed(int id) { return model->getParam(id)->changed.isSet(0); }

  ApplicationRoot root;
  TestParameters parameters;
  std::unique_ptr<ParameterModel> model;
};

constexpr char kTestPasswordKey[] = "6f3edb54ab4280722436e86296b26719";

class StreamKeysTest : public ::testing::Test {
 protected:
  nettest::RecordedInstance instance;
  KeyModel keyModel;
  // These references bind into keyModel, which is declared earlier and so already built.
  StreamSettings& settings = keyModel.parameters.settings;
  ParameterModel& model = *keyModel.model;
  int applies = 0;
  ApplySettingsFn apply = [this] { ++applies; };

  std::string pendingText() {
    char text[EncoderSettings::kTextCapacity];
    instance.config.encoderSettings.readText(EncoderSettings::kPendingStreamKey, text, sizeof text);
    return text;
  }
};

TEST_F(StreamKeysTest, PasswordKeyIsArgon2i13WithTheFixedSalt) {
  ASSERT_EQ(sodium_init() >= 0, true);
  unsigned char direct[16];
  const unsigned char salt[16] = {0x54, 0x65, 0x73, 0x73, 0x61, 0x72, 0x79, 0x6E,
                                  0x53, 0x74, 0x72, 0x65, 0x61, 0x6D, 0x4B, 0x79};
  // Recomputes the key straight through libsodium: 16-byte output, opslimit 4, memlimit 33554432
  // bytes (32 MiB), Argon2i 1.3 and a fixed 16-byte salt; deriveStreamKey must use the same
  // parameters to match.
  ASSERT_EQ(crypto_pwhash(direct, 16, "test", 4, salt, 4, 33554432, crypto_pwhash_ALG_ARGON2I13), 0);
  EXPECT_EQ(nettest::toHex(direct, 16), kTestPasswordKey);

  ASSERT_TRUE(deriveStreamKey("test", instance.config));
  EXPECT_EQ(pendingText(), kTestPasswordKey);
  const auto posted = instance.posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].kind, 0);
  EXPECT_NE(posted[0].text.find(std::string("New authentication key: ") + kTestPasswordKey +
                                "\nSet this key on your server and all your clients so that they can "
                                "authenticate the stream."),
            std::string::npos);
  // The key is posted to the user but never written to the log.
  EXPECT_EQ(instance.logCount(kTestPasswordKey), 0);
}

TEST_F(StreamKeysTest, EmptyPasswordIsRefused) {
  EXPECT_FALSE(deriveStreamKey("", instance.config));
  EXPECT_TRUE(deriveStreamKeyText("", instance.config).empty());
  EXPECT_EQ(pendingText(), "");
  // deriveStreamKey and deriveStreamKeyText each post and log the refusal once, hence two of each.
  EXPECT_EQ(instance.postCount("Password is empty - no key derived", 2), 2);
  EXPECT_EQ(instance.logCount("Password is empty - no key derived"), 2);
}

TEST_F(StreamKeysTest, PasswordActionShowsTheKeyAndClearsThePassword) {
  std::strcpy(settings.keyPassword, "test");
  activatePasswordKey(settings, model, instance.config, apply);
  EXPECT_EQ(applies, 1);
  EXPECT_STREQ(settings.keyText, kTestPasswordKey);
  EXPECT_EQ(keyModel.text(StreamKeyParams::PARAM_TSYN_Key), kTestPasswordKey);
  EXPECT_STREQ(settings.keyPassword, "");
  // The password is cleared in both the settings and its parameter, after the derived key is shown
  // in both.
  EXPECT_EQ(keyModel.text(StreamKeyParams::NOSAVEPARAM_TSYN_Password), "");
  EXPECT_EQ(pendingText(), kTestPasswordKey);
}

TEST_F(StreamKeysTest, EmptyPasswordActionStillAppliesAndKeepsTheField) {
  // With an empty password no key is derived, yet apply is still called once.
  activatePasswordKey(settings, model, instance.config, apply);
  EXPECT_EQ(applies, 1);
  EXPECT_STREQ(settings.keyText, "");
  EXPECT_EQ(keyModel.text(StreamKeyParams::PARAM_TSYN_Key), "");
  EXPECT_EQ(pendingText(), "");
}

TEST_F(StreamKeysTest, TypedKeys) {
  struct Case {
    const char* name;
    const char* entry;
    bool accepted;
    const char* key;  // the key handed over when accepted
    int decodeMessages;
  };
  const Case cases[] = {
      {"upper case", "000102030405060708090A0B0C0D0E0F", true, "000102030405060708090A0B0C0D0E0F", 0},
      {"31 digits", "000102030405060708090A0B0C0D0E0", false, "", 1},
      {"40 characters", "000102030405060708090a0b0c0d0e0fXYZ12345", true, "000102030405060708090a0b0c0d0e0f", 0},
      {"empty", "", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh instance and model per case keep post counts and changed flags from leaking into the
    // next case.
    nettest::RecordedInstance fresh;
    KeyModel km;
    StreamSettings& s = km.parameters.settings;
    int applied = 0;
    // The entry field holds 32 characters; the longer text models a field
    // whose text reaches past them (into the next field).
    char entry[64] = {};
    std::strcpy(entry, c.entry);
    // keyEntry gets the first 32 characters plus the one at index 32: the terminator for entries
    // up to 32 long, 'X' for the 40-character one, whose first 32 characters become the key.
    std::memcpy(s.keyEntry, entry, 32);
    s.keyEntry[32] = entry[32];
    activateStreamKey(s, *km.model, fresh.config, [&] { ++applied; });
    char pending[EncoderSettings::kTextCapacity];
    fresh.config.encoderSettings.readText(EncoderSettings::kPendingStreamKey, pending, sizeof pending);
    // Only the 31-digit entry posts a decode message; an empty entry is refused silently.
    EXPECT_EQ(fresh.postCount("Failed to decode stream protection key, incorrect length", 3), c.decodeMessages);
    if (c.accepted) {
      EXPECT_EQ(applied, 1);
      EXPECT_STREQ(pending, c.key);
      EXPECT_STREQ(s.keyText, c.key);
      EXPECT_EQ(km.text(StreamKeyParams::PARAM_TSYN_Key), c.key);
      EXPECT_TRUE(km.changed(StreamKeyParams::PARAM_TSYN_Key));
      EXPECT_STREQ(s.keyEntry, "");
      EXPECT_EQ(km.text(StreamKeyParams::NOSAVEPARAM_TSYN_Hash), "");
    } else {
      EXPECT_EQ(applied, 0);
      EXPECT_STREQ(pending, "");
      EXPECT_STREQ(s.keyText, "");
      EXPECT_EQ(km.text(StreamKeyParams::PARAM_TSYN_Key), "");
      EXPECT_FALSE(km.changed(StreamKeyParams::PARAM_TSYN_Key));
      // A refused entry stays as typed; strnlen bounds the read at 33 since the entry may have no
      // terminator within it.
      EXPECT_EQ(std::string(s.keyEntry, strnlen(s.keyEntry, 33)), std::string(c.entry).substr(0, 33));
    }
  }
}

TEST_F(StreamKeysTest, CheckStreamKeyHandsOverOnlyValidKeys) {
  EXPECT_TRUE(checkStreamKey("ffeeddccbbaa99887766554433221100", instance.config, apply));
  EXPECT_EQ(pendingText(), "ffeeddccbbaa99887766554433221100");
  EXPECT_EQ(applies, 1);
  // An invalid text leaves the previous pending key and does not call apply.
  EXPECT_FALSE(checkStreamKey("xyz", instance.config, apply));
  EXPECT_EQ(pendingText(), "ffeeddccbbaa99887766554433221100");
  EXPECT_EQ(applies, 1);
}

}  // namespace
