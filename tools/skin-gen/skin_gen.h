// tools/skin-gen/skin_gen.h -- draws the program's own control-strip skin.
//
// Every image of player/Skin is drawn here with QPainter (shapes only, no
// fonts, so the output is the same on every machine): the strip's background,
// the four state images holding the eight buttons, the slider's track and
// thumb (plain and active) and the pane logo, plus "replayer_config.ini" that
// names them and places the buttons.
//
//   build/bin/skin-gen player/Skin     # rewrites the skin files there
#pragma once

#include <QImage>
#include <map>
#include <string>

namespace skingen {

// The strip's height in pixels (the main window gives it 29).
inline constexpr int kStripHeight = 29;

// File name -> contents (images as BMP bytes, the INI file as text).
std::map<std::string, std::string> RenderStripSkin();

// Writes RenderStripSkin() into dir (created when missing); false on an
// error, with a line on standard error.
bool WriteStripSkin(const std::string& dir);

}  // namespace skingen
