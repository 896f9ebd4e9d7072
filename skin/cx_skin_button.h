// skin/cx_skin_button.h -- CxSkinButton: a push button painted from images.
//
// One image per state (normal, pressed, hover, disabled), optionally shaped
// by a mask (white pixels are outside the button), a tooltip, a cursor of its
// own and a text drawn over the image at one of five alignments.  Clicks are
// the usual QAbstractButton signals: the button goes down on a press, follows
// the mouse while held (dragging off shows it up, back on down again), clicks
// only on a release over it, and a double click acts as a second press, so it
// gives two clicks.
//
//   CxSkinButton b(parent);
//   b.SetSkin(&normal, &pressed, &hover, &disabled, nullptr, skin::kDrawStretched, 0, nullptr, 0);
//   b.SetToolTipText(lang->TranslateQ("Play"));
//   connect(&b, &QAbstractButton::clicked, ...);
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <mutex>
#include <optional>

#include "skin/skin_geometry.h"

class CxSkinButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CxSkinButton(QWidget* parent = nullptr);
  ~CxSkinButton() override;

  // Replaces the skin: copies of the given images (each may be null; the
  // disabled image falls back to the normal one), an optional mask (its
  // non-white pixels are the button; an all-white mask leaves a button that
  // paints nothing and takes no clicks; in draw mode 0 the button takes the
  // mask's size), the draw mode (clamped to 0..3), an edge when border is
  // not 0, an optional cursor and the focus rectangle's inset (0: none).
  void SetSkin(const QImage* normal, const QImage* pressed, const QImage* hover, const QImage* disabled,
               const QImage* mask, short drawMode, short border, const QCursor* cursor, short focusOffset);

  // Creates or updates the tooltip.
  void SetToolTipText(const QString& text);
  // Returns the previous colour.
  QColor SetTextColor(const QColor& color);
  void SetAlign(int align) { m_align = align; }
  void SetOffset(int offset) { m_offset = offset; }
  // Non-zero: the button paints its pressed image only (no edge, no text).
  void SetLatched(int latched);
  // Null removes the button's own cursor; returns true.
  bool SetBtnCursor(const QCursor* cursor);
  void SetButtonFont(const QFont& font);
  // Ends a press that is held on this button; returns 0.
  int ReleaseButtonCapture();

  // Paints one image into rect in a draw mode; with a mask (modes 0, 1 and
  // 3) only the mask's non-white pixels show the image.  Nothing for a null
  // or empty image.
  static void DrawBitmap(QPainter& painter, const QImage& image, const QRect& rect, int mode,
                         const QImage* mask = nullptr);
  // Tiles image over rect from its top-left corner; nothing for an empty one.
  static void DrawBitmapTiled(QPainter& painter, const QImage& image, const QRect& rect);

  // Observers.
  int Align() const { return m_align; }
  int Offset() const { return m_offset; }
  int DrawMode() const { return m_drawMode; }
  int FocusOffset() const { return m_focusOffset; }
  int Border() const { return m_border; }
  int Latched() const { return m_latched; }
  bool IsHover() const { return m_hover; }
  bool IsCaptured() const { return m_captured; }
  QColor TextColor() const { return m_textColor; }
  QColor DisabledTextColor() const { return m_disabledTextColor; }
  const QImage& NormalImage() const { return m_normal; }
  const QImage& PressedImage() const { return m_pressed; }
  const QImage& HoverImage() const { return m_hoverImage; }
  const QImage& DisabledImage() const { return m_disabled; }
  // The shape a mask gave (empty without a mask) and whether it was empty.
  const QRegion& MaskRegion() const { return m_region; }
  bool HasEmptyMask() const { return m_emptyMask; }
  // The picture the next paint shows.
  skin::ButtonPicture CurrentPicture() const;
  // Where the next paint starts the text (none for alignments outside 0..4).
  std::optional<QPoint> TextOrigin() const;
  // The font the text is drawn in.
  QFont TextFont() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  std::mutex m_lock;  // held by SetSkin
  int m_align = 0;
  int m_offset = 0;
  std::optional<QFont> m_font;  // made at the first paint from the parent's font
  int m_latched = 0;
  bool m_hover = false;
  bool m_captured = false;
  QImage m_normal, m_pressed, m_disabled, m_mask, m_hoverImage;
  int m_focusOffset = 0;
  QColor m_textColor{255, 255, 255};
  QColor m_disabledTextColor{100, 100, 100};
  QRegion m_region;
  bool m_emptyMask = false;
  int m_border = 0;
  int m_drawMode = skin::kDrawStretched;
};
