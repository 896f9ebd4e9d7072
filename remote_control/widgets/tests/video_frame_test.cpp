// The video frame's mouse signal: buttons, moves, double clicks and wheel
// steps as the recorder's message codes, at frame positions taken from the
// cursor, with every event passing the picture surface on its way.
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "platform/sembra/widget_surface.h"
#include "remote_control/widgets/tests/widget_test_support.h"
#include "remote_control/widgets/video_frame.h"

using quillet_test::mouseTo;
using quillet_test::wheelThroughWindow;

namespace {

// This holds the arguments of one mouseEventSignal, compared as a whole against the table's rows.
struct Emitted {
  int key;
  int type;
  int wheel;
  QPoint point;
  bool operator==(const Emitted& o) const {
    return key == o.key && type == o.type && wheel == o.wheel && point == o.point;
  }
};

// The printer lets gtest show unequal vectors readably, with the message type in hex.
std::ostream& operator<<(std::ostream& os, const Emitted& e) {
  return os << "{key " << e.key << ", type 0x" << std::hex << e.type << std::dec << ", wheel "
            << e.wheel << ", (" << e.point.x() << "," << e.point.y() << ")}";
}

// A window with the frame at (10, 50), 320 by 240: frame point p is window
// point p + (10, 50).
class VideoFrameTest : public ::testing::Test {
 protected:
  // The slot is connected after the window is shown, so nothing emitted while it appears is
  // recorded.
  void SetUp() override {
    window_.resize(400, 320);
    frame_ = new CVideoFrame(&window_);
    frame_->setGeometry(10, 50, 320, 240);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    QObject::connect(frame_, &CVideoFrame::mouseEventSignal,
                     [this](Key_Map_Type key, QY_MSG_TYPE type, int wheel, QPoint point) {
                       emitted_.push_back({key, type, wheel, point});
                     });
  }

  // For example, frame point (100, 100) is window point (110, 150).
  static QPoint inWindow(QPoint framePoint) { return framePoint + QPoint(10, 50); }

