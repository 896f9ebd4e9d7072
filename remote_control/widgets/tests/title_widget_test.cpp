// The title bar: its confirmations in the message box, maximise and restore,
// dragging, and what dialog mode hides.
#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

#include "remote_control/widgets/message_box.h"
#include "remote_control/widgets/program_files.h"
#include "remote_control/widgets/tests/widget_test_support.h"
#include "remote_control/widgets/title_widget.h"

using quillet_test::mouseTo;

namespace {

// What the title bar asked, and the answer given: a button index, or a
// dismissal when unset.
struct Asked {
  // This is the widget the box was given as parent. The tests expect it to be the host window that
  // the bar was built with.
  QWidget* parent = nullptr;
  QString title;
  QString text;
  QStringList buttons;
};

// The fixture replaces CMessageBox's modal run with a hook. The hook records each question and
// answers from answer_, so no user is needed.
class TitleWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook runs in place of the box's own loop. Its return value, box.result(), is what
    // CTitleWidget::confirm compares with 0.
    CMessageBox::setExecHook([this](CMessageBox& box) {
      Asked a;
      a.parent = box.parentWidget();
      a.title = box.windowTitle();
      a.text = box.text();
      for (QAbstractButton* b : box.customButtons()) a.buttons << b->text();
      asked_.push_back(a);
      box.show();
      if (answer_) {
        // The index follows the order of the box's custom buttons; the tests check that this order
        // is "Yes", "No". Index 0 therefore agrees to the question.
        box.customButtons()[*answer_]->click();
      } else {
        box.frame()->close();  // the window manager's close
      }
      return box.result();
    });
  }
  // The default run is restored, so no later test answers through a hook of a fixture that is
  // gone.
  void TearDown() override { CMessageBox::setExecHook({}); }

  // host_ owns the window, and the bar is parented to it, so both go together. Waiting for
  // exposure makes the window states and the mapToGlobal results real.
  void makeWindow(bool mainWindowMode) {
    host_ = std::make_unique<QWidget>();
    host_->setGeometry(100, 80, 600, 400);
    bar_ = new CTitleWidget(host_.get(), mainWindowMode);
    bar_->setGeometry(0, 0, 600, 45);
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
  }

  // Icons are compared through a 16 by 16 rendering, since QIcon has no equality of its own.
  static QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }
  static QIcon skinIcon(const char* name) {
    return QIcon(quilletProgramFile(QStringLiteral("/skin/icons/") + name));
  }

  std::unique_ptr<QWidget> host_;
  CTitleWidget* bar_ = nullptr;
  std::vector<Asked> asked_;
  // When answer_ is unset, the hook closes the box's frame instead of clicking a button.
  std::optional<int> answer_;
};

// Only answer 0 ("Yes") emits a signal. Answer 1 and a dismissal both leave the spies at zero,
// while the question is still asked once.
TEST_F(TitleWidgetTest, CloseAndLogoutAskFirst) {
  makeWindow(true);
  QSignalSpy closed(bar_, &CTitleWidget::closeSignal);
  QSignalSpy exited(bar_, &CTitleWidget::exitSignal);
  struct Case {
    const char* button;
    std::optional<int> answer;
    int closes;
    int exits;
    const char* text;
  };
  const Case cases[] = {
      {"btnClose", 1, 0, 0, "Do you want to close?"},
      {"btnClose", std::nullopt, 0, 0, "Do you want to close?"},
      {"btnClose", 0, 1, 0, "Do you want to close?"},
      {"btnExit", 1, 0, 0, "Do you want to logout?"},
      {"btnExit", std::nullopt, 0, 0, "Do you want to logout?"},
      {"btnExit", 0, 0, 1, "Do you want to logout?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " answer " +
                 (c.answer ? std::to_string(*c.answer) : std::string("dismissed")));
    // The spies and the record are cleared for every case, so each count belongs to this click
    // alone.
    closed.clear();
    exited.clear();
    asked_.clear();
    answer_ = c.answer;
    QToolButton* button = bar_->button(c.button);
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_EQ(asked_.size(), 1u);
    // The box's parent is the host because the constructor stores its parent as hostWindow, and
    // confirm passes hostWindow on.
    EXPECT_EQ(asked_[0].parent, host_.get());
    EXPECT_EQ(asked_[0].title, "Prompt");
    EXPECT_EQ(asked_[0].text, c.text);
    EXPECT_EQ(asked_[0].buttons, (QStringList{"Yes", "No"}));
    EXPECT_EQ(closed.count(), c.closes);
    EXPECT_EQ(exited.count(), c.exits);
  }

  // Refresh asks nothing.
  QSignalSpy refresh(bar_, &CTitleWidget::refreshResolution);
  asked_.clear();
  // Refresh is connected straight to refreshResolution, with no confirm between them.
  bar_->button("btnRefresh")->click();
  EXPECT_EQ(refresh.count(), 1);
  EXPECT_TRUE(asked_.empty());
}

