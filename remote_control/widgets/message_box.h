// The message box of Quillet: an overlay that dims the window it belongs
// to, and a separate white frame with rounded corners, centred on the
// desktop, holding an icon, the text, a line and up to three centred
// buttons. The frame is a window of its own, transient for the overlay
// (which is transient for the parent), shown only once the overlay is up
// and modal, raised and given the keyboard: a window manager stacks it
// above both, and a click on the overlay brings it back to the front.
// Where the desktop composites, the overlay is half-transparent black;
// elsewhere it shows the parent's picture under a dark veil.
//
// A box opened while another is open stacks above it (its parent becomes
// the open box's frame, see stackingParent) and takes the input; the one
// below answers again once it is gone. Once the last box is gone, the
// window it belonged to is made active again, with its focused control, so
// that the keys go there wherever the pointer is.
//
//   int answer = CMessageBox::question(window, tr("Prompt"), tr("Close?"),
//                                      tr("Yes"), tr("No"));   // 0 Yes, 1 No
//
// The static functions run the box modally and return the index of the
// clicked button (the first button added by text is 0). A box that is
// dismissed instead - Escape, or a window manager's close of the overlay or
// of the frame - returns the escape result and closes both windows: the
// escape button when it names a button, otherwise the last button (No,
// Cancel, or the only OK).
//
// Tests replace the modal run with setExecHook: the hook gets the built box
// and returns what exec() would have.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QList>
#include <QMessageBox>
#include <QPixmap>

#include <functional>

class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;

class CMessageBox : public QDialog {
  Q_OBJECT

 public:
  using ExecHook = std::function<int(CMessageBox& box)>;

  CMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
              QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::NoButton,
              QWidget* parent = nullptr, bool centre = false);
  // An empty box over the parent's geometry.
  explicit CMessageBox(QWidget* parent);
  ~CMessageBox() override;

  static int information(QWidget* parent, const QString& title, const QString& text,
                         const QString& button0Text = QString(),
                         const QString& button1Text = QString(),
                         const QString& button2Text = QString(), int defaultButton = 0,
                         int escapeButton = -1, bool centre = false);
  static int question(QWidget* parent, const QString& title, const QString& text,
                      const QString& button0Text = QString(),
                      const QString& button1Text = QString(),
                      const QString& button2Text = QString(), int defaultButton = 0,
                      int escapeButton = -1, bool centre = false);
  static int warning(QWidget* parent, const QString& title, const QString& text,
                     const QString& button0Text = QString(),
                     const QString& button1Text = QString(),
                     const QString& button2Text = QString(), int defaultButton = 0,
                     int escapeButton = -1, bool centre = false);
  // defaultButton is accepted and has no effect.
  static int showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                            const QString& text, const QString& button0Text,
                            const QString& button1Text, const QString& button2Text,
                            int defaultButton, int escapeButton, bool centre);

  // Replaces the modal run of showMessageBox (an empty hook restores it).
  static void setExecHook(ExecHook hook);

  // The parent for a new box: the frame of the topmost open box, else
  // preferred, else the first visible top-level window.
  static QWidget* stackingParent(QWidget* preferred);
  // The open boxes, the topmost last.
  static QList<CMessageBox*> openBoxes();
  // Whether the desktop blends windows (half-transparent overlay) or not
  // (the overlay shows the parent's picture under a veil).
  bool translucentOverlay() const { return translucent_; }

  void setVisible(bool visible) override;

  void setText(const QString& text);
  QString text() const;
  void setIcon(QMessageBox::Icon icon);
  void setIconPixmap(const QPixmap& pixmap);
  QPushButton* addButton(const QString& text, QDialogButtonBox::ButtonRole role);
  void addButton(QAbstractButton* button, QDialogButtonBox::ButtonRole role);
  void removeButton(QAbstractButton* button);
  QAbstractButton* clickedButton() const { return clickedButton_; }
  // The buttons added by text, in order: a button's index is its result.
  QList<QAbstractButton*> customButtons() const { return customButtons_; }

  // The result of a dismissal: index names a button, or -1 for the last one.
  void setEscapeButton(int index) { escapeButton_ = index; }
  int escapeResult() const;

  // The visible box (a window of its own).
  QFrame* frame() const { return frame_; }

 public slots:
  // Ends the box with r and hides the frame with it.
  void done(int r) override;
  // A dismissal: ends the box with escapeResult().
  void reject() override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void _q_buttonClicked(QAbstractButton* button);

 private:
  void init(const QString& title, const QString& text);
  void centreFrame();
  void bringFrameForward();
  // Asks again for the input, up to tries times, until the frame has it.
  void keepInput(int tries);
  static constexpr int kInputTries = 50;
  QRect parentArea(QWidget* parent) const;

  QFrame* frame_ = nullptr;
  QLabel* label_ = nullptr;
  QLabel* iconLabel_ = nullptr;
  QDialogButtonBox* buttonBox_ = nullptr;
  QList<QAbstractButton*> customButtons_;
  QAbstractButton* clickedButton_ = nullptr;
  int escapeButton_ = -1;
  bool translucent_ = false;
  QPixmap veil_;  // the parent's picture, without a compositor
};
