// Quillet end to end, under an X server of its own (xvfb-run): recorder-sim
// and the real program started with the seven arguments, worked with the
// mouse and keyboard through the X server (xdotool), and looked at in
// screenshots of the screen.
//
// 1. The program logs in from its command line and shows the live channel;
//    the password is gone from its process list entry.
// 2. A click at the centre of the video reaches the simulator's command log
//    at the recorder pixel under it.
// 3. The simulator drops the connection: "Device Disconnect"; after OK the
//    program starts itself again as a new process without arguments, which
//    shows the login dialog (filled from the saved login; Escape does not
//    close it) and logs in again on Return.
// 4. With Auto Login saved, a start without arguments goes live at once.
// 5. A keyboard user logs in from the dialog with Tab and typed text alone.
//
// The message boxes are answered as a user would, by a click on their
// buttons and by the keyboard sent to whatever window has the input: a
// wrong password twice, logout and close questions (and the window
// manager's Alt+F4) answered No, then Yes; and two messages raised a few
// milliseconds apart (a recorder that drops the connection at the live
// view request), both answered, after which the program ends normally.
// With the pointer in a corner away from the windows, keys typed after a
// box go to the window it belonged to (the password field of the login
// dialog; the main window, whose Alt+F4 asks again under a window manager).
// Run with the sanitizer options docs/development.md gives, and only those,
// the program ends with status 0.
//
// QUILLET_E2E_WM=openbox runs the test under that window manager (started
// here on the test's X server), where the stacking and the focus of the
// boxes' windows are the window manager's.
//
// QUILLET_E2E_SHOTS=folder keeps the screenshots of the login dialog and
// of the live view there (scripts/quillet-screenshots.sh).
#include <dirent.h>
#include <signal.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/no_gl.h"
#include "remote_control/app/tests/program_copy.h"
#include "tests/support/test_files.h"

using namespace quillet_test;

namespace {

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
const char* const kPassword = "e2e-Pa55word";

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Polls until done() holds; false after limitMs.
template <typename F>
bool eventually(F done, int limitMs = 60000) {
  for (int waited = 0; waited < limitMs; waited += 100) {
    if (done()) return true;
    QThread::msleep(100);
  }
  return done();
}

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  int area() const { return w * h; }
};

// The visible windows whose title is exactly title, with their geometry.
std::vector<std::pair<std::string, Geometry>> windowsNamed(const std::string& title) {
  std::vector<std::pair<std::string, Geometry>> out;
  const std::string ids = run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
  size_t at = 0;
  while (at < ids.size()) {
    const size_t end = ids.find('\n', at);
    const std::string id = ids.substr(at, end - at);
    at = end == std::string::npos ? ids.size() : end + 1;
    if (id.empty()) continue;
    const std::string shell = run("xdotool getwindowgeometry --shell " + id);
    Geometry g;
    std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y, &g.w, &g.h);
    if (g.area() > 0) out.push_back({id, g});
  }
  return out;
}

