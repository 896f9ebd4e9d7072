#include "remote_control/widgets/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBitmap>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "platform/post/post_queued.h"

namespace {

CMessageBox::ExecHook& execHook() {
  static CMessageBox::ExecHook hook;
  return hook;
}

QStyle::StandardPixmap standardPixmap(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Information: return QStyle::SP_MessageBoxInformation;
    case QMessageBox::Warning: return QStyle::SP_MessageBoxWarning;
    case QMessageBox::Critical: return QStyle::SP_MessageBoxCritical;
    case QMessageBox::Question: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_CustomBase;
  }
}

// How often and how long a box asks again for the input.
constexpr int kInputRetryMs = 100;

QList<QPointer<CMessageBox>>& openList() {
  static QList<QPointer<CMessageBox>> boxes;
  return boxes;
}

// Whether the input is on this window (or inside it) as the X server has
// it. The toolkit's own view follows the server's with a delay, and may
// still name the window when a window manager has just given the input to
// a window of its own. Elsewhere than on X, the toolkit's view.
bool hasInput(QWidget* window) {
  if (QApplication::activeWindow() != window) return false;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  const auto target = xcb_window_t(window->winId());
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool inside = false;
  if (xcb_connection_has_error(c) == 0) {
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t w = focus != nullptr ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(focus);
    // From the focus up through its parents (a native child of the window).
    for (int depth = 0; depth < 32 && w != XCB_WINDOW_NONE && !inside; ++depth) {
      inside = w == target;
      xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
      const xcb_window_t parent =
          tree != nullptr && tree->parent != tree->root ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
      std::free(tree);
      w = parent;
    }
  }
  xcb_disconnect(c);
  return inside;
}

// Hands the keyboard back to the window the last box belonged to, asking
// again up to tries times until it has it: once the box's windows are gone,
// a window manager may give the input to a window of its own, and without
// one the keys go to whatever lies under the pointer. The window's focused
// control takes the keys again with it. Ends as soon as another box opens.
void returnInput(const QPointer<QWidget>& window, int tries) {
  if (window.isNull() || !window->isVisible() || !openList().isEmpty() || hasInput(window)) return;
  window->raise();
  window->activateWindow();
  if (tries > 1) {
    QTimer::singleShot(kInputRetryMs, window, [window, tries] { returnInput(window, tries - 1); });
  }
}

// Whether a compositing manager blends the windows of this desktop: only
// then does a window's opacity show what lies behind it.
bool desktopComposites() {
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) return true;
  if (platform != QLatin1String("xcb")) return false;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  bool owned = false;
  if (xcb_connection_has_error(c) == 0) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.c_str()), nullptr);
    if (atom != nullptr && atom->atom != XCB_ATOM_NONE) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
      std::free(owner);
    }
    std::free(atom);
  }
  xcb_disconnect(c);
  return owned;
}

}  // namespace

CMessageBox::CMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                         QDialogButtonBox::StandardButtons buttons, QWidget* parent,
                         bool centre)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  init(title, text);
  setIcon(icon);
  frame_->adjustSize();
  if (parent == nullptr) {
    resize(frame_->size());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect desktop = screen->virtualGeometry();
      move(desktop.x() + (desktop.width() - width()) / 2,
           desktop.y() + (desktop.height() - height()) / 2);
    }
  } else if (centre) {
    const QRect area = parentArea(parent);
    resize(frame_->size());
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  } else {
    setGeometry(parentArea(parent));
  }
  buttonBox_->setStandardButtons(buttons);
}

CMessageBox::CMessageBox(QWidget* parent) : QDialog(parent) {
  init(QString(), QString());
  if (parent != nullptr) setGeometry(parentArea(parent));
}

CMessageBox::~CMessageBox() = default;

QRect CMessageBox::parentArea(QWidget* parent) const {
  return QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
}

void CMessageBox::init(const QString& title, const QString& text) {
  // A dialog window, so that window managers keep it above the window it
  // is transient for.
  frame_ = new QFrame(this, Qt::Dialog | Qt::FramelessWindowHint);
  frame_->installEventFilter(this);
  frame_->setObjectName(QStringLiteral("CMessageBox"));
  frame_->setMinimumWidth(250);

  label_ = new QLabel(frame_);
  label_->setObjectName(QStringLiteral("qt_msgbox_label"));
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label_->setOpenExternalLinks(true);
  label_->setContentsMargins(2, 0, 30, 0);
  label_->setIndent(9);

  iconLabel_ = new QLabel(frame_);
  iconLabel_->setObjectName(QStringLiteral("msgboxex_icon_label"));
  iconLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

  buttonBox_ = new QDialogButtonBox(frame_);
  buttonBox_->setObjectName(QStringLiteral("msgbox_buttonbox"));
  buttonBox_->setCenterButtons(true);
  connect(buttonBox_, &QDialogButtonBox::clicked, this, &CMessageBox::_q_buttonClicked);

  auto* grid = new QGridLayout(frame_);
  grid->addWidget(iconLabel_, 0, 0, Qt::AlignTop);
  grid->addWidget(label_, 0, 1);
  grid->setRowStretch(1, 100);
  auto* line = new QFrame(frame_);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, 2, 0, 1, 2);
  grid->addWidget(buttonBox_, 3, 0, 1, 2);
  grid->setSizeConstraint(QLayout::SetNoConstraint);

  if (!title.isEmpty() || !text.isEmpty()) {
    setWindowTitle(title);
    frame_->setWindowTitle(title);
    setText(text);
  }
  setModal(true);
  translucent_ = desktopComposites();
  if (translucent_) setWindowOpacity(0.5);
}

