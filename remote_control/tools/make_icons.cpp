// Paints Quillet's skin icons into a folder (remote_control/skin/icons in the
// source tree): the title-bar buttons, the logo and the drop-down arrow.
//
//   build/bin/quillet-make-icons remote_control/skin/icons
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

#include "base/no_gl.h"

namespace {

// The light stroke colour is the default of strokePen for the title-bar glyphs; kAccent fills the
// checked box.
const QColor kStroke(0xF2, 0xF5, 0xF8);
const QColor kAccent(0x3D, 0x9B, 0xE9);

// Paints one square PNG on a transparent ground, and returns false after printing a message when
// the file cannot be written.
bool paintIcon(const QString& path, int size, const std::function<void(QPainter&, double)>& draw) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Each drawing is written on a 32-unit grid, and s scales it to the image: 64 gives s = 2 and 32
  // gives s = 1.
  draw(p, size / 32.0);
  // Ends the painter so the image is no longer being painted on when it is saved.
  p.end();
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// Round caps and joins keep the line ends soft; at s = 1 the pen is 2.6 pixels wide.
QPen strokePen(double s, QColor color = kStroke) {
  return QPen(color, 2.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A screen with a pointer on it: the recorder's screen worked from afar.
void drawLogo(QPainter& p, double s) {
  // NoPen leaves the rounded background without an outline, and the gradient runs top to bottom
  // over the 32 units.
  p.setPen(Qt::NoPen);
  QLinearGradient g(0, 0, 0, 32 * s);
  g.setColorAt(0, QColor(0x4F, 0xA8, 0xF0));
  g.setColorAt(1, QColor(0x1F, 0x6F, 0xC0));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(1 * s, 1 * s, 30 * s, 30 * s), 7 * s, 7 * s);
  // The white outline of the screen, then the foot and the neck below it.
  p.setPen(QPen(Qt::white, 2.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(6 * s, 7 * s, 20 * s, 14 * s), 2 * s, 2 * s);
  p.drawLine(QPointF(12 * s, 25 * s), QPointF(20 * s, 25 * s));
  p.drawLine(QPointF(16 * s, 21 * s), QPointF(16 * s, 25 * s));
  // A closed pointer, filled white with a thin edge in the gradient's dark colour so that it
  // stands apart from the screen's white outline.
  QPainterPath arrow;
  arrow.moveTo(15 * s, 10 * s);
  arrow.lineTo(15 * s, 19.5 * s);
  arrow.lineTo(17.4 * s, 17.2 * s);
  arrow.lineTo(19.2 * s, 20.8 * s);
  arrow.lineTo(20.8 * s, 20 * s);
  arrow.lineTo(19 * s, 16.5 * s);
  arrow.lineTo(22.2 * s, 16.2 * s);
  arrow.closeSubpath();
  p.setPen(QPen(QColor(0x1F, 0x6F, 0xC0), 0.8 * s));
  p.setBrush(Qt::white);
  p.drawPath(arrow);
}

}  // namespace

int main(int argc, char** argv) {
  use_no_gl_integration();
  QGuiApplication app(argc, argv);
  // QGuiApplication has already taken its own options out of argc, so only the folder may remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  // Creates the folder and its parents; its result is not checked, so a failure shows up as failed
  // saves.
  QDir().mkpath(dir);
  auto at = [&](const char* name) { return dir + "/" + name; };
  // The non-short-circuiting &= keeps painting the other icons after a failure, and ok stays true
  // only if every save worked.
  bool ok = true;

  // The same drawing is saved under two names, both at 64 pixels.
  ok &= paintIcon(at("TopLogo.png"), 64, drawLogo);
  ok &= paintIcon(at("logo.png"), 64, drawLogo);
  // The title-bar icons are 32 pixels, so s is 1.
  ok &= paintIcon(at("sys_cls.png"), 32, [](QPainter& p, double s) {
    p.setPen(strokePen(s));
    p.drawLine(QPointF(9 * s, 9 * s), QPointF(23 * s, 23 * s));
    p.drawLine(QPointF(23 * s, 9 * s), QPointF(9 * s, 23 * s));
  });
  ok &= paintIcon(at("sys_max.png"), 32, [](QPainter& p, double s) {
    p.setPen(strokePen(s));
    p.drawRect(QRectF(8.5 * s, 8.5 * s, 15 * s, 15 * s));
  });
  // A front square plus the visible edge of the square behind it.
  ok &= paintIcon(at("sys_normal.png"), 32, [](QPainter& p, double s) {
    p.setPen(strokePen(s));
    p.drawRect(QRectF(8 * s, 12 * s, 12 * s, 12 * s));
    QPainterPath back;
    back.moveTo(12 * s, 12 * s);
    back.lineTo(12 * s, 8 * s);
    back.lineTo(24 * s, 8 * s);
    back.lineTo(24 * s, 20 * s);
    back.lineTo(20 * s, 20 * s);
    p.drawPath(back);
  });
  ok &= paintIcon(at("sys_min.png"), 32, [](QPainter& p, double s) {
    p.setPen(strokePen(s));
    p.drawLine(QPointF(8 * s, 22 * s), QPointF(24 * s, 22 * s));
  });
  ok &= paintIcon(at("sys_exit.png"), 32, [](QPainter& p, double s) {
    // A door left open and an arrow leaving it.
    p.setPen(strokePen(s));
    QPainterPath door;
    door.moveTo(17 * s, 9 * s);
    door.lineTo(17 * s, 7 * s);
    door.lineTo(7 * s, 7 * s);
    door.lineTo(7 * s, 25 * s);
    door.lineTo(17 * s, 25 * s);
    door.lineTo(17 * s, 23 * s);
    p.drawPath(door);
    p.drawLine(QPointF(13 * s, 16 * s), QPointF(26 * s, 16 * s));
    p.drawLine(QPointF(21.5 * s, 11.5 * s), QPointF(26 * s, 16 * s));
    p.drawLine(QPointF(21.5 * s, 20.5 * s), QPointF(26 * s, 16 * s));
  });
  ok &= paintIcon(at("sys_refresh.png"), 32, [](QPainter& p, double s) {
    p.setPen(strokePen(s));
    const QRectF circle(8 * s, 8 * s, 16 * s, 16 * s);
    // Qt's arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock:
    // this arc runs from 60° to 350°, leaving a 70° gap at the upper right.
    p.drawArc(circle, 60 * 16, 290 * 16);
    // The arrow head at the open end, pointing along the turn.
    QPainterPath head;
    head.moveTo(24.8 * s, 6.8 * s);
    head.lineTo(24.6 * s, 13.4 * s);
    head.lineTo(18.2 * s, 11.8 * s);
    // No brush, so the head stays an open chevron.
    p.setBrush(Qt::NoBrush);
    p.drawPath(head);
  });
  // The drop-down arrow uses its own grey and a thicker pen than strokePen.
  ok &= paintIcon(at("arrow_down.png"), 32, [](QPainter& p, double s) {
    p.setPen(QPen(QColor(0x5A, 0x67, 0x75), 3 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(9 * s, 13 * s), QPointF(16 * s, 20 * s));
    p.drawLine(QPointF(16 * s, 20 * s), QPointF(23 * s, 13 * s));
  });
  ok &= paintIcon(at("check_on.png"), 32, [](QPainter& p, double s) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(3 * s, 3 * s, 26 * s, 26 * s), 5 * s, 5 * s);
    p.setPen(QPen(Qt::white, 3.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(9 * s, 16.5 * s), QPointF(14 * s, 21.5 * s));
    p.drawLine(QPointF(14 * s, 21.5 * s), QPointF(23 * s, 11 * s));
  });
  ok &= paintIcon(at("check_off.png"), 32, [](QPainter& p, double s) {
    p.setPen(QPen(QColor(0x9A, 0xA5, 0xB1), 2 * s));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4 * s, 4 * s, 24 * s, 24 * s), 5 * s, 5 * s);
  });
  // Exits with 0 only when every icon was written.
  return ok ? 0 : 1;
}