void click(int x, int y) {
  run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Puts the pointer in a corner of the screen that the window does not
// cover (nor a box, which lies in the middle).
void pointerAwayFrom(const Geometry& g) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  for (const QPoint p : {QPoint(2, 2), QPoint(screen.width() - 3, screen.height() - 3),
                         QPoint(screen.width() - 3, 2), QPoint(2, screen.height() - 3)}) {
    if (p.x() >= g.x && p.x() < g.x + g.w && p.y() >= g.y && p.y() < g.y + g.h) continue;
    run("xdotool mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()));
    return;
  }
  ADD_FAILURE() << "the window covers every corner of the screen";
}

// The login dialog, once exactly one is shown; false when that did not
// come within a minute.
bool oneLoginDialog(std::pair<std::string, Geometry>* dialog) {
  std::vector<std::pair<std::string, Geometry>> dialogs;
  if (!eventually([&] {
        dialogs = windowsNamed("CLoginDlg");
        return dialogs.size() == 1;
      }))
    return false;
  *dialog = dialogs[0];
  return true;
}

// Gives the window the keyboard, the pointer away from it: what a keyboard
// user types then goes to its focused control.
void keysTo(const std::pair<std::string, Geometry>& window) {
  run("xdotool windowactivate --sync " + window.first + " 2>/dev/null; xdotool windowfocus --sync " + window.first);
  pointerAwayFrom(window.second);
}

// The options docs/development.md gives for running the sanitizer build's
// programs: the "export NAME=VALUE" lines of the block after "The programs
// of the sanitizer build", $PWD standing for the project's folder.
std::map<std::string, std::string> documentedSanitizerOptions() {
  std::map<std::string, std::string> out;
  const std::string notes = readFile(std::string(ORVANE_SOURCE_DIR) + "/docs/development.md");
  const size_t section = notes.find("The programs of the sanitizer build");
  const size_t open = notes.find("```sh\n", section == std::string::npos ? notes.size() : section);
  const size_t close = notes.find("```", open == std::string::npos ? notes.size() : open + 6);
  if (section == std::string::npos || open == std::string::npos || close == std::string::npos) return out;
  std::istringstream lines(notes.substr(open + 6, close - open - 6));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("export ", 0) != 0) continue;
    std::istringstream words(line.substr(7));
    for (std::string word; words >> word;) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      std::string value = word.substr(eq + 1);
      for (size_t at = value.find("$PWD"); at != std::string::npos; at = value.find("$PWD")) {
        value.replace(at, 4, ORVANE_SOURCE_DIR);
      }
      out[word.substr(0, eq)] = value;
    }
  }
  return out;
}

// The window that has the X server's input focus (its id as xdotool gives
// it), or an empty text for none or the root (keys then go wherever the
// pointer is).
std::string focusedWindow() {
  std::string id = run("xdotool getwindowfocus 2>/dev/null");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

QImage grab(const Geometry& g) {
  return QGuiApplication::primaryScreen()->grabWindow(0, g.x, g.y, g.w, g.h).toImage();
}

// Share of sampled pixels that are neither black nor the window's grey.
double colourful(const QImage& image) {
  int n = 0, lit = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      const QColor c = image.pixelColor(x, y);
      ++n;
      lit += (c.saturation() > 60 && c.value() > 60) ? 1 : 0;
    }
  }
  return n == 0 ? 0.0 : double(lit) / n;
}

// Processes carrying mark in their environment.
std::vector<pid_t> processesMarked(const std::string& mark) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string env = readFile("/proc/" + std::to_string(pid) + "/environ");
    if (env.find(mark + '\0') != std::string::npos) out.push_back(pid);
  }
  closedir(d);
  return out;
}

// Starts the window manager named by QUILLET_E2E_WM, if any, for the whole
// run, and waits until it manages the screen.
class WindowManager : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* wm = std::getenv("QUILLET_E2E_WM");
    if (wm == nullptr || *wm == '\0') return;
    const std::string path = run(std::string("command -v ") + wm);
    ASSERT_FALSE(path.empty()) << wm << " is missing (scripts/install-deps.sh)";
    pid_ = spawnProgram(path.substr(0, path.find('\n')), {"--sm-disable"}, {},
                        "/dev/null");
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(eventually([] {
      return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
    })) << wm << " did not start";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitChild(pid_, 20000);
    }
  }
  static bool running() { return std::getenv("QUILLET_E2E_WM") != nullptr && *std::getenv("QUILLET_E2E_WM") != '\0'; }

 private:
  pid_t pid_ = -1;
};
::testing::Environment* const g_windowManager = ::testing::AddGlobalTestEnvironment(new WindowManager);

bool alive(pid_t pid) {
  // A zombie child counts as gone.
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return !stat.empty() && close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// The recorder pixel of a frame point, as the program computes it.
std::string expectedP2(int px, int py, int fw, int fh) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%04x%04x", unsigned(int(double(px) / fw * kScreenW)),
                unsigned(int(double(py) / fh * kScreenH)));
  return buf;
}

