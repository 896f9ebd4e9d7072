// player/strip/replayer_view.h -- CReplayerView: the playback control strip.
//
// The bar along the bottom of the main window: a status text at the left, the
// position slider (control 2074) and the skinned buttons Stop, Play, Fast,
// Pause, Slower and Next (Front and BFast exist but stay hidden).  Its
// commands act on every active pane through an IReplayerHost; it shows the
// selected pane's position, holds it for 2000 ms after a seek, and seeks all
// panes when the slider is released.
//
//   CReplayerView strip(&panes, mainWindow);
//   strip.Init(GetModulePathInfo()->szModuleDir);   // skin, buttons, slider
//   strip.setGeometry(255, h - 29, w - 255, 29);
//   every second: strip.SetPlayPos(selected, position); strip.SetIndexReady(ready);
//
// The children are laid out whenever the strip's size or full-screen state
// changes (StripLayout, a pure function of the width), never while painting.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "player/strip/replayer_host.h"
#include "player/strip/replayer_slider.h"
#include "skin/load_bmp.h"

// Where the strip puts its children at a width.
struct StripLayout {
  QRect slider;
  QRect stop, play, fast, pause, slower, next, front, bfast;  // 22 x 20 at y 5
  int step = 0;
};
StripLayout ComputeStripLayout(int width, bool fullScreen);
// The smallest width (not full screen) from which on every button lies
// whole inside the strip without overlapping the next.
int StripMinimumWidth();

// The speed captions: key's translation followed by "x<2^e>" (fast) or
// "1/<2^(e/2)>" (slow); e 0 gives the translation alone.
QString FastCaption(const QString& translated, int exponent);
QString SlowCaption(const QString& translated, int exponent);
// The caption of the speed a pane plays at, 2^level: the fast word with
// "x<2^level>" above normal, the slow word with "1/<2^-level>" below, the
// normal word at level 0.
QString PlayingSpeedCaption(const QString& fast, const QString& slow, const QString& normal, int level);

class CReplayerView : public QWidget, public IPaneStrip {
  Q_OBJECT

 public:
  static constexpr int kPaneCount = 64;
  static constexpr uint32_t kSeekHoldMs = 2000;
  // The dialog template's size: 251 x 27 dialog units.
  static constexpr int kTemplateWidth = 377;
  static constexpr int kTemplateHeight = 44;

  // The millisecond tick count (32 bits, wrapping); tests give a fake.
  using TickFn = std::function<uint32_t()>;

  explicit CReplayerView(IReplayerHost* host, QWidget* parent = nullptr, TickFn ticks = nullptr);
  ~CReplayerView() override;

  // Reads the skin ("Skin/replayer_config.ini" below programDir), creates the
  // buttons and the slider.  False when the slider cannot be made.
  bool Init(const std::string& programDir);

  // The main window's calls.
  void SetPlayPos(int index, int position);
  void SetFullScreen(bool fullScreen);
  bool IsFullScreen() const { return m_fullScreen; }
  // Status "Stop" (and not ended), forward, normal speed (the last accepted
  // steps too), plain tooltips; repainted.
  void ShowStopped() override;
  // Enables or disables each button whose bit is set: bit 0 Play, 1 Pause,
  // 2 Stop, 3 Slower, 4 Fast, 5 Front, 6 Next, 7 BFast.
  void EnableButtons(unsigned mask, bool enable);
  void SetStatusText(const QString& text) override;
  const QString& StatusText() const { return m_status; }
  // False while the selected pane's index is being built (the main window
  // tells it every second): the strip shows "Loading" instead of its status.
  void SetIndexReady(bool ready) override;
  bool IsIndexReady() const { return m_indexReady; }
  // While set (and the index is ready) the strip shows the translation of
  // "PlayEnded" instead of its status text; ShowStopped clears it.
  void SetEnded(bool ended) override;
  bool IsEnded() const { return m_ended; }
  // While a seek waits for an index the strip says so (the translation of
  // "SeekWaits", in place of "Loading" and its status text) and the slider
  // stays where it was released; once the seek is done (or dropped) the
  // position display holds for kSeekHoldMs as after any seek.
  void SetSeekWaiting(bool waiting) override;
  bool IsSeekWaiting() const { return m_seekWaiting; }

  // The buttons' commands.
  void OnPlay();
  void OnPause();
  void OnStop();
  void OnSlower();
  void OnFast();
  void OnFront();
  void OnNext();
  void OnBFast();
  // The slider's release: hold the selected pane's position display and
  // seek all panes to position / 1000.  Returns 1.
  int OnSeek(int id, int position);

  // Observers.
  int FastExponent() const { return m_fast; }
  int BFastExponent() const { return m_bfast; }
  int SlowExponent() const { return m_slow; }
  bool IsBackward() const { return m_backward; }
  CReplayerSlider& Slider() { return m_slider; }
  CReplayerBackBmp& Skin() { return m_skin; }
  // The text the next paint shows at the left.
  QString ShownText() const;
  // Where it is drawn: from the strip's left edge up to the slider.
  QRect TextRect() const;
  // ShownText() as drawn there: elided when it does not fit, the whole of
  // it then the tooltip of that place.
  QString DrawnText() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool SpeedSet() const { return m_fast != 0 || m_bfast != 0 || m_slow != 0; }
  bool PausedOrSingle();
  QString T(const char* key) const;
  void UpdateFastCaption();
  void UpdateBFastCaption();
  void UpdateSlowCaption();
  void UpdateCaptions();
  // The status of a speed step: the speed the selected pane plays at when
  // the host tells it, else the step asked for.
  QString SpeedStatus() const;
  void ResetSpeedCaptions();
  void LayOut();
  uint32_t Now() const;

  IReplayerHost* m_host;
  TickFn m_ticks;
  int m_lastSlow = 0;
  int m_lastFast = 0;
  bool m_backward = false;
  CReplayerSlider m_slider;
  QString m_status;
  QString m_lastDrawn;  // the text the last paint showed (traced when it changes)
  bool m_indexReady = false;
  bool m_ended = false;
  bool m_seekWaiting = false;
  CReplayerBackBmp m_skin;
  bool m_fullScreen = false;
  std::array<uint32_t, kPaneCount> m_lastSeek{};
  int m_fast = 0;
  int m_bfast = 0;
  int m_slow = 0;
};
