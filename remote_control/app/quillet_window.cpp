/*
 * Implements the main window: the constructor initialises the network layer from "Config.ini" and
 * "AppInfo.ini", then resets the session state; setLoginResult stores the login, and startRealPlay
 * opens the decoding port, starts the live view and the mouse-move timer. Mouse events from the
 * video frame are scaled to recorder pixels; clicks and wheel steps are sent at once, while moves
 * are held in pendingX/pendingY and sent by timerEvent only when they change. The network layer's
 * callbacks run off the user-interface thread: the data callback only feeds the decoder, and the
 * disconnect callback posts to the window. Logout, a lost connection and a failed start all end in
 * onExit's restart request.
 */
#include "remote_control/app/quillet_window.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimerEvent>

#include <cstring>

#include "platform/post/post_queued.h"
#include "platform/sembra/sembra.h"
#include "platform/sembra/widget_surface.h"
#include "platform/talvex/talvex.h"
#include "remote_control/app/network_errors.h"
#include "remote_control/app/program_settings.h"
#include "remote_control/app/remote_command.h"
#include "remote_control/widgets/message_box.h"
#include "remote_control/widgets/program_files.h"
#include "remote_control/widgets/title_widget.h"

namespace {

// The decoding port of the live view; the data callback uses it without
// touching the window.
constexpr int kPlayPort = 0;
// Period of the move timer, so at most one move command goes out per 40 ms however fast the cursor
// moves.
constexpr int kMoveIntervalMs = 40;
// Length of both the fade-in at construction and the fade-out before closing.
constexpr int kFadeMs = 1000;
// Applied to PlayWnd at construction and again after every stop, so the area is black while
// nothing plays.
const char* const kBlackStyle = "background-color:rgb(0, 0, 0)";

// Reports where a widget (the video frame, a title-bar button) lies in the
// window whenever it changes, as a trace for whoever works the window from
// outside (the end-to-end test): "Video frame: x y w h".
class FrameGeometryTrace : public QObject {
 public:
  FrameGeometryTrace(QObject* parent, QByteArray name) : QObject(parent), name_(std::move(name)) {}
  // Returns false, so the resize or move still reaches the widget; the cast holds because the
  // filter is installed only on widgets.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
      auto* frame = static_cast<QWidget*>(watched);
      // The widget's top-left corner in window coordinates, so a title-bar button inside nested
      // layouts is reported where it appears in the window.
      const QPoint at = frame->mapTo(frame->window(), QPoint(0, 0));
      qDebug("%s: %d %d %d %d", name_.constData(), at.x(), at.y(), frame->width(), frame->height());
    }
    return false;
  }

 private:
  QByteArray name_;
};

// The peer-to-peer server's address as the network layer gets it: a
// dotted IPv4 address stays; a host name is resolved to its first IPv4
// address, and one that does not resolve is passed on as written.
void resolveP2pAddress(char (&buffer)[64]) {
  in_addr parsed{};
  if (inet_pton(AF_INET, buffer, &parsed) == 1) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // On lookup failure the buffer keeps the name as typed.
  if (getaddrinfo(buffer, nullptr, &hints, &found) != 0 || found == nullptr) return;
  char text[INET_ADDRSTRLEN] = {};
  const auto* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr) {
    std::memset(buffer, 0, sizeof buffer);
    // The buffer was zeroed first, so the copy needs no terminator; an IPv4 text of at most 15
    // characters always fits the 64 bytes.
    std::memcpy(buffer, text, std::strlen(text));
  }
  freeaddrinfo(found);
}

}  // namespace

void quilletPaintBorder(QWidget* widget) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(QColor(203, 203, 203), 1, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const int w = widget->width();
  const int h = widget->height();
  // Lines end at w-1 and h-1, so all four edges fall inside the widget.
  painter.drawLine(0, 0, w - 1, 0);
  painter.drawLine(0, 0, 0, h - 1);
  painter.drawLine(w - 1, 0, w - 1, h - 1);
  painter.drawLine(0, h - 1, w - 1, h - 1);
}

void quilletShowPrompt(const QString& title, const QString& text, const QString& ok) {
  qDebug() << "Prompt:" << text;
  // Over the box already open, if any: a burst of messages stacks, each
  // answered in turn.
  CMessageBox::information(CMessageBox::stackingParent(QApplication::activeWindow()), title, text, ok);
}

