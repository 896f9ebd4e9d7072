// CQuillet: Quillet's main window. It owns the network layer for the whole
// run (initialised by the constructor, cleaned up by the destructor), shows
// the recorder's live screen channel in its video frame and sends the mouse
// on the frame to the recorder as "OPRemoteCtrl" commands: buttons and
// wheel at once, cursor moves coalesced by a 40 ms timer.
//
// It ends the run in one of three ways: logout, a lost connection or a
// failed live-view start request a restart (RemoteCtrlSystem/AutoLogin set
// to 0, event loop ended with 1111); closing it by its title bar fades it
// out and ends the program.
//
//   CQuillet window;                 // network layer initialised
//   ... login ...
//   window.setLoginResult(id, channel, width, height);
//   window.show();
//   window.startRealPlay();
#pragma once

#include <QPoint>
#include <QWidget>

#include "remote_control/widgets/video_frame.h"
#include "ui_remote_ctrl.h"

class CTitleWidget;
class QCloseEvent;
class QTimerEvent;

class CQuillet : public QWidget {
  Q_OBJECT

 public:
  explicit CQuillet(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CQuillet() override;

  void setLoginResult(int loginId, int channel, int vgaWidth, int vgaHeight);
  // The live-view handle (> 0), 0 when the picture stream does not open, or
  // the failed handle after a failed start (the restart is requested then).
  int startRealPlay();

  // Called on the network layer's threads.
  static void disconnectCallback(int loginId, char* deviceAddress, int port, void* user);
  static int realDataCallback(int realPlayHandle, int dataType, unsigned char* data, int length,
                              void* user);

  // State, for the program and its tests.
  int loginHandle() const { return loginId; }
  int liveHandle() const { return realPlayHandle; }
  bool isPlaying() const { return playing; }
  int moveTimerId() const { return timerId; }
  int screenWidth() const { return vgaWidth; }
  int screenHeight() const { return vgaHeight; }
  CVideoFrame* videoFrameWidget() const { return videoFrame; }
  CTitleWidget* titleBar() const { return titleWidget; }

 public slots:
  void onStopRealPlay();
  void onExit();
  void onCloseWindow();
  void onRefreshResolution();
  void onMouseEventSlot(Key_Map_Type keyType, QY_MSG_TYPE nType, int nWheel, QPoint point);
  void onResetData();

 protected:
  void timerEvent(QTimerEvent* event) override;
  // A close from outside (the window manager, Alt+F4) asks first, as the
  // close button does.
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void initSdk();
  void onDeviceDisconnect(int lostLoginId);
  void sendRemoteCtrl(const std::string& msg, const std::string& p1, const std::string& p2);
  void showMessage(const QString& text);
  // Removes the data callback, stops the live view, releases the port.
  void tearDownLiveView();
  void releasePort();

  Ui_RemoteCtrlClass ui;
  CTitleWidget* titleWidget = nullptr;
  CVideoFrame* videoFrame = nullptr;
  int playPort = 0;
  int realPlayHandle = -1;
  int loginId = -1;
  int playChannel = 0;
  bool playing = false;
  int timerId = -1;
  int lastX = 0;
  int lastY = 0;
  int pendingX = 0;
  int pendingY = 0;
  int vgaWidth = 0;
  int vgaHeight = 0;
  int buttonState = 1;
};

// The 1-pixel border of Quillet's frameless windows.
void quilletPaintBorder(QWidget* widget);
// Quillet's messages: a box over the active window with one button (the
// text also goes to the traces).
void quilletShowPrompt(const QString& title, const QString& text, const QString& ok);