  QWidget window_;
  CVideoFrame* frame_ = nullptr;
  std::vector<Emitted> emitted_;
};

enum class Act { Press, Release, DoubleClick, Move, Wheel };

struct Step {
  const char* what;
  Act act;
  // Wheel rows report the last remembered point rather than this one, so for them this only picks
  // the receiving widget.
  QPoint framePoint;          // where the cursor is (wheel: where the wheel turns)
  Qt::MouseButton button;     // press, release, double click
  QPoint angle;               // wheel delta
  // The signals the step must emit, in order; an empty list means none.
  std::vector<Emitted> expected;
};

constexpr Qt::MouseButton L = Qt::LeftButton;
constexpr Qt::MouseButton R = Qt::RightButton;
constexpr Qt::MouseButton M = Qt::MiddleButton;
constexpr Qt::MouseButton N = Qt::NoButton;  // moves and wheel

TEST_F(VideoFrameTest, MouseCodesAsATable) {
  // Each row is checked on its own with a fresh record. The table shows several rules. Moves
  // report the key of the last left or right button, even with no button down. A move to the point
  // already remembered emits nothing. Middle-button actions emit nothing themselves. Wheel rows
  // always carry key 1 and the last point.
  const Step steps[] = {
      {"left press", Act::Press, {100, 100}, L, {}, {{1, QY_MSG_LBUTTONDOWN, 0, {100, 100}}}},
      {"move to the pressed point adds nothing", Act::Move, {100, 100}, N, {}, {}},
      {"drag inside", Act::Move, {40, 100}, N, {}, {{1, QY_MSG_MOUSEMOVE, 0, {40, 100}}}},
      {"drag left of the frame gives negative x", Act::Move, {-20, 100}, N, {},
       {{1, QY_MSG_MOUSEMOVE, 0, {-20, 100}}}},
      {"drag out of the window too", Act::Move, {-30, -70}, N, {},
       {{1, QY_MSG_MOUSEMOVE, 0, {-30, -70}}}},
      {"release outside", Act::Release, {-30, -70}, L, {},
       {{1, QY_MSG_LBUTTONUP, 0, {-30, -70}}}},
      {"wheel away from the user: at the last point, not its own", Act::Wheel, {200, 200}, N,
       {0, 120}, {{1, QY_MSG_MOUSEWHEEL, 1, {-30, -70}}}},
      {"wheel towards the user", Act::Wheel, {200, 200}, N, {0, -120},
       {{1, QY_MSG_MOUSEWHEEL, -1, {-30, -70}}}},
      {"wheel delta 0 sends nothing", Act::Wheel, {200, 200}, N, {0, 0}, {}},
      {"horizontal scroll sends nothing", Act::Wheel, {200, 200}, N, {120, 0}, {}},
      {"move without a button carries the last button", Act::Move, {50, 60}, N, {},
       {{1, QY_MSG_MOUSEMOVE, 0, {50, 60}}}},
      {"middle press: nothing", Act::Press, {55, 65}, M, {}, {}},
      {"middle drag", Act::Move, {56, 65}, N, {}, {{1, QY_MSG_MOUSEMOVE, 0, {56, 65}}}},
      {"middle release: nothing", Act::Release, {56, 65}, M, {}, {}},
      {"middle double click: nothing", Act::DoubleClick, {55, 65}, M, {}, {}},
      {"right press", Act::Press, {70, 80}, R, {}, {{2, QY_MSG_RBUTTONDOWN, 0, {70, 80}}}},
      {"right release", Act::Release, {70, 80}, R, {}, {{2, QY_MSG_RBUTTONUP, 0, {70, 80}}}},
      {"moves after a right click carry 2", Act::Move, {71, 80}, N, {},
       {{2, QY_MSG_MOUSEMOVE, 0, {71, 80}}}},
      {"and keep carrying it", Act::Move, {72, 81}, N, {},
       {{2, QY_MSG_MOUSEMOVE, 0, {72, 81}}}},
      {"wheel still carries 1", Act::Wheel, {0, 0}, N, {0, 120},
       {{1, QY_MSG_MOUSEWHEEL, 1, {72, 81}}}},
      {"left double click: press, release, double click, release", Act::DoubleClick, {30, 30}, L, {},
       {{1, QY_MSG_LBUTTONDOWN, 0, {30, 30}},
        {1, QY_MSG_LBUTTONUP, 0, {30, 30}},
        {1, QY_MSG_LBUTTONDBLCLK, 0, {30, 30}},
        {1, QY_MSG_LBUTTONUP, 0, {30, 30}}}},
      {"right double click", Act::DoubleClick, {31, 30}, R, {},
       {{2, QY_MSG_RBUTTONDOWN, 0, {31, 30}},
        {2, QY_MSG_RBUTTONUP, 0, {31, 30}},
        {2, QY_MSG_RBUTTONDBLCLK, 0, {31, 30}},
        {2, QY_MSG_RBUTTONUP, 0, {31, 30}}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    emitted_.clear();
    // This converts the frame point to a window point, because the events go to the window and Qt
    // picks the child.
    const QPoint at = inWindow(s.framePoint);
    // Through the window system's path, which picks the receiver and makes
    // double clicks as a real mouse does.
    QWindow* window = window_.windowHandle();
    // The cursor is moved to the point first and what that move emitted is dropped. For example,
    // "right press" at (70, 80) follows a step at (56, 65), and its preceding move does not count
    // against the expected list.
    if (s.act == Act::Press || s.act == Act::DoubleClick) {
      // The cursor gets there first, as a hand's does.
      QTest::mouseMove(window, at);
      emitted_.clear();
    }
    switch (s.act) {
      case Act::Press:
        QTest::mousePress(window, s.button, Qt::NoModifier, at);
        break;
      case Act::Release:
        QTest::mouseRelease(window, s.button, Qt::NoModifier, at);
        break;
      case Act::DoubleClick:
        QTest::mouseDClick(window, s.button, Qt::NoModifier, at);
        break;
      case Act::Move:
        QTest::mouseMove(window, at);
        break;
      case Act::Wheel:
        // The wheel event is sent to the window handle through the helper, so Qt routes it to the
        // child under at, with the given angle delta.
        wheelThroughWindow(&window_, at, s.angle);
        break;
    }
    EXPECT_EQ(emitted_, s.expected);
  }
}

// Events are sent straight to the frame, so no window-system move comes first.
TEST_F(VideoFrameTest, PressesOfOtherButtonsOnlyMoveTheRememberedPoint) {
  // Straight to the frame, without the move that a window system sends
  // first: a middle press, release or double click remembers where it was,
  // so a move to that point adds nothing.
  const QPoint global = frame_->mapToGlobal(QPoint(0, 0));
  for (QEvent::Type type :
       {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
    emitted_.clear();
    // The three event types have different enum values (QEvent::MouseButtonPress is 2), so each
    // pass remembers a different point; the press pass uses (22, 30).
    const QPoint point(20 + type, 30);
    mouseTo(frame_, type, global + point, Qt::MiddleButton, Qt::MiddleButton);
    mouseTo(frame_, QEvent::MouseMove, global + point, Qt::NoButton, Qt::MiddleButton);
    EXPECT_TRUE(emitted_.empty()) << type;
    // The wheel then reports the point the middle-button event remembered. This shows that the
    // event updated the point even though it emitted nothing.
    wheelThroughWindow(&window_, inWindow({5, 5}), {0, 120});
    EXPECT_EQ(emitted_, (std::vector<Emitted>{{1, QY_MSG_MOUSEWHEEL, 1, point}})) << type;
  }
}

// The table implies 120 units per notch. For example, in {150, 90}, 150 gives one step and leaves
// 30, and 30 + 90 reaches 120 for a second step. In {90, -30, -90}, -30 drops the 90 gathered
// upward and keeps -30, and -90 then makes -120, one step down.
TEST_F(VideoFrameTest, FineWheelStepsAreGatheredIntoNotches) {
  struct WheelCase {
    const char* what;
    std::vector<int> deltas;  // vertical deltas, one event each
    std::vector<int> steps;   // the steps sent, in order
  };
  const WheelCase cases[] = {
      {"four quarters make one notch", {30, 30, 30, 30}, {1}},
      {"a notch and a half, then the other half", {60, 60, 60, 60}, {1, 1}},
      {"towards the user", {-40, -40, -40}, {-1}},
      {"turning back drops the part gathered the other way", {90, -30, -90}, {-1}},
      {"two notches in one event are two steps", {240}, {1, 1}},
      {"the rest carries over", {150, 90}, {1, 1}},
      {"a runaway delta sends at most the cap", {1 << 30},
       std::vector<int>(CVideoFrame::kMaxWheelStepsPerEvent, 1)},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new gesture starts empty.
    wheelThroughWindow(&window_, inWindow({5, 5}), {0, 0}, Qt::ScrollBegin);
    emitted_.clear();
    for (int d : c.deltas) wheelThroughWindow(&window_, inWindow({5, 5}), {0, d}, Qt::ScrollUpdate);
    std::vector<int> steps;
    // Every step must be a left-key wheel message; only the step values are collected for the
    // comparison.
    for (const Emitted& e : emitted_) {
      EXPECT_EQ(e.key, KEY_MAP_LEFT);
      EXPECT_EQ(e.type, QY_MSG_MOUSEWHEEL);
      steps.push_back(e.wheel);
    }
    EXPECT_EQ(steps, c.steps);
  }

  // A touchpad gesture that ends part-way leaves nothing for the next one.
  wheelThroughWindow(&window_, inWindow({5, 5}), {0, 0}, Qt::ScrollBegin);
  wheelThroughWindow(&window_, inWindow({5, 5}), {0, 100}, Qt::ScrollUpdate);
  // ScrollEnd drops the 100 already gathered, so the second gesture's 100 alone stays below a
  // notch.
  wheelThroughWindow(&window_, inWindow({5, 5}), {0, 0}, Qt::ScrollEnd);
  emitted_.clear();
  wheelThroughWindow(&window_, inWindow({5, 5}), {0, 0}, Qt::ScrollBegin);
  wheelThroughWindow(&window_, inWindow({5, 5}), {0, 100}, Qt::ScrollUpdate);
  EXPECT_TRUE(emitted_.empty());
}

TEST_F(VideoFrameTest, SurfaceFillsTheFrameAndTakesNoMouse) {
  SembraVideoWidget* surface = frame_->surface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->parentWidget(), frame_);
  EXPECT_EQ(surface->geometry(), frame_->rect());
  // childAt returns the frame, not the surface, so the surface is skipped when Qt picks the
  // receiver of a mouse event.
  EXPECT_EQ(window_.childAt(inWindow({100, 100})), frame_);
  EXPECT_EQ(frame_->objectName(), "CPlayWnd");
  EXPECT_TRUE(frame_->hasMouseTracking());

  frame_->resize(200, 150);
  // Posted events are delivered so that any resize work queued by the frame has run before the
  // comparison.
  QApplication::sendPostedEvents();
  EXPECT_EQ(surface->geometry(), frame_->rect());
}

TEST_F(VideoFrameTest, BufferCopyAndStatus) {
  std::vector<int> statuses;
  QObject::connect(frame_, &CVideoFrame::setWndStatus, [&](int s) { statuses.push_back(s); });
  const QByteArray picture(12, 'p');
  const QByteArray other(12, 'q');
  // The buffer is passed as an address together with width, height and a byte count. The frame
  // keeps its own copy of that many bytes.
  frame_->slot_BufferChanged(reinterpret_cast<quintptr>(picture.constData()), 2, 2, 12);
  EXPECT_EQ(frame_->bufferCopy(), picture);
  frame_->slot_BufferChanged(reinterpret_cast<quintptr>(other.constData()), 2, 2, 12);
  EXPECT_EQ(frame_->bufferCopy(), other);
  // The emitted statuses trace the calls in order: 1 and 1 for the two copies, 0 for this call
  // with zero sizes (the copy is kept), 1 for the 4-byte copy, 0 for the negative size (which
  // empties the copy), and 0 for the null address.
  frame_->slot_BufferChanged(1, 0, 0, 0);   // sizes forgotten, copy kept
  EXPECT_EQ(frame_->bufferCopy(), other);
  frame_->slot_BufferChanged(reinterpret_cast<quintptr>(picture.constData()), 1, 1, 4);
  EXPECT_EQ(frame_->bufferCopy(), picture.left(4));
  frame_->slot_BufferChanged(reinterpret_cast<quintptr>(picture.constData()), 1, 1, -4);
  EXPECT_TRUE(frame_->bufferCopy().isEmpty());
  frame_->slot_BufferChanged(0, 0, 0, 0);
  EXPECT_TRUE(frame_->bufferCopy().isEmpty());
  EXPECT_EQ(statuses, (std::vector<int>{1, 1, 0, 1, 0, 0}));
}

}  // namespace
