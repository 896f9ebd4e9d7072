#include "player/mainwin/tests/support/x_driver.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "base/no_gl.h"
#include "platform/streamwriter/stream_writer.h"
#include "tests/support/test_files.h"

namespace e2e {

QImage grab(const QRect& rect) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QImage();
  if (rect.isNull()) return screen->grabWindow(0).toImage();
  return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

QImage trim(const QImage& shot) {
  int right = 0, bottom = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (qGray(shot.pixel(x, y)) > 20) {
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  return shot.copy(0, 0, right + 1, bottom + 1);
}

void write_file(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
}

void log_step(const QString& out_dir, const QElapsedTimer& since, const QString& text) {
  const QString line = QStringLiteral("%1 s %2").arg(since.elapsed() / 1000.0, 0, 'f', 1).arg(text);
  QFile f(out_dir + "/steps.txt");
  if (f.open(QIODevice::Append)) f.write((line + "\n").toUtf8());
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

QString xdo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void click(int x, int y, int button, int count) {
  xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y),
       QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
       QStringLiteral("120"), QString::number(button)});
}

namespace {

// One connection of our own for the driver's life.
xcb_connection_t* x_connection() {
  static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

QString visible_window(const QString& title) {
  return xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
              "^" + title + "$"})
      .split('\n')
      .first();
}

}  // namespace

QString wait_window(const QString& title, int ms) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    const QString id = visible_window(title);
    if (!id.isEmpty() || t.elapsed() >= ms) return id;
    QThread::msleep(20);
  }
}

QString wait_other_window(const QString& title, const QString& except, int ms) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    const QStringList ids = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 "^" + title + "$"})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
      if (id != except) return id;
    }
    if (t.elapsed() >= ms) return QString();
    QThread::msleep(20);
  }
}

bool wait_gone(const QString& id, int ms) {
  QElapsedTimer t;
  t.start();
  while (window_shown(id)) {
    if (t.elapsed() >= ms) return false;
    QThread::msleep(20);
  }
  return true;
}

bool window_visible(const QString& title) { return !visible_window(title).isEmpty(); }

QRect geometry(const QString& id) {
  const QString shell = xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
  int x = 0, y = 0, w = 0, h = 0;
  for (const QString& line : shell.split('\n')) {
    const QStringList kv = line.split('=');
    if (kv.size() != 2) continue;
    if (kv[0] == "X") x = kv[1].toInt();
    if (kv[0] == "Y") y = kv[1].toInt();
    if (kv[0] == "WIDTH") w = kv[1].toInt();
    if (kv[0] == "HEIGHT") h = kv[1].toInt();
  }
  return QRect(x, y, w, h);
}

bool window_shown(const QString& id) {
  xcb_connection_t* connection = x_connection();
  if (!connection) return false;
  bool number = false;
  const xcb_window_t window = xcb_window_t(id.toUInt(&number));
  if (!number) return false;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return shown;
}

std::vector<std::pair<QString, QString>> named_windows() {
  std::vector<std::pair<QString, QString>> out;
  const QString ids = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                           QStringLiteral(".")});
  for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
    const QString name = xdo({QStringLiteral("getwindowname"), id});
    if (!name.isEmpty()) out.emplace_back(id, name);
  }
  return out;
}

