// Drives the real Orvane program through its recordings panel on an X
// display (under xvfb-run) with the X server's own mouse and keyboard
// (xdotool): expands the first disk down to the first recording of the
// first channel, double-clicks it and waits until pane 0 shows it; cuts ten
// seconds of it to MP4 with the cut dialog; copies the channel's day with
// the copy dialogs and measures the progress bar inside the progress
// dialog's own window while it copies; presses Stop on the control strip
// and sees pane 0 cleared, and staying cleared; plays the recording again,
// releases the slider at its right end, sees the pane end with its last
// picture while the strip says so, and Stop clear it.
//
//   orvane-panel-e2e-driver PROGRAM OUT_DIR CUT_DIR
// Writes OUT_DIR/panel.png (the window with the expanded tree and the
// recording playing), OUT_DIR/progress.txt (one line for each state of the
// copy's progress bar seen, in order: "<filled> <groove>", the filled and
// the whole length of the bar in pixels), OUT_DIR/copy.png (the screen
// with the progress dialog when its bar was first seen between a quarter
// and three quarters), OUT_DIR/bar-first.png (the first grab of the dialog
// that showed a bar), OUT_DIR/stopped.png (the screen after Stop),
// OUT_DIR/ended.png (the screen once the recording ended after the seek to
// its end), OUT_DIR/steps.txt (the steps done), OUT_DIR/orvane.log
// and OUT_DIR/exit.txt. Exit status 0 when every step was done.
//
//   orvane-panel-e2e-driver --clocks PROGRAM OUT_DIR
// With the program's traces on (ORVANE_PLAYER_TRACE), expands the first
// disk down to the first recording of the first channel and double-clicks
// that row and each row below it in turn, pane 0 stopped before each; a row
// whose double click plays nothing (no new "PlayFile" trace) ends the walk.
// For each recording played, reads the clock drawn into its picture in pane
// 0 and writes "<path played>\t<clock>" (e.g. "CH01 10:00:06") as a line of
// OUT_DIR/clocks.txt, and the screen as OUT_DIR/clock<N>.png.
//
//   orvane-panel-e2e-driver --speeds PROGRAM OUT_DIR
// With the program's traces on, plays the first recording of the first
// channel and presses Fast four times, Play, Slower three times, Stop, plays
// the recording again with a double click and presses Slower: each caption
// the strip draws, and for the speeds the rate of the clock drawn into the
// picture, go to OUT_DIR/speeds.txt (see drive_speeds).
//
//   orvane-panel-e2e-driver --sync PROGRAM OUT_DIR
// With the program's traces on, starts synchronised play from the first
// recording of the first channel (its menu's "SyncPlay"), reads the clock
// of each of the four panes from one screen grab at a time while they
// play, after a click on the slider's middle, and after Pause and a click at
// four fifths of the slider (twice, a while apart: the panes stay paused).
// Each reading is a line of OUT_DIR/sync.txt (see drive_sync). Then plays
// on through seeks, speeds given while panes have ended, Pause and Play,
// and Play on the ended panes, and writes what it measured to
// OUT_DIR/sync-more.txt (see drive_sync_speeds_and_starts).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfoList>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "base/no_gl.h"
#include "player/mainwin/main_window_rules.h"
#include "player/mainwin/tests/support/speed_rung.h"
#include "player/mainwin/tests/support/x_driver.h"
#include "player/strip/replayer_view.h"

using e2e::click;
using e2e::grab;
using e2e::xdo;

namespace {

QString g_out;
QElapsedTimer g_since_start;

// Appends a step to steps.txt, after the seconds since the program started.
void step(const QString& text) { e2e::log_step(g_out, g_since_start, text); }

// Keys for the window that has the keyboard (a dialog, an open menu): it
// takes them in their order.
void keys(const QStringList& names) {
  e2e::press(names);
  static int n = 0;
  if (qEnvironmentVariableIsSet("PANEL_E2E_DEBUG")) grab().save(g_out + QStringLiteral("/key%1.png").arg(++n));
}

void type(const QString& text) { xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text}); }

// Waits for the message box over the main window (titled as the program),
// answers it with Return and waits until it has gone; false (with the step
// that failed) when it did not come or did not go.
bool answer_box(const QString& main, const QString& what) {
  const QString box = e2e::wait_other_window(QStringLiteral("Orvane"), main, 300000);
  if (box.isEmpty()) return step("no message box after " + what), false;
  xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
  keys({"Return"});
  if (!e2e::wait_gone(box, 60000)) return step("the message box after " + what + " did not close"), false;
  return true;
}

// Pane 0 of the four-pane layout shows the sample's picture: its red
// quarter at the top left.
bool pane_shows_picture(const QImage& shot) {
  if (shot.isNull() || shot.width() < 600 || shot.height() < 300) return false;
  int red = 0;
  for (int y = 40; y < 280; y += 4)
    for (int x = 270; x < 600; x += 4) {
      const QRgb p = shot.pixel(x, y);
      if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) ++red;
    }
  return red > 300;
}

