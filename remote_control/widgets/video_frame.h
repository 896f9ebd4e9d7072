// The frame that shows the recorder's live screen and turns the mouse on it
// into remote-control events.
//
// The decoding layer draws into surface(), a child that fills the frame and
// lets every mouse and wheel event through to the frame. The frame reports
// left and right presses, releases and double clicks, cursor moves and wheel
// steps as one signal, mouseEventSignal(button code, message code, wheel
// step, position in frame coordinates). Positions come from the cursor's
// global position, so a drag that leaves the frame reports points outside it
// (negative ones to the left and above).
//
// Wheels: fine-grained wheels and touchpads deliver a notch in several small
// deltas; the vertical delta is gathered until a whole notch (120 units) has
// come, and each whole notch is one step (+1 away from the user, -1 towards).
// A horizontal scroll, or an event without vertical delta, sends nothing.
#pragma once

#include <QByteArray>
#include <QFrame>
#include <QMetaType>
#include <QPoint>

class SembraVideoWidget;

// Button code of mouseEventSignal.
enum Key_Map_Type : int {
  KEY_MAP_LEFT = 1,   // left button; also every wheel step
  KEY_MAP_RIGHT = 2,  // right button
};

// Message code of mouseEventSignal: the values of the remote-control command.
enum QY_MSG_TYPE : int {
  QY_MSG_MOUSEMOVE = 0x20006,
  QY_MSG_MOUSEWHEEL = 0x20007,
  QY_MSG_LBUTTONDOWN = 0x20008,
  QY_MSG_LBUTTONUP = 0x20009,
  QY_MSG_LBUTTONDBLCLK = 0x2000A,
  QY_MSG_RBUTTONDOWN = 0x2000B,
  QY_MSG_RBUTTONUP = 0x2000C,
  QY_MSG_RBUTTONDBLCLK = 0x2000D,
};

Q_DECLARE_METATYPE(Key_Map_Type)
Q_DECLARE_METATYPE(QY_MSG_TYPE)

class CVideoFrame : public QFrame {
  Q_OBJECT

 public:
  // One wheel notch in the units of QWheelEvent::angleDelta.
  static constexpr int kWheelNotch = 120;
  // At most this many steps come from one wheel event.
  static constexpr int kMaxWheelStepsPerEvent = 20;

  explicit CVideoFrame(QWidget* parent = nullptr);
  ~CVideoFrame() override;

  // Where the decoding layer shows the live picture.
  SembraVideoWidget* surface() const { return surface_; }

  // The private copy kept by slot_BufferChanged.
  const QByteArray& bufferCopy() const { return buffer_; }

 signals:
  void setWndStatus(int status);
  void sig_setVRFishType(int, int, int);
  void sig_setVRMountAndShapeType(int, int);
  void sig_vrMouseEventType(int, int, int, int);
  void mouseEventSignal(Key_Map_Type keyType, QY_MSG_TYPE nType, int nWheel, QPoint point);

 public slots:
  // Keeps a copy of a picture buffer of length bytes at the address buffer
  // (0: free the copy; 1: forget the sizes) and emits setWndStatus.
  void slot_BufferChanged(quintptr buffer, int width, int height, int length);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Remembers the position; for the left or right button also the button,
  // and emits nType for it. False for any other button.
  bool buttonEvent(QMouseEvent* event, QY_MSG_TYPE leftType, QY_MSG_TYPE rightType);

  QPoint lastPoint{0, 0};
  Key_Map_Type lastButton = KEY_MAP_LEFT;
  int wheelRemainder_ = 0;  // vertical wheel units not yet a whole notch
  SembraVideoWidget* surface_ = nullptr;

  QByteArray buffer_;
  int bufferWidth_ = 0;
  int bufferHeight_ = 0;
  int bufferLength_ = 0;
  int status_ = 0;
};