namespace {

// The atom of a name the X server knows; XCB_ATOM_NONE when it knows none.
xcb_atom_t atom_named(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

xcb_window_t root_window(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The 32-bit values (at most 16) of a window property of the type.
std::vector<uint32_t> values32(xcb_window_t window, const char* name, xcb_atom_t type) {
  std::vector<uint32_t> values;
  xcb_connection_t* c = x_connection();
  if (!c) return values;
  const xcb_atom_t atom = atom_named(c, name);
  if (atom == XCB_ATOM_NONE) return values;
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, type, 0, 16), nullptr);
  if (reply && reply->format == 32) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(v, v + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

// The 32-bit values of a window property of type CARDINAL.
std::vector<uint32_t> cardinals(const QString& id, const char* name) {
  bool number = false;
  const xcb_window_t window = xcb_window_t(id.toUInt(&number));
  return number ? values32(window, name, XCB_ATOM_CARDINAL) : std::vector<uint32_t>();
}

// The popup menus shown now: windows at the top of the screen's tree, shown,
// whose window type is a menu's.
std::vector<xcb_window_t> shown_menus() {
  std::vector<xcb_window_t> menus;
  xcb_connection_t* c = x_connection();
  if (!c) return menus;
  const xcb_atom_t popup = atom_named(c, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
  const xcb_atom_t dropdown = atom_named(c, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root_window(c)), nullptr);
  if (!tree) return menus;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    if (!shown) continue;
    for (uint32_t type : values32(children[i], "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM)) {
      if (type != XCB_ATOM_NONE && (type == popup || type == dropdown)) {
        menus.push_back(children[i]);
        break;
      }
    }
  }
  std::free(tree);
  return menus;
}

}  // namespace

bool wait_window_manager(int ms) {
  xcb_connection_t* c = x_connection();
  if (!c) return false;
  QElapsedTimer t;
  t.start();
  while (values32(root_window(c), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty()) {
    if (t.elapsed() >= ms) return false;
    QThread::msleep(20);
  }
  return true;
}

WindowManager::WindowManager() {
  process_.start(QStringLiteral("openbox"), QStringList());
  if (!process_.waitForStarted(10000))
    error_ = QStringLiteral("openbox does not start");
  else if (!wait_window_manager(60000))
    error_ = QStringLiteral("openbox does not take the screen");
}

WindowManager::~WindowManager() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  process_.waitForFinished(10000);
}

QPoint client_origin(const QString& id) {
  xcb_connection_t* c = x_connection();
  bool number = false;
  const xcb_window_t window = xcb_window_t(id.toUInt(&number));
  if (!c || !number) return QPoint();
  const xcb_window_t root = root_window(c);
  xcb_translate_coordinates_reply_t* reply =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
  const QPoint at = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
  std::free(reply);
  return at;
}

QMargins frame_extents(const QString& id) {
  const std::vector<uint32_t> v = cardinals(id, "_NET_FRAME_EXTENTS");
  return v.size() == 4 ? QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])) : QMargins();
}

qint64 window_pid(const QString& id) {
  const std::vector<uint32_t> v = cardinals(id, "_NET_WM_PID");
  return v.empty() ? 0 : qint64(v[0]);
}

void keys(const QStringList& names) {
  for (const QString& k : names) {
    xdo({QStringLiteral("key"), k});
    QThread::msleep(350);
  }
}

void press(const QStringList& names) { xdo(QStringList{QStringLiteral("key")} + names); }

bool press_and_see(const QString& key, const QRect& area, int ms) {
  const QImage before = grab(area);
  xdo({QStringLiteral("key"), key});
  QElapsedTimer t;
  t.start();
  for (;;) {
    if (grab(area) != before) return true;
    if (t.elapsed() >= ms) return false;
    QThread::msleep(20);
  }
}

bool panel_shows_disk(const QImage& shot, const QPoint& origin) {
  if (shot.isNull() || shot.width() < origin.x() + 300 || shot.height() < origin.y() + 120) return false;
  int dark = 0;
  for (int y = origin.y() + 25; y < origin.y() + 100; ++y)
    for (int x = origin.x() + 20; x < origin.x() + 200; ++x)
      if (qGray(shot.pixel(x, y)) < 100) ++dark;
  return dark > 20;
}

bool wait_panel_shows_disk(const QPoint& origin, int ms) {
  QElapsedTimer t;
  t.start();
  while (!panel_shows_disk(grab(), origin)) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(300);
  }
  return true;
}