// The progress bar in a grab of the progress dialog's window. The bar is
// the dialog's top widget and spans it between equal margins: a bar row is
// a row of the upper half that is its left-edge background for at least 4
// pixels on both sides, as wide (within a pixel) on each, and between them
// over at least half the window only the bar's colours: the style's blue of
// the chunk and its border, and the light greys of the groove. The groove
// is the longest such span, the filled part the longest run of the chunk's
// highlight blue in it. A grab without bar rows shows no bar (the window not
// painted yet, or what lies under it).
struct Bar {
  int filled = 0;
  int groove = 0;
  bool found() const { return groove > 0; }
};
bool highlight(QRgb p) { return qBlue(p) > 150 && qBlue(p) > qRed(p) + 60 && qGreen(p) > 90; }
bool bar_colour(QRgb p) {
  const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
  const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
  return qBlue(p) > qRed(p) + 40 || (lo >= 150 && hi - lo <= 24);
}
Bar measure_bar(const QImage& dialog) {
  Bar bar;
  const int w = dialog.width();
  for (int y = 0; y < dialog.height() / 2; ++y) {
    const QRgb background = dialog.pixel(0, y);
    int x0 = 0, x1 = w - 1;
    while (x0 < w && dialog.pixel(x0, y) == background) ++x0;
    while (x1 > x0 && dialog.pixel(x1, y) == background) --x1;
    const int span = x1 - x0 + 1, right = w - 1 - x1;
    if (x0 < 4 || right < 4 || std::abs(x0 - right) > 1 || 2 * span < w) continue;
    int run = 0, filled = 0;
    bool only_bar = true;
    for (int x = x0; x <= x1 && only_bar; ++x) {
      const QRgb p = dialog.pixel(x, y);
      only_bar = bar_colour(p);
      run = highlight(p) ? run + 1 : 0;
      filled = std::max(filled, run);
    }
    if (!only_bar) continue;
    bar.groove = std::max(bar.groove, span);
    bar.filled = std::max(bar.filled, filled);
  }
  return bar;
}

// The control strip of the main window (at the screen's top-left corner):
// its rectangle on the screen and its layout.
struct Strip {
  QRect rect;
  StripLayout layout;
  QPoint at(const QPoint& p) const { return rect.topLeft() + p; }
  // The status text at the strip's left, up to the slider.
  QRect status() const { return QRect(rect.left(), rect.top(), layout.slider.left() - 2, rect.height()); }
};
bool find_strip(Strip* strip) {
  const QString main = e2e::wait_window(QStringLiteral("Orvane"), 5000);
  const QRect r = main.isEmpty() ? QRect() : e2e::geometry(main);
  if (r.width() <= kPanelWidth) return false;
  strip->rect = QRect(r.left() + kPanelWidth, r.bottom() + 1 - kStripHeight, r.width() - kPanelWidth, kStripHeight);
  strip->layout = ComputeStripLayout(strip->rect.width(), false);
  return true;
}

// Waits until pane 0 no longer shows a picture, then sees that none comes
// back for a while; false (after a step saying `what`) otherwise.
bool pane_cleared_for_good(const QString& what) {
  QElapsedTimer t;
  t.start();
  while (pane_shows_picture(grab())) {
    if (t.elapsed() > 20000) return step(what + " left the picture in the pane"), false;
    QThread::msleep(100);
  }
  t.restart();
  while (t.elapsed() < 3000) {
    if (pane_shows_picture(grab())) return step("a picture came back after " + what), false;
    QThread::msleep(100);
  }
  return true;
}

// The recording plays in pane 0 once more and the slider is released at its
// right end: the pane plays the recording's last moments and keeps its last
// picture while the strip says that the recording ended (until the index is
// ready a release does nothing, so it is released again until then). Stop
// then clears the pane that ended, as it clears a playing one.
bool seek_to_the_end_then_stop(int row) {
  Strip strip;
  if (!find_strip(&strip)) return step("no main window"), false;
  click(120, row, 1, 2);
  QElapsedTimer t;
  t.start();
  while (!pane_shows_picture(grab())) {
    if (t.elapsed() > 60000) return step("the recording did not play again"), false;
    QThread::msleep(300);
  }
  // What the strip says while the recording plays: the same over more than
  // one pass of the window's one-second timer (which ends "Loading").
  QImage playing = grab(strip.status());
  for (QElapsedTimer steady;;) {
    steady.start();
    while (steady.elapsed() < 1500) QThread::msleep(100);
    const QImage now = grab(strip.status());
    if (now == playing) break;
    if (t.elapsed() > 60000) return step("the strip's text did not settle"), false;
    playing = now;
  }
  const QPoint end = strip.at(QPoint(strip.layout.slider.right() - 2, strip.layout.slider.center().y()));
  bool ended = false;
  t.restart();
  while (!ended && t.elapsed() < 120000) {
    click(end.x(), end.y(), 1);
    QElapsedTimer since_release;
    since_release.start();
    while (!ended && since_release.elapsed() < 20000) {
      QThread::msleep(200);
      ended = grab(strip.status()) != playing;
    }
  }
  if (!ended) return step("the strip did not say that the recording ended after a seek to its end"), false;
  if (!pane_shows_picture(grab())) return step("the pane lost its last picture at the end"), false;
  e2e::trim(grab()).save(g_out + "/ended.png");
  step("sought to the end: ended with the last picture");

  const QPoint stop = strip.at(strip.layout.stop.center());
  click(stop.x(), stop.y(), 1);
  if (!pane_cleared_for_good(QStringLiteral("Stop after the end"))) return false;
  step("the ended pane stopped and cleared");
  return true;
}

