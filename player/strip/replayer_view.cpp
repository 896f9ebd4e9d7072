// player/strip/replayer_view.cpp -- CReplayerView.
#include "player/strip/replayer_view.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <algorithm>
#include <iterator>
#include <chrono>

#include "player/language/init_language.h"
#include "player/players/player_shared.h"

namespace {

constexpr int kButtonWidth = 22;
constexpr int kButtonHeight = 20;
constexpr int kButtonTop = 5;

// Steady-clock milliseconds cut to 32 bits; the count wraps, but SetPlayPos compares differences
// as uint32_t, which stay right across a wrap.
uint32_t MonotonicTicks() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Example, width 800 windowed: a = 375, step = 22 + 40 = 62, x = 400, slider (100, 8) 330 by 13,
// then buttons from 450 at every 62 up to next at 760; full screen at 800 gives step 81 and
// buttons from 305.
StripLayout ComputeStripLayout(int width, bool fullScreen) {
  int a, step, x;
  if (fullScreen) {
    a = width - 245;
    step = (a - 221) / 8;
    x = 245;
  } else {
    a = width / 2 - 25;
    step = (a - 221) / 7;
    x = a + 15;
  }
  step += 40;
  x += 10;
  StripLayout l;
  l.step = step;
  // The rectangle (100, 8) - (x + 30, 21); a strip too narrow for it gives
  // the slider no width.
  l.slider = QRect(100, 8, std::max(0, x + 30 - 100), 21 - 8);
  x += 50;
  auto button = [](int left) { return QRect(left, kButtonTop, kButtonWidth, kButtonHeight); };
  // Backward fast, front and stop share one rectangle; LayOut hides the first two.
  l.bfast = button(x);
  l.front = button(x);
  l.stop = button(x);
  l.play = button(x + step);
  l.fast = button(x + 2 * step);
  l.pause = button(x + 3 * step);
  l.slower = button(x + 4 * step);
  l.next = button(x + 5 * step);
  return l;
}

QString FastCaption(const QString& translated, int exponent) {
  if (exponent == 0) return translated;
  // Exponent n appends "x" and 2 to the n: exponent 3 gives "x8"; the clamp keeps the shift within
  // range and makes a negative exponent "x1".
  return translated + QString("x%1").arg(1L << std::clamp(exponent, 0, 30));
}

QString SlowCaption(const QString& translated, int exponent) {
  if (exponent == 0) return translated;
  // The exponent is halved first, so the slow steps 2, 4 and 6 give "1/2", "1/4" and "1/8".
  return translated + QString("1/%1").arg(1L << std::clamp(exponent / 2, 0, 30));
}

int StripMinimumWidth() {
  auto fits = [](int w) {
    const StripLayout l = ComputeStripLayout(w, false);
    // The strip's height is 25, so a button 5 from the top and 20 high just fits.
    const QRect strip(0, 0, w, kButtonTop + kButtonHeight);
    // Left to right: stop (front and backward fast share its place), play,
    // fast, pause, slower, next.
    const QRect order[] = {l.stop, l.play, l.fast, l.pause, l.slower, l.next};
    for (size_t i = 0; i < std::size(order); ++i) {
      if (!strip.contains(order[i])) return false;
      if (i > 0 && order[i].left() <= order[i - 1].right()) return false;
    }
    // The slider must have width and end left of stop, which is where front and backward fast sit
    // too.
    return l.slider.width() > 0 && l.slider.right() < l.stop.left();
  };
  // Wide strips fit; the smallest width below which one does not is the answer.
  constexpr int kWidest = 4096;
  int w = kWidest;
  while (w > 1 && fits(w - 1)) --w;
  return w;
}

QString PlayingSpeedCaption(const QString& fast, const QString& slow, const QString& normal, int level) {
  if (level > 0) return FastCaption(fast, level);
  // The level is doubled because SlowCaption halves it: level -2 gives exponent 4 and "1/4".
  if (level < 0) return SlowCaption(slow, -2 * level);
  return normal;
}

CReplayerView::CReplayerView(IReplayerHost* host, QWidget* parent, TickFn ticks)
    : QWidget(parent), m_host(host), m_ticks(ticks ? std::move(ticks) : TickFn(MonotonicTicks)) {
  resize(kTemplateWidth, kTemplateHeight);
  m_status = T(" ");
  connect(&m_skin.m_btnPlay, &QAbstractButton::clicked, this, &CReplayerView::OnPlay);
  connect(&m_skin.m_btnPause, &QAbstractButton::clicked, this, &CReplayerView::OnPause);
  connect(&m_skin.m_btnStop, &QAbstractButton::clicked, this, &CReplayerView::OnStop);
  connect(&m_skin.m_btnSlower, &QAbstractButton::clicked, this, &CReplayerView::OnSlower);
  connect(&m_skin.m_btnFast, &QAbstractButton::clicked, this, &CReplayerView::OnFast);
  connect(&m_skin.m_btnFront, &QAbstractButton::clicked, this, &CReplayerView::OnFront);
  connect(&m_skin.m_btnNext, &QAbstractButton::clicked, this, &CReplayerView::OnNext);
  connect(&m_skin.m_btnBFast, &QAbstractButton::clicked, this, &CReplayerView::OnBFast);
  // The slider's messages are posted: handled after its mouse event.
  connect(&m_slider, &CReplayerSlider::seekRequested, this, &CReplayerView::OnSeek, Qt::QueuedConnection);
}

// Frees the slider's images as the strip goes away.
CReplayerView::~CReplayerView() { m_slider.OnDestroy(); }

bool CReplayerView::Init(const std::string& programDir) {
  std::string dir = programDir;
  // A trailing slash is added so the paths below join, and an empty directory stays empty.
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  m_skin.Init(this, "replayer_config.ini", "Skin/", dir, true);
  m_lastSlow = 0;
  m_lastFast = 0;
  // The slider is made with an empty rectangle; LayOut places it below.
  if (!m_slider.Create(QRect(), this, CReplayerSlider::kControlId)) return false;
  m_slider.SetRange(0, 1000, false);
  // Profile file dir + "Skin/replayer_config.ini"; images are read from dir + "Skin/".
  m_slider.LoadSkin(dir + "Skin", "/replayer_config.ini");
  m_slider.SetDrawFocusRect(false, false);
  LayOut();
  return true;
}

QString CReplayerView::T(const char* key) const { return CInitLanguage::Instance()->TranslateQ(key); }

uint32_t CReplayerView::Now() const { return m_ticks(); }

bool CReplayerView::PausedOrSingle() {
  // With no host the selected pane counts as idle.
  const int state = m_host ? m_host->GetSelectedState() : 0;
  return state == 2 || state == 4;
}

// This and the next three setters repaint only when the value changes.
void CReplayerView::SetStatusText(const QString& text) {
  if (text != m_status) {
    m_status = text;
    update();
  }
}

void CReplayerView::SetIndexReady(bool ready) {
  if (ready != m_indexReady) {
    m_indexReady = ready;
    update();
  }
}

void CReplayerView::SetEnded(bool ended) {
  if (ended != m_ended) {
    m_ended = ended;
    update();
  }
}

void CReplayerView::SetSeekWaiting(bool waiting) {
  if (waiting == m_seekWaiting) return;
  m_seekWaiting = waiting;
  if (!waiting) {
    // The seek has just been made: the panes' positions of the place before
    // may still come in.
    const uint32_t now = Now();
    for (uint32_t& last : m_lastSeek)
      if (last != 0) last = now != 0 ? now : 1;
  }
  update();
}

QString CReplayerView::ShownText() const {
  // Priority: a waiting seek, then an index still loading, then an ended recording, then the
  // status.
  if (m_seekWaiting) return T("SeekWaits");
  if (!m_indexReady) return T("Loading");
  return m_ended ? T("PlayEnded") : m_status;
}

void CReplayerView::SetFullScreen(bool fullScreen) {
  m_fullScreen = fullScreen;
  LayOut();
  update();
}

void CReplayerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void CReplayerView::LayOut() {
  const StripLayout l = ComputeStripLayout(width(), m_fullScreen);
  // The channel width is set before the geometry, since both follow the same layout rectangle.
  m_slider.SetChannelWidth(l.slider);
  m_slider.setGeometry(l.slider);
  m_skin.m_btnBFast.setGeometry(l.bfast);
  // Hidden on every layout, whatever state the strip is in.
  m_skin.m_btnBFast.hide();
  m_skin.m_btnFront.setGeometry(l.front);
  m_skin.m_btnFront.hide();
  m_skin.m_btnStop.setGeometry(l.stop);
  m_skin.m_btnPlay.setGeometry(l.play);
  m_skin.m_btnFast.setGeometry(l.fast);
  m_skin.m_btnPause.setGeometry(l.pause);
  m_skin.m_btnSlower.setGeometry(l.slower);
  m_skin.m_btnNext.setGeometry(l.next);
}

QRect CReplayerView::TextRect() const {
  const QFontMetrics fm(font());
  // The text runs from x 5 to two pixels left of the slider, one line tall, a quarter of the
  // height down; paintEvent draws at the same place.
  const int right = ComputeStripLayout(width(), m_fullScreen).slider.left() - 2;
  return QRect(5, height() / 4, std::max(0, right - 5), fm.height());
}

QString CReplayerView::DrawnText() const {
  return QFontMetrics(font()).elidedText(ShownText(), Qt::ElideRight, TextRect().width());
}

bool CReplayerView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // Over the status text cut short: the whole of it. Elsewhere the
    // strip has no tooltip of its own (its buttons have theirs).
    auto* help = static_cast<QHelpEvent*>(event);
    const QRect text = TextRect();
    const QString shown = ShownText();
    if (text.contains(help->pos()) && DrawnText() != shown)
      QToolTip::showText(help->globalPos(), shown, this, text);
    else
      QToolTip::hideText();
    // Every tooltip event is taken here, so QWidget's own handling never runs for it; the
    // rectangle passed hides the tip once the pointer leaves the text.
    return true;
  }
  return QWidget::event(event);
}

void CReplayerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  m_skin.DrawBackground(p);
  p.setPen(QColor(200, 200, 200));
  const QFontMetrics fm(font());
  // The baseline is the text rectangle's top plus the ascent, matching TextRect.
  p.drawText(5, height() / 4 + fm.ascent(), DrawnText());
  const QString shown = ShownText();
  // Traced only when the shown text changes, not on every paint.
  if (shown != m_lastDrawn) {
    m_lastDrawn = shown;
    player_trace("strip: %s\n", shown.toUtf8().constData());
  }
}

void CReplayerView::SetPlayPos(int index, int position) {
  // Positions are dropped while the user drags, while a seek waits, and for a pane index out of
  // range.
  if (m_slider.IsDragging() || m_seekWaiting || index < 0 || index >= kPaneCount) return;
  uint32_t& last = m_lastSeek[size_t(index)];
  if (last == 0) {
    m_slider.SetPos(position);
  } else if (uint32_t(Now() - last) >= kSeekHoldMs) {
    m_slider.SetPos(position);
    last = 0;
  }
}

int CReplayerView::OnSeek(int, int position) {
  if (m_host == nullptr) return 1;
  const int sel = m_host->GetSelectedWindow();
  if (sel >= 0 && sel < kPaneCount) {
    const uint32_t now = Now();
    m_lastSeek[size_t(sel)] = now != 0 ? now : 1;  // 0 means "no seek"
  }
  // The slider's range is 0..1000, so position 250 seeks to 0.25; the hold above is stamped only
  // for the selected pane.
  m_host->SeekAll(float(position) / 1000.0f);
  return 1;
}