// The buttons are looked up with button(), because the constructor renames every one of them to
// "SysBtn" and keeps the form name only in a property.
TEST_F(TitleWidgetTest, ButtonsIconsAndToolTips) {
  makeWindow(true);
  const struct {
    const char* name;
    const char* icon;
    const char* tip;
  } buttons[] = {{"btnClose", "sys_cls.png", "Close"},
                 {"btnMax", "sys_max.png", "Max"},
                 {"btnMin", "sys_min.png", "Min"},
                 {"btnExit", "sys_exit.png", "Logout"},
                 {"btnRefresh", "sys_refresh.png", "Refresh resolution"}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.name);
    QToolButton* button = bar_->button(b.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), "SysBtn");
    EXPECT_EQ(button->size(), QSize(25, 25));
    EXPECT_EQ(button->toolTip(), b.tip);
    EXPECT_FALSE(button->isHidden());
    ASSERT_FALSE(skinIcon(b.icon).isNull());
    EXPECT_EQ(iconImage(button->icon()), iconImage(skinIcon(b.icon)));
  }
  EXPECT_EQ(bar_->objectName(), "TitleWidget");
  auto* logo = bar_->findChild<QLabel*>("labelLogo");
  ASSERT_NE(logo, nullptr);
  ASSERT_NE(logo->pixmap(), nullptr);
  // The constructor scales the logo to the label's size, which this check expects to be 30 by 30.
  EXPECT_EQ(logo->pixmap()->size(), QSize(30, 30));
  EXPECT_EQ(bar_->findChild<QLabel*>("labelTitle")->text(), "Remote Control");
}

