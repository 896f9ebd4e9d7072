// The recordings panel in the main window: CRecordSearchDlg as the window's
// panel child, with the window as the panel's host (play, synchronised play,
// pane count, and the pause of the playing panes while the cut and copy
// dialogs are open).
#pragma once

#include <memory>

#include "player/mainwin/orvane_dlg.h"

// The panel factory the Orvane program hands to COrvaneDlg.
std::unique_ptr<COrvanePanelLink> make_record_panel(COrvaneDlg* dlg);