int CMessageBox::information(QWidget* parent, const QString& title, const QString& text,
                             const QString& b0, const QString& b1, const QString& b2,
                             int defaultButton, int escapeButton, bool centre) {
  return showMessageBox(parent, QMessageBox::Information, title, text, b0, b1, b2,
                        defaultButton, escapeButton, centre);
}

int CMessageBox::question(QWidget* parent, const QString& title, const QString& text,
                          const QString& b0, const QString& b1, const QString& b2,
                          int defaultButton, int escapeButton, bool centre) {
  return showMessageBox(parent, QMessageBox::Question, title, text, b0, b1, b2, defaultButton,
                        escapeButton, centre);
}

int CMessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                         const QString& b0, const QString& b1, const QString& b2,
                         int defaultButton, int escapeButton, bool centre) {
  return showMessageBox(parent, QMessageBox::Warning, title, text, b0, b1, b2, defaultButton,
                        escapeButton, centre);
}

int CMessageBox::showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, const QString& b0, const QString& b1,
                                const QString& b2, int /*defaultButton*/, int escapeButton,
                                bool centre) {
  QPointer<CMessageBox> box =
      new CMessageBox(icon, title, text, QDialogButtonBox::NoButton, parent, centre);
  box->addButton(b0.isEmpty() ? QDialogButtonBox::tr("OK") : b0, QDialogButtonBox::ActionRole);
  if (!b1.isEmpty()) box->addButton(b1, QDialogButtonBox::ActionRole);
  if (!b2.isEmpty()) box->addButton(b2, QDialogButtonBox::ActionRole);
  box->setEscapeButton(escapeButton);
  const int dismissed = box->escapeResult();

  const ExecHook hook = execHook();
  const int result = hook ? hook(*box) : box->exec();
  // The parent may have taken the box with it during the modal loop.
  if (box.isNull()) return dismissed;
  delete box.data();
  return result;
}

void CMessageBox::setExecHook(ExecHook hook) { execHook() = std::move(hook); }

QList<CMessageBox*> CMessageBox::openBoxes() {
  QList<CMessageBox*> out;
  for (const QPointer<CMessageBox>& box : openList()) {
    if (!box.isNull()) out.append(box.data());
  }
  return out;
}

QWidget* CMessageBox::stackingParent(QWidget* preferred) {
  const QList<CMessageBox*> open = openBoxes();
  if (!open.isEmpty()) return open.last()->frame();
  if (preferred != nullptr) return preferred;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && qobject_cast<CMessageBox*>(w) == nullptr && w->windowType() != Qt::Desktop) {
      return w;
    }
  }
  return nullptr;
}

void CMessageBox::setVisible(bool visible) {
  if (visible == isVisible() && visible == frame_->isVisible()) return;
  if (!visible) {
    frame_->hide();
    QDialog::setVisible(false);
    openList().removeAll(QPointer<CMessageBox>(this));
    // The box below, if any, takes the input again, once the window
    // manager has moved the focus away from the windows just hidden.
    const QList<CMessageBox*> open = openBoxes();
    if (!open.isEmpty()) {
      open.last()->keepInput(kInputTries);
    } else if (parentWidget() != nullptr) {
      returnInput(parentWidget()->window(), kInputTries);
    }
    return;
  }
  openList().removeAll(QPointer<CMessageBox>(this));
  openList().append(QPointer<CMessageBox>(this));
  if (!translucent_ && parentWidget() != nullptr) veil_ = parentWidget()->grab();
  // The overlay first: once it is up (and modal, under exec), the frame
  // follows as its transient and takes the input.
  QDialog::setVisible(true);
  frame_->adjustSize();
  centreFrame();
  frame_->winId();
  if (QWindow* own = frame_->windowHandle()) own->setTransientParent(windowHandle());
  frame_->show();
  bringFrameForward();
  keepInput(kInputTries);
}

void CMessageBox::keepInput(int tries) {
  // A window manager may refuse or undo an activation (focus stealing
  // prevention, its own choice after a window went): asked again until the
  // frame has the input, while this box is the topmost.
  QTimer::singleShot(kInputRetryMs, this, [this, tries] {
    const QList<CMessageBox*> open = openBoxes();
    if (open.isEmpty() || open.last() != this || !frame_->isVisible()) return;
    if (QApplication::activeWindow() == frame_) return;
    bringFrameForward();
    if (tries > 1) keepInput(tries - 1);
  });
}