void CReplayerView::ShowStopped() {
  m_status = T("Stop");
  // Clearing m_ended makes the stop text show instead of the ended notice.
  m_ended = false;
  m_backward = false;
  ResetSpeedCaptions();
  // Whoever stops the panes (Stop, closing the last pane, closing all,
  // a new play) sees the strip say so at once.
  update();
}

void CReplayerView::EnableButtons(unsigned mask, bool enable) {
  // Bit order of mask: 0 play, 1 pause, 2 stop, 3 slower, 4 fast, 5 front, 6 next, 7 backward
  // fast; mask 5 is play and stop, and bits above 7 are ignored.
  CxSkinButton* buttons[] = {&m_skin.m_btnPlay,   &m_skin.m_btnPause, &m_skin.m_btnStop,
                             &m_skin.m_btnSlower, &m_skin.m_btnFast,  &m_skin.m_btnFront,
                             &m_skin.m_btnNext,   &m_skin.m_btnBFast};
  for (unsigned bit = 0; bit < 8; ++bit) {
    if (mask & (1u << bit)) buttons[bit]->setEnabled(enable);
  }
}

void CReplayerView::UpdateFastCaption() {
  const QString caption = FastCaption(T("Fast"), m_fast);
  // The status takes the caption only for a step other than normal; the tooltip always does.
  if (m_fast != 0) m_status = caption;
  m_skin.m_btnFast.SetToolTipText(caption);
}