// The Stop button of the control strip, on the screen; a null point when the
// main window is not found.
QPoint stop_button() {
  Strip strip;
  return find_strip(&strip) ? strip.at(strip.layout.stop.center()) : QPoint();
}

// What the program's traces so far say where they match `trace`: the
// first group of each match, in order.
QStringList traced(const QRegularExpression& trace) {
  QFile log(g_out + QStringLiteral("/orvane.log"));
  QStringList found;
  if (!log.open(QIODevice::ReadOnly)) return found;
  auto it = trace.globalMatch(QString::fromUtf8(log.readAll()));
  while (it.hasNext()) found << it.next().captured(1);
  return found;
}

// The program's "PlayFile" traces so far: the paths it was asked to play.
QStringList played_paths() {
  static const QRegularExpression line(QStringLiteral("PlayFile: pane \\d+ (\\S+)"));
  return traced(line);
}

// Pane 0 of the four-pane layout (the window at the screen's top left).
const QRect kPane0(258, 30, 356, 290);

// The four panes of the four-pane layout (the window at the screen's top
// left), in their order.
const QRect kPanes[4] = {QRect(258, 30, 356, 290), QRect(618, 30, 356, 290), QRect(258, 330, 356, 290),
                         QRect(618, 330, 356, 290)};

// The clocks of the four panes in one grab, as seconds of the day (-1 where
// none can be read), and the clock lines themselves.
struct PaneClocks {
  int seconds[4] = {-1, -1, -1, -1};
  QStringList lines;
  bool all() const { return std::all_of(std::begin(seconds), std::end(seconds), [](int s) { return s >= 0; }); }
};
PaneClocks pane_clocks() {
  const QImage shot = grab();
  PaneClocks c;
  for (int i = 0; i < 4; ++i) {
    const QString clock = e2e::read_pattern_clock(shot, kPanes[i]);
    unsigned h = 0, m = 0, sec = 0;
    if (!clock.isEmpty() && std::sscanf(clock.toLatin1().constData() + 5, "%2u:%2u:%2u", &h, &m, &sec) == 3)
      c.seconds[i] = int(h * 3600 + m * 60 + sec);
    c.lines << (clock.isEmpty() ? QStringLiteral("-") : clock);
  }
  return c;
}

// The first grab within `ms` milliseconds in which every pane's clock can be
// read and `ok` holds; false when none came.
bool wait_clocks(int ms, const std::function<bool(const PaneClocks&)>& ok, PaneClocks* out) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    const PaneClocks c = pane_clocks();
    if (c.all() && ok(c)) return *out = c, true;
    QThread::msleep(50);
  }
  *out = pane_clocks();
  return false;
}

// The share the last seek of all panes asked for, in thousandths (its
// "SeekAll" trace); -1 when none was traced.
int last_seek_share() {
  static const QRegularExpression line(QStringLiteral("SeekAll: (\\d+)\n"));
  const QStringList shares = traced(line);
  return shares.isEmpty() ? -1 : shares.last().toInt();
}

// How fast each pane's clock runs, from one grab at a time for all panes:
// seconds of the picture a second, from the first change of a pane's clock
// seen to its first change at least `ms` later (so each end is exact to
// the time of a grab); -1 for a pane whose clock did not change so within
// ms + 10 s. *spreads: the spread of the four clocks in the first grab
// that read them all and in the last one.
std::vector<double> pane_rates(int ms, std::pair<int, int>* spreads) {
  QElapsedTimer t;
  t.start();
  std::vector<double> rates(4, -1.0);
  int last[4] = {-1, -1, -1, -1}, first_clock[4] = {0, 0, 0, 0};
  qint64 first_at[4] = {-1, -1, -1, -1};
  *spreads = {-1, -1};
  const auto spread = [](const PaneClocks& c) {
    return *std::max_element(std::begin(c.seconds), std::end(c.seconds)) -
           *std::min_element(std::begin(c.seconds), std::end(c.seconds));
  };
  while (t.elapsed() < ms + 10000 && std::count(rates.begin(), rates.end(), -1.0) > 0) {
    const PaneClocks c = pane_clocks();
    const qint64 now = t.elapsed();
    if (c.all()) {
      if (spreads->first < 0) spreads->first = spread(c);
      spreads->second = spread(c);
    }
    for (int i = 0; i < 4; ++i) {
      const int clock = c.seconds[i];
      if (clock < 0) continue;
      if (last[i] >= 0 && clock != last[i]) {
        if (first_at[i] < 0) {
          first_at[i] = now;
          first_clock[i] = clock;
        } else if (rates[size_t(i)] < 0 && now - first_at[i] >= ms) {
          rates[size_t(i)] = double(clock - first_clock[i]) * 1000.0 / double(now - first_at[i]);
        }
      }
      last[i] = clock;
    }
  }
  return rates;
}

// Synchronised play of the first recording's channels in the four panes,
// read off the clocks drawn into their pictures, one grab at a time. Lines
// of OUT_DIR/sync.txt, the clocks in the panes' order:
//   play <clock 0> <clock 1> <clock 2> <clock 3>     three readings while they play
//   seek <share> <clocks>        the first reading after the click on the
//                                slider's middle that shows every pane
//                                elsewhere
//   paused <clocks>              after Pause
//   paused-seek <share> <clocks> the first reading after the click at four
//                                fifths that shows every pane elsewhere, or
//                                the last one when none did within 20 s
//   paused-later <clocks>        three seconds later
// (tab-separated; "-" for a clock that could not be read).
bool drive_sync_speeds_and_starts(const Strip& strip, const e2e::Row& row);

