/*
 * Builds a title bar that drives the window passed as its parent. Close and logout ask through a
 * message box before emitting closeSignal or exitSignal; the bar also toggles maximise, minimises,
 * and forwards refresh as refreshResolution. Presses and moves on the bar drag the window.
 * hostWindow, maximized and pressed are shared state: each slot returns at once without a host,
 * maximized flips only in btnMaxClicked and freezes dragging, and pressed is set by any press but
 * cleared only by a left release. Buttons are renamed "SysBtn", so button() finds them by their
 * "formName" property.
 */
#include "remote_control/widgets/title_widget.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>
#include <QWindow>

#include "remote_control/widgets/message_box.h"
#include "remote_control/widgets/program_files.h"

CTitleWidget::CTitleWidget(QWidget* parent, bool mainWindowMode)
    : QWidget(parent), hostWindow(parent), mainWindowMode(mainWindowMode) {
  ui.setupUi(this);
  setObjectName(QStringLiteral("TitleWidget"));

  if (!mainWindowMode) {
    ui.btnMax->hide();
    ui.btnMin->hide();
    ui.btnExit->hide();
  }

  const QPixmap logo(quilletProgramFile(QStringLiteral("/skin/icons/TopLogo.png")));
  if (!logo.isNull()) {
    // The logo is stretched to the label's exact size, ignoring the image's aspect ratio.
    ui.labelLogo->setPixmap(logo.scaled(ui.labelLogo->size(), Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation));
  }

  setButton(ui.btnClose, "/skin/icons/sys_cls.png", tr("Close"));
  setButton(ui.btnMax, "/skin/icons/sys_max.png", tr("Max"));
  setButton(ui.btnMin, "/skin/icons/sys_min.png", tr("Min"));
  setButton(ui.btnExit, "/skin/icons/sys_exit.png", tr("Logout"));
  setButton(ui.btnRefresh, "/skin/icons/sys_refresh.png", tr("Refresh resolution"));
  for (QToolButton* b : {ui.btnClose, ui.btnMax, ui.btnMin, ui.btnExit, ui.btnRefresh}) {
    b->setFixedSize(25, 25);
    // The form name is kept before the rename, because afterwards all five buttons share the same
    // object name.
    b->setProperty("formName", b->objectName());
    b->setObjectName(QStringLiteral("SysBtn"));
  }

  connect(ui.btnClose, &QToolButton::clicked, this, &CTitleWidget::btnCloseClicked);
  connect(ui.btnMax, &QToolButton::clicked, this, &CTitleWidget::btnMaxClicked);
  connect(ui.btnMin, &QToolButton::clicked, this, &CTitleWidget::btnMinClicked);
  connect(ui.btnExit, &QToolButton::clicked, this, &CTitleWidget::btnExitClicked);
  connect(ui.btnRefresh, &QToolButton::clicked, this, &CTitleWidget::refreshResolution);
}

CTitleWidget::~CTitleWidget() = default;

QToolButton* CTitleWidget::button(const char* name) const {
  for (QToolButton* b : findChildren<QToolButton*>()) {
    if (b->property("formName").toString() == QLatin1String(name)) return b;
  }
  return nullptr;
}

void CTitleWidget::setButton(QToolButton* button, const char* icon, const QString& toolTip) {
  button->setIcon(QIcon(quilletProgramFile(QString::fromLatin1(icon))));
  button->setToolTip(toolTip);
}

bool CTitleWidget::confirm(const QString& text) {
  // The box runs a modal loop: this bar or its window may be gone after it.
  QPointer<CTitleWidget> self(this);
  const int answer = CMessageBox::question(hostWindow, tr("Prompt"), text, tr("Yes"), tr("No"));
  // Only 0, the first button ("Yes"), counts as agreement. A deleted bar also gives false, so
  // callers never emit from a destroyed object.
  return self && answer == 0;
}

void CTitleWidget::btnCloseClicked() {
  if (!hostWindow) return;
  if (confirm(QStringLiteral("%1?").arg(tr("Do you want to close")))) emit closeSignal();
}

void CTitleWidget::btnExitClicked() {
  if (!hostWindow) return;
  if (confirm(tr("Do you want to logout?"))) emit exitSignal();
}

void CTitleWidget::btnMaxClicked() {
  if (!hostWindow) return;
  // maximized follows only this slot's toggles, not window state changed by other means.
  if (maximized) {
    hostWindow->showNormal();
    setButton(ui.btnMax, "/skin/icons/sys_max.png", tr("Max"));
  } else {
    hostWindow->showMaximized();
    setButton(ui.btnMax, "/skin/icons/sys_normal.png", tr("Normal"));
  }
  maximized = !maximized;
}

void CTitleWidget::btnMinClicked() {
  if (!hostWindow) return;
  hostWindow->showMinimized();
}

void CTitleWidget::mousePressEvent(QMouseEvent* event) {
  // Any button starts a drag, because the press is not filtered by button.
  pressed = true;
  if (hostWindow) dragWindowPos = hostWindow->pos();
  dragCursorPos = event->globalPos();
  if (hostWindow && !maximized && event->button() == Qt::LeftButton &&
      QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    // The compositor moves the window; the moves below change nothing there.
    if (QWindow* window = hostWindow->window()->windowHandle()) window->startSystemMove();
  }
  QWidget::mousePressEvent(event);
}

void CTitleWidget::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (maximized || !pressed || !hostWindow) return;
  // For example, with the window at (100, 80) when the press was at (400, 100), a move to (460,
  // 130) places the window at (160, 110).
  hostWindow->move(dragWindowPos + (event->globalPos() - dragCursorPos));
}

void CTitleWidget::mouseReleaseEvent(QMouseEvent* event) {
  // A non-left release returns before pressed is cleared, so a drag begun with the right button
  // keeps following later moves.
  if (event->button() != Qt::LeftButton) return;
  pressed = false;
  QWidget::mouseReleaseEvent(event);
}

void CTitleWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && mainWindowMode) btnMaxClicked();
}
