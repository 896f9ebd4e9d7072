// Choosing and creating target folders, for the snapshot, cut and copy
// dialogs.
#pragma once

#include <QString>
#include <cstddef>

class QWidget;

// The folder settings ("SavePath", "CutPath", "CopyPath") are read into a
// field of this many bytes, so a folder of more UTF-8 bytes than
// kFolderFieldSize - 1 cannot be stored whole: such a folder is refused,
// never cut to a different one.
constexpr size_t kFolderFieldSize = 260;
bool FolderFitsField(const QString& folder);

// The folder browser titled with the translation of "Selectfolder"; the
// chosen folder, or empty when the user cancels.
QString browse_for_folder(QWidget* owner);

// Creates the folder with every missing parent; an absolute path stays
// absolute. An empty path shows the translation of "EmptyFolder" (owned by
// owner) and creates nothing. True when the folder exists afterwards.
bool create_directory_tree(const QString& path, QWidget* owner = nullptr);
