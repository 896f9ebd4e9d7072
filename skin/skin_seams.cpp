// skin/skin_seams.cpp -- message boxes, links, the translator and control numbers.
#include "skin/skin_seams.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QWidget>

namespace skin {

namespace {
// Each hook is a function-local static, made on first use; an empty std::function selects the
// default behaviour.
MessageBoxFn& MessageHook() {
  static MessageBoxFn hook;
  return hook;
}
OpenUrlFn& UrlHook() {
  static OpenUrlFn hook;
  return hook;
}
TranslateFn& Translator() {
  static TranslateFn translate;
  return translate;
}
}  // namespace

void SetMessageBoxHook(MessageBoxFn hook) { MessageHook() = std::move(hook); }

void ShowMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
  // An installed hook replaces the box entirely; the default box is modal, and exec blocks until
  // it closes.
  if (MessageHook()) {
    MessageHook()(parent, text, icon);
    return;
  }
  QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  box.exec();
}

void SetOpenUrlHook(OpenUrlFn hook) { UrlHook() = std::move(hook); }

bool OpenUrl(const QUrl& url) {
  // The hook's answer is returned exactly as it comes.
  if (UrlHook()) return UrlHook()(url);
  return QDesktopServices::openUrl(url);
}

void SetTranslator(TranslateFn translate) { Translator() = std::move(translate); }

// With no translator installed, the key itself is the text.
QString Translate(const QString& key) { return Translator() ? Translator()(key) : key; }

void SetControlId(QWidget* control, int id) {
  if (control != nullptr) control->setProperty(kControlIdProperty, id);
}

int ControlId(const QWidget* control) {
  if (control == nullptr) return -1;
  const QVariant v = control->property(kControlIdProperty);
  // A widget without the property answers -1.
  return v.isValid() ? v.toInt() : -1;
}

QWidget* FindControl(QWidget* parent, int id) {
  if (parent == nullptr) return nullptr;
  // Takes the first match that findChildren yields across all descendants. Since ControlId gives
  // -1 for widgets without a number, asking for -1 returns the first descendant that has no
  // number.
  for (QWidget* w : parent->findChildren<QWidget*>()) {
    if (ControlId(w) == id) return w;
  }
  return nullptr;
}

}  // namespace skin
