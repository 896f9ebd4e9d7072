// The message box run for real (modal loop): the result of each button, of
// Escape, Return and of a window manager's close of either of its two
// windows, what it looks like while it runs, how its windows stack, and a
// burst of boxes answered one after the other.
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "remote_control/widgets/message_box.h"

namespace {

// Runs action on the running box once its modal loop has started. A box
// that is still open much later is ended with -99, so a fault fails the test
// instead of hanging it.
void whileRunning(std::function<void(CMessageBox&)> action) {
  QTimer::singleShot(0, [action]() {
    auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // Goes with the box when the box ends as it should.
    QTimer::singleShot(30000, box, [box]() { box->done(-99); });
    action(*box);
  });
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessageBox::setExecHook({});
    parent_ = new QWidget;
    parent_->setStyleSheet("background-color: rgb(200, 40, 40)");
    parent_->setGeometry(30, 40, 400, 300);
    parent_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent_));
  }
  void TearDown() override { delete parent_.data(); }

  int question3(int escapeButton = -1) {
    return CMessageBox::question(parent_, "Prompt", "Save the changes?", "Yes", "No", "Cancel", 0,
                                 escapeButton);
  }

  QPointer<QWidget> parent_;
};

TEST_F(MessageBoxTest, EachButtonGivesItsIndex) {
  for (int i = 0; i < 3; ++i) {
    whileRunning([i](CMessageBox& box) {
      ASSERT_EQ(box.customButtons().size(), 3);
      box.customButtons()[i]->click();
    });
    EXPECT_EQ(question3(), i);
  }
  // Empty button texts: one button, the button box's own "OK".
  QString shown;
  whileRunning([&shown](CMessageBox& box) {
    ASSERT_EQ(box.customButtons().size(), 1);
    shown = box.customButtons()[0]->text();
    box.customButtons()[0]->click();
  });
  EXPECT_EQ(CMessageBox::information(parent_, "Prompt", "Saved."), 0);
  EXPECT_EQ(shown, QDialogButtonBox::tr("OK"));
}

