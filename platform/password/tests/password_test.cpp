// The password layer: round trips, the key file, and the values that must
// not verify.
#include "platform/password/password.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class PasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
  }
  std::string keyPath() const { return home_ + "/config/orvane/password.key"; }

  orvane_test::TempDir tmp_{"orvane-password"};
  const std::string home_ = tmp_.path();
};

std::string sealed(const std::string& plain) {
  std::string stored;
  EXPECT_TRUE(EncryptStringEX(plain, stored, 1));
  return stored;
}

}  // namespace

TEST_F(PasswordTest, RoundTripsEveryKindOfPassword) {
  const std::string cases[] = {
      "",
      "secret",
      "100%s %d %n%%",                    // never taken as a format
      "  spaces  inside and around  ",
      "Grüße, пароль, 密码",              // UTF-8 letters
      std::string(255, 'x'),              // the longest the dialogs store
      std::string("a\0b", 3),             // bytes after a NUL survive too
  };
  for (const std::string& plain : cases) {
    const std::string stored = sealed(plain);
    EXPECT_EQ(stored.rfind(kPasswordPrefix, 0), 0u) << stored;
    // An INI value: one line, no blanks at either end, no ';' or '#'.
    EXPECT_EQ(stored.find_first_of("\r\n ;#"), std::string::npos) << stored;
    EXPECT_EQ(stored.find(plain.empty() ? std::string("\x01") : plain), std::string::npos);
    std::string back = "junk";
    EXPECT_TRUE(DecryptStringEX(stored, back, 1));
    EXPECT_EQ(back, plain);
  }
  // Two seals of one password differ (fresh nonce) and both open.
  EXPECT_NE(sealed("same"), sealed("same"));
}

TEST_F(PasswordTest, KeyFileIsPrivateAndMadeOnlyByEncryption) {
  std::string plain;
  // An empty stored text is an empty password and needs no key.
  EXPECT_EQ(password_decrypt("", &plain), PasswordStatus::Ok);
  EXPECT_FALSE(fs::exists(keyPath()));
  // Decrypting something without a key says so and makes no key.
  EXPECT_EQ(password_decrypt(std::string(kPasswordPrefix) + "AAAA", &plain), PasswordStatus::Damaged);
  EXPECT_FALSE(fs::exists(keyPath()));

  const std::string stored = sealed("pw");
  ASSERT_EQ(password_key_path(), keyPath());
  struct stat st {};
  ASSERT_EQ(stat(keyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(stat((home_ + "/config/orvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  // No temporary file is left beside the key.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/config/orvane"), fs::directory_iterator()), 1);

  // The second encryption keeps the key: the first value still opens.
  sealed("other");
  EXPECT_EQ(password_decrypt(stored, &plain), PasswordStatus::Ok);
  EXPECT_EQ(plain, "pw");
}

TEST_F(PasswordTest, FallsBackToHomeConfigWhenXdgIsUnsetOrRelative) {
  const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home_.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(password_key_path(), home_ + "/.config/orvane/password.key");
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(password_key_path(), home_ + "/.config/orvane/password.key");
  const std::string stored = sealed("pw");
  EXPECT_TRUE(fs::exists(home_ + "/.config/orvane/password.key"));
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(PasswordTest, ValuesThatCannotBeVerifiedAreRefused) {
  const std::string stored = sealed("correct horse");
  std::string plain = "left over";

  // Every change of one character of the stored text is refused.
  for (size_t i = std::string(kPasswordPrefix).size(); i < stored.size(); ++i) {
    std::string bad = stored;
    bad[i] = bad[i] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(DecryptStringEX(bad, plain, 1)) << "position " << i;
    EXPECT_TRUE(plain.empty());
  }
  const std::string others[] = {
      "correct horse",                                  // a value stored in the clear
      stored.substr(std::string(kPasswordPrefix).size()),  // no prefix
      stored.substr(0, stored.size() - 4),              // cut
      stored + "AAAA",                                  // lengthened
      std::string(kPasswordPrefix),                     // nothing sealed
      std::string(kPasswordPrefix) + "!!!!",            // not base64
  };
  for (const std::string& bad : others) {
    EXPECT_EQ(password_decrypt(bad, &plain), PasswordStatus::Damaged) << bad;
    EXPECT_TRUE(plain.empty());
  }

  // A key file of the wrong size is not a key.
  {
    std::ofstream(keyPath(), std::ios::trunc) << "short";
  }
  EXPECT_EQ(password_decrypt(stored, &plain), PasswordStatus::BadKey);

  // Without the key file the value cannot be verified, and nothing is made.
  fs::remove(keyPath());
  EXPECT_EQ(password_decrypt(stored, &plain), PasswordStatus::NoKey);
  EXPECT_FALSE(DecryptStringEX(stored, plain, 1));
  EXPECT_FALSE(fs::exists(keyPath()));

  // A new key (the next encryption makes one) cannot open the old value.
  sealed("new");
  EXPECT_EQ(password_decrypt(stored, &plain), PasswordStatus::Damaged);
}

TEST_F(PasswordTest, NoPlaceForTheKeyIsAnError) {
  // The config folder's place is a file: no key can be made.
  std::ofstream(home_ + "/config") << "a file";
  std::string stored = "junk";
  EXPECT_EQ(password_encrypt("pw", &stored), PasswordStatus::SystemError);
  EXPECT_TRUE(stored.empty());
  EXPECT_FALSE(EncryptStringEX("pw", stored, 1));
}