class QuilletE2E : public ::testing::Test {
 protected:
  // More switches for the simulator.
  virtual std::vector<std::string> simSwitches() const { return {}; }

  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_FALSE(run("command -v xdotool").empty()) << "xdotool is missing (scripts/install-deps.sh)";
    ASSERT_TRUE(copy.ok());
    folder = copy.folder().toStdString();
    const char* shots = std::getenv("QUILLET_E2E_SHOTS");
    shotDir = shots != nullptr ? shots : folder;
    mark = "QUILLET_E2E_MARK=" + std::to_string(getpid()) + "-" + std::to_string(rand());
    // Users from a file: the simulator's own command line shows no password.
    std::FILE* users = std::fopen((folder + "/users").c_str(), "w");
    ASSERT_NE(users, nullptr);
    std::fprintf(users, "admin:%s\n", kPassword);
    std::fclose(users);
    // Save the login, and log in automatically next time.
    {
      QSettings s(copy.configFile(), QSettings::IniFormat);
      s.setValue("RemoteCtrlSystem/SaveInfo", 1);
      s.setValue("RemoteCtrlSystem/AutoLogin", 1);
    }
    simLog = folder + "/sim.out";
    commandLog = folder + "/commands.log";
    std::vector<std::string> simArgs = {"--port", "0", "--p2p-port", "-1", "--users", folder + "/users",
                                        "--resolution", "1920x1080", "--video-size", "704x576",
                                        "--video-seconds", "2", "--log", commandLog};
    for (const std::string& a : simSwitches()) simArgs.push_back(a);
    sim = spawnProgram(std::string(ORVANE_BINARY_DIR) + "/bin/recorder-sim", simArgs, {}, simLog);
    ASSERT_GT(sim, 0);
    ASSERT_TRUE(eventually([&] { return readFile(simLog).find("screen 1920x1080") != std::string::npos; }))
        << readFile(simLog);
    const std::string out = readFile(simLog);
    const size_t at = out.find("127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << out;
    port = std::atoi(out.c_str() + at + 10);
    ASSERT_GT(port, 0);
  }

  void TearDown() override {
    for (pid_t p : processesMarked(mark)) kill(p, SIGTERM);
    eventually([&] { return processesMarked(mark).empty(); }, 20000);
    if (sim > 0) {
      kill(sim, SIGTERM);
      waitChild(sim, 20000);
    }
    if (HasFailure()) {
      std::fprintf(stderr, "--- program output\n%s\n--- simulator output\n%s\n", readFile(programLog()).c_str(),
                   readFile(simLog).c_str());
    }
  }

  std::string programLog() const { return folder + "/quillet.out"; }
  pid_t startProgram(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env["QT_QPA_PLATFORM"] = "xcb";
    env["XDG_CONFIG_HOME"] = folder + "/xdg";
    env[mark.substr(0, mark.find('='))] = mark.substr(mark.find('=') + 1);
    // The program chooses its GL integration itself (this test's main chose
    // one for the test's own windows): handed down, the check of what the
    // program maps could never fail.
    return spawnProgram(copy.program().toStdString(), args, env, programLog(), {kQtGlIntegrationVariable});
  }
  size_t countInLog(const std::string& what) const {
    const std::string log = readFile(programLog());
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }
  // The main window once its live view runs and shows a picture; its video
  // frame in window coordinates.
  bool waitLive(size_t liveViews, Geometry* window, Geometry* frame) {
    if (!eventually([&] { return countInLog("RealPlay handle") >= liveViews; })) return false;
    return eventually([&] {
      const auto windows = windowsNamed("Remote Control");
      if (windows.size() != 1) return false;
      *window = windows[0].second;
      const std::string log = readFile(programLog());
      const size_t at = log.rfind("Video frame: ");
      if (at == std::string::npos) return false;
      std::sscanf(log.c_str() + at, "Video frame: %d %d %d %d", &frame->x, &frame->y, &frame->w, &frame->h);
      Geometry onScreen{window->x + frame->x, window->y + frame->y, frame->w, frame->h};
      return frame->w > 0 && colourful(grab(onScreen)) > 0.2;
    });
  }
  std::string commands() const { return readFile(commandLog); }

