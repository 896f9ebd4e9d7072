// tools/skin-gen/skin_gen.cpp -- the control-strip skin, drawn.
#include "tools/skin-gen/skin_gen.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

namespace skingen {

namespace {

// ---- colours ----

const QColor kSymbol(0xD5, 0xD9, 0xE0);
// Colours shared by the button, slider and logo drawings below; each group of plate and groove
// colours pairs a fill with its edge.
const QColor kSymbolHover(0xFF, 0xFF, 0xFF);
const QColor kSymbolDisabled(0x59, 0x60, 0x6B);
const QColor kPlateHover(0x3B, 0x42, 0x4D);
const QColor kPlateHoverEdge(0x50, 0x58, 0x64);
const QColor kPlateDown(0x2F, 0x6F, 0xD6);
const QColor kPlateDownEdge(0x24, 0x58, 0xAE);
const QColor kGroove(0x14, 0x17, 0x1B);
const QColor kGrooveEdge(0x0B, 0x0D, 0x10);
const QColor kGrooveLight(0x3A, 0x40, 0x48);
const QColor kAccent(0x3D, 0x8B, 0xFD);
const QColor kAccentLight(0x7A, 0xB0, 0xFF);

// The strip's background colour of row y: a dark vertical gradient with a
// light line on top and a dark one at the bottom.
QColor BackgroundRow(int y) {
  // Row 0 is the light top line and row kStripHeight - 1 the dark bottom one; rows between blend
  // from the first colour at row 1 (t = 0) to the second at row kStripHeight - 2 (t = 1).
  if (y <= 0) return QColor(0x4A, 0x50, 0x5A);
  if (y >= kStripHeight - 1) return QColor(0x10, 0x12, 0x15);
  const double t = double(y - 1) / double(kStripHeight - 3);
  // Rounds each blended channel to the nearest integer by adding 0.5 before truncating.
  auto mix = [t](int a, int b) { return int(a + (b - a) * t + 0.5); };
  return QColor(mix(0x33, 0x1C), mix(0x38, 0x1F), mix(0x41, 0x24));
}

// An image of width w showing strip rows top .. top + h - 1.
QImage BackgroundBand(int w, int top, int h) {
  // Every row is one solid colour, so pixels are written straight into each scan line, with no
  // painter.
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const QRgb c = BackgroundRow(top + y).rgb();
    QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) row[x] = c;
  }
  return img;
}

// ---- buttons ----

constexpr int kButtonWidth = 22;
constexpr int kButtonHeight = 20;
constexpr int kButtonTop = 5;
// Width of each state image: the eight cells end at x 238 (see CellRect), inside these 256
// columns.
constexpr int kStateImageWidth = 256;

// One state image is drawn per value, each with every button in that state.
enum class State { Up, Over, Down, Disable };

using Symbol = std::function<void(QPainterPath&)>;

void Triangle(QPainterPath& p, QPointF a, QPointF b, QPointF c) {
  p.moveTo(a);
  p.lineTo(b);
  p.lineTo(c);
  p.closeSubpath();
}

// Symbols in a 22 x 20 cell.
const Symbol kPlay = [](QPainterPath& p) { Triangle(p, {8, 4.5}, {8, 15.5}, {16.5, 10}); };
const Symbol kPause = [](QPainterPath& p) {
  p.addRoundedRect(QRectF(6.5, 5, 3.5, 10), 0.8, 0.8);
  p.addRoundedRect(QRectF(12, 5, 3.5, 10), 0.8, 0.8);
};
const Symbol kStop = [](QPainterPath& p) { p.addRoundedRect(QRectF(6.5, 5.5, 9, 9), 1.2, 1.2); };
const Symbol kFast = [](QPainterPath& p) {
  Triangle(p, {4, 5}, {4, 15}, {11, 10});
  Triangle(p, {11, 5}, {11, 15}, {18, 10});
};
const Symbol kBFast = [](QPainterPath& p) {
  Triangle(p, {18, 5}, {18, 15}, {11, 10});
  Triangle(p, {11, 5}, {11, 15}, {4, 10});
};
const Symbol kFront = [](QPainterPath& p) { Triangle(p, {14, 4.5}, {14, 15.5}, {5.5, 10}); };
const Symbol kNext = [](QPainterPath& p) {
  Triangle(p, {5.5, 5}, {5.5, 15}, {13, 10});
  p.addRect(QRectF(13.5, 5, 2.5, 10));
};
// Slower: a small triangle and "1/2".
const Symbol kSlower = [](QPainterPath& p) {
  Triangle(p, {3, 6}, {3, 14}, {8.5, 10});
  // "1": a stem with a small flag.
  p.addRect(QRectF(11, 4, 1.5, 6));
  Triangle(p, {11, 4}, {11, 5.8}, {9.6, 5.8});
  // "/"
  QPainterPath slash;
  slash.moveTo(17.2, 4);
  slash.lineTo(18.4, 4);
  slash.lineTo(13.6, 16);
  slash.lineTo(12.4, 16);
  slash.closeSubpath();
  p.addPath(slash);
  // "2": an arc, a diagonal and a foot.
  QPainterPathStroker stroker;
  stroker.setWidth(1.4);
  stroker.setCapStyle(Qt::FlatCap);
  stroker.setJoinStyle(Qt::MiterJoin);
  QPainterPath two;
  two.moveTo(15.4, 12);
  two.cubicTo(15.6, 10.2, 18.8, 10.2, 18.8, 11.9);
  two.cubicTo(18.8, 13.2, 16.6, 14.2, 15.6, 15.4);
  two.lineTo(19.2, 15.4);
  p.addPath(stroker.createStroke(two));
};