TEST_F(MessageBoxTest, DismissalsGiveTheEscapeResultAndCloseBothWindows) {
  struct Case {
    const char* what;
    std::function<void(CMessageBox&)> dismiss;
  };
  const Case cases[] = {
      {"Escape in the frame",
       [](CMessageBox& box) { QTest::keyClick(box.customButtons()[0], Qt::Key_Escape); }},
      {"Escape on the overlay", [](CMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
      {"window manager closes the frame",
       [](CMessageBox& box) { box.frame()->windowHandle()->close(); }},
      {"window manager closes the overlay", [](CMessageBox& box) { box.windowHandle()->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool bothClosed = false;
    whileRunning([&](CMessageBox& box) {
      ASSERT_TRUE(box.isVisible());
      ASSERT_TRUE(box.frame()->isVisible());
      c.dismiss(box);
      bothClosed = !box.isVisible() && !box.frame()->isVisible();
    });
    EXPECT_EQ(CMessageBox::question(parent_, "Prompt", "Close?", "Yes", "No"), 1);  // No
    EXPECT_TRUE(bothClosed);

    // Three buttons: Cancel; an escape button that names one: that one.
    whileRunning(c.dismiss);
    EXPECT_EQ(question3(), 2);
    whileRunning(c.dismiss);
    EXPECT_EQ(question3(1), 1);
    // A single OK stays 0.
    whileRunning(c.dismiss);
    EXPECT_EQ(CMessageBox::information(parent_, "Prompt", "Done.", "OK"), 0);
  }
}

TEST_F(MessageBoxTest, ReturnPressesTheButtonWithTheFocus) {
  const struct {
    int tabs;
    int expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}};
  for (const auto& c : cases) {
    whileRunning([&c](CMessageBox& box) {
      ASSERT_TRUE(QTest::qWaitFor([&box] { return QApplication::focusWidget() == box.customButtons()[0]; }));
      for (int i = 0; i < c.tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(question3(), c.expected) << c.tabs << " tabs";
  }
  // A click on the overlay hands the input back to the frame.
  whileRunning([](CMessageBox& box) {
    box.activateWindow();
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    ASSERT_TRUE(QTest::qWaitFor([&box] { return QApplication::activeWindow() == box.frame(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(question3(), 0);
}

// Messages raised a millisecond apart, while the first box is open: each
// new box stacks over the one before and takes the input; answered with
// Return from the top, each one ends and the one below takes the input
// again, until none is left. On an X server (quillet_message_box_x_test,
// with and without a window manager) Return is typed through the server,
// to whichever window has the input.
TEST_F(MessageBoxTest, ABurstOfBoxesIsAnsweredOneAfterTheOther) {
  for (const int n : {2, 5}) {
    SCOPED_TRACE(n);
    QObject timers;  // takes the pending timers with it at the end
    std::vector<int> answered;
    std::vector<int> results(size_t(n), -1);
    std::function<void(int)> raise = [&](int i) {
      if (i + 1 < n) QTimer::singleShot(1, &timers, [&, i] { raise(i + 1); });
      QWidget* parent = CMessageBox::stackingParent(parent_);
      if (i > 0) {
        EXPECT_EQ(parent, CMessageBox::openBoxes().last()->frame());
      }
      results[size_t(i)] = CMessageBox::information(parent, "Prompt", QString("Message %1").arg(i), "OK");
      answered.push_back(i);
    };
    // Answers whatever box has the input, until all have ended, one key at
    // a time.
    const bool x11 = QGuiApplication::platformName() == "xcb";
    int keyFor = -1;  // the number answered when the last key went out
    std::function<void()> answer = [&] {
      if (int(answered.size()) == n) return;
      if (keyFor == int(answered.size())) {
        QTimer::singleShot(5, &timers, answer);
        return;
      }
      QWidget* focus = QApplication::focusWidget();
      const QList<CMessageBox*> open = CMessageBox::openBoxes();
      if (int(open.size() + answered.size()) == n && !open.isEmpty() &&
          QApplication::activeWindow() == open.last()->frame() && focus != nullptr &&
          open.last()->customButtons().contains(qobject_cast<QAbstractButton*>(focus))) {
        keyFor = int(answered.size());
        if (x11) {
          QProcess::execute("xdotool", {"key", "Return"});
        } else {
          QTest::keyClick(focus, Qt::Key_Return);
        }
      }
      QTimer::singleShot(5, &timers, answer);
    };
    QTimer::singleShot(0, &timers, [&] { raise(0); });
    QTimer::singleShot(20, &timers, answer);
    // A box that never takes the input fails the test instead of hanging it.
    QString stuck;
    QTimer::singleShot(30000, &timers, [&] {
      QWidget* active = QApplication::activeWindow();
      stuck = QString("active window %1, focus %2")
                  .arg(active != nullptr ? active->objectName() + "/" + active->metaObject()->className()
                                         : QString("none"))
                  .arg(QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->metaObject()->className()
                                                              : "none");
      for (CMessageBox* box : CMessageBox::openBoxes()) box->done(-99);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(answered.size()) == n; }, 60000));
    EXPECT_TRUE(stuck.isEmpty()) << stuck.toStdString();
    std::vector<int> topFirst;
    for (int i = n - 1; i >= 0; --i) topFirst.push_back(i);
    EXPECT_EQ(answered, topFirst);
    EXPECT_EQ(results, std::vector<int>(size_t(n), 0));
    EXPECT_TRUE(CMessageBox::openBoxes().isEmpty());
  }
}

TEST_F(MessageBoxTest, ParentGoneDuringTheLoop) {
  whileRunning([this](CMessageBox&) { delete parent_.data(); });
  EXPECT_EQ(CMessageBox::question(parent_, "Prompt", "Close?", "Yes", "No"), 1);
  EXPECT_TRUE(parent_.isNull());
}

TEST_F(MessageBoxTest, LooksWhileRunning) {
  whileRunning([this](CMessageBox& box) {
    // The overlay lies over the parent; the white frame is centred on the
    // desktop, wherever the parent is.
    EXPECT_EQ(box.geometry(), parent_->geometry());
    QFrame* frame = box.frame();
    // The frame is transient for the overlay, the overlay for the parent,
    // so that a window manager stacks them in that order.
    ASSERT_NE(frame->windowHandle(), nullptr);
    EXPECT_EQ(frame->windowHandle()->transientParent(), box.windowHandle());
    EXPECT_EQ(box.windowHandle()->transientParent(), parent_->windowHandle());
    // This platform does not blend windows: the overlay is opaque and
    // shows the parent's red, darkened, instead of hiding it in black.
    EXPECT_FALSE(box.translucentOverlay());
    EXPECT_EQ(box.windowOpacity(), 1.0);
    const QColor veil = box.grab().toImage().pixelColor(5, 5);
    EXPECT_GT(veil.red(), 60);
    EXPECT_LT(veil.red(), 200);
    EXPECT_LT(veil.green(), veil.red() / 2);
    // The frame has the input, on its first button.
    EXPECT_TRUE(QTest::qWaitFor([frame] { return QApplication::activeWindow() == frame; }));
    EXPECT_EQ(QApplication::focusWidget(), box.customButtons()[0]);
    EXPECT_EQ(frame->objectName(), "CMessageBox");
    EXPECT_TRUE(frame->isWindow());
    EXPECT_GE(frame->width(), 250);
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(frame->pos(), QPoint(desktop.x() + (desktop.width() - frame->width()) / 2,
                                   desktop.y() + (desktop.height() - frame->height()) / 2));
    EXPECT_FALSE(frame->mask().isEmpty());
    auto* label = frame->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "First line\nA much longer second line of the message");
    EXPECT_FALSE(label->wordWrap());
    auto* icon = frame->findChild<QLabel*>("msgboxex_icon_label");
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(icon->pixmap(), nullptr);
    EXPECT_FALSE(icon->pixmap()->isNull());
    EXPECT_NE(frame->findChild<QDialogButtonBox*>("msgbox_buttonbox"), nullptr);
    for (QAbstractButton* b : box.customButtons()) {
      EXPECT_EQ(b->objectName(), "WhiteToolButton");
      EXPECT_EQ(b->size(), QSize(70, 25));
    }
    // Plain text keeps its lines: the frame is as wide as the longest one.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(
                                  "A much longer second line of the message"));
    box.customButtons()[0]->click();
  });
  EXPECT_EQ(CMessageBox::warning(parent_, "Prompt",
                                 "First line\nA much longer second line of the message", "OK",
                                 "Cancel"),
            0);

  // Rich text is wrapped.
  CMessageBox rich(QMessageBox::Information, "Prompt", "<b>Bold</b> words",
                   QDialogButtonBox::NoButton, parent_);
  EXPECT_TRUE(rich.frame()->findChild<QLabel*>("qt_msgbox_label")->wordWrap());
  // No icon.
  CMessageBox plain(QMessageBox::NoIcon, "Prompt", "text", QDialogButtonBox::NoButton, parent_);
  const QPixmap* none = plain.frame()->findChild<QLabel*>("msgboxex_icon_label")->pixmap();
  EXPECT_TRUE(none == nullptr || none->isNull());
}

TEST_F(MessageBoxTest, AddingAButtonTwiceKeepsOneAndRemovingRenumbers) {
  CMessageBox box(QMessageBox::Question, "Prompt", "text", QDialogButtonBox::NoButton, parent_);
  QPushButton* yes = box.addButton("Yes", QDialogButtonBox::ActionRole);
  QPushButton* no = box.addButton("No", QDialogButtonBox::ActionRole);
  box.addButton(yes, QDialogButtonBox::ActionRole);
  EXPECT_EQ(box.customButtons(), (QList<QAbstractButton*>{no, yes}));
  box.removeButton(no);
  delete no;
  EXPECT_EQ(box.customButtons(), (QList<QAbstractButton*>{yes}));
  yes->click();
  EXPECT_EQ(box.result(), 0);
  EXPECT_EQ(box.clickedButton(), yes);
}

TEST_F(MessageBoxTest, HookReplacesTheModalRun) {
  int calls = 0;
  CMessageBox::setExecHook([&calls](CMessageBox& box) {
    ++calls;
    EXPECT_EQ(box.text(), "Hooked");
    box.customButtons()[1]->click();
    return box.result();
  });
  EXPECT_EQ(CMessageBox::question(parent_, "Prompt", "Hooked", "Yes", "No"), 1);
  EXPECT_EQ(calls, 1);
  CMessageBox::setExecHook({});
}

}  // namespace