// A left double click goes through btnMaxClicked, so it swaps the Max button's tool tip and icon
// just as a click on the button does.
TEST_F(TitleWidgetTest, DoubleClickMaximisesAndRestores) {
  makeWindow(true);
  const QPoint onBar = bar_->mapToGlobal(QPoint(200, 20));
  mouseTo(bar_, QEvent::MouseButtonDblClick, onBar, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(host_->isMaximized());
  EXPECT_TRUE(bar_->isMaximizedByBar());
  EXPECT_EQ(bar_->button("btnMax")->toolTip(), "Normal");
  EXPECT_EQ(iconImage(bar_->button("btnMax")->icon()), iconImage(skinIcon("sys_normal.png")));

  mouseTo(bar_, QEvent::MouseButtonDblClick, onBar, Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(host_->isMaximized());
  EXPECT_EQ(bar_->button("btnMax")->toolTip(), "Max");
  EXPECT_EQ(iconImage(bar_->button("btnMax")->icon()), iconImage(skinIcon("sys_max.png")));

  // A right double click does nothing.
  mouseTo(bar_, QEvent::MouseButtonDblClick, onBar, Qt::RightButton, Qt::RightButton);
  EXPECT_FALSE(host_->isMaximized());

  bar_->button("btnMax")->click();
  EXPECT_TRUE(host_->isMaximized());
  bar_->button("btnMax")->click();
  EXPECT_FALSE(host_->isMaximized());
  bar_->button("btnMin")->click();
  EXPECT_TRUE(host_->isMinimized());
}

// While dragging, the window sits at its position at the press plus the cursor's travel since the
// press. A move of (60, 30) puts it at start + (60, 30). A later move of (-15, 5) gives start +
// (-15, 5), because it is measured from the press, not from the previous move.
TEST_F(TitleWidgetTest, DraggingMovesTheWindow) {
  makeWindow(true);
  const QPoint start = host_->pos();
  const QPoint cursor = bar_->mapToGlobal(QPoint(300, 20));

  // Left drag: the window follows the cursor.
  mouseTo(bar_, QEvent::MouseButtonPress, cursor, Qt::LeftButton, Qt::LeftButton);
  mouseTo(bar_, QEvent::MouseMove, cursor + QPoint(60, 30), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(host_->pos(), start + QPoint(60, 30));
  mouseTo(bar_, QEvent::MouseMove, cursor + QPoint(-15, 5), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(host_->pos(), start + QPoint(-15, 5));
  mouseTo(bar_, QEvent::MouseButtonRelease, cursor + QPoint(-15, 5), Qt::LeftButton, Qt::NoButton);
  // After the release a move does nothing.
  mouseTo(bar_, QEvent::MouseMove, cursor + QPoint(100, 100), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(host_->pos(), start + QPoint(-15, 5));

  // Right drag moves too.
  const QPoint from = host_->pos();
  const QPoint cursor2 = bar_->mapToGlobal(QPoint(100, 10));
  // mousePressEvent does not check the button, so a right press starts a drag as well.
  mouseTo(bar_, QEvent::MouseButtonPress, cursor2, Qt::RightButton, Qt::RightButton);
  mouseTo(bar_, QEvent::MouseMove, cursor2 + QPoint(20, 10), Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(host_->pos(), from + QPoint(20, 10));
  mouseTo(bar_, QEvent::MouseButtonRelease, cursor2 + QPoint(20, 10), Qt::RightButton, Qt::NoButton);
  // Releasing the right button does not end the drag: a left drag without
  // a press of its own still moves from the right press.
  mouseTo(bar_, QEvent::MouseMove, cursor2 + QPoint(30, 10), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(host_->pos(), from + QPoint(30, 10));
  mouseTo(bar_, QEvent::MouseButtonRelease, cursor2 + QPoint(30, 10), Qt::LeftButton, Qt::NoButton);
  mouseTo(bar_, QEvent::MouseMove, cursor2 + QPoint(90, 90), Qt::NoButton, Qt::LeftButton);
  // The left release has cleared pressed, so this move leaves the window where it was.
  EXPECT_EQ(host_->pos(), from + QPoint(30, 10));

  // A maximised window stays put.
  bar_->button("btnMax")->click();
  const QPoint maximisedAt = host_->pos();
  const QPoint cursor3 = bar_->mapToGlobal(QPoint(100, 10));
  mouseTo(bar_, QEvent::MouseButtonPress, cursor3, Qt::LeftButton, Qt::LeftButton);
  mouseTo(bar_, QEvent::MouseMove, cursor3 + QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(host_->pos(), maximisedAt);
  mouseTo(bar_, QEvent::MouseButtonRelease, cursor3, Qt::LeftButton, Qt::NoButton);
}

TEST_F(TitleWidgetTest, DialogModeHidesLogoutMinimiseAndMaximise) {
  // In dialog mode, double clicks do not call btnMaxClicked at all, so maximized stays false.
  makeWindow(false);
  EXPECT_TRUE(bar_->button("btnMax")->isHidden());
  EXPECT_TRUE(bar_->button("btnMin")->isHidden());
  EXPECT_TRUE(bar_->button("btnExit")->isHidden());
  EXPECT_FALSE(bar_->button("btnRefresh")->isHidden());
  EXPECT_FALSE(bar_->button("btnClose")->isHidden());

  mouseTo(bar_, QEvent::MouseButtonDblClick, bar_->mapToGlobal(QPoint(200, 20)), Qt::LeftButton,
          Qt::LeftButton);
  EXPECT_FALSE(host_->isMaximized());
  EXPECT_FALSE(bar_->isMaximizedByBar());

  QSignalSpy refresh(bar_, &CTitleWidget::refreshResolution);
  bar_->button("btnRefresh")->click();
  EXPECT_EQ(refresh.count(), 1);  // nothing in the dialog listens

  QSignalSpy closed(bar_, &CTitleWidget::closeSignal);
  // Answer 0 is "Yes", so the close is confirmed even in dialog mode.
  answer_ = 0;
  bar_->button("btnClose")->click();
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(TitleWidgetTest, WithoutAWindowTheSlotsDoNothing) {
  // With no parent, hostWindow is null, and every slot returns before it asks anything or changes
  // state.
  CTitleWidget bar(nullptr, true);
  QSignalSpy closed(&bar, &CTitleWidget::closeSignal);
  QSignalSpy exited(&bar, &CTitleWidget::exitSignal);
  answer_ = 0;
  bar.btnCloseClicked();
  bar.btnExitClicked();
  bar.btnMaxClicked();
  bar.btnMinClicked();
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(closed.count(), 0);
  EXPECT_EQ(exited.count(), 0);
  EXPECT_FALSE(bar.isMaximizedByBar());
}

// The host is deleted while the question is open. The QPointer in confirm then finds the bar gone,
// so nothing is emitted from a deleted object.
TEST_F(TitleWidgetTest, WindowGoneWhileAskingEmitsNothing) {
  makeWindow(true);
  QSignalSpy closed(bar_, &CTitleWidget::closeSignal);
  // This hook replaces the fixture's hook for this test only; TearDown clears it.
  CMessageBox::setExecHook([this](CMessageBox& box) {
    box.customButtons()[0]->click();
    const int answer = box.result();
    host_.reset();  // takes the bar and the box with it
    return answer;
  });
  QPointer<CTitleWidget> bar(bar_);
  // After this call bar_ is dangling. Only the QPointer is read.
  bar_->btnCloseClicked();
  EXPECT_TRUE(bar.isNull());
}

}  // namespace