bool drive_sync() {
  QByteArray lines;
  const auto note = [&](const QString& what, const PaneClocks& c) {
    lines += (what + QLatin1Char('\t') + c.lines.join(QLatin1Char('\t')) + QLatin1Char('\n')).toLocal8Bit();
    e2e::write_file(g_out + "/sync.txt", lines);
    step(what + " " + c.lines.join(QLatin1Char(' ')));
  };
  if (!e2e::wait_panel_shows_disk(QPoint(0, 0), 120000)) return step("no disk node in the panel"), false;
  const e2e::Row row = e2e::select_first_recording(QPoint(0, 0), 180000, [](const QString& s) { step(s); });
  if (row.y == 0) return step("the first recording could not be selected"), false;
  if (!e2e::open_menu(150, row.y)) return step("no menu on the recording"), false;
  keys({"Down", "Down", "Return"});  // "CopyTo", "SyncPlay"
  PaneClocks c;
  if (!wait_clocks(180000, [](const PaneClocks&) { return true; }, &c))
    return note(QStringLiteral("no-play"), c), step("the four panes did not all play"), false;
  for (int i = 0; i < 3; ++i) {
    QThread::msleep(1500);
    if (!wait_clocks(20000, [](const PaneClocks&) { return true; }, &c)) return step("a clock went"), false;
    note(QStringLiteral("play"), c);
  }

  Strip strip;
  if (!find_strip(&strip)) return step("no main window"), false;
  const QRect& slider = strip.layout.slider;
  const auto seek_at = [&](double share, const QString& what, int ms) {
    const PaneClocks before = pane_clocks();
    const QPoint p = strip.at(QPoint(slider.left() + int(share * slider.width()), slider.center().y()));
    click(p.x(), p.y(), 1);
    // Every pane elsewhere: a grab taken as the panes draw the place sought
    // one after the other may show some of them still where they were.
    const auto elsewhere = [&](const PaneClocks& now) {
      for (int i = 0; i < 4; ++i)
        if (std::abs(now.seconds[i] - before.seconds[i]) <= 5) return false;
      return true;
    };
    const bool moved = wait_clocks(ms, elsewhere, &c);
    note(what + QLatin1Char('\t') + QString::number(last_seek_share()), c);
    return moved;
  };
  if (!seek_at(0.5, QStringLiteral("seek"), 20000)) return step("the panes did not move after the seek"), false;

  QThread::msleep(1500);
  const QPoint pause = strip.at(strip.layout.pause.center());
  click(pause.x(), pause.y(), 1);
  QThread::msleep(1500);
  if (!wait_clocks(20000, [](const PaneClocks&) { return true; }, &c)) return step("a clock went after Pause"), false;
  note(QStringLiteral("paused"), c);
  seek_at(0.8, QStringLiteral("paused-seek"), 20000);
  QThread::msleep(3000);
  wait_clocks(20000, [](const PaneClocks&) { return true; }, &c);
  note(QStringLiteral("paused-later"), c);
  e2e::trim(grab()).save(g_out + "/sync.png");
  return drive_sync_speeds_and_starts(strip, row);
}

// Plays each recording row from the first one down and reads its clock.
bool drive_clocks() {
  if (!e2e::wait_panel_shows_disk(QPoint(0, 0), 120000)) return step("no disk node in the panel"), false;
  step("disk node shown");
  QElapsedTimer t;
  t.start();
  // The first row is played through the walk down the tree, which walks
  // again when the tree is rebuilt while the program settles; each row
  // below it is double-clicked in turn.
  int before = played_paths().size();
  const e2e::Row first = e2e::play_first_recording(
      QPoint(0, 0), 180000, [&] { return played_paths().size() > before; }, [](const QString& s) { step(s); });
  if (first.y == 0) return step("the first recording did not play from the tree"), false;
  const QPoint stop = stop_button();
  if (stop.isNull()) return step("no main window"), false;
  QByteArray clocks;
  for (int row = 0; row < 8; ++row) {
    QStringList paths = played_paths();
    if (row > 0) {
      t.restart();
      while (pane_shows_picture(grab())) {
        if (t.elapsed() > 20000) return step("Stop left the picture in the pane"), false;
        QThread::msleep(100);
      }
      before = paths.size();
      click(120, first.y + row * first.height, 1, 2);
      t.restart();
      while (paths.size() == before && t.elapsed() < 10000) {
        QThread::msleep(200);
        paths = played_paths();
      }
      if (paths.size() == before) {
        step(QStringLiteral("row %1 plays nothing: the end of the recordings").arg(row));
        break;
      }
    }
    t.restart();
    QString clock;
    QImage shot;
    while (clock.isEmpty()) {
      if (t.elapsed() > 60000) return step(QStringLiteral("no clock could be read for %1").arg(paths.last())), false;
      QThread::msleep(300);
      shot = grab();
      if (pane_shows_picture(shot)) clock = e2e::read_pattern_clock(shot, kPane0);
    }
    e2e::trim(shot).save(g_out + QStringLiteral("/clock%1.png").arg(row));
    step(QStringLiteral("row %1 played %2 showing %3").arg(row).arg(paths.last(), clock));
    clocks += (paths.last() + QLatin1Char('\t') + clock + QLatin1Char('\n')).toLocal8Bit();
    click(stop.x(), stop.y(), 1);
  }
  e2e::write_file(g_out + "/clocks.txt", clocks);
  return true;
}