void CMessageBox::bringFrameForward() {
  if (!frame_->isVisible()) return;
  frame_->raise();
  frame_->activateWindow();
  QWidget* focus = frame_->focusWidget();
  if (focus == nullptr || !customButtons_.contains(qobject_cast<QAbstractButton*>(focus))) {
    const QList<QAbstractButton*> buttons = buttonBox_->buttons();
    if (!customButtons_.isEmpty()) {
      customButtons_.first()->setFocus(Qt::ActiveWindowFocusReason);
    } else if (!buttons.isEmpty()) {
      buttons.first()->setFocus(Qt::ActiveWindowFocusReason);
    }
  }
}

void CMessageBox::setText(const QString& text) {
  label_->setText(text);
  const Qt::TextFormat format = label_->textFormat();
  label_->setWordWrap(format == Qt::RichText ||
                      (format == Qt::AutoText && Qt::mightBeRichText(text)));
}

QString CMessageBox::text() const { return label_->text(); }

void CMessageBox::setIcon(QMessageBox::Icon icon) {
  const QStyle::StandardPixmap which = standardPixmap(icon);
  if (which == QStyle::SP_CustomBase) {
    iconLabel_->setPixmap(QPixmap());
    return;
  }
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  iconLabel_->setPixmap(style()->standardIcon(which, nullptr, this).pixmap(size, size));
}

void CMessageBox::setIconPixmap(const QPixmap& pixmap) { iconLabel_->setPixmap(pixmap); }

QPushButton* CMessageBox::addButton(const QString& text, QDialogButtonBox::ButtonRole role) {
  auto* button = new QPushButton(text);
  button->setObjectName(QStringLiteral("WhiteToolButton"));
  button->setFixedSize(70, 25);
  addButton(button, role);
  return button;
}

void CMessageBox::addButton(QAbstractButton* button, QDialogButtonBox::ButtonRole role) {
  if (button == nullptr) return;
  removeButton(button);
  buttonBox_->addButton(button, role);
  customButtons_.append(button);
}

void CMessageBox::removeButton(QAbstractButton* button) {
  customButtons_.removeAll(button);
  buttonBox_->removeButton(button);
}

int CMessageBox::escapeResult() const {
  if (escapeButton_ >= 0 && escapeButton_ < customButtons_.size()) return escapeButton_;
  if (!customButtons_.isEmpty()) return customButtons_.size() - 1;
  for (QAbstractButton* b : buttonBox_->buttons()) {
    const QDialogButtonBox::ButtonRole role = buttonBox_->buttonRole(b);
    if (role == QDialogButtonBox::RejectRole || role == QDialogButtonBox::NoRole) {
      return buttonBox_->standardButton(b);
    }
  }
  return -1;
}

void CMessageBox::_q_buttonClicked(QAbstractButton* button) {
  frame_->hide();
  clickedButton_ = button;
  int result = buttonBox_->standardButton(button);
  if (result == QDialogButtonBox::NoButton) result = customButtons_.indexOf(button);
  done(result);
}

void CMessageBox::done(int r) {
  frame_->hide();
  QDialog::done(r);
}

void CMessageBox::reject() { done(escapeResult()); }

bool CMessageBox::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::MouseButtonPress:
      // The overlay never keeps the input from its own box.
      if (frame_->isVisible()) {
        PostQueued(this, [this] { bringFrameForward(); });
      }
      break;
    default:
      break;
  }
  return QDialog::event(event);
}

bool CMessageBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched != frame_) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Paint: {
      QPainter painter(frame_);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setBrush(Qt::white);
      painter.drawRoundedRect(frame_->rect().adjusted(0, 0, -1, -1), 5, 5);
      return false;  // the frame's own painting follows
    }
    case QEvent::Resize: {
      QBitmap mask(frame_->size());
      mask.fill(Qt::color0);
      QPainter painter(&mask);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::color1);
      painter.setBrush(Qt::color1);
      painter.drawRoundedRect(mask.rect(), 6, 6);
      painter.end();
      frame_->setMask(mask);
      return false;
    }
    case QEvent::Close:
      // The window manager closed the visible box: that dismisses the whole
      // box, never leaving the overlay without buttons.
      if (isVisible()) reject();
      return false;
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Escape) {
        reject();
        return true;
      }
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The button with the focus, else the first one.
        auto* focused = qobject_cast<QAbstractButton*>(frame_->focusWidget());
        if (focused == nullptr || !buttonBox_->buttons().contains(focused)) {
          focused = customButtons_.isEmpty() ? nullptr : customButtons_.first();
        }
        if (focused != nullptr) focused->click();
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

void CMessageBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (translucent_ || veil_.isNull()) {
    painter.fillRect(rect(), translucent_ ? QColor(Qt::black) : QColor(96, 96, 96));
    return;
  }
  // No compositor: the parent as it looked, under a dark veil.
  painter.drawPixmap(rect(), veil_);
  painter.fillRect(rect(), QColor(0, 0, 0, 100));
}

void CMessageBox::resizeEvent(QResizeEvent*) { centreFrame(); }


void CMessageBox::centreFrame() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->virtualGeometry();
  frame_->move(desktop.x() + (desktop.width() - frame_->width()) / 2,
               desktop.y() + (desktop.height() - frame_->height()) / 2);
}
