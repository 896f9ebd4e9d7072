#include "player/shell/ui_seams.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <mutex>

#include "base/singleton.h"
#include "base/module_path.h"
#include "player/language/init_language.h"

namespace {

constexpr const char* kControlIdProperty = "controlId";

struct Seams {
  std::mutex mutex;
  MessageHandler message;
  FolderBrowserHandler folder;
  ModalRunner modal;
  SaveFileHandler saveFile;
  std::string programDir;
};

// Used until the very end of the program: never destroyed.
Seams& seams() { return *base::Singleton<Seams>::instance(); }

template <class T>
T current(T Seams::*member) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  return seams().*member;
}

}  // namespace

void SetMessageHandler(MessageHandler handler) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().message = std::move(handler);
}

void SetFolderBrowserHandler(FolderBrowserHandler handler) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().folder = std::move(handler);
}

void SetModalRunner(ModalRunner handler) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().modal = std::move(handler);
}

void SetSaveFileHandler(SaveFileHandler handler) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().saveFile = std::move(handler);
}

QString ProgramTitle() { return TrKey("Orvane"); }

void ShowMessage(QWidget* owner, const QString& text, const QString& caption) {
  const QString title = caption.isEmpty() ? ProgramTitle() : caption;
  if (MessageHandler handler = current(&Seams::message)) {
    handler(owner, title, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
  box.exec();
}

QString BrowseFolder(QWidget* owner, const QString& title) {
  if (FolderBrowserHandler handler = current(&Seams::folder)) return handler(owner, title);
  return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

QString SaveFileName(QWidget* owner, const QString& title, const QString& proposed, const QString& filter,
                     const QString& defaultSuffix) {
  if (SaveFileHandler handler = current(&Seams::saveFile)) return handler(owner, title, proposed, filter);
  QFileDialog dialog(owner, title, proposed, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(proposed);
  dialog.setDefaultSuffix(defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

int RunModal(QDialog* dialog) {
  if (ModalRunner handler = current(&Seams::modal)) return handler(dialog);
  return dialog->exec();
}

QString TrKey(const std::string& key) {
  return QString::fromStdString(CInitLanguage::Instance()->Translate(key));
}

std::string ProgramDir() {
  std::string dir = current(&Seams::programDir);
  return dir.empty() ? GetModulePathInfo()->szModuleDir : dir;
}

void SetProgramDirForTest(const std::string& dir) {
  std::string value = dir;
  if (!value.empty() && value.back() != '/') value += '/';
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().programDir = value;
}

std::string ConfigPath() { return ProgramDir() + "Config.ini"; }

void SetControlId(QWidget* widget, int id) {
  widget->setProperty(kControlIdProperty, id);
  widget->setObjectName(QStringLiteral("ctl%1").arg(id));
}

int ControlId(const QWidget* widget) {
  const QVariant v = widget->property(kControlIdProperty);
  return v.isValid() ? v.toInt() : -1;
}

QWidget* FindControl(const QWidget* dialog, int id) {
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (ControlId(w) == id) return w;
  }
  return nullptr;
}

ScopedUiSeams::ScopedUiSeams() {
  SetMessageHandler([this](QWidget*, const QString& caption, const QString& text) {
    messages.push_back({caption, text});
  });
  SetModalRunner([this](QDialog* dialog) {
    ++modalRuns;
    return runModal ? runModal(dialog) : int(QDialog::Rejected);
  });
  SetFolderBrowserHandler([this](QWidget* owner, const QString& title) {
    return browseFolder ? browseFolder(owner, title) : QString();
  });
  SetSaveFileHandler([this](QWidget* owner, const QString& title, const QString& proposed, const QString& filter) {
    return saveFile ? saveFile(owner, title, proposed, filter) : QString();
  });
}

ScopedUiSeams::~ScopedUiSeams() {
  SetMessageHandler(nullptr);
  SetModalRunner(nullptr);
  SetFolderBrowserHandler(nullptr);
  SetSaveFileHandler(nullptr);
}
