// strip-shot: shows the control strip below one pane that plays a recording,
// as the main window does, and saves a picture of it.
//
//   strip-shot OUT.png [--width 700] [--seconds 5] [--fast]
//
// The strip reads its skin and language from Orvane's folder
// (build/bin/orvane/Skin, build/bin/orvane/Language); the recording is made
// on the spot (test picture, channel and clock drawn in) and played by the
// players through the decoding layer, while a timer passes the pane's
// position to the strip every 200 ms.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/module_path.h"
#include "base/no_gl.h"
#include "platform/sembra/sembra.h"
#include "platform/sembra/widget_surface.h"
#include "platform/streamwriter/stream_writer.h"
#include "player/language/init_language.h"
#include "player/players/player_manager.h"
#include "player/strip/replayer_host.h"
#include "player/strip/replayer_view.h"
#include "skin/skin_seams.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: strip-shot OUT.png [--width N] [--seconds S] [--fast]\n");
  return 2;
}

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) return Usage();
  const std::string out = argv[1];
  int width = 700;
  int seconds = 5;
  bool fast = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
      width = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--fast") == 0) {
      fast = true;
    } else {
      return Usage();
    }
  }
  if (width < 100 || width > 4000 || seconds < 1 || seconds > 60) return Usage();
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  int rc = 0;
  {
    use_no_gl_integration();
    QApplication app(argc, argv);
    // Orvane's folder below this tool's (build/bin/orvane).
    const std::string programDir = GetModulePathInfo()->szModuleDir + "orvane/";
    CInitLanguage::Instance()->SetBaseDir(programDir);
    CInitLanguage::Instance()->Load(0);
    skin::SetTranslator(TranslateKey);

    QTemporaryDir temp;
    const std::string recording = QDir(temp.path()).filePath("ch03.h264").toStdString();
    streamwriter::Options o;
    o.width = 704;
    o.height = 396;
    o.channel = 3;
    o.durationSeconds = 60;
    o.startTime = vyr_time_make(24, 5, 19, 10, 0, 0);
    std::string error;
    if (!temp.isValid() || !streamwriter::writeStreamFile(o, recording, &error)) {
      std::fprintf(stderr, "strip-shot: cannot make the recording: %s\n", error.c_str());
      return 1;
    }

    QWidget window;
    window.setWindowTitle("Orvane");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* pane = new SembraVideoWidget(&window);
    pane->setFixedSize(width, width * 396 / 704);
    layout->addWidget(pane);

    CPlayerManager* players = CPlayerManager::Instance();
    players->CreatePlayer(pane, 0);
    CPlayerPanes panes(players);
    auto* strip = new CReplayerView(&panes, &window);
    panes.SetStrip(strip);
    if (!strip->Init(programDir)) {
      std::fprintf(stderr, "strip-shot: the strip could not be made\n");
      return 1;
    }
    strip->setFixedSize(width, 29);
    layout->addWidget(strip);
    window.show();

    // The main window's timer: position and index state of the pane.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      strip->SetPlayPos(0, players->GetPlayPos(0) >= 1000 ? 0 : players->GetPlayPos(0));
      strip->SetIndexReady(players->IsIndexReady(0));
    });
    timer.start(200);

    panes.PlayFile(recording.c_str());
    Wait(seconds * 1000);
    if (fast) {
      strip->OnFast();
      Wait(1000);
    }
    const QPixmap shot = window.grab();
    if (!shot.save(QString::fromStdString(out), "PNG")) {
      std::fprintf(stderr, "strip-shot: cannot write %s\n", out.c_str());
      rc = 1;
    }
    timer.stop();
    panes.StopAll();
    CPlayerManager::DeleteInstance();
    sembra_shutdown();
    skin::SetTranslator(nullptr);
    CInitLanguage::ReleaseInstance();
  }
  return rc;
}
