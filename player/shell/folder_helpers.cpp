/*
 * Shared folder steps: a UTF-8 byte-length check, the translated folder browser, and creating a
 * folder with its parents.
 */
#include "player/shell/folder_helpers.h"

#include <QDir>
#include <QFileInfo>

#include "player/shell/ui_seams.h"

bool FolderFitsField(const QString& folder) { return size_t(folder.toUtf8().size()) < kFolderFieldSize; }

QString browse_for_folder(QWidget* owner) { return BrowseFolder(owner, TrKey("Selectfolder")); }

bool create_directory_tree(const QString& path, QWidget* owner) {
  if (path.isEmpty()) {
    ShowMessage(owner, TrKey("EmptyFolder"));
    return false;
  }
  if (QFileInfo(path).isDir()) return true;
  // Success also needs the path to be a directory afterwards, not only a true result from mkpath.
  return QDir().mkpath(path) && QFileInfo(path).isDir();
}
