/*
 * Builds one IPv4 editor from four single-octet line edits. Each edit validates its own octet and
 * knows its neighbours through next and previous pointers, so it can move the focus itself. Arrow
 * moves at a field's edge go out as a signal, and the container places the cursor for them. The
 * container lays the fields out in quarters, joins their texts into the address, and relays each
 * field's change as a change of the whole address.
 */
#include "remote_control/widgets/ip_addr_edit.h"

#include <QApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>

namespace {

// 0 to 255 and nothing else: a plain integer validator lets three-digit
// values above the top through as unfinished input.
class OctetValidator : public QIntValidator {
 public:
  explicit OctetValidator(QObject* parent) : QIntValidator(0, 255, parent) {}
  State validate(QString& input, int& pos) const override {
    const State state = QIntValidator::validate(input, pos);
    // For example "300": the base validator calls it Intermediate, and this turns it into Invalid
    // so the keystroke is refused; empty input stays Intermediate.
    if (state == Intermediate && !input.isEmpty() && input.toInt() > top()) return Invalid;
    return state;
  }
};

// Indexed by a field's index (0 to 3); these sheets drop the inner borders so the four fields read
// as one box.
const char* const kPartSheets[4] = {
    "#IPLineEdit{border-right:0px;border-radius:0px;}",
    "#IPLineEdit{border-left:0px;border-right:0px;border-radius:0px;}",
    "#IPLineEdit{border-left:0px;border-right:0px;border-radius:0px;}",
    "#IPLineEdit{border-left:0px;border-radius:0px;}",
};

}  // namespace

CMyIpPartLineEdit::CMyIpPartLineEdit(QWidget* parent, int index)
    : QLineEdit(parent), index_(index) {
  setMaxLength(3);
  setFrame(false);
  setAlignment(Qt::AlignCenter);
  setValidator(new OctetValidator(this));
  setObjectName(QStringLiteral("IPLineEdit"));
  setStyleSheet(QString::fromLatin1(kPartSheets[index_]));
  // textEdited fires only on user edits, so setText never moves the focus.
  connect(this, &QLineEdit::textEdited, this, &CMyIpPartLineEdit::text_edited);
}

void CMyIpPartLineEdit::focusAndSelect(CMyIpPartLineEdit* field) {
  field->setFocus();
  field->selectAll();
}

// Every key still reaches QLineEdit afterwards. For Backspace in an empty field, the base class
// then acts on that empty field, and the previous field is left fully selected.
void CMyIpPartLineEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Period:
      if (next_ != nullptr && !text().isEmpty()) focusAndSelect(next_);
      break;
    case Qt::Key_Left:
      if (cursorPosition() == 0 && index_ != 0) emit keyPressLeftOrRight(Qt::Key_Left, index_ - 1);
      break;
    case Qt::Key_Right:
      if (cursorPosition() == text().size() && index_ != 3) {
        emit keyPressLeftOrRight(Qt::Key_Right, index_ + 1);
      }
      break;
    case Qt::Key_Backspace:
      if (previous_ != nullptr && text().isEmpty()) focusAndSelect(previous_);
      break;
    default:
      break;
  }
  QLineEdit::keyPressEvent(event);
}

void CMyIpPartLineEdit::focusInEvent(QFocusEvent* event) {
  // With the whole text selected, typing replaces the octet.
  selectAll();
  QLineEdit::focusInEvent(event);
}

void CMyIpPartLineEdit::text_edited(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  // "26" is complete because any third digit would pass 255; "25" is not, since 250 to 255 are
  // still possible; one digit never is.
  const bool complete =
      ok && value >= 0 && value <= 255 && (text.size() == 3 || (text.size() == 2 && value > 25));
  // Jumps only when the next field is empty, so correcting an octet never lands on filled text.
  if (complete && next_ != nullptr && next_->text().isEmpty()) focusAndSelect(next_);
}

