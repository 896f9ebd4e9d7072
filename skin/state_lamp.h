// skin/state_lamp.h -- CStateLamp: an indicator showing one of two images.
#pragma once

#include <QImage>
#include <QWidget>

class CStateLamp : public QWidget {
  Q_OBJECT

 public:
  explicit CStateLamp(QWidget* parent = nullptr);
  ~CStateLamp() override;

  // Keeps the rect-sized top-left part of each image (a missing image shows
  // nothing) and places the lamp at rect in parent.  Returns true.
  virtual bool Create(const QImage* lit, const QImage* unlit, const QRect& rect, QWidget* parent);
  // 0 unlit, anything else lit.
  void SetState(int state);
  int GetState() const { return m_state; }

  const QImage& LitImage() const { return m_lit; }
  const QImage& UnlitImage() const { return m_unlit; }
  // The image the next paint shows.
  const QImage& CurrentImage() const { return m_state != 0 ? m_lit : m_unlit; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_lit, m_unlit;
  int m_state = 0;
};
