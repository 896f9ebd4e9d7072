// skin/en_bitmap.cpp -- CEnBitmap and CMyBitmap.
#include "skin/en_bitmap.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "skin/skin_geometry.h"

namespace {

// Reads a whole file or resource, refusing one above the size limit.
bool ReadWhole(const QString& name, QByteArray* bytes) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  // Empty files and files above kMaxFileBytes are refused before anything is read, so the buffer
  // never grows past the limit.
  if (size <= 0 || size > CEnBitmap::kMaxFileBytes) return false;
  *bytes = file.read(size);
  // A read that returns fewer bytes than the size reported just before counts as a failure.
  return bytes->size() == size;
}

}  // namespace

CEnBitmap::CEnBitmap() = default;
CEnBitmap::~CEnBitmap() = default;

bool CEnBitmap::LoadImage(const std::string& path, uint32_t background) {
  // A held picture is never replaced here; callers drop it first with DeleteObject, as ReloadImage
  // does.
  if (IsLoaded()) return false;
  QByteArray bytes;
  if (!ReadWhole(QString::fromStdString(path), &bytes)) return false;
  const std::optional<QImage> picture = LoadFromBuffer(bytes);
  return picture && AttachPicture(*picture, background);
}

bool CEnBitmap::LoadResourceImage(const QString& resource, uint32_t background) {
  if (IsLoaded()) return false;
  qint64 size = 0;
  // The resource is read twice: once to learn its size, then again to copy it into a buffer of
  // that size.
  if (!GetResource(resource, nullptr, &size) || size <= 0) return false;
  QByteArray bytes;
  if (!GetResource(resource, &bytes, &size)) return false;
  const std::optional<QImage> picture = LoadFromBuffer(bytes);
  return picture && AttachPicture(*picture, background);
}

bool CEnBitmap::GetResource(const QString& resource, QByteArray* buffer, qint64* size) {
  // Only Qt resource paths are accepted, so a plain file name fails here even when the file
  // exists.
  if (size == nullptr || !resource.startsWith(QLatin1String(":/"))) return false;
  QByteArray bytes;
  if (!ReadWhole(resource, &bytes)) return false;
  if (buffer == nullptr) {
    *size = bytes.size();
    return true;
  }
  // When copying, *size is left as the caller gave it rather than set to the byte count.
  if (*size < bytes.size()) return false;
  *buffer = bytes;
  return true;
}

std::optional<QImage> CEnBitmap::LoadFromBuffer(const QByteArray& bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // A picture claiming an absurd size is not decoded at all.
  const QSize size = reader.size();
  // reader.size() only reads the header; e.g. 10000 x 10000 is 100,000,000 pixels, above
  // 67,108,864, so it is refused. When the format gives no size, the check is skipped and the
  // picture is decoded.
  if (size.isValid() && qint64(size.width()) * size.height() > 64LL * 1024 * 1024) return std::nullopt;
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

bool CEnBitmap::AttachPicture(const QImage& picture, uint32_t background) {
  if (IsLoaded() || picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return false;
  // A null result from the background step counts as a failed load.
  m_image = skin::PictureOverBackground(picture, background);
  return !m_image.isNull();
}

bool CEnBitmap::ReloadImage(const std::string& path) {
  // The picture is dropped first because LoadImage refuses while one is held; the background is
  // always 0.
  DeleteObject();
  return LoadImage(path, 0);
}

CMyBitmap::CMyBitmap() = default;
CMyBitmap::~CMyBitmap() = default;

bool CMyBitmap::Draw(QPainter& painter, int x, int y, const QRect* src) const {
  if (!IsLoaded()) return false;
  const QRect part = src != nullptr ? src->intersected(m_image.rect()) : m_image.rect();
  // An src wholly outside the picture draws nothing but still returns true.
  if (part.isEmpty()) return true;
  // A part cut at the image's top or left still lands where src says.
  const QPoint shift = src != nullptr ? part.topLeft() - src->topLeft() : QPoint();
  painter.drawImage(QPoint(x, y) + shift, m_image, part);
  return true;
}

bool CMyBitmap::DrawToRect(QPainter& painter, const QRect& dest) const {
  // Unlike Draw, a missing picture returns true here.
  if (!IsLoaded()) return true;
  // The picture is neither tiled nor scaled: a 100 x 20 dest over a 40 x 20 picture fills only its
  // first 40 columns.
  const QRect part = QRect(QPoint(0, 0), dest.size()).intersected(m_image.rect());
  if (!part.isEmpty()) painter.drawImage(dest.topLeft(), m_image, part);
  return true;
}

bool CMyBitmap::StretchDraw(QPainter& painter, const QRect& dest, const QRect* src) const {
  if (dest.width() <= 0 || dest.height() <= 0 || !IsLoaded()) return false;
  const QRect part = src != nullptr ? src->intersected(m_image.rect()) : m_image.rect();
  // An src that misses the picture entirely returns false, not true as in Draw.
  if (part.isEmpty()) return false;
  painter.drawImage(dest, m_image, part);
  return true;
}

void CMyBitmap::DrawTransparent(QPainter& painter, int x, int y, int w, int h, const QImage& source, int sx,
                                int sy, uint32_t key) {
  const QRect wanted(sx, sy, w, h);
  const QRect part = wanted.intersected(source.rect());
  if (source.isNull() || part.isEmpty()) return;
  // The same offset as in Draw keeps a clipped part at the place wanted.
  painter.drawImage(QPoint(x, y) + (part.topLeft() - wanted.topLeft()), skin::KeyedImage(source, part, key));
}

bool CMyBitmap::DrawTransparent(QPainter& painter, int x, int y, uint32_t key) const {
  // Returns true even when no picture is held, since the static form simply draws nothing then.
  DrawTransparent(painter, x, y, GetWidth(), GetHeight(), m_image, 0, 0, key);
  return true;
}

bool CMyBitmap::DrawPart(QPainter& painter, int x, int y, const QRect& src, uint32_t key, bool transparent) const {
  if (transparent) {
    DrawTransparent(painter, x, y, src.width(), src.height(), m_image, src.x(), src.y(), key);
  } else {
    Draw(painter, x, y, &src);
  }
  return true;
}

QRegion CMyBitmap::CreateRegion(uint32_t key) const { return skin::RegionFromMask(m_image, key); }
