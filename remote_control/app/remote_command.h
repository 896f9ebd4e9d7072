// The remote-control command "OPRemoteCtrl": where a point of the video
// frame lies on the recorder's screen, and the command's text.
//
// A command is a JSON object of three strings written with jsoncpp's styled
// writer, members in byte order of their names:
//
//   {
//      "P1" : "0x1",
//      "P2" : "0x00c80066",
//      "msg" : "0x20008"
//   }
//
// "msg" is the message code in hexadecimal, "P1" the button (or the wheel
// step, or the button state of a timer move) and "P2" the recorder pixel,
// x then y, four hexadecimal digits each.
#pragma once

#include <QPoint>
#include <string>

namespace quillet {

// Recorder pixels are carried in 16 bits each.
constexpr int kMaxRecorderCoordinate = 0xFFFF;

// The recorder pixel under frame point p of a frame frameW by frameH that
// shows a screen of screenW by screenH: p scaled, truncated toward zero and
// clamped to the screen (and to 16 bits), so a point outside the frame
// gives the nearest pixel on its edge. False, and *out untouched, when any
// of the four sizes is 0 or less: nothing may be sent then.
bool frameToRecorder(QPoint p, int frameW, int frameH, int screenW, int screenH, QPoint* out);

// "0x" and the message code in lowercase hexadecimal ("0x20006").
std::string remoteMessageText(int messageCode);
// P1 of a button message: "0x" and the button code ("0x1", "0x2").
std::string remoteButtonText(int keyType);
// P1 of a wheel step: "0xffff0000" for a positive step, else "0x10000".
std::string remoteWheelText(int nWheel);
// P1 of a timer move: "0x" and the button state, or "0" for none.
std::string remoteMoveStateText(int buttonState);
// P2: "0x", then x and y in lowercase hexadecimal, at least four digits each.
std::string remotePointText(QPoint recorderPixel);

// The command text (styled JSON, ending in a newline).
std::string remoteCommandText(const std::string& msg, const std::string& p1, const std::string& p2);

}  // namespace quillet
