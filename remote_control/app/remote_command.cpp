/*
 * Turns frame points into clamped recorder pixels and formats the fields of an "OPRemoteCtrl"
 * command as hexadecimal text, joined into one styled JSON object.
 */
#include "remote_control/app/remote_command.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>

namespace quillet {

namespace {

std::string hex(unsigned value) {
  char buf[16];
  // Lowercase and unpadded: 1 gives "0x1".
  std::snprintf(buf, sizeof buf, "0x%x", value);
  return buf;
}

// The scaled coordinate, clamped in floating point before it becomes an
// int, so no frame point and no screen size can overflow the conversion.
int scaleClamped(int point, int frameSize, int screenSize) {
  // Example: a 1920-wide screen gives 1919; a screen wider than 65536 still gives 65535.
  const int last = std::min(screenSize, kMaxRecorderCoordinate + 1) - 1;
  const double v = double(point) / double(frameSize) * double(screenSize);
  // A point left of or above the frame gives a negative value and so pixel 0.
  if (!(v >= 0.0)) return 0;  // also NaN
  if (v >= double(last)) return last;
  return int(v);
}

}  // namespace

bool frameToRecorder(QPoint p, int frameW, int frameH, int screenW, int screenH, QPoint* out) {
  if (frameW <= 0 || frameH <= 0 || screenW <= 0 || screenH <= 0) return false;
  *out = QPoint(scaleClamped(p.x(), frameW, screenW), scaleClamped(p.y(), frameH, screenH));
  return true;
}

std::string remoteMessageText(int messageCode) { return hex(unsigned(messageCode)); }

std::string remoteButtonText(int keyType) { return hex(unsigned(keyType)); }

std::string remoteWheelText(int nWheel) { return nWheel >= 1 ? "0xffff0000" : "0x10000"; }

std::string remoteMoveStateText(int buttonState) {
  // None is "0", not "0x0".
  return buttonState == 0 ? std::string("0") : hex(unsigned(buttonState));
}

std::string remotePointText(QPoint recorderPixel) {
  char buf[32];
  // Both values are at most 0xFFFF after frameToRecorder, so each takes exactly four digits: (200,
  // 102) gives "0x00c80066".
  std::snprintf(buf, sizeof buf, "0x%04x%04x", unsigned(recorderPixel.x()), unsigned(recorderPixel.y()));
  return buf;
}

std::string remoteCommandText(const std::string& msg, const std::string& p1, const std::string& p2) {
  Json::Value command(Json::objectValue);
  command["msg"] = msg;
  command["P1"] = p1;
  command["P2"] = p2;
  Json::StyledWriter writer;
  return writer.write(command);
}

}  // namespace quillet