// The texts the strip drew so far (its "strip: " traces), in order.
QStringList strip_texts() {
  static const QRegularExpression line(QStringLiteral("strip: ([^\n]*)\n"));
  return traced(line);
}

// Waits until the strip has drawn `text` as its latest text; the latest
// text it drew (empty for none) when that did not come within 15 s.
QString wait_strip(const QString& text) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    const QStringList texts = strip_texts();
    const QString last = texts.isEmpty() ? QString() : texts.last();
    if (last == text || t.elapsed() > 15000) return last;
    QThread::msleep(100);
  }
}

// Pane 0's clock as seconds of the day; -1 when none can be read.
int pane_clock() {
  const QImage shot = grab(kPane0);
  const QString clock = e2e::read_pattern_clock(shot, shot.rect());
  unsigned h = 0, m = 0, s = 0;
  if (clock.isEmpty() || std::sscanf(clock.toLatin1().constData() + 5, "%2u:%2u:%2u", &h, &m, &s) != 3) return -1;
  return int(h * 3600 + m * 60 + s);
}

// Goes on from drive_sync (the panes paused at four fifths) and writes
// OUT_DIR/sync-more.txt, tab-separated ("-" for a clock or a rate that
// could not be read):
//   fast <rate 0> .. <rate 3> <spread> <spread>
//       Play, Slower twice (1/4); a click at 70 % (channel 2 ends at once:
//       its pane keeps its last second); Fast (normal speed from 1/4); a
//       click at 40 %: the rate of each pane's clock over 6 s once the four
//       show the place sought, and the spread of the four clocks in the
//       first and the last grab of that measure
//   pause-play <strip text> <rate 0> .. <rate 3>
//       Play, Fast twice (x4), Pause, Play: what the strip says, and the
//       rates over 4 s
//   quarter <rate 0> .. <rate 3> <strip text>
//       Slower (1/2), a click at the slider's right end (every pane plays
//       its last second and ends), Slower (1/4) with every pane ended, a
//       click at 30 %: the rates over 9 s, and what the strip says
//   replay <clock 0> .. <clock 3>
//       a click at the slider's right end (every pane ends), the channel's node
//       selected in the panel (no recording) and Play: the recordings that
//       ended play again from their starts; one line for each grab over 4 s
//   paused-zero <clock 0> .. <clock 3>
//       Pause, a click at the slider's left end: the paused panes 1.5 s
//       later
// (The speeds are ones that four panes of the sanitizer build play on a
// busy machine too: at x2 they fell behind the clock there, every pane
// alike. A pane that comes back faster than the master is held to the
// master's seconds, so the ended pane comes back slower than the others
// would it keep its old speed: the others go from 1/4 to normal speed.)
bool drive_sync_speeds_and_starts(const Strip& strip, const e2e::Row& row) {
  QByteArray lines;
  const auto write = [&](const QString& what, const QStringList& fields) {
    const QString line = what + QLatin1Char('\t') + fields.join(QLatin1Char('\t'));
    lines += (line + QLatin1Char('\n')).toLocal8Bit();
    e2e::write_file(g_out + "/sync-more.txt", lines);
    step(QString(line).replace(QLatin1Char('\t'), QLatin1Char(' ')));
  };
  const auto rate_fields = [](const std::vector<double>& rates) {
    QStringList f;
    for (double r : rates) f << (r < 0 ? QStringLiteral("-") : QString::number(r, 'f', 3));
    return f;
  };
  const auto press = [&](const QRect& button, const QString& caption) {
    const QPoint p = strip.at(button.center());
    xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y() - 60)});
    click(p.x(), p.y(), 1);
    if (wait_strip(caption) == caption) return true;
    step("the strip did not say " + caption);
    return false;
  };
  // A click at a share of the slider (0 and 1: its ends); true once pane
  // 0's clock shows a place more than 5 s from where it was (or, given, the
  // second `at`).
  const auto seek = [&](double share, int at = -1) {
    const int before = pane_clock();
    const QRect& slider = strip.layout.slider;
    const int x = share <= 0 ? slider.left() + 1 : share >= 1 ? slider.right() - 2 : slider.left() + int(share * slider.width());
    const QPoint p = strip.at(QPoint(x, slider.center().y()));
    click(p.x(), p.y(), 1);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
      const int now = pane_clock();
      if (now >= 0 && (at >= 0 ? now == at : std::abs(now - before) > 5)) return true;
      QThread::msleep(50);
    }
    step(QStringLiteral("the panes did not move after a click at %1").arg(share));
    return false;
  };
  // The number of times each pane's recording ended so far (the program's
  // traces), and a wait until each has ended once more.
  const auto ends = [] {
    static const QRegularExpression ended(QStringLiteral("port:(\\d+) ended\n"));
    std::vector<int> n(4, 0);
    for (const QString& port : traced(ended))
      if (port.toInt() < 4) ++n[size_t(port.toInt())];
    return n;
  };
  const auto ended_again = [&](const std::vector<int>& before, const QString& when) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      const std::vector<int> now = ends();
      bool all = true;
      for (size_t i = 0; i < 4; ++i) all = all && now[i] > before[i];
      if (all) return true;
      if (t.elapsed() > 120000) return step("the recordings did not all end " + when), false;
      QThread::msleep(100);
    }
  };
  std::pair<int, int> spreads;

  if (!press(strip.layout.play, QStringLiteral("Play")) || !press(strip.layout.slower, QStringLiteral("Slow1/2")) ||
      !press(strip.layout.slower, QStringLiteral("Slow1/4")))
    return false;
  // Channel 2 (pane 1) ends at 10:03:00, before 70 % (10:03:30): it plays
  // its last second and ends (the program's trace), keeping its last picture.
  std::vector<int> before = ends();
  if (!seek(0.7)) return false;
  for (QElapsedTimer t; ends()[1] == before[1];) {
    if (!t.isValid()) t.start();
    if (t.elapsed() > 30000) return step("pane 1 did not end"), false;
    QThread::msleep(100);
  }
  // Fast from 1/4 is normal speed; the clocks are read once the four panes
  // show the place sought.
  if (!press(strip.layout.fast, QStringLiteral("Play")) || !seek(0.4)) return false;
  PaneClocks c;
  const auto together = [](const PaneClocks& now) {
    return *std::max_element(std::begin(now.seconds), std::end(now.seconds)) -
               *std::min_element(std::begin(now.seconds), std::end(now.seconds)) <=
           1;
  };
  wait_clocks(10000, together, &c);
  QStringList fields = rate_fields(pane_rates(6000, &spreads));
  write(QStringLiteral("fast"), fields << QString::number(spreads.first) << QString::number(spreads.second));

  if (!press(strip.layout.play, QStringLiteral("Play")) || !press(strip.layout.fast, QStringLiteral("Fastx2")) ||
      !press(strip.layout.fast, QStringLiteral("Fastx4")) || !press(strip.layout.pause, QStringLiteral("Pause")))
    return false;
  QThread::msleep(1000);
  const QPoint play = strip.at(strip.layout.play.center());
  click(play.x(), play.y(), 1);
  QThread::msleep(1500);  // more than a pass of the window's one-second timer
  const QStringList texts = strip_texts();
  write(QStringLiteral("pause-play"), QStringList{texts.isEmpty() ? QString() : texts.last()}
                                          << rate_fields(pane_rates(4000, &spreads)));

  // Slower (1/2) and every recording played to its end; Slower once more
  // (1/4) while every pane has ended (the strip says so, whatever the
  // speed); a seek plays them all again at 1/4.
  before = ends();
  if (!press(strip.layout.slower, QStringLiteral("Slow1/2")) || !seek(1.0) ||
      !ended_again(before, QStringLiteral("at 1/2")))
    return false;
  const QPoint slower = strip.at(strip.layout.slower.center());
  click(slower.x(), slower.y(), 1);
  QThread::msleep(500);
  if (!seek(0.3)) return false;
  write(QStringLiteral("quarter"), rate_fields(pane_rates(9000, &spreads)) << wait_strip(QStringLiteral("Slow1/4")));

  before = ends();
  if (!seek(1.0) || !ended_again(before, QStringLiteral("at 1/4"))) return false;
  click(150, row.y - row.height, 1);  // the channel's node: no recording selected
  QThread::msleep(500);
  click(play.x(), play.y(), 1);
  QElapsedTimer t;
  t.start();
  for (int n = 0; t.elapsed() < 4000; ++n) {
    const QImage shot = grab();
    write(QStringLiteral("replay"), pane_clocks().lines);
    if (qEnvironmentVariableIsSet("PANEL_E2E_DEBUG")) shot.save(g_out + QStringLiteral("/replay%1.png").arg(n));
  }

  if (!press(strip.layout.pause, QStringLiteral("Pause")) || !seek(0.0, 36000)) return false;
  QThread::msleep(1500);
  write(QStringLiteral("paused-zero"), pane_clocks().lines);
  e2e::trim(grab()).save(g_out + "/sync-more.png");
  return true;
}