struct Button {
  const char* name;
  const char* tip;
  // Fills a path in the 22 x 20 cell's own coordinates; DrawButton moves the painter to the cell
  // first.
  Symbol symbol;
};

// The order of the cells in the state images.
const std::vector<Button>& Buttons() {
  // Built once, on the first call; the index of each entry is its cell number both in the state
  // images and in the Position lines of the config.
  static const std::vector<Button> buttons = {
      {"Play", "Play", kPlay},       {"Pause", "Pause", kPause},   {"Stop", "Stop", kStop},
      {"Slower", "Slow", kSlower},   {"Fast", "Fast", kFast},      {"Front", "Back", kFront},
      {"Next", "NextFrame", kNext},  {"BFast", "BFast", kBFast},
  };
  return buttons;
}

// Cells are 30 pixels apart starting at x 6: index 0 spans x 6..28 and index 7 spans x 216..238,
// all at y 5..25.
QRect CellRect(size_t index) { return QRect(6 + int(index) * 30, kButtonTop, kButtonWidth, kButtonHeight); }

void DrawButton(QPainter& p, const QRect& cell, const Symbol& symbol, State state) {
  // save and restore keep the translate and pen settings of one button from leaking into the next.
  p.save();
  p.translate(cell.topLeft());
  p.setRenderHint(QPainter::Antialiasing, true);
  QColor ink = kSymbol;
  switch (state) {
    case State::Up: break;
    case State::Over:
      p.setPen(QPen(kPlateHoverEdge, 1));
      p.setBrush(kPlateHover);
      // The plate is inset half a pixel so its 1-pixel edge falls on whole pixels inside the cell.
      p.drawRoundedRect(QRectF(0.5, 0.5, kButtonWidth - 1, kButtonHeight - 1), 4, 4);
      ink = kSymbolHover;
      break;
    case State::Down:
      p.setPen(QPen(kPlateDownEdge, 1));
      p.setBrush(kPlateDown);
      p.drawRoundedRect(QRectF(0.5, 0.5, kButtonWidth - 1, kButtonHeight - 1), 4, 4);
      ink = kSymbolHover;
      // Shifts the symbol, not the plate, half a pixel down and right, so a pressed button's
      // symbol sits slightly lower.
      p.translate(0.5, 0.5);
      break;
    case State::Disable: ink = kSymbolDisabled; break;
  }
  QPainterPath path;
  // Winding fill makes overlapping subpaths, such as the stem and flag of "1" or the stroked "2"
  // against the slash, fill as their union instead of cancelling where they overlap.
  path.setFillRule(Qt::WindingFill);
  symbol(path);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPath(path);
  p.restore();
}

QImage StateImage(State state) {
  // Starts from the same full-height background as strip_back.bmp, so only the buttons differ
  // between the state images and the back image.
  QImage img = BackgroundBand(kStateImageWidth, 0, kStripHeight);
  QPainter p(&img);
  for (size_t i = 0; i < Buttons().size(); ++i) DrawButton(p, CellRect(i), Buttons()[i].symbol, state);
  return img;
}

// ---- slider ----

constexpr int kSliderTop = 8;
constexpr int kSliderHeight = 13;
constexpr int kTrackWidth = 40;

// The groove: rounded at the left, open to the right so that widening the
// image by its last columns continues it.
QImage Track(bool active) {
  // A band of strip rows kSliderTop .. kSliderTop + 12, so the track matches the strip background
  // behind it.
  QImage img = BackgroundBand(kTrackWidth, kSliderTop, kSliderHeight);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The groove is 50 wide in a 40-wide image, so its rounded right end falls outside and is cut
  // off, leaving the right edge open.
  const QRectF groove(1.5, 4.5, kTrackWidth + 10, 4);
  p.setPen(QPen(active ? QColor(0x24, 0x58, 0xAE) : kGrooveEdge, 1));
  p.setBrush(active ? kAccent : kGroove);
  p.drawRoundedRect(groove, 2, 2);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(active ? kAccentLight : kGrooveLight);
  // A 1-pixel line from x 4 to 40 with antialiasing off: at y 5 along the groove's upper part when
  // active, at y 9 on its lower edge otherwise.
  p.drawLine(QPointF(4, active ? 5 : 9), QPointF(kTrackWidth, active ? 5 : 9));
  return img;
}

constexpr int kThumbWidth = 10;