CMyIpAddrEdit::CMyIpAddrEdit(QWidget* parent) : QWidget(parent) {
  // The dots are created after the fields, so they are stacked above the fields' edges, which they
  // overlap.
  for (int i = 0; i < 4; ++i) parts_[i] = new CMyIpPartLineEdit(this, i);
  for (int i = 0; i < 3; ++i) {
    dots_[i] = new QLabel(QStringLiteral(" ."), this);
    dots_[i]->setAlignment(Qt::AlignCenter);
  }
  for (int i = 0; i < 3; ++i) setTabOrder(parts_[i], parts_[i + 1]);
  // Tab stops at the first octet only; the others are reached by typing,
  // by the arrows and by a click.
  setFocusPolicy(Qt::TabFocus);
  setFocusProxy(parts_[0]);
  // Only the first field takes Tab.
  for (int i = 1; i < 4; ++i) parts_[i]->setFocusPolicy(Qt::ClickFocus);
  for (int i = 0; i < 4; ++i) {
    // The last field has no next and the first has no previous, so the jumps stop at the ends.
    parts_[i]->setNextEdit(i < 3 ? parts_[i + 1] : nullptr);
    parts_[i]->setPreviousEdit(i > 0 ? parts_[i - 1] : nullptr);
    connect(parts_[i], &QLineEdit::textChanged, this, &CMyIpAddrEdit::textchangedslot);
    connect(parts_[i], &QLineEdit::textEdited, this, &CMyIpAddrEdit::texteditedslot);
    connect(parts_[i], &CMyIpPartLineEdit::keyPressLeftOrRight, this,
            &CMyIpAddrEdit::onKeyPressLeftOrRight);
  }
}

void CMyIpAddrEdit::setText(const QString& text) {
  static const QRegularExpression address(QRegularExpression::anchoredPattern(
      QStringLiteral("((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)")));
  if (address.match(text).hasMatch()) {
    const QStringList parts = text.split(QLatin1Char('.'));
    // After the anchored match, the split yields exactly four pieces.
    for (int i = 0; i < 4; ++i) parts_[i]->setText(parts[i]);
  } else {
    for (CMyIpPartLineEdit* part : parts_) part->clear();
  }
}

QString CMyIpAddrEdit::text() const {
  // Empty fields give "...".
  return QStringLiteral("%1.%2.%3.%4")
      .arg(parts_[0]->text(), parts_[1]->text(), parts_[2]->text(), parts_[3]->text());
}

void CMyIpAddrEdit::setStyleSheet(const QString& sheet) {
  for (CMyIpPartLineEdit* part : parts_) part->setStyleSheet(sheet);
}

void CMyIpAddrEdit::setEnabled(bool on) {
  for (CMyIpPartLineEdit* part : parts_) part->setEnabled(on);
  for (QLabel* dot : dots_) dot->setEnabled(on);
}

void CMyIpAddrEdit::onKeyPressLeftOrRight(int key, int index) {
  if (index < 0 || index > 3) return;
  CMyIpPartLineEdit* field = parts_[index];
  field->setFocus();
  // Left lands at the end of the field before, Right at the start of the field after.
  field->setCursorPosition(key == Qt::Key_Left ? field->text().size() : 0);
}

void CMyIpAddrEdit::resizeEvent(QResizeEvent*) {
  // For a width of 203, q is 50 and the last field takes the remaining 53; each dot is 6 pixels
  // wide, centred on a boundary.
  const int q = width() / 4;
  const int h = height();
  parts_[0]->setGeometry(0, 0, q, h);
  parts_[1]->setGeometry(q, 0, q, h);
  parts_[2]->setGeometry(2 * q, 0, q, h);
  parts_[3]->setGeometry(3 * q, 0, width() - 3 * q, h);
  for (int i = 0; i < 3; ++i) dots_[i]->setGeometry((i + 1) * q - 3, 1, 6, h - 2);
}

bool CMyIpAddrEdit::focusNextPrevChild(bool next) {
  // Forwards, the octets after the first take no Tab focus, so Tab leaves
  // from any of them; backwards it would stop at the first octet, so
  // Shift+Tab goes on from there.
  QWidget* focused = QApplication::focusWidget();
  if (!next && focused != parts_[0] && isAncestorOf(focused)) parts_[0]->setFocus(Qt::BacktabFocusReason);
  return QWidget::focusNextPrevChild(next);
}

// Any field's change is sent on as the whole joined address.
void CMyIpAddrEdit::textchangedslot(const QString&) { emit textchanged(text()); }

void CMyIpAddrEdit::texteditedslot(const QString&) { emit textedited(text()); }
