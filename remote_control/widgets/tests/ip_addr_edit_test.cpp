// The address editor: typing with automatic advance, the keys that move
// between the four fields, setText's checks and the layout.
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "remote_control/widgets/ip_addr_edit.h"

namespace {

class IpAddrEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_.resize(200, 30);
    edit_.show();
    QApplication::setActiveWindow(&edit_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit_));
    focus(0);
  }

  void focus(int index) {
    edit_.part(index)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit_.part(index));
  }

  // Keys go where the focus is, as typed keys do.
  void type(const QString& keys) {
    for (QChar c : keys) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  }
  void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

  QStringList parts() const {
    QStringList out;
    for (int i = 0; i < 4; ++i) out << edit_.part(i)->text();
    return out;
  }
  int focused() const {
    for (int i = 0; i < 4; ++i) {
      if (QApplication::focusWidget() == edit_.part(i)) return i;
    }
    return -1;
  }

  CMyIpAddrEdit edit_;
};

TEST_F(IpAddrEditTest, TypingAdvancesOnCompleteOctets) {
  type("19216811");
  EXPECT_EQ(parts(), (QStringList{"192", "168", "11", ""}));
  EXPECT_EQ(focused(), 2);  // 11 could still take a third digit
  EXPECT_EQ(edit_.text(), "192.168.11.");

  // A dot moves on and selects what is there.
  type(".");
  EXPECT_EQ(focused(), 3);
  type("7");
  EXPECT_EQ(edit_.text(), "192.168.11.7");
  // Digits beyond 255 are refused.
  type("99");
  EXPECT_EQ(edit_.part(3)->text(), "79");
}

TEST_F(IpAddrEditTest, TwoDigitsAbove25AdvanceAtOnce) {
  type("26");
  EXPECT_EQ(focused(), 1);
  type("25");
  EXPECT_EQ(focused(), 1);  // 250 to 255 may follow
  type("5");
  EXPECT_EQ(focused(), 2);
  EXPECT_EQ(parts(), (QStringList{"26", "255", "", ""}));

  // No advance into a field that already holds text.
  edit_.setText("1.2.3.4");
  focus(0);
  type("200");
  EXPECT_EQ(focused(), 0);
  EXPECT_EQ(edit_.text(), "200.2.3.4");
}

TEST_F(IpAddrEditTest, KeysThatMoveBetweenFields) {
  edit_.setText("10.20.30.40");

  // Backspace in an empty field goes back and selects the text there.
  edit_.part(2)->clear();
  focus(2);
  press(Qt::Key_Backspace);
  EXPECT_EQ(focused(), 1);
  EXPECT_EQ(edit_.part(1)->selectedText(), "20");

  // Left at the start: the previous field, cursor at its end.
  focus(2);
  edit_.part(2)->setText("3");
  edit_.part(2)->setCursorPosition(0);
  press(Qt::Key_Left);
  EXPECT_EQ(focused(), 1);
  EXPECT_EQ(edit_.part(1)->cursorPosition(), 2);
  EXPECT_FALSE(edit_.part(1)->hasSelectedText());

  // Right at the end: the next field, cursor at its start.
  press(Qt::Key_Right);
  EXPECT_EQ(focused(), 2);
  EXPECT_EQ(edit_.part(2)->cursorPosition(), 0);

  // Right at the end of the last field and Left at the start of the first
  // stay.
  focus(3);
  edit_.part(3)->end(false);
  press(Qt::Key_Right);
  EXPECT_EQ(focused(), 3);
  focus(0);
  edit_.part(0)->home(false);
  press(Qt::Key_Left);
  EXPECT_EQ(focused(), 0);

  // A dot in an empty field stays; Backspace in the first field stays.
  edit_.part(0)->clear();
  type(".");
  EXPECT_EQ(focused(), 0);
  press(Qt::Key_Backspace);
  EXPECT_EQ(focused(), 0);
}

TEST_F(IpAddrEditTest, SetTextTakesOnlyAWholeAddress) {
  const struct {
    const char* text;
    QStringList parts;
  } cases[] = {
      {"192.168.1.10", {"192", "168", "1", "10"}},
      {"0.0.0.0", {"0", "0", "0", "0"}},
      {"255.255.255.255", {"255", "255", "255", "255"}},
      {"01.2.3.4", {"01", "2", "3", "4"}},
      {"192.168.1.256", {"", "", "", ""}},
      {".256", {"", "", "", ""}},
      {"192.168.1", {"", "", "", ""}},
      {"192.168.1.10.5", {"", "", "", ""}},
      {"192.168.1.10 ", {"", "", "", ""}},
      {"1.2.3.a", {"", "", "", ""}},
      {"", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    edit_.setText("9.9.9.9");
    edit_.setText(c.text);
    EXPECT_EQ(parts(), c.parts);
  }
  EXPECT_EQ(edit_.text(), "...");
}

TEST_F(IpAddrEditTest, FieldsAndDotsAtWidth200) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(edit_.part(i)->geometry(), QRect(50 * i, 0, 50, 30));
    EXPECT_EQ(edit_.part(i)->objectName(), "IPLineEdit");
    EXPECT_EQ(edit_.part(i)->maxLength(), 3);
    EXPECT_FALSE(edit_.part(i)->hasFrame());
  }
  const int dots[] = {47, 97, 147};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(edit_.dot(i)->geometry(), QRect(dots[i], 1, 6, 28));
    EXPECT_EQ(edit_.dot(i)->text(), " .");
  }
  // The last field takes what the division leaves.
  edit_.resize(203, 30);
  EXPECT_EQ(edit_.part(3)->geometry(), QRect(150, 0, 53, 30));
}

TEST_F(IpAddrEditTest, SignalsCarryTheWholeAddress) {
  QStringList changed, edited;
  QObject::connect(&edit_, &CMyIpAddrEdit::textchanged, [&](QString t) { changed << t; });
  QObject::connect(&edit_, &CMyIpAddrEdit::textedited, [&](QString t) { edited << t; });
  type("7");
  EXPECT_EQ(changed, QStringList{"7..."});
  EXPECT_EQ(edited, QStringList{"7..."});
  edit_.setText("1.2.3.4");
  EXPECT_EQ(changed.last(), "1.2.3.4");
  EXPECT_EQ(edited.size(), 1);
}

}  // namespace