QImage Thumb(bool active) {
  QImage img = BackgroundBand(kThumbWidth, kSliderTop, kSliderHeight);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(active ? kAccent : QColor(0x8C, 0x95, 0xA1), 1));
  p.setBrush(active ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xE3, 0xE7, 0xEC));
  // The thumb's body spans x 0.5..9.5 and y 1.5..11.5, inside the 10 x 13 image with a pixel of
  // background above and below.
  p.drawRoundedRect(QRectF(0.5, 1.5, kThumbWidth - 1, kSliderHeight - 3), 3, 3);
  return img;
}

// ---- logo ----

QImage Logo() {
  // Filled with a solid colour first, since a new QImage's pixels are not set.
  QImage img(160, 90, QImage::Format_RGB32);
  img.fill(QColor(0x16, 0x19, 0x1D));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // A lens ring with a play triangle: a recorder's picture, waiting.
  p.setPen(QPen(QColor(0x2C, 0x32, 0x3A), 6));
  p.setBrush(Qt::NoBrush);
  // Two concentric rings around (80, 45): a 6-wide one of radius 27 and a 2.5-wide accent one of
  // radius 21, with the play triangle inside both.
  p.drawEllipse(QPointF(80, 45), 27, 27);
  p.setPen(QPen(kAccent, 2.5));
  p.drawEllipse(QPointF(80, 45), 21, 21);
  QPainterPath play;
  Triangle(play, {73, 34}, {73, 56}, {92, 45});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xD5, 0xD9, 0xE0));
  p.drawPath(play);
  return img;
}

std::string Bmp(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Converted to RGB32 first, so every file is written from the same pixel format whatever the
  // image was built with.
  image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
  // Copies the encoded bytes out of the QByteArray the buffer wrote into.
  return std::string(bytes.constData(), size_t(bytes.size()));
}

std::string ConfigText() {
  std::ostringstream s;
  s << "; The playback control strip's skin.  Made by tools/skin-gen; edit the\n"
       "; generator, not this file.\n"
       "[MainSettings]\n"
       "BackImage_Up=strip_up.bmp\n"
       "BackImage_Over=strip_over.bmp\n"
       "BackImage_Down=strip_down.bmp\n"
       "BackImage_Disable=strip_disable.bmp\n"
       "BackImage_Log=strip_back.bmp\n"
       "MainWindow_Size=700, "
    << kStripHeight
    << "\n"
       "IsUseMask=0\n"
       "IsFullScreen=0\n"
       "Slider_Slider_Up=slider_track.bmp\n"
       "Slider_Slider_Over=slider_track_over.bmp\n"
       "Slider_Thumb_Up=slider_thumb.bmp\n"
       "Slider_Thumb_Over=slider_thumb_over.bmp\n"
       "\n"
       "[MainButtons]\n";
  for (size_t i = 0; i < Buttons().size(); ++i) {
    const Button& b = Buttons()[i];
    const QRect r = CellRect(i);
    // Each button gets its visibility, its cell as left, top, right, bottom (Play: 6, 5, 28, 25)
    // and its tip text, in Buttons() order.
    s << b.name << "_IsVisible=1\n"
      << b.name << "_Position=" << r.left() << ", " << r.top() << ", " << r.left() + r.width() << ", "
      << r.top() + r.height() << "\n"
      << b.name << "_TipText=" << b.tip << "\n";
  }
  return s.str();
}

}  // namespace

// Every skin file as a name and its bytes, all drawn in memory so nothing touches the disk until
// WriteStripSkin.
std::map<std::string, std::string> RenderStripSkin() {
  std::map<std::string, std::string> files;
  files["replayer_config.ini"] = ConfigText();
  // The background alone, without buttons.
  files["strip_back.bmp"] = Bmp(BackgroundBand(kStateImageWidth, 0, kStripHeight));
  files["strip_up.bmp"] = Bmp(StateImage(State::Up));
  files["strip_over.bmp"] = Bmp(StateImage(State::Over));
  files["strip_down.bmp"] = Bmp(StateImage(State::Down));
  files["strip_disable.bmp"] = Bmp(StateImage(State::Disable));
  files["slider_track.bmp"] = Bmp(Track(false));
  files["slider_track_over.bmp"] = Bmp(Track(true));
  files["slider_thumb.bmp"] = Bmp(Thumb(false));
  files["slider_thumb_over.bmp"] = Bmp(Thumb(true));
  // logo.bmp is produced alongside the others but is not named in the config text.
  files["logo.bmp"] = Bmp(Logo());
  return files;
}

bool WriteStripSkin(const std::string& dir) {
  // mkpath also creates missing parent folders and succeeds if the folder is already there.
  if (!QDir().mkpath(QString::fromStdString(dir))) {
    std::fprintf(stderr, "skin-gen: cannot create %s\n", dir.c_str());
    return false;
  }
  // Files are written in the map's name order; the first failure stops the loop and leaves files
  // already written in place.
  for (const auto& [name, bytes] : RenderStripSkin()) {
    QFile file(QString::fromStdString(dir + "/" + name));
    // Truncate makes a rewrite replace a longer older file completely; a short write counts as a
    // failure just as a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
      std::fprintf(stderr, "skin-gen: cannot write %s/%s\n", dir.c_str(), name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace skingen
