/*
 * Builds the snapshot folder dialog in code: a read-only box showing m_strPath, a browse button
 * and OK. OnInitDialog loads the last folder from SavePicTo/SavePath. OnFilePath replaces
 * m_strPath only with a non-empty choice. OnOK refuses an empty or over-long folder; otherwise it
 * stores the folder, creates it when missing and accepts.
 */
#include "player/shell/save_pic_to_dlg.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/profile/profile.h"
#include "player/language/init_language.h"
#include "player/shell/folder_helpers.h"
#include "player/shell/language_dlgs.h"
#include "player/shell/ui_seams.h"

CSavePicTo::CSavePicTo(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_SAVE_PIC_TO);
  setWindowTitle(QStringLiteral("SelectTargetPath"));
  m_editPath = new QLineEdit(this);
  // m_strPath changes only through loading and browsing, and each of these updates the box too.
  m_editPath->setReadOnly(true);
  SetControlId(m_editPath, IDC_EDIT_FILE_PATH);
  m_browse = new QPushButton(QStringLiteral("FilePath"), this);
  SetControlId(m_browse, IDC_BUTTON_FILE_PATH);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(m_ok, IDOK_BUTTON);
  m_ok->setDefault(true);

  auto* row = new QHBoxLayout;
  row->addWidget(m_editPath, 1);
  row->addWidget(m_browse);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttons);
  setMinimumWidth(420);

  connect(m_browse, &QPushButton::clicked, this, &CSavePicTo::OnFilePath);
  connect(m_ok, &QPushButton::clicked, this, &CSavePicTo::OnOK);
  OnInitDialog();
}

bool CSavePicTo::OnInitDialog() {
  m_strPath = QString::fromStdString(
      profile::GetProfileString("SavePicTo", "SavePath", "", kFolderFieldSize, ConfigPath()));
  m_editPath->setText(m_strPath);
  // The title and the two buttons; the folder box is left alone.
  CInitLanguage::Instance()->TranslateDialog(this);
  return true;
}

void CSavePicTo::OnFilePath() {
  const QString chosen = browse_for_folder(this);
  if (!chosen.isEmpty()) m_strPath = chosen;
  // The box is rewritten even on cancel, which shows the unchanged folder again.
  m_editPath->setText(m_strPath);
}

void CSavePicTo::OnOK() {
  if (m_strPath.isEmpty()) {
    // Called with the empty path only for its message; it creates nothing and returns false.
    create_directory_tree(m_strPath, this);  // says that the folder is empty
    return;
  }
  // Example: a folder of 260 UTF-8 bytes fails, since the stored field holds at most 259 plus its
  // terminator.
  if (!FolderFitsField(m_strPath)) {
    ShowMessage(this, TrKey("PathTooLong"));
    return;
  }
  if (!profile::WriteProfileString("SavePicTo", "SavePath", m_strPath.toStdString(), ConfigPath())) {
    // The folder still serves this snapshot; only the next dialog will not
    // open on it.
    ShowMessage(this, TrKey("SaveSettingFailed"));
  }
  if (!QFileInfo(m_strPath).isDir()) create_directory_tree(m_strPath, this);
  accept();
}