CQuillet::CQuillet(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::FramelessWindowHint) {
  ui.setupUi(this);
  playPort = kPlayPort;
  setObjectName(QStringLiteral("MainFrame"));
  setAttribute(Qt::WA_StyledBackground, true);
  ui.PlayWnd->setStyleSheet(kBlackStyle);
  ui.frametop->setFixedHeight(45);
  ui.frametop->setObjectName(QStringLiteral("TitleWidget"));

  titleWidget = new CTitleWidget(this, true);
  titleWidget->setFixedHeight(45);
  setWindowTitle(tr("Remote Control"));
  ui.verticalLayout_3->addWidget(titleWidget);
  connect(titleWidget, &CTitleWidget::closeSignal, this, &CQuillet::onCloseWindow);
  connect(titleWidget, &CTitleWidget::exitSignal, this, &CQuillet::onExit);
  connect(titleWidget, &CTitleWidget::refreshResolution, this, &CQuillet::onRefreshResolution);

  videoFrame = new CVideoFrame(this);
  connect(videoFrame, &CVideoFrame::mouseEventSignal, this, &CQuillet::onMouseEventSlot);
  ui.gridLayout->addWidget(videoFrame);
  // The trace is parented to the window, which deletes it.
  videoFrame->installEventFilter(new FrameGeometryTrace(this, "Video frame"));
  for (const char* name : {"btnExit", "btnClose"}) {
    if (QWidget* button = titleWidget->button(name)) {
      button->installEventFilter(new FrameGeometryTrace(this, QByteArray("Title button ") + name));
    }
  }

  setWindowIcon(QIcon(quilletProgramFile(QStringLiteral("/skin/icons/logo.png"))));
  setMinimumSize(900, 600);

  // Reads both settings files; runs before onResetData, which sets the session fields to their
  // empty state.
  initSdk();
  onResetData();

  if (const QScreen* s = screen()) {
    move((s->geometry().width() - width()) / 2, (s->geometry().height() - height()) / 2);
  }

  // Parented to the window and deleted when it stops.
  auto* fadeIn = new QPropertyAnimation(this, "windowOpacity", this);
  fadeIn->setDuration(kFadeMs);
  fadeIn->setStartValue(0.0);
  fadeIn->setEndValue(1.0);
  fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

CQuillet::~CQuillet() {
  // Read first, because onStopRealPlay calls onResetData, which sets loginId to -1.
  const int id = loginId;
  if (playing) onStopRealPlay();
  if (id > 0) talvex_logout(id);
  talvex_cleanup();
}

void CQuillet::initSdk() {
  QuilletSettings settings;
  const QString server = settings.value(QStringLiteral("SeverSet/SeverIp")).toString();
  if (!server.isEmpty()) {
    qDebug() << "Init P2P Address " << server;
    char buffer[64] = {};
    QByteArray local = server.toLocal8Bit();
    // At most 63 bytes, leaving the 64th as the terminating zero.
    int n = std::min<int>(local.size(), 63);
    // Never end inside a multi-byte character.
    while (n > 0 && n < local.size() && (uchar(local[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, local.constData(), size_t(n));
    resolveP2pAddress(buffer);
    qDebug() << "Domain P2P Address Convert" << buffer;
    talvex_set_p2p_server(0, buffer, 0);
  }
  // The window is passed as user data, so disconnectCallback can post back to it.
  const bool initialised = TVX_Init(&CQuillet::disconnectCallback, this);
  qDebug() << "TVX_Init" << initialised;
  talvex_set_init_flag(1);

  TalvexAppInfo info;
  const QuilletAppCredentials credentials = quilletLoadAppCredentials(quilletAppInfoFile());
  // Each credential comes from "AppInfo.ini", or its default when the key or the file is missing.
  for (int i = 0; i < 3; ++i) info.setCredential(i, credentials.values[size_t(i)]);
  info.setFlag(1);
  qDebug() << " TVX_InitAppInfo Err=" << TVX_InitAppInfo(&info);
}

// startRealPlay uses id and channel; frameToRecorder scales mouse points to the width and height
// given here.
void CQuillet::setLoginResult(int id, int channel, int width, int height) {
  loginId = id;
  playChannel = channel;
  vgaWidth = width;
  vgaHeight = height;
  QApplication::setActiveWindow(this);
}

void CQuillet::releasePort() {
  // Called both by tearDownLiveView and after a failed start, when the port is open but no live
  // view exists.
  sembra_stop(playPort);
  sembra_release(playPort);
  sembra_cleanup_port(playPort);
}

void CQuillet::tearDownLiveView() {
  if (realPlayHandle > 0) {
    // First, so that no data arrives during the rest.
    talvex_remove_realdata_callback(realPlayHandle, &CQuillet::realDataCallback, this);
    talvex_stop_realplay(realPlayHandle, 0);
  }
  releasePort();
  // Reset even when no handle was held, so startRealPlay's check sees no live view.
  realPlayHandle = -1;
}

int CQuillet::startRealPlay() {
  if (realPlayHandle != -1) tearDownLiveView();
  videoFrame->update();

  const uint8_t header = 0;
  // A result of 0 means the stream did not open; nothing has been started yet, so 0 is returned
  // without a restart.
  if (sembra_open_stream(playPort, &header, 1, kSembraStreamBufferSize) == 0) {
    qDebug() << "Open stream failed";
    return 0;
  }
  sembra_play(playPort, videoFrame->surface());

  TalvexRealPlayRequest request;
  request.set(playChannel, 0, 0);
  realPlayHandle = talvex_start_realplay(loginId, &request, 1);
  if (realPlayHandle > 0) {
    talvex_set_realdata_callback(realPlayHandle, &CQuillet::realDataCallback, this);
    playing = true;
    // Kept so that timerEvent can recognise its ticks and onResetData can stop them.
    timerId = startTimer(kMoveIntervalMs, Qt::CoarseTimer);
    qDebug() << "RealPlay handle" << realPlayHandle << "channel" << playChannel;
    return realPlayHandle;
  }
  const int error = talvex_get_last_error();
  quilletReportNetworkError("Start RealPlay", error);
  releasePort();
  showMessage(QStringLiteral("%1 nRet = %2").arg(tr("Start RealPlay Fail"), QString::number(error)));
  // Writes AutoLogin 0 and posts the restart code; the failed handle is still returned.
  onExit();
  return realPlayHandle;
}

void CQuillet::onStopRealPlay() {
  if (realPlayHandle > 0) tearDownLiveView();
  playing = false;
  // Also clears loginId and kills the move timer.
  onResetData();
  ui.PlayWnd->setStyleSheet(kBlackStyle);
}

void CQuillet::onResetData() {
  // Killed only when one was started; startTimer gives positive ids.
  if (timerId > 0) killTimer(timerId);
  playing = false;
  playChannel = 0;
  loginId = -1;
  timerId = -1;
  realPlayHandle = -1;
  lastX = lastY = pendingX = pendingY = 0;
  buttonState = 1;
}

void CQuillet::onExit() {
  {
    QuilletSettings settings;
    // Scoped so the settings object is gone before the exit is posted; the result of sync is not
    // used.
    settings.setValue(QStringLiteral("RemoteCtrlSystem/AutoLogin"), 0);
    settings.sync();
  }
  quilletPostExit(kQuilletRestartCode);
}

void CQuillet::onCloseWindow() {
  // A second request during the fade is ignored; the property also lets closeEvent pass the final
  // close.
  if (property("fadingOut").toBool()) return;
  setProperty("fadingOut", true);
  auto* fadeOut = new QPropertyAnimation(this, "windowOpacity", this);
  fadeOut->setDuration(kFadeMs);
  fadeOut->setStartValue(1.0);
  fadeOut->setEndValue(0.0);
  // close() then reaches closeEvent with fadingOut set and goes through.
  connect(fadeOut, &QPropertyAnimation::finished, this, &QWidget::close);
  fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

void CQuillet::closeEvent(QCloseEvent* event) {
  // Our own close, after the question and the fade, goes through.
  if (property("fadingOut").toBool()) {
    QWidget::closeEvent(event);
    return;
  }
  // Every outside close is refused here and replaced by the title bar's question.
  event->ignore();
  // A box already open (the question itself) is answered first.
  if (!CMessageBox::openBoxes().isEmpty()) return;
  // Asked once the window manager's request is over; the answer closes
  // through onCloseWindow.
  QMetaObject::invokeMethod(titleWidget, &CTitleWidget::btnCloseClicked, Qt::QueuedConnection);
}

void CQuillet::onRefreshResolution() {
  TalvexVgaResolution resolution;
  int returned = 0;
  const int result = talvex_get_config(loginId, kTalvexConfigVgaResolution, -1, resolution.bytes,
                                       int(TalvexVgaResolution::kSize), &returned, 1000);
  // On success the new size changes how every later mouse point is scaled; the device's answer
  // must arrive within 1000 ms.
  if (result >= 0) {
    vgaWidth = resolution.width();
    vgaHeight = resolution.height();
    qDebug() << "Resolution" << vgaWidth << "x" << vgaHeight;
    return;
  }
  quilletReportNetworkError("Refresh resolution", result);
  showMessage(QStringLiteral("%1 nRet = %2").arg(tr("Refresh resolution Fail"), QString::number(result)));
}

void CQuillet::onMouseEventSlot(Key_Map_Type keyType, QY_MSG_TYPE nType, int nWheel, QPoint point) {
  if (!playing) return;
  const int w = videoFrame->width();
  const int h = videoFrame->height();
  // A frame of zero size would make scaling meaningless, so such events are dropped.
  if (w == 0 || h == 0) return;
  switch (nType) {
    case QY_MSG_LBUTTONDOWN:
    case QY_MSG_RBUTTONDOWN:
      buttonState = keyType;
      break;
    case QY_MSG_LBUTTONUP:
    case QY_MSG_RBUTTONUP:
      // The released state, 0, makes a later timer move send "0" as P1.
      buttonState = 0;
      break;
    default:
      break;
  }
  QPoint pixel;
  if (!quillet::frameToRecorder(point, w, h, vgaWidth, vgaHeight, &pixel)) return;
  // Example: a frame of 800 by 600 showing 1920 by 1080 maps point (400, 300) to (960, 540),
  // stored here and sent by the next tick as P2 "0x03c0021c".
  if (nType == QY_MSG_MOUSEMOVE) {
    pendingX = pixel.x();
    pendingY = pixel.y();
    return;
  }
  const std::string p1 = nType == QY_MSG_MOUSEWHEEL ? quillet::remoteWheelText(nWheel)
                                                    : quillet::remoteButtonText(keyType);
  sendRemoteCtrl(quillet::remoteMessageText(nType), p1, quillet::remotePointText(pixel));
}

void CQuillet::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timerId || !playing) return;
  // A cursor that has not moved since the last tick sends nothing.
  if (pendingX == lastX && pendingY == lastY) return;
  lastX = pendingX;
  lastY = pendingY;
  sendRemoteCtrl(quillet::remoteMessageText(QY_MSG_MOUSEMOVE), quillet::remoteMoveStateText(buttonState),
                 quillet::remotePointText(QPoint(lastX, lastY)));
}

void CQuillet::sendRemoteCtrl(const std::string& msg, const std::string& p1, const std::string& p2) {
  const std::string text = quillet::remoteCommandText(msg, p1, p2);
  // Always uses the current loginId; the result is not checked.
  talvex_send_command(loginId, "OPRemoteCtrl", 4000, -1, text.c_str(), int(text.size()), 1000);
}

void CQuillet::paintEvent(QPaintEvent* event) {
  quilletPaintBorder(this);
  QWidget::paintEvent(event);
}

void CQuillet::showMessage(const QString& text) { quilletShowPrompt(tr("Prompt"), text, tr("OK")); }

void CQuillet::onDeviceDisconnect(int lostLoginId) {
  // A disconnect of any login other than the current one is ignored.
  if (lostLoginId != loginId) return;
  showMessage(tr("Device Disconnect"));
  onExit();
}

void CQuillet::disconnectCallback(int id, char* /*deviceAddress*/, int /*port*/, void* user) {
  auto* self = static_cast<CQuillet*>(user);
  if (self == nullptr) return;
  // Only hands the handle over: the comparison, the message and the
  // restart run on the user-interface thread.
  PostQueued(self, [self, id] { self->onDeviceDisconnect(id); });
}

int CQuillet::realDataCallback(int /*realPlayHandle*/, int /*dataType*/, unsigned char* data,
                               int length, void* user) {
  if (user == nullptr) return 1;
  // Each chunk goes straight to the decoder on the network thread; 1 is returned whether or not
  // user is set.
  sembra_input_data(kPlayPort, data, length);
  return 1;
}