void CReplayerView::UpdateBFastCaption() {
  const QString caption = FastCaption(T("BFast"), m_bfast);
  if (m_bfast != 0) m_status = caption;
  m_skin.m_btnBFast.SetToolTipText(caption);
}

void CReplayerView::UpdateSlowCaption() {
  const QString caption = SlowCaption(T("Slow"), m_slow);
  if (m_slow != 0) m_status = caption;
  m_skin.m_btnSlower.SetToolTipText(caption);
}

void CReplayerView::UpdateCaptions() {
  UpdateFastCaption();
  UpdateBFastCaption();
  UpdateSlowCaption();
  // When SpeedSet() answers true the status is replaced again by SpeedStatus, overriding the step
  // captions set above.
  if (SpeedSet()) m_status = SpeedStatus();
}

QString CReplayerView::SpeedStatus() const {
  PlayerSpeed speed;
  const bool known = m_host != nullptr && m_host->GetSelectedSpeed(&speed);
  // The selected pane's own speed, key frames only included (Power), when
  // the host knows it; else the steps pressed.
  if (known)
    return PlayingSpeedCaption(T(m_backward ? "BFast" : "Fast"), T("Slow"), T(m_backward ? "Back" : "Play"),
                               speed.Power());
  // Without the host's speed, the pressed steps are named in this order: backward fast, fast,
  // slow.
  if (m_bfast != 0) return FastCaption(T("BFast"), m_bfast);
  if (m_fast != 0) return FastCaption(T("Fast"), m_fast);
  if (m_slow != 0) return SlowCaption(T("Slow"), m_slow);
  return m_backward ? T("Back") : T("Play");
}

void CReplayerView::ResetSpeedCaptions() {
  m_fast = m_bfast = m_slow = 0;
  // The last accepted steps go back to 0 too, so a refused step later falls back to normal.
  m_lastFast = m_lastSlow = 0;
  m_skin.m_btnFast.SetToolTipText(T("Fast"));
  m_skin.m_btnBFast.SetToolTipText(T("BFast"));
  m_skin.m_btnSlower.SetToolTipText(T("Slow"));
}

void CReplayerView::OnPlay() {
  if (m_host == nullptr) return;
  // Reverse goes off first, so the normal speed set below applies to forward play.
  m_host->ReverseOffAll();
  m_backward = false;
  m_status = T("Play");
  // A pane whose recording ended is idle: Play plays on it as on an idle
  // pane, whatever speed was set.
  const bool ended = m_host->SelectedHasEnded();
  const bool speedSet = SpeedSet();
  if (speedSet) {
    // Back to normal speed; panes paused at the speed play again (their
    // ports play at normal speed, which ends a pause too).
    m_host->SetFastAll(0);
    ResetSpeedCaptions();
  }
  // With a speed set, returning to normal speed is the whole of Play, unless the selected
  // recording had ended.
  if (!speedSet || ended) {
    switch (m_host->GetSelectedState()) {
      // PauseAll resumes paused panes, so Play ends a pause; a single-frame pane goes through
      // ResumeAll.
      case 2: m_host->PauseAll(); break;
      case 4: m_host->ResumeAll(); break;
      case 0:
        // The recording selected in the panel; with none (synchronised
        // play starts from a day), the recordings that ended play again.
        // When nothing starts, the selected pane stays stopped: the strip
        // says so rather than "Play".
        if (m_host->PlayFile(nullptr) == 0) m_status = ended && m_host->ReplayEnded() > 0 ? T("Play") : T("Stop");
        break;
      default: break;
    }
  }
  // m_ended is cleared only when the selected pane no longer reports its recording ended.
  if (ended && !m_host->SelectedHasEnded()) m_ended = false;
  update();
}

