// skin/skin_seams.h -- what the skinned widgets hand to the desktop, behind
// seams that tests replace: message boxes and opening a link.  The
// translator the program installs for the texts they show.  Also the
// control numbers that dialogs and tests find their controls by.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace skin {

// A message box with the application's display name as caption and an OK
// button.  The default shows a modal QMessageBox; tests install a recorder.
using MessageBoxFn = std::function<void(QWidget* parent, const QString& text, QMessageBox::Icon icon)>;
void SetMessageBoxHook(MessageBoxFn hook);  // null restores the default
void ShowMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon);

// Opens a link the desktop's way (QDesktopServices::openUrl).  Tests install
// a recorder; the default answers whether the desktop took it.
using OpenUrlFn = std::function<bool(const QUrl& url)>;
void SetOpenUrlHook(OpenUrlFn hook);  // null restores the default
bool OpenUrl(const QUrl& url);

// The text to show for a text key (captions, tooltips, messages and menu
// items of the skinned widgets).  The program installs its language's
// lookup once at start-up, before any skinned window; the default shows the
// key as it stands.
using TranslateFn = std::function<QString(const QString& key)>;
void SetTranslator(TranslateFn translate);  // null restores the default
QString Translate(const QString& key);

// Control numbers: each control of a skinned dialog keeps its number in the
// dynamic property "controlId".
inline constexpr const char* kControlIdProperty = "controlId";
void SetControlId(QWidget* control, int id);
// The control's number, -1 when it has none.
int ControlId(const QWidget* control);
// The first descendant of parent with that number, or null.
QWidget* FindControl(QWidget* parent, int id);

}  // namespace skin
