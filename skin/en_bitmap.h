// skin/en_bitmap.h -- CEnBitmap (pictures from files, Qt resources or memory)
// and CMyBitmap (the drawing operations of the skinned frames and buttons).
//
// A picture is kept as a QImage (RGB32, or ARGB32 when loaded over the
// background colour kNoBackground).  BMP, JPEG and GIF files load, and
// whatever else Qt's image readers take.  Colours passed in are QRgb; skin
// files write them "red green blue".
//
//   CMyBitmap top;
//   if (!top.LoadImage(dir + "top.bmp", 0)) ...;     // false when it holds one already
//   top.Draw(painter, 0, 0);                         // whole picture at (0, 0)
//   top.DrawPart(painter, x, y, QRect(16, 0, 16, 16), qRgb(255, 0, 255), true);
//   QRegion shape = top.CreateRegion(qRgb(255, 0, 255));
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class QPainter;

class CEnBitmap {
 public:
  // Background colour that leaves a picture's transparent pixels
  // transparent (the image is then ARGB32).
  static constexpr uint32_t kNoBackground = 0xFFFFFFFF;
  // Files larger than this are not read.
  static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

  CEnBitmap();
  virtual ~CEnBitmap();

  // Reads the file whole and decodes it over the background colour (QRgb;
  // kNoBackground for none).  False at once when a picture is held already,
  // or when the file cannot be read or decoded.
  bool LoadImage(const std::string& path, uint32_t background);
  // The same from a Qt resource (":/name").
  bool LoadResourceImage(const QString& resource, uint32_t background);
  // A resource's bytes: without a buffer, *size becomes the resource's size
  // (false when there is no such resource); with one, the bytes are copied
  // when *size is at least the resource's size.
  static bool GetResource(const QString& resource, QByteArray* buffer, qint64* size);
  // The picture in bytes, or none when they do not decode.
  static std::optional<QImage> LoadFromBuffer(const QByteArray& bytes);
  // Makes picture the held image over the background colour.  False when a
  // picture is held already or picture is null/empty.
  bool AttachPicture(const QImage& picture, uint32_t background);
  // Drops the held picture and loads the file (background 0).
  bool ReloadImage(const std::string& path);

  int GetWidth() const { return m_image.width(); }
  int GetHeight() const { return m_image.height(); }
  bool IsLoaded() const { return !m_image.isNull(); }
  void DeleteObject() { m_image = QImage(); }
  const QImage& Image() const { return m_image; }

 protected:
  QImage m_image;
};

class CMyBitmap : public CEnBitmap {
 public:
  CMyBitmap();
  ~CMyBitmap() override;

  // The whole picture, or its part src, at (x, y) unscaled.  False without
  // a picture.
  bool Draw(QPainter& painter, int x, int y, const QRect* src = nullptr) const;
  // The picture from its origin at dest's top-left, cut to dest's size.
  bool DrawToRect(QPainter& painter, const QRect& dest) const;
  // The whole picture (or src of it) stretched onto dest; false for an
  // empty dest or without a picture.
  bool StretchDraw(QPainter& painter, const QRect& dest, const QRect* src = nullptr) const;
  // The w x h part of source at (sx, sy) copied to (x, y), pixels of the
  // key colour left out.
  static void DrawTransparent(QPainter& painter, int x, int y, int w, int h, const QImage& source, int sx,
                              int sy, uint32_t key);
  // The whole picture through the form above.
  bool DrawTransparent(QPainter& painter, int x, int y, uint32_t key) const;
  // src of the picture at (x, y): transparent (key colour left out) when
  // transparent is set, else plain.
  bool DrawPart(QPainter& painter, int x, int y, const QRect& src, uint32_t key, bool transparent) const;
  // The pixels whose colour differs from key, as one-row runs.
  QRegion CreateRegion(uint32_t key) const;
};