// The first change of pane 0's clock seen at or after `from` ms of `t`,
// with when it was seen; false when none came by `until`.
struct ClockReading {
  qint64 at = 0;
  int clock = -1;
};
bool clock_change(const QElapsedTimer& t, qint64 from, qint64 until, ClockReading* out) {
  while (t.elapsed() < from) QThread::msleep(20);
  int last = -1;
  while (t.elapsed() < until) {
    const int clock = pane_clock();
    const qint64 at = t.elapsed();
    if (clock >= 0 && last >= 0 && clock != last) {
      *out = ClockReading{at, clock};
      return true;
    }
    if (clock >= 0) last = clock;
  }
  return false;
}

// How fast pane 0's clock runs against the driver's clock: seconds of the
// picture a second, from one change of its clock to the first change at
// least `ms` later (so each end is exact to the time of a grab); -1 when
// the clock did not change.
double clock_rate(int ms) {
  QElapsedTimer t;
  t.start();
  ClockReading a, b;
  if (!clock_change(t, 0, 30000, &a) || !clock_change(t, a.at + ms, a.at + ms + 30000, &b)) return -1;
  return double(b.clock - a.clock) * 1000.0 / double(b.at - a.at);
}

// The rate a caption names: "Fastx8" 8, "Slow1/2" 0.5, "Play" 1.
double caption_rate(const QString& caption) {
  static const QRegularExpression fast(QStringLiteral("^Fastx(\\d+)$")), slow(QStringLiteral("^Slow1/(\\d+)$"));
  if (const auto m = fast.match(caption); m.hasMatch()) return m.captured(1).toDouble();
  if (const auto m = slow.match(caption); m.hasMatch()) return 1.0 / m.captured(1).toDouble();
  return 1.0;
}

