// skin/skin_push_button.h -- CButtonSkin and CSkinButton: push buttons of any
// size painted from one five-cell skin image.
//
// A skin INI file's section "Buttons" names the image ("Bitmap"; only its
// file name counts, found beside the INI file) and the fixed border of each
// cell ("TopHeight", "BottomHeight", "LeftWidth", "RightWidth").  The image
// holds five equal cells side by side: normal, pressed, disabled, hover or
// focus, unused.  A cell is drawn onto a button of any size nine-slice: the
// corners 1:1, the edges and the centre stretched.  Magenta (255, 0, 255)
// pixels of the drawn face are not part of the button: the button's shape
// leaves them out, so clicks there reach the window below.
//
//   CButtonSkin skin;
//   skin.LoadSkin(dir + "dialog.ini");
//   CSkinButton ok(dialog);
//   ok.SetButtonSkin(&skin);   // the owner keeps the skin alive
//   connect(&ok, &QAbstractButton::clicked, ...);
#pragma once

#include <QPushButton>
#include <QRegion>
#include <string>

#include "skin/en_bitmap.h"

class QPainter;

struct CButtonSkin {
  // Magenta: the colour that is not part of a button.
  static constexpr uint32_t kTransparent = 0xFF00FF;

  CMyBitmap image;  // five cells side by side
  int topHeight = 0;
  int leftWidth = 0;
  int rightWidth = 0;
  int bottomHeight = 0;
  int trans = 0;  // read and kept; painting always uses magenta
  bool loaded = false;

  // Loads the image named by "Bitmap" (any length) from the INI file's
  // folder, then the borders and "Trans".  An empty value or an image that
  // does not load leaves the skin not loaded: false.
  bool LoadSkin(const std::string& iniPath);
  // Paints the cell of a drawing state (0 normal, 1 hover, 2 pressed, 3
  // focused, 4 disabled) onto dest; nothing for another state.
  bool DrawCell(QPainter& painter, const QRect& dest, int state) const;
  // Nine-slice copy of the source cell onto dest.
  bool DrawSkin(QPainter& painter, const QRect& dest, const QRect& cell) const;
  // A size-sized picture of a drawing state (black where nothing is drawn).
  QImage RenderState(int state, QSize size) const;
};

class CSkinButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CSkinButton(QWidget* parent = nullptr);
  ~CSkinButton() override;

  // The skin to paint with (not owned; null paints the usual push button).
  // Call SkinChanged after reloading a skin that is set.
  void SetButtonSkin(CButtonSkin* skin);
  CButtonSkin* ButtonSkin() const { return m_skin; }
  void SkinChanged();

  // Enables or disables the button and repaints it at once; true.
  bool EnableButton(bool enable);
  // Gives the button a round shape (0, 0)-(50, 50) until its size or skin
  // changes; true.
  bool SetRoundShape();

  // Observers.
  bool IsHover() const { return m_hover; }
  bool IsPressed() const { return m_pressed; }
  // The drawing state the next paint shows (see CButtonSkin::DrawCell).
  int DrawState() const;
  // The button's shape: where it hovers and takes clicks.
  const QRegion& Shape() const { return m_shape; }
  QColor TextColor() const { return m_textColor; }
  QColor FaceColor() const { return m_faceColor; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  bool Skinned() const { return m_skin != nullptr && m_skin->loaded; }
  // The shape is made here, when the size or the skin changes, never while
  // painting.
  void UpdateShape();
  void Press();
  void Release();

  CButtonSkin* m_skin = nullptr;
  bool m_hover = false;
  bool m_pressed = false;
  QColor m_faceColor;
  QColor m_textColor;
  QRegion m_shape;
  bool m_emptyShape = false;
};