  // The open message boxes, each two windows titled "Prompt": an overlay
  // over its parent and the smaller white frame. A box opened over another
  // has its overlay exactly over the frame below, so the frame on top is
  // the one window whose place no other shares, the first overlay aside
  // (the largest).
  size_t openBoxes() const { return windowsNamed("Prompt").size() / 2; }
  // The frame on top, and its window id when id is given.
  bool topFrame(Geometry* out, std::string* id = nullptr) const {
    const auto all = windowsNamed("Prompt");
    if (all.size() < 2) return false;
    auto same = [](const Geometry& a, const Geometry& b) {
      return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    };
    const Geometry largest =
        std::max_element(all.begin(), all.end(), [](const auto& a, const auto& b) {
          return a.second.area() < b.second.area();
        })->second;
    bool found = false;
    for (const auto& [window, g] : all) {
      if (same(g, largest)) continue;
      if (std::count_if(all.begin(), all.end(), [&](const auto& o) { return same(o.second, g); }) != 1) continue;
      if (!found || g.area() < out->area()) {
        *out = g;
        if (id) *id = window;
      }
      found = true;
    }
    return found;
  }
  bool waitBoxes(size_t n) {
    return eventually([&] { return windowsNamed("Prompt").size() == 2 * n; });
  }
  // Answers the topmost box: a click on its button (of one or two, centred
  // at the frame's foot), or keys sent to whichever window has the input.
  // The box must be gone afterwards.
  enum class Button { Only, First, Second };
  void clickBox(Button which) {
    const size_t before = openBoxes();
    Geometry box;
    ASSERT_TRUE(topFrame(&box));
    const int offset = which == Button::Only ? 0 : which == Button::First ? -40 : 40;
    click(box.x + box.w / 2 + offset, box.y + box.h - 22);
    EXPECT_TRUE(waitBoxes(before - 1)) << "the box stayed after a click";
  }
  // The window id of the frame on top, empty when there is none.
  std::string topFrameId() const {
    Geometry top;
    std::string id;
    return topFrame(&top, &id) ? id : std::string();
  }
  // Keys typed once the box on top has the input, as a user types them
  // after seeing it there: a box shown but not yet given the keys would
  // send them to the window below (a Tab there, a space in the box, and the
  // box's first button is pressed instead of its second).
  void keysToBox(const std::string& keys) {
    const size_t before = openBoxes();
    ASSERT_GT(before, 0u);
    EXPECT_TRUE(eventually([&] {
      const std::string top = topFrameId();
      return !top.empty() && focusedWindow() == top;
    }, 20000)) << "the box on top (" << topFrameId() << ") never got the input; it is on " << focusedWindow();
    const std::string focus = run("xdotool getwindowfocus 2>&1; xdotool getwindowfocus getwindowgeometry 2>&1");
    run("xdotool key --delay 100 " + keys);
    std::string prompts;
    for (const auto& w : windowsNamed("Prompt")) {
      prompts += w.first + " " + std::to_string(w.second.x) + "," + std::to_string(w.second.y) + " " +
                 std::to_string(w.second.w) + "x" + std::to_string(w.second.h) + "; ";
    }
    EXPECT_TRUE(waitBoxes(before - 1)) << "the box stayed after " << keys << "; input was on " << focus
                                       << "; boxes " << prompts;
  }
  // A title-bar button of the main window, from the program's trace.
  bool titleButton(const char* name, const Geometry& window, int* x, int* y) {
    const std::string mark = std::string("Title button ") + name + ": ";
    const std::string log = readFile(programLog());
    const size_t at = log.rfind(mark);
    if (at == std::string::npos) return false;
    Geometry b;
    if (std::sscanf(log.c_str() + at + mark.size(), "%d %d %d %d", &b.x, &b.y, &b.w, &b.h) != 4) return false;
    *x = window.x + b.x + b.w / 2;
    *y = window.y + b.y + b.h / 2;
    return b.w > 0;
  }
  // A new process of the program, other than those given.
  pid_t newProcess(const std::vector<pid_t>& known, int limitMs = 60000) {
    pid_t found = -1;
    eventually(
        [&] {
      for (pid_t p : processesMarked(mark)) {
        if (p != sim && alive(p) && std::find(known.begin(), known.end(), p) == known.end()) found = p;
      }
      return found > 0;
        },
        limitMs);
    return found;
  }

