/*
 * Turns mouse and wheel input on the live-picture frame into mouseEventSignal emissions, and keeps
 * a copy of the picture buffers handed to slot_BufferChanged. The constructor fills the frame with
 * the picture surface, which has no margins and lets mouse events fall through, so the frame's own
 * handlers see every event. The press, release and double-click handlers share buttonEvent, which
 * records lastPoint and lastButton. Moves reuse the last button, and wheel steps use the last
 * position. wheelEvent carries a remainder between events so that partial notches add up.
 */
#include "remote_control/widgets/video_frame.h"

#include <QDebug>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

#include "platform/sembra/widget_surface.h"

CVideoFrame::CVideoFrame(QWidget* parent) : QFrame(parent) {
  // Registering both enums lets mouseEventSignal carry them across queued connections.
  qRegisterMetaType<Key_Map_Type>("Key_Map_Type");
  qRegisterMetaType<QY_MSG_TYPE>("QY_MSG_TYPE");
  setObjectName(QStringLiteral("CPlayWnd"));
  // Without tracking, move events would only arrive while a button is held.
  setMouseTracking(true);

  surface_ = new SembraVideoWidget(this);
  surface_->setObjectName(QStringLiteral("VideoSurface"));
  // The picture is only shown there: the frame takes every mouse event.
  surface_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(surface_);
}

CVideoFrame::~CVideoFrame() = default;

bool CVideoFrame::buttonEvent(QMouseEvent* event, QY_MSG_TYPE leftType, QY_MSG_TYPE rightType) {
  lastPoint = mapFromGlobal(event->globalPos());
  QY_MSG_TYPE type;
  if (event->button() == Qt::LeftButton) {
    lastButton = KEY_MAP_LEFT;
    type = leftType;
  } else if (event->button() == Qt::RightButton) {
    lastButton = KEY_MAP_RIGHT;
    type = rightType;
  } else {
    return false;
  }
  event->accept();
  emit mouseEventSignal(lastButton, type, 0, lastPoint);
  return true;
}

void CVideoFrame::mousePressEvent(QMouseEvent* event) {
  if (!buttonEvent(event, QY_MSG_LBUTTONDOWN, QY_MSG_RBUTTONDOWN)) {
    QFrame::mousePressEvent(event);
  }
}

void CVideoFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (!buttonEvent(event, QY_MSG_LBUTTONUP, QY_MSG_RBUTTONUP)) {
    QFrame::mouseReleaseEvent(event);
  }
}

void CVideoFrame::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!buttonEvent(event, QY_MSG_LBUTTONDBLCLK, QY_MSG_RBUTTONDBLCLK)) {
    QFrame::mousePressEvent(event);
  }
}

void CVideoFrame::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const QPoint position = mapFromGlobal(event->globalPos());
  // A move that lands on the same frame point as the last event sends nothing.
  if (position == lastPoint) return;
  lastPoint = position;
  emit mouseEventSignal(lastButton, QY_MSG_MOUSEMOVE, 0, position);
}

void CVideoFrame::wheelEvent(QWheelEvent* event) {
  event->accept();
  // A new scroll gesture throws away anything left over from the previous one.
  if (event->phase() == Qt::ScrollBegin) wheelRemainder_ = 0;
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  // Turning the other way drops what was gathered the old way.
  if ((delta > 0) != (wheelRemainder_ > 0)) wheelRemainder_ = 0;
  // The sum is taken in long long so that adding a large delta cannot overflow int. Division
  // truncates toward zero. For example, remainder 90 plus delta 60 gives 150, which is 1 notch
  // with 30 kept. Remainder -30 plus delta -100 gives -130, which is -1 notch with -10 kept.
  const long long gathered = static_cast<long long>(wheelRemainder_) + delta;
  const long long notches = gathered / kWheelNotch;
  wheelRemainder_ = static_cast<int>(gathered - notches * kWheelNotch);
  // The step count is capped at 20. A delta of 3000 makes 25 notches, but only 20 steps are sent
  // and the other 5 are dropped rather than kept.
  const int steps = static_cast<int>(std::min<long long>(
      notches < 0 ? -notches : notches, kMaxWheelStepsPerEvent));
  const int step = delta > 0 ? 1 : -1;
  for (int i = 0; i < steps; ++i) {
    // Each step reports the left-button code and the last known cursor position, not the position
    // carried by the wheel event.
    emit mouseEventSignal(KEY_MAP_LEFT, QY_MSG_MOUSEWHEEL, step, lastPoint);
  }
}

void CVideoFrame::paintEvent(QPaintEvent*) {
  // Nothing: the picture is the surface's, and no border or background may
  // cover it.
}

void CVideoFrame::slot_BufferChanged(quintptr buffer, int width, int height, int length) {
  // Address 0 drops the copy and zeroes the sizes and status.
  if (buffer == 0) {
    buffer_ = QByteArray();
    bufferWidth_ = bufferHeight_ = bufferLength_ = status_ = 0;
    qDebug() << "on slot_bufferChange()-->NULL == dwBuffer";
  } else if (buffer == 1) {
    bufferWidth_ = bufferHeight_ = bufferLength_ = status_ = 0;
    qDebug() << "on slot_bufferChange()-->1 == dwBuffer";
  } else if (width < 0 || height < 0 || length < 0) {
    buffer_ = QByteArray();
    bufferWidth_ = bufferHeight_ = bufferLength_ = status_ = 0;
    qDebug() << "on slot_bufferChange()-->negative size";
  } else {
    // The array is reallocated, and status set to 1, only when a size changes. A first buffer
    // whose sizes are all 0 matches the stored zeros, so status stays 0 and nothing is copied.
    if (width != bufferWidth_ || height != bufferHeight_ || length != bufferLength_) {
      buffer_ = QByteArray(length, '\0');
      bufferWidth_ = width;
      bufferHeight_ = height;
      bufferLength_ = length;
      status_ = 1;
    }
    // The copy always holds at least the stored length.
    if (length > 0) std::memcpy(buffer_.data(), reinterpret_cast<const void*>(buffer), length);
  }
  // Emitted on every call: 0 after each reset path, otherwise the status last set.
  emit setWndStatus(status_);
}
