// skin/static_ex.h -- CStaticEx: a text label with its own colours and font,
// optionally a link.
//
// The label draws its stored text (SetText), centred or at the top-left
// corner, in a font made at its first paint from the parent's font (a
// 15-pixel cell, underlined for a link that asks for it).  Text is measured
// in that same font.  As a link it shows a hand cursor, takes its hover
// colour under the pointer and, on a click, opens its URL when that is an
// http, https or mailto URL (through skin::OpenUrl); any other text is only
// shown.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <optional>

class CStaticEx : public QWidget {
  Q_OBJECT

 public:
  explicit CStaticEx(QWidget* parent = nullptr);
  ~CStaticEx() override;

  // Stores the text when it differs; no repaint.
  void SetText(const QString& text);
  void SetTextColor(const QColor& color);
  void SetBackColor(const QColor& color);
  void SetOpaque(bool opaque);
  // 0 centred, 1 top-left corner; no repaint.
  void SetAlign(int placement) { m_placement = placement; }
  void SetHoverColor(const QColor& color) { m_hoverColor = color; }
  // Makes the label a link (or not); underline and hover colour count only
  // before the first paint, as the font is made then.
  void SetLink(const QString& url, bool isLink, bool underline, const QColor& hoverColor);
  // Width of text in the label's own font.
  int GetTextWidth(const QString& text) const;

  // Observers.
  const QString& Text() const { return m_text; }
  QColor TextColor() const { return m_textColor; }
  QColor BackColor() const { return m_backColor; }
  QColor HoverColor() const { return m_hoverColor; }
  bool IsLink() const { return m_isLink; }
  bool IsHovering() const { return m_hovering; }
  bool IsOpaque() const { return m_opaque; }
  int Placement() const { return m_placement; }
  const QString& Url() const { return m_url; }
  // The font the label draws and measures with.
  QFont LabelFont() const;
  // Where the text starts (its top-left corner).
  QPoint TextOrigin() const;
  // The colour the text is drawn in now.
  QColor CurrentTextColor() const { return m_hovering ? m_hoverColor : m_textColor; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor m_textColor{0, 0, 0};
  QColor m_backColor{0xCF, 0xCF, 0xCF};
  QString m_text;
  bool m_isLink = false;
  bool m_underline = false;
  QColor m_hoverColor{0, 0, 0};
  QString m_url;
  bool m_hovering = false;
  mutable std::optional<QFont> m_font;
  bool m_opaque = false;
  int m_placement = 0;
};