  ProgramCopy copy;
  std::string folder, shotDir, mark, simLog, commandLog;
  pid_t sim = -1;
  int port = 0;
};

TEST_F(QuilletE2E, LiveClickDisconnectRestartAndLoginAgain) {
  // 1. Seven arguments: login type, address, serial, port, user, password, language.
  const pid_t first = startProgram({"0", "127.0.0.1", "", std::to_string(port), "admin", kPassword, "English"});
  ASSERT_GT(first, 0);
  Geometry window, frame;
  ASSERT_TRUE(waitLive(1, &window, &frame));
  EXPECT_EQ(processCommandLine(first).find(kPassword), std::string::npos);
  EXPECT_TRUE(grab(window).save(QString::fromStdString(shotDir + "/quillet-live.png")));

  // 2. A click at the centre of the video.
  const int cx = frame.w / 2;
  const int cy = frame.h / 2;
  click(window.x + frame.x + cx, window.y + frame.y + cy);
  const std::string p2 = "\"P2\" : \"" + expectedP2(cx, cy, frame.w, frame.h) + "\"";
  // The log holds each command on one line, its line breaks escaped.
  const std::string down = "   \"P1\" : \"0x1\",\\n   " + p2 + ",\\n   \"msg\" : \"0x20008\"";
  const std::string up = "   \"P1\" : \"0x1\",\\n   " + p2 + ",\\n   \"msg\" : \"0x20009\"";
  ASSERT_TRUE(eventually([&] { return commands().find(up) != std::string::npos; })) << commands();
  EXPECT_LT(commands().find(down), commands().find(up));
  // The log names the program's process, as the program claims it.
  EXPECT_NE(commands().find("pid=" + std::to_string(first) + "(claimed) "), std::string::npos) << commands();
  // It shows its windows and the live picture without a GL driver.
  EXPECT_EQ(orvane_test::mapped_gl_driver(first), "");

  // 3. The connection drops.
  kill(sim, SIGUSR1);
  ASSERT_TRUE(eventually([&] { return countInLog("Prompt: \"Device Disconnect\"") == 1; }));
  ASSERT_TRUE(waitBoxes(1));
  Geometry box;
  ASSERT_TRUE(topFrame(&box));
  EXPECT_TRUE(grab(box).save(QString::fromStdString(folder + "/disconnect.png")));
  clickBox(Button::Only);
  EXPECT_EQ(waitChild(first, 60000), 0);

  // A new process of the same program file, without arguments.
  pid_t second = -1;
  ASSERT_TRUE(eventually([&] {
    for (pid_t p : processesMarked(mark)) {
      if (p != first && p != sim && alive(p)) second = p;
    }
    return second > 0;
  }));
  EXPECT_EQ(processCommandLine(second), copy.program().toStdString() + '\0');
  EXPECT_EQ(QSettings(copy.configFile(), QSettings::IniFormat).value("RemoteCtrlSystem/AutoLogin").toInt(), 0);

  // It asks for the login; Escape does not close the dialog.
  std::pair<std::string, Geometry> dialog;
  ASSERT_TRUE(oneLoginDialog(&dialog));
  QThread::msleep(1500);  // let the fade-in of the screen settle before the picture
  EXPECT_TRUE(grab(dialog.second).save(QString::fromStdString(shotDir + "/quillet-login.png")));
  run("xdotool windowfocus --sync " + dialog.first + " key Escape");
  QThread::msleep(500);
  EXPECT_EQ(windowsNamed("CLoginDlg").size(), 1u);
  // The saved login (the password protected in "Config.ini") logs in on Return.
  EXPECT_EQ(readFile(copy.configFile().toStdString()).find(kPassword), std::string::npos);
  run("xdotool windowfocus --sync " + dialog.first + " key Return");
  ASSERT_TRUE(waitLive(2, &window, &frame));
  click(window.x + frame.x + 10, window.y + frame.y + 10);
  ASSERT_TRUE(eventually([&] { return commands().find("pid=" + std::to_string(second) + "(claimed) ") != std::string::npos; }));
  // The instance the program started itself, after its login dialog.
  EXPECT_EQ(orvane_test::mapped_gl_driver(second), "");
  kill(second, SIGTERM);
  ASSERT_TRUE(eventually([&] { return !alive(second); }));

  // 4. Auto Login saved: a start without arguments goes live without the dialog.
  {
    QSettings s(copy.configFile(), QSettings::IniFormat);
    s.setValue("RemoteCtrlSystem/AutoLogin", 1);
  }
  const pid_t third = startProgram({});
  ASSERT_GT(third, 0);
  ASSERT_TRUE(waitLive(3, &window, &frame));
  EXPECT_TRUE(windowsNamed("CLoginDlg").empty());
  kill(third, SIGTERM);
  waitChild(third, 20000);
}

