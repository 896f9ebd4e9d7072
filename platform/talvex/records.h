// The fixed-size records that the remote control exchanges with the network
// layer. Each is its bytes, little-endian, at fixed offsets; the accessors
// read and write the fields one by one (never a struct laid over bytes), so
// a record can be zero-filled, handed to a call and read back at the
// offsets the remote control uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvex {

int32_t readRecordInt(const uint8_t* bytes, size_t offset);
void writeRecordInt(uint8_t* bytes, size_t offset, int32_t value);
// The text of a field of fieldSize bytes: up to its first NUL, never past
// the field.
std::string readRecordText(const uint8_t* bytes, size_t offset, size_t fieldSize);
// Writes at most fieldSize - 1 bytes of text (cut at a whole UTF-8 sequence)
// and zero-fills the rest of the field, so the field always ends in NUL.
void writeRecordText(uint8_t* bytes, size_t offset, size_t fieldSize, const std::string& text);

}  // namespace talvex

// Filled by talvex_login. Zero-filled by the caller, who may set the client
// options (offsets 704..831) first.
struct TalvexDeviceInfo {
  static constexpr size_t kSize = 832;
  static constexpr size_t kTextSize = 64;
  static constexpr size_t kSoftwareVersionOffset = 0;    // text
  static constexpr size_t kModelOffset = 64;             // text
  static constexpr size_t kSerialOffset = 128;           // text
  static constexpr size_t kCameraChannelsOffset = 288;   // int32
  static constexpr size_t kAlarmInputsOffset = 292;      // int32
  static constexpr size_t kAlarmOutputsOffset = 296;     // int32
  static constexpr size_t kExtraChannelsOffset = 324;    // int32
  static constexpr size_t kMessageOffset = 444;          // text: the recorder's word, or why a login failed
  static constexpr size_t kClientOptionsOffset = 704;    // 32 int32 set by the caller
  static constexpr size_t kEncryptCodeOffset = 828;      // the last client option
  // Highest channel count taken from a recorder for each of the two counts.
  static constexpr int32_t kMaxChannels = 1024;

  uint8_t bytes[kSize] = {};

  int32_t cameraChannels() const { return talvex::readRecordInt(bytes, kCameraChannelsOffset); }
  int32_t extraChannels() const { return talvex::readRecordInt(bytes, kExtraChannelsOffset); }
  int32_t encryptCode() const { return talvex::readRecordInt(bytes, kEncryptCodeOffset); }
  std::string message() const { return talvex::readRecordText(bytes, kMessageOffset, kTextSize); }
  std::string serial() const { return talvex::readRecordText(bytes, kSerialOffset, kTextSize); }
  std::string model() const { return talvex::readRecordText(bytes, kModelOffset, kTextSize); }
  std::string softwareVersion() const {
    return talvex::readRecordText(bytes, kSoftwareVersionOffset, kTextSize);
  }
  void setEncryptCode(int32_t v) { talvex::writeRecordInt(bytes, kEncryptCodeOffset, v); }
  void setMessage(const std::string& text) {
    talvex::writeRecordText(bytes, kMessageOffset, kTextSize, text);
  }
};

// The application information of TVX_InitAppInfo: three credentials of 32
// hexadecimal characters, each NUL-terminated in 64 bytes, and an int32 1.
struct TalvexAppInfo {
  static constexpr size_t kSize = 196;
  static constexpr size_t kCredentialSize = 64;
  static constexpr size_t kCredentialOffsets[3] = {0, 64, 128};
  static constexpr size_t kFlagOffset = 192;

  uint8_t bytes[kSize] = {};

  std::string credential(int i) const {
    return talvex::readRecordText(bytes, kCredentialOffsets[i], kCredentialSize);
  }
  void setCredential(int i, const std::string& text) {
    talvex::writeRecordText(bytes, kCredentialOffsets[i], kCredentialSize, text);
  }
  int32_t flag() const { return talvex::readRecordInt(bytes, kFlagOffset); }
  void setFlag(int32_t v) { talvex::writeRecordInt(bytes, kFlagOffset, v); }
};

// What the recorder can do (configuration query 9).
struct TalvexSystemFunctions {
  static constexpr size_t kSize = 229;
  static constexpr size_t kRemoteControlOffset = 212;  // non-zero: remote control supported

  uint8_t bytes[kSize] = {};

  bool remoteControl() const { return bytes[kRemoteControlOffset] != 0; }
  void setRemoteControl(bool on) { bytes[kRemoteControlOffset] = on ? 1 : 0; }
};

// The recorder's screen size (configuration query 127).
struct TalvexVgaResolution {
  static constexpr size_t kSize = 8;
  static constexpr size_t kHeightOffset = 0;
  static constexpr size_t kWidthOffset = 4;

  uint8_t bytes[kSize] = {};

  int32_t height() const { return talvex::readRecordInt(bytes, kHeightOffset); }
  int32_t width() const { return talvex::readRecordInt(bytes, kWidthOffset); }
  void set(int32_t width, int32_t height) {
    talvex::writeRecordInt(bytes, kHeightOffset, height);
    talvex::writeRecordInt(bytes, kWidthOffset, width);
  }
};

// The request of talvex_start_realplay: channel, stream type, mode, then
// zeros (a pointer-sized zero at 16).
struct TalvexRealPlayRequest {
  static constexpr size_t kSize = 24;
  static constexpr size_t kChannelOffset = 0;
  static constexpr size_t kStreamTypeOffset = 4;
  static constexpr size_t kModeOffset = 8;

  uint8_t bytes[kSize] = {};

  int32_t channel() const { return talvex::readRecordInt(bytes, kChannelOffset); }
  int32_t streamType() const { return talvex::readRecordInt(bytes, kStreamTypeOffset); }
  int32_t mode() const { return talvex::readRecordInt(bytes, kModeOffset); }
  void set(int32_t channel, int32_t streamType = 0, int32_t mode = 0) {
    talvex::writeRecordInt(bytes, kChannelOffset, channel);
    talvex::writeRecordInt(bytes, kStreamTypeOffset, streamType);
    talvex::writeRecordInt(bytes, kModeOffset, mode);
  }
};
