/*
 * Joins the recordings panel to the main window in both directions. RecordPanelLink is the
 * window's COrvanePanelLink: it hands out the CRecordSearchDlg as the panel widget and forwards
 * selection and destroy calls to it. The panel is built with the link as its IRecordPanelHost, so
 * play, synchronised play and pane-count requests go back to COrvaneDlg. Pausing and resuming
 * panes skip the window and act on the CPlayerManager singleton directly.
 */
#include "player/mainwin/record_panel_link.h"

#include "player/panel/record_search_dlg.h"
#include "player/players/player_manager.h"

namespace {

class RecordPanelLink : public COrvanePanelLink, public IRecordPanelHost {
 public:
  // dlg_ is declared before panel_, so it is already set when the panel receives this link as its
  // host.
  explicit RecordPanelLink(COrvaneDlg* dlg) : dlg_(dlg), panel_(new CRecordSearchDlg(this, dlg)) {}
  // The panel is a child of the window and goes with it; its poll stops in
  // OnDestroy, before the players go.
  QWidget* widget() override { return panel_; }
  std::string GetSelectedFilePath() override { return panel_->GetSelectedFilePath(); }
  void OnDestroy() override { panel_->OnDestroy(); }

  int PlayFile(const char* path) override { return dlg_->PlayFile(path); }
  void RoundWindowCount(int files) override { dlg_->RoundWindowCount(files); }
  int PlayFiles(const char (*sync)[128], int count) override { return dlg_->PlayFiles(sync, count); }
  std::vector<int> PausePlayingPanes() override { return pause_playing_panes(CPlayerManager::Instance()); }
  void ResumePanes(const std::vector<int>& panes) override { resume_panes(CPlayerManager::Instance(), panes); }

 private:
  COrvaneDlg* dlg_;
  CRecordSearchDlg* panel_;
};

}  // namespace

// The link keeps dlg as a plain pointer and never deletes it.
std::unique_ptr<COrvanePanelLink> make_record_panel(COrvaneDlg* dlg) { return std::make_unique<RecordPanelLink>(dlg); }