TEST_F(QuilletE2E, WrongPasswordLogoutAndCloseBoxesAnswerClicksAndKeys) {
  // A wrong password on the command line leaves the dialog open; its
  // Login (Return) shows the failure, answered by Return, then by a click.
  const pid_t first = startProgram({"0", "127.0.0.1", "", std::to_string(port), "admin", "wrong", "English"});
  ASSERT_GT(first, 0);
  std::pair<std::string, Geometry> dialog;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(oneLoginDialog(&dialog));
    run("xdotool windowactivate --sync " + dialog.first + " 2>/dev/null; xdotool windowfocus --sync " +
        dialog.first + " key Return");
    ASSERT_TRUE(eventually([&] { return countInLog("Prompt: \"Login Fail Password Error\"") == size_t(attempt); }))
        << readFile(programLog());
    ASSERT_TRUE(waitBoxes(1));
    if (attempt == 1) {
      keysToBox("Return");
    } else {
      clickBox(Button::Only);
    }
  }
  EXPECT_EQ(windowsNamed("CLoginDlg").size(), 1u);
  kill(first, SIGTERM);
  waitChild(first, 20000);

  // Live: logout and close, each answered No by keys and by a click.
  const pid_t second = startProgram({"0", "127.0.0.1", "", std::to_string(port), "admin", kPassword, "English"});
  ASSERT_GT(second, 0);
  Geometry window, frame;
  ASSERT_TRUE(waitLive(1, &window, &frame));
  int exitX = 0, exitY = 0, closeX = 0, closeY = 0;
  ASSERT_TRUE(titleButton("btnExit", window, &exitX, &exitY)) << readFile(programLog());
  ASSERT_TRUE(titleButton("btnClose", window, &closeX, &closeY));
  click(exitX, exitY);
  ASSERT_TRUE(waitBoxes(1));
  // (Escape does nothing in the program's boxes.)
  keysToBox("Tab space");  // to No, pressed
  click(exitX, exitY);
  ASSERT_TRUE(waitBoxes(1));
  keysToBox("Tab Return");
  click(closeX, closeY);
  ASSERT_TRUE(waitBoxes(1));
  clickBox(Button::Second);  // No
  if (WindowManager::running()) {
    // The window manager's close asks the same question.
    const auto mains = windowsNamed("Remote Control");
    ASSERT_EQ(mains.size(), 1u);
    run("xdotool windowactivate --sync " + mains[0].first + " key alt+F4");
    ASSERT_TRUE(waitBoxes(1)) << "Alt+F4 closed without asking";
    keysToBox("Tab Return");
  }
  EXPECT_TRUE(alive(second));
  EXPECT_EQ(countInLog("RealPlay handle"), 1u);
  // Close, Yes by Return: the program ends, and starts nothing.
  click(closeX, closeY);
  ASSERT_TRUE(waitBoxes(1));
  keysToBox("Return");
  EXPECT_EQ(waitChild(second, 60000), 0);
  EXPECT_EQ(newProcess({first, second}, 3000), -1);

  // Logout, Yes by a click: the program starts again, without arguments.
  const pid_t third = startProgram({"0", "127.0.0.1", "", std::to_string(port), "admin", kPassword, "English"});
  ASSERT_TRUE(waitLive(2, &window, &frame));
  ASSERT_TRUE(titleButton("btnExit", window, &exitX, &exitY));
  click(exitX, exitY);
  ASSERT_TRUE(waitBoxes(1));
  clickBox(Button::First);  // Yes
  EXPECT_EQ(waitChild(third, 60000), 0);
  const pid_t fourth = newProcess({first, second, third});
  ASSERT_GT(fourth, 0);
  EXPECT_TRUE(eventually([&] { return windowsNamed("CLoginDlg").size() == 1; }));
}

