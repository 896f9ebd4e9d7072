// One video pane of the pane control: the surface a player draws into, with
// the pane's status text, idle picture (logo), indicator flags and the
// rubber band of digital zoom.
//
// Pictures arrive on a port's thread, converted by the port straight to the
// pane's size (or scaled once to it here when they come at another size) and
// put into a one-picture slot; the user-interface thread takes the
// latest from the slot and paints it 1:1. A picture replaced in the slot (or
// taken and replaced before it was painted) counts as dropped; one painted
// more than a frame interval after it arrived counts as late. A pane repaints
// only for a new picture, a change of its texts, flags or logo, and the
// rubber band.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/sembra/decoder.h"
#include "platform/sembra/video_surface.h"

class Vantrel;

// Where a picture is brought to the pane's size.
enum class VantrelScaling {
  PresentPort,  // the port converts the decoded picture to the pane's size; painted 1:1 (default)
  PresentQt,    // QImage::scaled without smoothing on the port's thread; painted 1:1
  PresentSws,   // the decoding layer's scaler (libswscale, fast bilinear) on the port's thread; painted 1:1
  PaintFast,    // QPainter without smooth scaling, on the user-interface thread
  PaintSmooth,  // QPainter with smooth scaling (the first surface's way)
};

// The status text as a pane of `pane` size shows it: in the font of
// `base` at the pane's text size, wrapped into the text area at word
// boundaries (anywhere inside a word longer than a line). When not every
// line fits the area's height, the last line that does ends in an ellipsis
// and `cut` is set (the pane then offers the whole text as its tooltip).
struct VantrelStatusLayout {
  QFont font;
  QRect area;
  QStringList lines;
  bool cut = false;
};
VantrelStatusLayout vantrel_status_layout(const QString& text, const QSize& pane, const QFont& base);

struct VantrelPaneCounters {
  uint64_t received = 0;  // pictures handed in by the port
  uint64_t painted = 0;   // pictures painted
  uint64_t dropped = 0;   // replaced before they were painted
  uint64_t late = 0;      // painted more than 40 ms after they arrived
};

class VantrelPane : public QWidget, public VideoSurface {
 public:
  VantrelPane(Vantrel* control, int index, QWidget* parent);
  ~VantrelPane() override;

  int index() const { return index_; }

  // VideoSurface (a port's thread).
  void present(const SembraPicture& picture) override;
  void clear() override;
  QSize picture_size() const override;

  // User-interface thread.
  // False when the text is the one shown already (nothing repaints).
  bool setStatusText(const QString& text);
  QString statusText() const { return status_; }
  // The status text as the pane draws it now.
  const VantrelStatusLayout& statusLayout() const { return status_layout_; }
  void setLogo(const QImage& logo);
  bool hasLogo() const { return !logo_.isNull(); }
  void setFlag(int kind, bool on);
  bool flag(int kind) const;
  void setDrawMode(int mode);
  int drawMode() const { return draw_mode_; }
  // Drops the picture shown and any picture a port handed in before this
  // call that was not taken yet: a stopped pane stays black until a port
  // presents again.
  void clearPicture();
  bool hasPicture() const { return !shown_.isNull(); }
  // The picture as painted (at the pane's size) and the one it came from.
  QImage shownImage() const { return shown_; }
  QImage sourceImage() const { return source_; }
  VantrelPaneCounters counters() const;
  void resetCounters();

  // How every pane scales (process-wide; the benchmark compares them).
  static void setScaling(VantrelScaling scaling);
  static VantrelScaling scaling();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  using Clock = std::chrono::steady_clock;

  QImage scaleTo(const QImage& source, int width, int height, VantrelScaling how);
  void takePending();
  void drawOverlay(QPainter& p);
  // Lays the status text out for the pane's size (and sets the tooltip).
  void layOutStatus();

  Vantrel* const control_;
  const int index_;

  // Port side, guarded by slot_mutex_.
  std::mutex slot_mutex_;
  bool slot_full_ = false;
  bool slot_clear_ = false;
  bool post_pending_ = false;
  QImage slot_source_;
  QImage slot_scaled_;
  Clock::time_point slot_at_;
  std::atomic<uint64_t> target_size_{0};  // width << 32 | height
  std::atomic<uint64_t> clear_epoch_{0};  // counts clearPicture() calls
  std::mutex scaler_mutex_;
  SembraImageScaler scaler_;

  // User-interface side.
  QImage source_;
  QImage shown_;
  bool unpainted_ = false;
  Clock::time_point shown_at_;
  QImage logo_;
  QImage logo_scaled_;
  QString status_;
  VantrelStatusLayout status_layout_;
  bool sound_flag_ = false;
  bool zoom_flag_ = false;
  int draw_mode_ = 0;
  bool dragging_ = false;
  QPoint drag_from_;
  QPoint drag_to_;

  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> dropped_{0};
  uint64_t painted_ = 0;
  uint64_t late_ = 0;
};
