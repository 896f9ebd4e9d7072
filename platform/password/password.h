// The password layer of Orvane: how the login password is stored in
// "Config.ini".
//
// A stored password is "OVP1:" followed by the base64 (standard alphabet, with
// padding) of a 24-byte nonce and the secretbox ciphertext (libsodium,
// XSalsa20-Poly1305) of the password's bytes. The key is 32 random bytes in a
// per-user file of mode 0600:
//
//   $XDG_CONFIG_HOME/orvane/password.key   (or ~/.config/orvane/password.key)
//
// created on the first encryption and never by a decryption. A stored value
// whose key file is missing, or that was changed, or that was sealed under
// another key, cannot be verified: the caller must refuse the login or the
// change, never compare with an empty text.
//
//   std::string stored;
//   if (EncryptStringEX(typed, stored, 1)) profile.write("Password", stored);
//   std::string plain;
//   switch (password_decrypt(storedText, &plain)) { ... }
#pragma once

#include <string>

// Passwords longer than this are not stored whole by the dialogs; the layer
// itself takes any length.
constexpr int kPasswordMaxChars = 255;

// The prefix of every stored value.
constexpr const char* kPasswordPrefix = "OVP1:";

enum class PasswordStatus {
  Ok,         // done
  NoKey,      // the key file is missing or unreadable (decryption never makes one)
  BadKey,     // the key file exists but is not a key (wrong size)
  Damaged,    // the stored value is not ours, was changed, or belongs to another key
  SystemError // the key could not be made or written, or the library failed
};

// A short English description of a status, for logs (never contains a secret).
const char* password_status_text(PasswordStatus status);

// The key file path for the current environment (not created).
std::string password_key_path();

// Seals plain into stored. Makes the key file when there is none.
PasswordStatus password_encrypt(const std::string& plain, std::string* stored);

// Opens stored into plain. An empty stored text is an empty password (Ok)
// without touching the key. On any failure plain is cleared.
PasswordStatus password_decrypt(const std::string& stored, std::string* plain);

// The password library's two calls as the dialogs make them (the third
// argument is always 1 and is not used). True on success; on failure the
// output is empty.
bool EncryptStringEX(const std::string& plain, std::string& stored, int mode);
bool DecryptStringEX(const std::string& stored, std::string& plain, int mode);