// A keyboard user in the login dialog of a start without arguments, the
// pointer away from it: Tab from the login type (the first field), the
// address typed with its dots, Tab, the port, Tab, the user name, Tab, the
// password, Return. The program logs in to what was typed (and saves it).
TEST_F(QuilletE2E, TheKeyboardAloneLogsIn) {
  {
    QSettings s(copy.configFile(), QSettings::IniFormat);
    s.setValue("RemoteCtrlSystem/AutoLogin", 0);
  }
  const pid_t first = startProgram({});
  ASSERT_GT(first, 0);
  std::pair<std::string, Geometry> login;
  ASSERT_TRUE(oneLoginDialog(&login));
  keysTo(login);
  run("xdotool key Tab; xdotool type --delay 50 127.0.0.1; xdotool key Tab; xdotool type --delay 50 " +
      std::to_string(port) + "; xdotool key Tab; xdotool type --delay 50 admin; xdotool key Tab; " +
      "xdotool type --delay 50 '" + kPassword + "'; xdotool key Return");
  Geometry window, frame;
  ASSERT_TRUE(waitLive(1, &window, &frame)) << readFile(programLog());
  QSettings saved(copy.configFile(), QSettings::IniFormat);
  EXPECT_EQ(saved.value("RemoteCtrlDevInfo/IP").toString(), "127.0.0.1");
  EXPECT_EQ(saved.value("RemoteCtrlDevInfo/Port").toInt(), port);
  kill(first, SIGTERM);
  EXPECT_EQ(waitChild(first, 60000), 0);
}

// A keyboard user with the pointer away from the windows: after each
// message box the window it belonged to has the keys again, its focused
// control with them. In the login dialog the password typed after the
// "Login Fail Password Error" box logs in; in the main window, under a
// window manager, Alt+F4 asks again after a question answered No (on a
// bare X server the program swallows Alt+F4, and the window keeps the keys).
TEST_F(QuilletE2E, KeysGoBackToTheWindowAfterEachBox) {
  const pid_t first = startProgram({"0", "127.0.0.1", "", std::to_string(port), "admin", "wrong", "English"});
  ASSERT_GT(first, 0);
  std::pair<std::string, Geometry> login;
  ASSERT_TRUE(oneLoginDialog(&login));
  const std::string dialog = login.first;
  keysTo(login);
  // From the login type to the password (address, port, user name,
  // password), a wrong one again, Return.
  run("xdotool key --delay 100 Tab Tab Tab Tab ctrl+a; xdotool type --delay 50 wrong-again; xdotool key Return");
  ASSERT_TRUE(eventually([&] { return countInLog("Prompt: \"Login Fail Password Error\"") == 1; }))
      << readFile(programLog());
  ASSERT_TRUE(waitBoxes(1));
  keysToBox("Return");
  EXPECT_TRUE(eventually([&] { return focusedWindow() == dialog; }, 20000))
      << "the input is on " << focusedWindow() << ", not on the dialog " << dialog;
  // The password field still has the focus: the right password, Return.
  run(std::string("xdotool key ctrl+a; xdotool type --delay 50 '") + kPassword + "'; xdotool key Return");
  Geometry window, frame;
  ASSERT_TRUE(waitLive(1, &window, &frame)) << readFile(programLog());
  const std::string main = windowsNamed("Remote Control")[0].first;

  // The main window: a question answered No by keys, the pointer away.
  pointerAwayFrom(window);
  int closeX = 0, closeY = 0;
  ASSERT_TRUE(titleButton("btnClose", window, &closeX, &closeY));
  if (WindowManager::running()) {
    // The window manager gives the new window the input.
    ASSERT_TRUE(eventually([&] { return focusedWindow() == main; }, 20000));
    run("xdotool key alt+F4");  // to whatever has the input
    ASSERT_TRUE(waitBoxes(1)) << "Alt+F4 asked nothing";
  } else {
    click(closeX, closeY);
    ASSERT_TRUE(waitBoxes(1));
    pointerAwayFrom(window);
  }
  keysToBox("Tab Return");  // No
  EXPECT_TRUE(eventually([&] { return focusedWindow() == main; }, 20000))
      << "the input is on " << focusedWindow() << ", not on the main window " << main;
  if (WindowManager::running()) {
    // The same keys again ask again; Yes by Return ends the program.
    run("xdotool key alt+F4");
    ASSERT_TRUE(waitBoxes(1)) << "the second Alt+F4 asked nothing";
    keysToBox("Return");
  } else {
    // Swallowed twice: nothing asks, nothing closes, the keys stay here.
    run("xdotool key --delay 200 alt+F4 alt+F4");
    QThread::msleep(1000);  // time for a box that should not come
    EXPECT_EQ(openBoxes(), 0u);
    EXPECT_TRUE(alive(first));
    EXPECT_EQ(focusedWindow(), main);
    click(closeX, closeY);
    ASSERT_TRUE(waitBoxes(1));
    keysToBox("Return");  // Yes
  }
  EXPECT_EQ(waitChild(first, 60000), 0);
}