// The band at the right edge of the panel that differs from the empty tree
// below it.
std::pair<int, int> selected_row(const QImage& shot, const QPoint& origin) {
  const int x = origin.x() + 240;
  if (shot.isNull() || shot.width() <= x || shot.height() <= origin.y() + 590) return {0, 0};
  const QRgb empty = shot.pixel(x, origin.y() + 590);
  int top = -1, bottom = -1;
  for (int y = origin.y() + 25; y < origin.y() + 580; ++y) {
    if (shot.pixel(x, y) != empty) {
      if (top < 0) top = y;
      bottom = y;
    } else if (top >= 0) {
      break;
    }
  }
  return top < 0 ? std::make_pair(0, 0) : std::make_pair(top, bottom - top + 1);
}

Row select_first_recording(const QPoint& origin, int ms, const std::function<void(const QString&)>& log) {
  // Expand disk, partition, day and channel from the keyboard; the first
  // recording of the first channel ends up selected: the fifth row. From
  // the node of row L, Right either opens it (the selection stays, its
  // children show) or, when it is open, moves to its first child at row
  // L + 1; Down then moves to row L + 1 only when the node is open. Each key
  // is read off the screen once the tree has drawn it: a key that changes
  // nothing there within a long wait breaks the walk, and it starts again.
  const QRect tree(origin + QPoint(0, 20), QSize(250, 580));
  constexpr int kKeyMs = 20000;
  click(origin.x() + 128, origin.y() + 560, 1);
  const auto row_index = [](int top, int first_top, int height) {
    return height == 0 ? -1 : (top - first_top + height / 2) / height;
  };
  // The first row's top once known: Home leaves the screen as it was when
  // that row is selected already.
  int known_first_top = 0;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    const auto [top_before, height_before] = selected_row(grab(), origin);
    if (height_before == 0 || top_before != known_first_top) press_and_see(QStringLiteral("Home"), tree, kKeyMs);
    const auto [first_top, height] = selected_row(grab(), origin);
    if (height == 0 || height > 40) {
      log(QStringLiteral("Home selected no row; again"));
      continue;
    }
    known_first_top = first_top;
    int level = 0;
    while (level < 4 && t.elapsed() < ms) {
      if (!press_and_see(QStringLiteral("Right"), tree, kKeyMs)) {
        log(QStringLiteral("Right changed nothing at level %1; again").arg(level));
        break;
      }
      auto [top, h] = selected_row(grab(), origin);
      int at = row_index(top, first_top, h);
      if (at == level) {
        if (!press_and_see(QStringLiteral("Down"), tree, kKeyMs)) {
          log(QStringLiteral("Down changed nothing at level %1; again").arg(level));
          break;
        }
        std::tie(top, h) = selected_row(grab(), origin);
        at = row_index(top, first_top, h);
      }
      if (at == level + 1) {
        ++level;
      } else {
        log(QStringLiteral("the tree changed under the walk (row %1 at level %2); again").arg(at).arg(level));
        break;
      }
    }
    if (level == 4) {
      const auto [top, h] = selected_row(grab(), origin);
      if (row_index(top, first_top, h) == 4) return Row{top + h / 2, h};
    }
  }
  return Row{};
}

Row play_first_recording(const QPoint& origin, int ms, const std::function<bool()>& playing,
                         const std::function<void(const QString&)>& log) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    const Row row = select_first_recording(origin, int(ms - t.elapsed()), log);
    if (row.y == 0) return Row{};
    click(origin.x() + 120, row.y, 1, 2);
    for (;;) {
      if (playing()) return row;
      if (t.elapsed() >= ms) return Row{};
      if (selected_row(grab(), origin).second == 0) {
        log(QStringLiteral("the tree lost its selection before the recording played; again"));
        break;
      }
      QThread::msleep(100);
    }
  }
  return Row{};
}