void CReplayerView::OnPause() {
  if (m_host == nullptr) return;
  // PauseAll answers true when the last pane it changed ended up paused; otherwise panes were
  // resumed, and the speed they play at is shown.
  if (m_host->PauseAll()) {
    m_status = T("Pause");
  } else {
    m_status = SpeedStatus();
  }
  update();
}

void CReplayerView::OnStop() {
  if (m_host == nullptr) return;
  // ShowStopped runs first, so the strip reads Stop whatever StopAll reports.
  ShowStopped();
  if (m_host->StopAll() > 0) {
    m_status = T("Stop");
    ResetSpeedCaptions();
  }
  update();
}

void CReplayerView::OnSlower() {
  // Speed steps are ignored while the selected pane is paused or steps frames.
  if (m_host == nullptr || PausedOrSingle()) return;
  m_slow += 2;
  // Steps cycle 2, 4, 6, 2: this button never returns to normal speed.
  if (m_slow > 6) m_slow = 2;
  if (!m_host->SetSlowAll(m_slow)) {
    // A refused step goes back to the last accepted slow step; fast steps are cleared either way.
    m_slow = m_lastSlow;
    m_fast = 0;
    m_bfast = 0;
    UpdateCaptions();
  } else {
    m_fast = 0;
    m_bfast = 0;
    UpdateCaptions();
    m_lastFast = 0;
    m_lastSlow = m_slow;
  }
  update();
}

void CReplayerView::OnFast() {
  // Forward only; backward fast has its own button.
  if (m_host == nullptr || m_backward || PausedOrSingle()) return;
  m_fast += 1;
  // Steps cycle 1, 2, 3, 4, then 0, which is normal speed.
  if (m_fast > 4) m_fast = 0;
  const bool ok = m_host->SetFastAll(m_fast);
  m_slow = 0;
  m_bfast = 0;
  if (!ok) {
    // A refused step goes back to the last accepted one.
    m_fast = m_lastFast;
    UpdateCaptions();
  } else {
    UpdateCaptions();
    m_lastFast = m_fast;
    m_lastSlow = 0;
  }
  if (m_fast == 0) m_status = m_backward ? T("Back") : T("Play");
  update();
}

void CReplayerView::OnBFast() {
  // Backward only, after Front has turned reverse on; the step goes through SetFastAll as for
  // forward play.
  if (m_host == nullptr || !m_backward || PausedOrSingle()) return;
  m_bfast += 1;
  if (m_bfast > 4) m_bfast = 0;
  const bool ok = m_host->SetFastAll(m_bfast);
  m_slow = 0;
  if (!ok) {
    // Forward and backward fast share m_lastFast, so a refusal falls back to the last step
    // accepted in either direction.
    m_bfast = m_lastFast;
    m_fast = 0;
    UpdateCaptions();
  } else {
    m_fast = 0;
    UpdateCaptions();
    m_lastFast = m_bfast;
    m_lastSlow = 0;
  }
  if (m_bfast == 0) m_status = m_backward ? T("Back") : T("Play");
  update();
}

void CReplayerView::OnFront() {
  if (m_host == nullptr) return;
  // Speed returns to normal before reverse starts.
  if (SpeedSet()) {
    m_host->SetFastAll(0);
    ResetSpeedCaptions();
  }
  switch (m_host->GetSelectedState()) {
    // A paused pane is resumed by PauseAll and a single-frame one by ResumeAll, so reverse starts
    // playing.
    case 2: m_host->PauseAll(); break;
    case 4: m_host->ResumeAll(); break;
    default: break;
  }
  m_status = T("Back");
  m_backward = true;
  m_host->ReverseOnAll();
  update();
}

void CReplayerView::OnNext() {
  if (m_host == nullptr) return;
  // A set speed goes back to normal before stepping; the captions are reset in every case.
  if (SpeedSet()) m_host->SetFastAll(0);
  ResetSpeedCaptions();
  m_status = T("NextFrame");
  m_host->NextFrameAll();
  update();
}