// Plays the first recording, steps through the speeds with the strip's
// buttons as a user does, and for each caption that names a speed measures
// the rate of the clock drawn into the picture (up to five times, until
// one shows the caption's speed: a machine busy for a moment slows one
// measure, a wrong speed every one). Stop, the recording played
// again and Slower then play at half speed. Each step is a line of
// OUT_DIR/speeds.txt: "<caption expected>\t<caption drawn>\t<rate>..."
// (no rate where none is measured).
bool drive_speeds() {
  if (!e2e::wait_panel_shows_disk(QPoint(0, 0), 120000)) return step("no disk node in the panel"), false;
  const e2e::Row first = e2e::play_first_recording(
      QPoint(0, 0), 180000, [] { return pane_shows_picture(grab()); }, [](const QString& s) { step(s); });
  if (first.y == 0) return step("the first recording did not play from the tree"), false;
  Strip strip;
  if (!find_strip(&strip)) return step("no main window"), false;
  auto press = [&](const QRect& button) {
    // The pointer comes from elsewhere (a move to where it already is
    // would wait for a motion that never comes).
    const QPoint p = strip.at(button.center());
    xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y() - 60)});
    click(p.x(), p.y(), 1);
  };
  QByteArray lines;
  // Waits for the caption and measures the rate when asked.
  auto expect = [&](const QString& caption, int measure_ms) {
    const QString drawn = wait_strip(caption);
    QByteArray line = (caption + QLatin1Char('\t') + drawn).toUtf8();
    const double wanted = caption_rate(caption);
    for (int i = 0; measure_ms > 0 && i < 5; ++i) {
      const double rate = clock_rate(measure_ms);
      line += "\t" + QByteArray::number(rate, 'f', 3);
      if (e2e_speed::rate_shows_speed(rate, wanted)) break;
    }
    lines += line + "\n";
    step(QString::fromUtf8(line).replace(QLatin1Char('\t'), QLatin1Char(' ')));
    e2e::write_file(g_out + "/speeds.txt", lines);
  };
  expect(QStringLiteral("Play"), 6000);
  for (const char* caption : {"Fastx2", "Fastx4", "Fastx8", "Fastx16"}) {
    press(strip.layout.fast);
    expect(QString::fromLatin1(caption), caption[5] == '8' || caption[5] == '1' ? 4000 : 6000);
  }
  press(strip.layout.play);
  expect(QStringLiteral("Play"), 6000);
  for (const char* caption : {"Slow1/2", "Slow1/4", "Slow1/8"}) {
    press(strip.layout.slower);
    expect(QString::fromLatin1(caption), 0);
  }
  press(strip.layout.stop);
  expect(QStringLiteral("Stop"), 0);
  click(120, first.y, 1, 2);
  expect(QStringLiteral("Play"), 0);
  press(strip.layout.slower);
  expect(QStringLiteral("Slow1/2"), 6000);
  e2e::trim(grab()).save(g_out + "/speeds.png");
  return true;
}