// The notes' way of running the sanitizer build's Quillet, with the
// sanitizer options its block gives and no others: logged in, closed by its
// user (Close, Yes), the program ends with status 0, no leak report.
TEST_F(QuilletE2E, TheNotesSanitizerOptionsGiveACleanExit) {
  if (WindowManager::running()) GTEST_SKIP() << "run once, on the bare X server";
  std::map<std::string, std::string> env = {{"ASAN_OPTIONS", ""}, {"LSAN_OPTIONS", ""}};
  const std::map<std::string, std::string> documented = documentedSanitizerOptions();
  ASSERT_EQ(documented.count("LSAN_OPTIONS"), 1u) << "no sanitizer options found in docs/development.md";
  for (const auto& [name, value] : documented) env[name] = value;
  const pid_t first =
      startProgram({"0", "127.0.0.1", "", std::to_string(port), "admin", kPassword, "English"}, env);
  ASSERT_GT(first, 0);
  Geometry window, frame;
  ASSERT_TRUE(waitLive(1, &window, &frame));
  int closeX = 0, closeY = 0;
  ASSERT_TRUE(titleButton("btnClose", window, &closeX, &closeY));
  click(closeX, closeY);
  ASSERT_TRUE(waitBoxes(1));
  keysToBox("Return");  // Yes
  EXPECT_EQ(waitChild(first, 60000), 0) << readFile(programLog());
  EXPECT_EQ(countInLog("Sanitizer"), 0u);
}

// A recorder that drops the connection when asked for the live view.
class QuilletE2EDropAtLive : public QuilletE2E {
 protected:
  std::vector<std::string> simSwitches() const override { return {"--drop-at-live"}; }
};

TEST_F(QuilletE2EDropAtLive, TwoMessagesAMomentApartAreBothAnswered) {
  const pid_t first = startProgram({"0", "127.0.0.1", "", std::to_string(port), "admin", kPassword, "English"});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(eventually([&] {
    return countInLog("Prompt: \"Start RealPlay Fail nRet = -10007\"") == 1 &&
           countInLog("Prompt: \"Device Disconnect\"") == 1;
  })) << readFile(programLog());
  ASSERT_TRUE(waitBoxes(2));
  keysToBox("Return");
  clickBox(Button::Only);
  // Both answered: the program ends normally and starts again.
  EXPECT_EQ(waitChild(first, 60000), 0);
  EXPECT_GT(newProcess({first}), 0);
}

}  // namespace
