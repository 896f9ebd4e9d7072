// The title bar of Quillet's frameless windows: logo, title, and the tool
// buttons Refresh, Logout, Minimise, Maximise/Restore and Close.
//
// Close and Logout ask in a CMessageBox first and emit closeSignal or
// exitSignal on Yes. Pressing any mouse button on the bar and moving drags
// the window; a left double click maximises or restores it (main-window mode
// only). In dialog mode (mainWindowMode false) Logout, Minimise and Maximise
// are hidden.
//
// Every tool button carries the style sheet's object name "SysBtn"; its
// name in the form stays in the property "formName" ("btnClose", ...).
//
// On Wayland a client cannot place its windows: there a left press hands
// the drag to the compositor (startSystemMove) instead.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "ui_title_widget.h"

class QToolButton;

class CTitleWidget : public QWidget {
  Q_OBJECT

 public:
  CTitleWidget(QWidget* parent, bool mainWindowMode);
  ~CTitleWidget() override;

  // The tool button named name in the form ("btnClose", "btnMax", ...).
  QToolButton* button(const char* name) const;
  bool isMaximizedByBar() const { return maximized; }

 signals:
  void closeSignal();
  void exitSignal();
  void refreshResolution();

 public slots:
  void btnCloseClicked();
  void btnMaxClicked();
  void btnMinClicked();
  void btnExitClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // True when the user answers Yes to text.
  bool confirm(const QString& text);
  void setButton(QToolButton* button, const char* icon, const QString& toolTip);

  Ui_CTitleWidget ui;
  QPoint dragWindowPos{0, 0};
  QPoint dragCursorPos{0, 0};
  QPointer<QWidget> hostWindow;
  bool pressed = false;
  bool maximized = false;
  bool mainWindowMode;
};