// Right-clicks at a point and waits until a popup menu window is shown.
bool open_menu(int x, int y) {
  const std::vector<xcb_window_t> before = shown_menus();
  // The pointer comes to the point as a hand would, then the right button.
  xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x + 10), QString::number(y)});
  xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y)});
  xdo({QStringLiteral("mousedown"), QStringLiteral("3")});
  xdo({QStringLiteral("mouseup"), QStringLiteral("3")});
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 30000) {
    for (xcb_window_t menu : shown_menus()) {
      if (std::find(before.begin(), before.end(), menu) == before.end()) return true;
    }
    QThread::msleep(20);
  }
  return false;
}

// The band of the pattern is the longest run of rows that are dark over
// most of the area, kPatternBandUnits glyph pixels high; the first line's
// leftmost lit column is the left edge of its "C". From there each glyph
// pixel is sampled at its centre for a range of horizontal scales (the
// picture may be stretched) and small offsets, every character is taken as
// the glyph it differs least from, and the reading that differs least in all
// wins. A reading that differs in more than a tenth of its samples, or is
// not of the form "CHnn hh:mm:ss", is no reading.
QString read_pattern_clock(const QImage& shot, const QRect& area) {
  using namespace streamwriter;
  const QImage img = shot.copy(area);
  const int w = img.width(), h = img.height();
  if (w < 40 || h < 40) return QString();
  const auto dark = [&](int x, int y) {
    const QRgb p = img.pixel(x, y);
    return std::max({qRed(p), qGreen(p), qBlue(p)}) < 70;
  };
  const auto lit = [&](double x, double y) {
    const int xi = int(std::lround(x)), yi = int(std::lround(y));
    if (xi < 0 || yi < 0 || xi >= w || yi >= h) return false;
    return qGray(img.pixel(xi, yi)) > 128;
  };
  // The band: the longest run of rows that are mostly without colour (black
  // and the white of the text), unlike the coloured quadrants above and
  // below it. (Mostly dark would miss the rows where the text is widest.)
  const auto grey = [&](int x, int y) {
    const QRgb p = img.pixel(x, y);
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) < 60;
  };
  int top = -1, rows = 0;
  for (int y = 0, run = 0; y < h; ++y) {
    int n = 0;
    for (int x = 0; x < w; ++x) n += grey(x, y) ? 1 : 0;
    run = 5 * n >= 3 * w ? run + 1 : 0;
    if (run > rows) {
      rows = run;
      top = y - run + 1;
    }
  }
  const double sy = double(rows) / kPatternBandUnits;
  if (top < 0 || sy < 1.5) return QString();
  // Between the two lines the band is dark from edge to edge of the
  // picture: the first line is looked for inside that span only.
  const int gap = top + int(std::lround(sy * (kPatternLine1Top + kPatternGlyphHeight + 0.5)));
  const int middle = w / 2;
  int left = middle, right = middle;
  while (left > 0 && dark(left - 1, gap)) --left;
  while (right < w - 1 && dark(right + 1, gap)) ++right;
  const int line_top = top + int(std::lround(sy * kPatternLine1Top));
  const int line_bottom = top + int(std::lround(sy * (kPatternLine1Top + kPatternGlyphHeight)));
  int first_lit = -1;
  for (int x = left + 1; x < right && first_lit < 0; ++x)
    for (int y = line_top; y < line_bottom; ++y)
      if (qGray(img.pixel(x, y)) > 128) {
        first_lit = x;
        break;
      }
  if (first_lit < 0) return QString();

  constexpr int kChars = 13;  // "CHnn hh:mm:ss"
  const std::string alphabet = kPatternCharacters;
  QString best;
  int best_misses = kChars * kPatternGlyphWidth * kPatternGlyphHeight + 1;
  // Horizontal scales from that of the rows outwards (a picture is mostly
  // shown with both alike): a line read whole there leaves the other
  // candidates nothing to better, and each of them ends at its first glyph.
  for (int k = 0; k <= 400; ++k) {
    const double sx = sy * (1.0 + (k % 2 == 0 ? 1 : -1) * 0.005 * ((k + 1) / 2));
    if (sx < 0.5 * sy || sx > 2.0 * sy) continue;
    for (double dx : {-1.0, -0.5, 0.0, 0.5})
      for (double dy : {-0.5, 0.0, 0.5}) {
        QString text;
        int misses = 0;
        for (int i = 0; i < kChars && misses < best_misses; ++i) {
          bool seen[kPatternGlyphHeight][kPatternGlyphWidth];
          for (int r = 0; r < kPatternGlyphHeight; ++r)
            for (int c = 0; c < kPatternGlyphWidth; ++c)
              seen[r][c] = lit(first_lit + dx + (i * kPatternCharPitch + c + 0.5) * sx,
                               top + dy + (kPatternLine1Top + r + 0.5) * sy);
          int least = kPatternGlyphWidth * kPatternGlyphHeight + 1;
          char found = '?';
          for (char ch : alphabet) {
            const uint8_t* glyph = patternGlyph(ch);
            int n = 0;
            for (int r = 0; r < kPatternGlyphHeight; ++r)
              for (int c = 0; c < kPatternGlyphWidth; ++c)
                n += seen[r][c] != (glyph && (glyph[r] & (0x10 >> c))) ? 1 : 0;
            if (n < least) {
              least = n;
              found = ch;
            }
          }
          misses += least;
          text += QLatin1Char(found);
        }
        if (misses < best_misses) {
          best_misses = misses;
          best = text;
        }
      }
  }
  static const QRegularExpression form(QStringLiteral("^CH\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
  if (10 * best_misses > kChars * kPatternGlyphWidth * kPatternGlyphHeight || !form.match(best).hasMatch())
    return QString();
  return best;
}

Program::Program(const QString& program, const QString& out_dir) : out_(out_dir) {
  process_.setProgram(program);
  // The program chooses its GL integration itself: the driver's own choice
  // (it made its QGuiApplication the same way) is not handed down, or the
  // check of what the program maps could never fail.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QString::fromLatin1(kQtGlIntegrationVariable));
  process_.setProcessEnvironment(env);
  process_.setWorkingDirectory(QFileInfo(program).absolutePath());
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.setStandardOutputFile(out_dir + "/orvane.log");
}

bool Program::start() {
  process_.start();
  if (!process_.waitForStarted(10000)) {
    write_file(out_ + "/exit.txt", "not started");
    return false;
  }
  // The window is placed by the window manager, or centred on the screen
  // without one; the drivers measure from the screen's corner, so the main
  // window (the one named "Orvane" that is wider than any of its dialogs)
  // is put there once it came.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 180000 && running()) {
    for (const auto& [id, name] : named_windows()) {
      if (name == QLatin1String("Orvane") && geometry(id).width() >= 900) {
        xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), id, QStringLiteral("0"), QStringLiteral("0")});
        main_ = id;
        return true;
      }
    }
    QThread::msleep(100);
  }
  return true;
}

bool Program::running() const { return process_.state() == QProcess::Running; }

bool Program::end(int signal) {
  if (running()) {
    // Every window it showed has been shown by now: what it maps of a GL
    // driver ("none" when nothing), for the test's check.
    const std::string gl = orvane_test::mapped_gl_driver(long(process_.processId()));
    write_file(out_ + "/gl-driver.txt", gl.empty() ? QByteArray("none") : QByteArray::fromStdString(gl));
    ::kill(pid_t(process_.processId()), signal);
  }
  if (!process_.waitForFinished(60000)) {
    process_.kill();
    process_.waitForFinished(5000);
    write_file(out_ + "/exit.txt", "hung");
    return false;
  }
  write_file(out_ + "/exit.txt", process_.exitStatus() == QProcess::CrashExit
                                     ? QByteArray("crashed")
                                     : QByteArray::number(process_.exitCode()));
  return true;
}

}  // namespace e2e
