// player/strip/replayer_slider.h -- CReplayerSlider: the position slider of
// the playback control strip.
//
// A horizontal bitmap slider (range 0..1000 in the strip) whose track and
// thumb images come from the strip's skin file (section MainSettings:
// Slider_Slider_Up, Slider_Slider_Over, Slider_Thumb_Up, Slider_Thumb_Over).
// It paints off-screen (CMemDC), and tells its parent about the thumb by two
// queued signals carrying its control number and the position: positionMoved
// (WM_REPLAYER_SLIDER_POS) while dragging, each time the thumb's centre
// moves, and seekRequested (WM_REPLAYER_SLIDER_SEEK) on every release.
// Keys do not move it.
//
// The pixel/position mapping is the pure SliderGeometry below; a channel too
// narrow for the thumb maps every pixel to the minimum and back.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <string>

// The slider's messages to its parent, by their old numbers.
inline constexpr int WM_REPLAYER_SLIDER_POS = 0x1931;
inline constexpr int WM_REPLAYER_SLIDER_SEEK = 0x1932;

// The slider's arithmetic along its axis.
struct SliderGeometry {
  int minimum = 0;
  int maximum = 1000;
  int channel = 0;  // channel width (height when vertical)
  int thumb = 0;    // thumb width (height when vertical)
  int marginStart = 0;
  int marginEnd = 0;

  // Length the thumb's centre travels: channel - margins - thumb.
  int Travel() const { return channel - marginStart - marginEnd - thumb; }
  // Pixel of the thumb's centre for a position (the first possible centre
  // when the channel leaves the thumb no room or the range is empty).
  int PixelFromPos(int pos) const;
  // Position for a pixel of the thumb's centre (the minimum when the channel
  // leaves the thumb no room).
  int PosFromPixel(int pixel) const;
  // pos lowered to the maximum, then raised to the minimum.
  int ClampPos(int pos) const;
  // A centre raised to the first possible centre, then lowered to the last.
  int ClampCentre(int pixel) const;
  // The grip of a click at pixel on a thumb centred at centre: 0 when the
  // click is more than half a thumb away (the thumb jumps there), otherwise
  // the distance from the centre.
  int DragOffset(int pixel, int centre) const;
};

class CReplayerSlider : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kControlId = 2074;

  explicit CReplayerSlider(QWidget* parent = nullptr);
  ~CReplayerSlider() override;

  // Places the slider at rect in parent with a control number; true.
  virtual bool Create(const QRect& rect, QWidget* parent, int id);

  void SetRange(int minimum, int maximum, bool redraw);
  void SetRangeMin(int minimum, bool redraw);
  void SetRangeMax(int maximum, bool redraw);
  void GetRange(int* minimum, int* maximum) const;
  int GetRangeMin() const { return m_min; }
  int GetRangeMax() const { return m_max; }
  void SetPos(int pos);
  int GetPos() const { return m_pos; }
  // Returns the old page size.
  int SetPageSize(int size);
  void SetVertical(bool vertical) { m_vertical = vertical; }
  void SetMarginLeft(int m) { m_marginLeft = m; }
  void SetMarginTop(int m) { m_marginTop = m; }
  void SetMarginRight(int m) { m_marginRight = m; }
  void SetMarginBottom(int m) { m_marginBottom = m; }
  void SetMargin(int left, int top, int right, int bottom);
  // Disabling during a drag ends the drag.
  void Enable(bool enable);

  // Reads the four image names from folder + name and loads the images
  // (image path: folder + "/" + value).  A missing "over" image leaves the
  // track (or thumb) unloaded, and it is not drawn.
  void LoadSkin(const std::string& folder, const std::string& name);
  // Loads the track images (BMP files); a null or empty file name unloads
  // them and answers true.  The slider takes the track image's size.
  bool SetBitmapChannel(const char* file, const char* activeFile, bool transparent, QRgb transparentColor,
                        int pixelX, int pixelY);
  bool SetBitmapThumb(const char* file, const char* activeFile, bool transparent, QRgb transparentColor,
                      int pixelX, int pixelY);
  // Channel width = rect's width (the strip sizes the slider with it).
  void SetChannelWidth(const QRect& rect);
  void SetDrawFocusRect(bool draw, bool redraw);

  int PixelFromPos(int pos) const { return Geometry().PixelFromPos(pos); }
  int PosFromPixel(int pixel) const { return Geometry().PosFromPixel(pixel); }
  SliderGeometry Geometry() const;

  // Releases the images (the strip's destruction calls it too).
  void OnDestroy();

  // Observers.
  bool IsDragging() const { return m_dragging; }
  bool IsTrackLoaded() const { return m_trackLoaded; }
  bool IsThumbLoaded() const { return m_thumbLoaded; }
  int ChannelWidth() const { return m_channelWidth; }
  int ChannelHeight() const { return m_channelHeight; }
  int ThumbWidth() const { return m_thumbWidth; }
  int ThumbHeight() const { return m_thumbHeight; }
  int DragOffsetNow() const { return m_dragOffset; }
  bool IsEnabledSlider() const { return m_enabled; }
  // The picture of the slider as the next paint draws it.
  QImage Render() const;

 signals:
  // WM_REPLAYER_SLIDER_POS / WM_REPLAYER_SLIDER_SEEK (id, position).
  void positionMoved(int id, int position);
  void seekRequested(int id, int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Draw(QPainter& painter) const;
  void DragTo(int pixel);
  int Along(const QPoint& p) const { return m_vertical ? p.y() : p.x(); }

  int m_max = 1000;
  int m_min = 0;
  int m_pos = 0;
  int m_page = 20;
  QRect m_client;
  int m_channelWidth = 0;
  int m_channelHeight = 0;
  int m_thumbWidth = 0;
  int m_thumbHeight = 0;
  int m_marginLeft = 0, m_marginRight = 0, m_marginTop = 0, m_marginBottom = 0;
  int m_dragOffset = 0;
  bool m_vertical = false;
  bool m_hasActiveTrack = false, m_hasActiveThumb = false;
  bool m_trackTransparent = false, m_thumbTransparent = false;
  bool m_thumbLoaded = false, m_trackLoaded = false;
  bool m_hasFocus = false, m_drawFocusRect = true, m_enabled = true;
  QImage m_track, m_activeTrack, m_thumb, m_activeThumb;
  bool m_dragging = false;
  int m_id = kControlId;
};
