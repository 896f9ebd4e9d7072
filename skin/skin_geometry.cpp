// skin/skin_geometry.cpp -- the skin toolkit's pure rules.
#include "skin/skin_geometry.h"

#include <QFontMetrics>
#include <QUrl>
#include <QVector>
#include <algorithm>
#include <climits>

#include "platform/profile/profile.h"

namespace skin {

int ClampDrawMode(int mode) {
  if (mode > 2) return kDrawCentred;
  if (mode < 0) return kDrawNormal;
  return mode;
}

int ClampFocusOffset(int offset) { return offset < 0 ? 0 : offset; }

ButtonPicture ChooseButtonPicture(const ButtonPaintState& s) {
  if (s.latched) {
    if (s.hasPressed) return ButtonPicture::Pressed;
    return s.hasNormal ? ButtonPicture::Normal : ButtonPicture::Face;
  }
  if (!s.enabled) return s.hasDisabled ? ButtonPicture::Disabled : ButtonPicture::Face;
  if (s.pressed) return s.hasPressed ? ButtonPicture::Pressed : ButtonPicture::Face;
  if (!s.hasNormal) return ButtonPicture::Face;
  if (s.hover && s.hasHover) return ButtonPicture::Hover;
  return ButtonPicture::Normal;
}

QPoint CentredTextStart(int w, int h, int tw, int th) {
  return QPoint(std::max(0, (w - tw) / 2), std::max(0, (h - th) / 2));
}

std::optional<QPoint> ButtonTextOrigin(int align, int offset, QPoint c) {
  switch (align) {
    case 0: return QPoint(c.x() + 1, c.y() + 1);
    case 1: return QPoint(offset, c.y() + 1);
    case 2: return QPoint(2 * c.x() - offset, c.y() + 1);
    case 3: return QPoint(c.x() + 1, offset);
    case 4: return QPoint(c.x() + 1, 2 * c.y() - offset);
    default: return std::nullopt;
  }
}

QRegion RegionFromMask(const QImage& mask, QRgb transparent) {
  if (mask.isNull()) return QRegion();
  const QImage img = mask.convertToFormat(QImage::Format_RGB32);
  const QRgb key = transparent & 0xFFFFFFu;
  QVector<QRect> runs;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    int start = -1;
    for (int x = 0; x < img.width(); ++x) {
      const bool opaque = (row[x] & 0xFFFFFFu) != key;
      if (opaque && start < 0) start = x;
      if (!opaque && start >= 0) {
        runs.append(QRect(start, y, x - start, 1));
        start = -1;
      }
    }
    if (start >= 0) runs.append(QRect(start, y, img.width() - start, 1));
  }
  QRegion region;
  if (!runs.isEmpty()) region.setRects(runs.constData(), runs.size());
  return region;
}

std::vector<Blit> TileBlits(const QRect& src, const QRect& rect) {
  std::vector<Blit> out;
  if (src.width() <= 0 || src.height() <= 0 || rect.width() <= 0 || rect.height() <= 0) return out;
  for (int y = rect.top(); y <= rect.bottom(); y += src.height()) {
    const int h = std::min(src.height(), rect.bottom() + 1 - y);
    for (int x = rect.left(); x <= rect.right(); x += src.width()) {
      const int w = std::min(src.width(), rect.right() + 1 - x);
      out.push_back({QRect(x, y, w, h), QRect(src.left(), src.top(), w, h)});
    }
  }
  return out;
}

std::vector<Blit> TileBlits(QSize image, const QRect& rect) {
  return TileBlits(QRect(QPoint(0, 0), image), rect);
}

QPoint CentredOffset(QSize rect, QSize image) {
  return QPoint((rect.width() - image.width()) / 2, (rect.height() - image.height()) / 2);
}

std::vector<Blit> BackgroundBlits(QSize image, QSize client) { return RepeatLastColumnsBlits(image, client, 4); }

std::vector<Blit> RepeatLastColumnsBlits(QSize image, QSize client, int columns) {
  std::vector<Blit> out;
  if (image.width() <= 0 || image.height() <= 0 || client.width() <= 0 || client.height() <= 0 ||
      columns <= 0) {
    return out;
  }
  const int w = std::min(image.width(), client.width());
  const int h = std::min(image.height(), client.height());
  out.push_back({QRect(0, 0, w, h), QRect(0, 0, w, h)});
  const int step = std::min(columns, image.width());
  const int from = image.width() - step;
  for (int x = image.width(); x < client.width(); x += step) {
    const int cw = std::min(step, client.width() - x);
    out.push_back({QRect(x, 0, cw, h), QRect(from, 0, cw, h)});
  }
  return out;
}

std::vector<int> ParseNumbers(std::string_view text) {
  std::vector<int> out;
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    out.push_back(profile::ParseProfileInt(text.substr(start, comma == std::string_view::npos
                                                                  ? std::string_view::npos
                                                                  : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

namespace {
int Part(const std::vector<int>& v, size_t i) { return i < v.size() ? v[i] : 0; }
}  // namespace

QRect ParseRect(std::string_view text) {
  const std::vector<int> v = ParseNumbers(text);
  const int l = Part(v, 0), t = Part(v, 1), r = Part(v, 2), b = Part(v, 3);
  // Right and bottom are exclusive; a rectangle turned inside out is empty.
  return QRect(QPoint(l, t), QSize(std::max(0, r - l), std::max(0, b - t)));
}

QColor ParseColor(std::string_view text) {
  const std::vector<int> v = ParseNumbers(text);
  return QColor(Part(v, 0) & 0xFF, Part(v, 1) & 0xFF, Part(v, 2) & 0xFF);
}

QSize ParseSize(std::string_view text) {
  const std::vector<int> v = ParseNumbers(text);
  return QSize(Part(v, 0), Part(v, 1));
}

QColor ColorFromColorRef(uint32_t ref) {
  return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

QFont FontWithCellHeight(const QFont& base, int cell) {
  QFont font(base);
  for (int px = std::max(1, cell); px > 1; --px) {
    font.setPixelSize(px);
    if (QFontMetrics(font).height() <= cell) return font;
  }
  font.setPixelSize(1);
  return font;
}

QPoint LabelTextOrigin(int placement, QSize client, QSize text) {
  if (placement == 1) return QPoint(0, 0);
  return QPoint(std::max(0, (client.width() - text.width()) / 2) + 1,
                std::max(0, (client.height() - text.height()) / 2) + 1);
}

bool IsOpenableLink(const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) return false;
  const QUrl u(trimmed, QUrl::StrictMode);
  if (!u.isValid()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme == "mailto") return !u.path().isEmpty();
  return (scheme == "http" || scheme == "https") && !u.host().isEmpty();
}

}  // namespace skin
