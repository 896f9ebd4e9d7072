// Makes the picture of Quillet's widgets in docs/remote-control.md: a
// window with the title bar over a live picture, and the title bar's Close
// confirmation in the message box over it.
//
//   xvfb-run -a -s "-screen 0 1200x760x24" build/release/test-bin/quillet-widgets-shot out.png
//
// The message box is two windows, the overlay over the window and the white
// box above it. On an X server without a compositor (Xvfb) the overlay
// shows the window as it was when the box opened, under a dark veil. The
// picture is the X server's own screen over the window's area once both of
// the box's windows are on it: what a user of such a desktop sees.
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

#include "base/no_gl.h"
#include "platform/sembra/widget_surface.h"
#include "remote_control/widgets/message_box.h"
#include "remote_control/widgets/program_files.h"
#include "remote_control/widgets/title_widget.h"
#include "remote_control/widgets/video_frame.h"

namespace {

// A stand-in for the recorder's screen: four camera tiles and a menu bar.
QImage recorderScreen(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const int w = size.width();
  const int h = size.height();
  const int bar = 34;      // the menu bar at the bottom
  const int th = h - bar;  // the tiles above it
  const QColor tiles[4] = {QColor(0x3C, 0x5A, 0x46), QColor(0x4B, 0x55, 0x6E),
                           QColor(0x6A, 0x5B, 0x48), QColor(0x3F, 0x4F, 0x63)};
  for (int i = 0; i < 4; ++i) {
    const QRect tile((i % 2) * w / 2, (i / 2) * th / 2, w / 2, th / 2);
    QLinearGradient g(tile.topLeft(), tile.bottomRight());
    g.setColorAt(0, tiles[i].lighter(130));
    g.setColorAt(1, tiles[i].darker(160));
    p.fillRect(tile, g);
    p.setPen(QPen(QColor(0, 0, 0), 2));
    p.drawRect(tile);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 11, QFont::Bold));
    p.drawText(tile.adjusted(12, 10, -12, -10), Qt::AlignLeft | Qt::AlignTop,
               QString("CAM %1").arg(i + 1));
    p.setFont(QFont("DejaVu Sans Mono", 10));
    p.drawText(tile.adjusted(12, 10, -12, -10), Qt::AlignRight | Qt::AlignBottom,
               "2024-05-19 10:42:07");
  }
  p.fillRect(QRect(0, th, w, bar), QColor(20, 24, 30));
  p.setPen(QColor(0xE0, 0xE6, 0xEC));
  p.setFont(QFont("DejaVu Sans", 10));
  int x = 14;
  for (const char* item : {"Main Menu", "Playback", "Record", "Alarm", "System"}) {
    p.drawText(QPoint(x, h - 12), item);
    x += 110;
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  use_no_gl_integration();
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <picture.png>\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  app.setStyleSheet(quilletStyleSheet(quilletProgramDir()));

  // The window as the program lays it out: title frame, then the picture.
  QWidget window(nullptr, Qt::FramelessWindowHint);
  window.setObjectName("MainFrame");
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  auto* top = new QFrame(&window);
  top->setObjectName("TitleWidget");
  top->setFixedHeight(45);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new CTitleWidget(&window, true);
  bar->setFixedHeight(45);
  topLayout->addWidget(bar);
  layout->addWidget(top);
  auto* video = new CVideoFrame(&window);
  layout->addWidget(video, 1);
  window.resize(900, 600);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  window.move(screen.x() + (screen.width() - window.width()) / 2,
              screen.y() + (screen.height() - window.height()) / 2);
  window.show();

  SembraPicture picture;
  picture.image = recorderScreen(QSize(898, 553));
  picture.width = picture.image.width();
  picture.height = picture.image.height();
  video->surface()->present(picture);

  int status = 1;
  CMessageBox::setExecHook([&](CMessageBox& box) {
    box.show();
    if (box.translucentOverlay()) {
      std::fprintf(stderr, "the desktop composites: run under Xvfb for the picture of the veil\n");
    }
    // Until the overlay and the box are mapped and exposed (at most 10 s),
    // then their first paint is flushed to the X server.
    const auto exposed = [](QWidget* w) {
      return w->windowHandle() != nullptr && w->windowHandle()->isExposed();
    };
    for (int i = 0; i < 500 && !(exposed(&box) && exposed(box.frame())); ++i) {
      QApplication::processEvents();
      QThread::msleep(20);
    }
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    if (exposed(&box) && exposed(box.frame())) {
      const QRect area = window.frameGeometry();
      const QImage shot = QGuiApplication::primaryScreen()
                              ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                              .toImage();
      status = shot.save(out, "PNG") ? 0 : 1;
    } else {
      std::fprintf(stderr, "the message box did not appear on the screen\n");
    }

    box.customButtons().last()->click();  // No
    return box.result();
  });
  QTimer::singleShot(300, bar, &CTitleWidget::btnCloseClicked);
  QTimer::singleShot(600, &app, &QApplication::quit);
  app.exec();
  if (status != 0) std::fprintf(stderr, "could not write %s\n", argv[1]);
  return status;
}