// Runs the steps; false at the first that fails. `main` is the main
// window's id.
bool drive(const QString& cut_dir, const QString& main) {
  if (main.isEmpty()) return step("no main window"), false;
  if (!e2e::wait_panel_shows_disk(QPoint(0, 0), 120000)) return step("no disk node in the panel"), false;
  step("disk node shown");
  QElapsedTimer t;
  t.start();

  // The window was put at (0, 0) when it came (e2e::Program). A rebuild of
  // the tree while the program settles costs the walk another try.
  const e2e::Row first = e2e::play_first_recording(
      QPoint(0, 0), 180000, [] { return pane_shows_picture(grab()); }, [](const QString& s) { step(s); });
  const int row = first.y, row_height = first.height;
  if (row == 0) return step("the first recording did not play from the tree"), false;
  step(QStringLiteral("recording row at %1").arg(row));
  QThread::msleep(1500);  // for the picture only: the strip and the pane a moment into the play
  e2e::trim(grab()).save(g_out + "/panel.png");
  step("played");

  // Cut 10:00:02 to 10:00:11 to MP4.
  if (!e2e::open_menu(150, row)) return step("no menu on the recording"), false;
  keys({"Down", "Down", "Down", "Return"});
  const QString cut = e2e::wait_window(QStringLiteral("Cut"), 60000);
  if (cut.isEmpty()) return step("no cut dialog"), false;
  xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), cut});
  keys({"Tab", "Tab"});
  type(QStringLiteral("02"));
  keys({"Tab"});
  type(QStringLiteral("10"));
  keys({"Tab"});
  type(QStringLiteral("00"));
  keys({"Tab"});
  type(QStringLiteral("11"));
  keys({"Tab", "Down", "Down", "Return"});
  const QRect cut_rect = e2e::geometry(cut);
  step("cut started");
  // The conversion's end is said in a message box; the dialog stays.
  if (!answer_box(main, QStringLiteral("the cut"))) return false;
  const QFileInfoList mp4 = QDir(cut_dir).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files);
  if (mp4.isEmpty() || mp4.first().size() == 0) return step("no MP4 from the cut"), false;
  // Cancel, at the dialog's bottom right, closes it.
  click(cut_rect.right() - 51, cut_rect.bottom() - 23, 1);
  if (!e2e::wait_gone(cut, 60000)) return step("the cut dialog did not close"), false;
  step("cut done");

  // Copy the channel's day: the channel node is the row above.
  if (!e2e::open_menu(150, row - row_height)) return step("no menu on the channel"), false;
  keys({"Down", "Return"});
  const QString target = e2e::wait_window(QStringLiteral("Target folder"), 60000);
  if (target.isEmpty()) return step("no target dialog"), false;
  xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), target});
  // Return starts the copy; the progress dialog opens at once and its own
  // window is grabbed until it has gone. A grab counts only when the window
  // was still shown after it (and so while it was taken).
  xdo({QStringLiteral("key"), QStringLiteral("Return")});
  const QString progress = e2e::wait_window(QStringLiteral("Copy progress"), 60000);
  if (progress.isEmpty()) return step("no copy progress dialog"), false;
  QScreen* screen = QGuiApplication::primaryScreen();
  const WId window = WId(progress.toULongLong());
  std::vector<Bar> states;
  QByteArray text;
  bool shot_taken = false;
  int debug = 0;
  t.restart();
  int grabs = 0;
  while (t.elapsed() < 300000) {
    ++grabs;
    const QImage dialog = screen->grabWindow(window).toImage();
    if (dialog.isNull()) break;
    const Bar bar = measure_bar(dialog);
    if (!e2e::window_shown(progress)) break;
    if (bar.found() && (states.empty() || bar.filled != states.back().filled)) {
      states.push_back(bar);
      text += QByteArray::number(bar.filled) + " " + QByteArray::number(bar.groove) + "\n";
      // The first grab that showed a bar is kept, to judge the measure by.
      if (states.size() == 1) dialog.save(g_out + "/bar-first.png");
      if (qEnvironmentVariableIsSet("PANEL_E2E_DEBUG") && debug < 40)
        dialog.save(g_out + QStringLiteral("/bar%1.png").arg(++debug));
      if (!shot_taken && 4 * bar.filled > bar.groove && 4 * bar.filled < 3 * bar.groove) {
        e2e::trim(grab()).save(g_out + "/copy.png");
        shot_taken = true;
      }
    }
  }
  e2e::write_file(g_out + "/progress.txt", text);
  step(QStringLiteral("copy done, %1 bar states in %2 grabs, %3 ms").arg(states.size()).arg(grabs).arg(t.elapsed()));

  // The copy's summary ("Copied N files.") is answered.
  if (!answer_box(main, QStringLiteral("the copy"))) return false;

  // Stop on the control strip while pane 0 plays: the pane is cleared and
  // stays so (no picture still on its way is drawn after it).
  t.restart();
  while (!pane_shows_picture(grab())) {
    if (t.elapsed() > 60000) return step("the recording did not play on after the copy"), false;
    QThread::msleep(300);
  }
  const QPoint stop = stop_button();
  if (stop.isNull()) return step("no main window"), false;
  click(stop.x(), stop.y(), 1);
  t.restart();
  while (pane_shows_picture(grab())) {
    if (t.elapsed() > 20000) return step("Stop left the picture in the pane"), false;
    QThread::msleep(100);
  }
  QElapsedTimer cleared;
  cleared.start();
  while (cleared.elapsed() < 3000) {
    if (pane_shows_picture(grab())) return step("a picture came back after Stop"), false;
    QThread::msleep(100);
  }
  e2e::trim(grab()).save(g_out + "/stopped.png");
  step("stopped and cleared");
  return seek_to_the_end_then_stop(row);
}

}  // namespace

int main(int argc, char** argv) {
  const bool clocks = argc == 4 && std::strcmp(argv[1], "--clocks") == 0;
  const bool speeds = argc == 4 && std::strcmp(argv[1], "--speeds") == 0;
  const bool sync = argc == 4 && std::strcmp(argv[1], "--sync") == 0;
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: orvane-panel-e2e-driver PROGRAM OUT_DIR CUT_DIR\n"
                 "       orvane-panel-e2e-driver --clocks PROGRAM OUT_DIR\n"
                 "       orvane-panel-e2e-driver --speeds PROGRAM OUT_DIR\n"
                 "       orvane-panel-e2e-driver --sync PROGRAM OUT_DIR\n");
    return 2;
  }
  use_no_gl_integration();
  QGuiApplication app(argc, argv);
  const bool mode = clocks || speeds || sync;
  const QString program = QString::fromLocal8Bit(argv[mode ? 2 : 1]);
  g_out = QString::fromLocal8Bit(argv[mode ? 3 : 2]);
  const QString cut_dir = QString::fromLocal8Bit(argv[3]);

  e2e::Program orvane(program, g_out);
  if (!orvane.start()) return 1;
  g_since_start.start();
  const bool ok = clocks   ? drive_clocks()
                  : speeds ? drive_speeds()
                  : sync   ? drive_sync()
                           : drive(cut_dir, orvane.main_window());
  if (!ok) grab().save(g_out + "/failed.png");
  if (!orvane.end()) return 1;
  return ok ? 0 : 1;
}
