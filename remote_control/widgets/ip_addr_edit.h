// The IPv4 address field: four octet fields (0 to 255, up to three digits)
// with three dot labels between them.
//
// The cursor moves between the fields with ".", Left, Right and Backspace,
// and jumps to the next empty field once an octet is complete (three digits,
// or two above 25). text() gives "a.b.c.d" from the four fields as they are
// ("..." when empty); setText() takes only a whole valid dotted address and
// clears all four fields otherwise.
//
// For the keyboard the editor is one field of its form: Tab enters it at the
// first octet (its focus proxy) and leaves it from any octet, forwards to the
// form's next field and with Shift+Tab to the one before.
#pragma once

#include <QLineEdit>
#include <QWidget>

class QLabel;

class CMyIpPartLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  CMyIpPartLineEdit(QWidget* parent, int index);

  void setNextEdit(CMyIpPartLineEdit* next) { next_ = next; }
  void setPreviousEdit(CMyIpPartLineEdit* previous) { previous_ = previous; }
  int index() const { return index_; }

 signals:
  void keyPressLeftOrRight(int key, int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private slots:
  void text_edited(const QString& text);

 private:
  // Gives the focus to field with all its text selected.
  static void focusAndSelect(CMyIpPartLineEdit* field);

  CMyIpPartLineEdit* next_ = nullptr;
  CMyIpPartLineEdit* previous_ = nullptr;
  int index_;
};

class CMyIpAddrEdit : public QWidget {
  Q_OBJECT

 public:
  explicit CMyIpAddrEdit(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const;
  // On the four fields (and labels) only.
  void setStyleSheet(const QString& sheet);
  void setEnabled(bool on);

  CMyIpPartLineEdit* part(int index) const { return parts_[index]; }
  QLabel* dot(int index) const { return dots_[index]; }

 signals:
  void textchanged(QString text);
  void textedited(QString text);

 public slots:
  void onKeyPressLeftOrRight(int key, int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private slots:
  void textchangedslot(const QString& text);
  void texteditedslot(const QString& text);

 private:
  CMyIpPartLineEdit* parts_[4];
  QLabel* dots_[3];
};
