// bench-panel-fill: how long the recordings panel takes to fill its tree
// from a recorder disk, as a user opens it.
//
// The panel (CRecordSearchDlg over the real recording file system, the disks
// of RECFS_DISKS) scans the disks when it is made; then, each run, the tree
// is rebuilt (the scan again) and every partition node and every day node of
// the first disk node is expanded, which lists the recordings of every
// channel of every day (each listed recording opened once, as the panel
// does). Printed per run: the scan, the fill of all days, the rows listed.
//
//   RECFS_DISKS=disk.img bench-panel-fill [--runs N]
#include <QApplication>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/no_gl.h"
#include "infra/src/infra.h"
#include "player/panel/record_search_dlg.h"

namespace {

class NullHost : public IRecordPanelHost {
 public:
  int PlayFile(const char*) override { return 1; }
  void RoundWindowCount(int) override {}
  int PlayFiles(const char (*)[128], int) override { return 1; }
  std::vector<int> PausePlayingPanes() override { return {}; }
  void ResumePanes(const std::vector<int>&) override {}
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: RECFS_DISKS=disk.img bench-panel-fill [--runs N]\n");
      return 2;
    }
  }
  if (std::getenv("RECFS_DISKS") == nullptr) {
    std::fprintf(stderr, "bench-panel-fill: set RECFS_DISKS to the disk image\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  use_no_gl_integration();
  QApplication app(argc, argv);
  CInfra::instance()->start();
  int rc = 0;
  {
    NullHost host;
    CRecordSearchDlg panel(&host);
    for (int run = 0; run < runs; ++run) {
      auto t0 = std::chrono::steady_clock::now();
      panel.RefreshDiskList();
      const double scan = seconds_since(t0);
      QTreeWidget* tree = panel.Tree();
      if (tree->topLevelItemCount() == 0) {
        std::fprintf(stderr, "bench-panel-fill: no recorder disk\n");
        rc = 1;
        break;
      }
      t0 = std::chrono::steady_clock::now();
      QTreeWidgetItem* disk = tree->topLevelItem(0);
      disk->setExpanded(true);
      int days = 0, rows = 0;
      for (int p = 0; p < disk->childCount(); ++p) {
        QTreeWidgetItem* part = disk->child(p);
        part->setExpanded(true);
        for (int d = 0; d < part->childCount(); ++d) {
          QTreeWidgetItem* day = part->child(d);
          day->setExpanded(true);
          ++days;
          for (int c = 0; c < day->childCount(); ++c)
            for (int r = 0; r < day->child(c)->childCount(); ++r)
              rows += CRecordSearchDlg::Level(day->child(c)->child(r)) == kPanelRecording;
        }
      }
      const double fill = seconds_since(t0);
      std::printf("run %d: scan %.3f s, fill %.3f s (%d days, %d recordings listed)\n", run + 1, scan, fill, days,
                  rows);
      std::fflush(stdout);
    }
    panel.OnDestroy();
  }
  CInfra::instance()->stop();
  CInfra::destroyInstance();
  return rc;
}
