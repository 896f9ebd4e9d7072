// skin/skin_geometry.cpp -- the skin toolkit's pure rules.
#include "skin/skin_geometry.h"

#include <QFontMetrics>
#include <QPainter>
#include <QUrl>
#include <QVector>
#include <algorithm>
#include <climits>

#include "platform/profile/profile.h"
#include "skin/path_helpers.h"

namespace skin {

// Checked high side first, so 3 maps to kDrawCentred through the first branch and only 0..2 pass
// through unchanged; for example 7 gives 3 and -4 gives 0.
int ClampDrawMode(int mode) {
  if (mode > 2) return kDrawCentred;
  if (mode < 0) return kDrawNormal;
  return mode;
}

int ClampFocusOffset(int offset) { return offset < 0 ? 0 : offset; }

// Order of the checks sets priority: latched wins over disabled and pressed, disabled over pressed
// and hover. A latched button with neither a pressed nor a normal image falls to Face.
ButtonPicture ChooseButtonPicture(const ButtonPaintState& s) {
  if (s.latched) {
    if (s.hasPressed) return ButtonPicture::Pressed;
    return s.hasNormal ? ButtonPicture::Normal : ButtonPicture::Face;
  }
  if (!s.enabled) return s.hasDisabled ? ButtonPicture::Disabled : ButtonPicture::Face;
  if (s.pressed) return s.hasPressed ? ButtonPicture::Pressed : ButtonPicture::Face;
  // Without a normal image a hover image is never used, even when hasHover is set.
  if (!s.hasNormal) return ButtonPicture::Face;
  if (s.hover && s.hasHover) return ButtonPicture::Hover;
  return ButtonPicture::Normal;
}

// Integer division truncates, and a text larger than the button starts at 0; for example w 100, tw
// 41 gives x 29.
QPoint CentredTextStart(int w, int h, int tw, int th) {
  return QPoint(std::max(0, (w - tw) / 2), std::max(0, (h - th) / 2));
}

// Example: centred start (29, 10), align 2, offset 5 gives (53, 11), mirroring the left-aligned x
// of 5 about the centre.
std::optional<QPoint> ButtonTextOrigin(int align, int offset, QPoint c) {
  offset = ClampSkinCoordinate(offset);
  switch (align) {
    case 0: return QPoint(c.x() + 1, c.y() + 1);
    case 1: return QPoint(offset, c.y() + 1);
    case 2: return QPoint(2 * c.x() - offset, c.y() + 1);
    case 3: return QPoint(c.x() + 1, offset);
    case 4: return QPoint(c.x() + 1, 2 * c.y() - offset);
    default: return std::nullopt;
  }
}

// Converting to RGB32 lets every source format be read as one 32-bit word per pixel; masking to
// the low 24 bits drops alpha from the comparison. Each row is scanned once and every maximal run
// of opaque pixels becomes a one-row rectangle; a row "TOOOT" gives (1, y, 3, 1).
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
    // A run still open at the row's end reaches the right edge and is closed here.
    if (start >= 0) runs.append(QRect(start, y, img.width() - start, 1));
  }
  QRegion region;
  // The rectangles are set only when there are runs, so a blank mask returns a default, empty
  // region.
  if (!runs.isEmpty()) region.setRects(runs.constData(), runs.size());
  return region;
}

// QRect's right() and bottom() are inclusive, so right() + 1 - x is the width still to fill. Every
// tile copies from src's top-left corner. Example: src (0, 0, 10, 10) over (0, 0, 25, 10) gives
// targets at x 0, 10 and 20 with widths 10, 10 and 5.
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

// Negative on an axis where the image is larger than the rectangle; division truncates toward
// zero.
QPoint CentredOffset(QSize rect, QSize image) {
  return QPoint((rect.width() - image.width()) / 2, (rect.height() - image.height()) / 2);
}

std::vector<Blit> BackgroundBlits(QSize image, QSize client) { return RepeatLastColumnsBlits(image, client, 4); }

// The first copy is the image's top-left part that fits the client; widening starts at the image's
// full width, so a client narrower than the image gets no more copies. All copies use the same
// height h. Example: image 10 wide, client 17, columns 4: from 6, copies at x 10 (width 4) and x
// 14 (width 3, source x 6).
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

// Only surrounding blanks are removed here; each comma-separated part, including an empty one from
// ",," or a trailing comma, is handed whole to ParseProfileInt. A value that is blank throughout
// gives an empty vector.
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
// An index past the end reads 0, so a value with too few parts is filled with zeros.
int Part(const std::vector<int>& v, size_t i) { return i < v.size() ? v[i] : 0; }
}  // namespace

QRect ParseRect(std::string_view text) {
  const std::vector<int> v = ParseNumbers(text);
  // Example: "10, 20, 5, 40" gives left 10, top 20 and right 5, so the width is held at 0 and the
  // result is (10, 20, 0x20).
  const int l = ClampSkinCoordinate(Part(v, 0)), t = ClampSkinCoordinate(Part(v, 1));
  const int r = ClampSkinCoordinate(Part(v, 2)), b = ClampSkinCoordinate(Part(v, 3));
  // Right and bottom are exclusive; a rectangle turned inside out is empty.
  return QRect(QPoint(l, t), QSize(std::max(0, r - l), std::max(0, b - t)));
}

QColor ParseColor(std::string_view text) {
  const std::vector<int> v = ParseNumbers(text);
  // Only the low byte is kept: 256 gives 0 and -1 gives 255.
  return QColor(Part(v, 0) & 0xFF, Part(v, 1) & 0xFF, Part(v, 2) & 0xFF);
}

QSize ParseSize(std::string_view text) {
  const std::vector<int> v = ParseNumbers(text);
  // Not clamped, so a negative or very large number passes through into the size.
  return QSize(Part(v, 0), Part(v, 1));
}

QColor ColorFromColorRef(uint32_t ref) {
  // Example: 0x00336699 gives red 0x99, green 0x66, blue 0x33.
  return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

// Walks the pixel size down from cell one step at a time, measuring each, and returns the first
// whose line height fits. A cell of 1 or less goes straight to size 1, and size 1 is returned even
// when its height still exceeds the cell.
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

// The scheme is compared in lower case, so "HTTP" counts. A mailto link needs a non-empty path
// (the address); http and https need a host, so a string like "http:foo" is refused.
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

// ---- pictures ----

namespace skin {

QImage PictureOverBackground(const QImage& picture, uint32_t background) {
  if (picture.isNull()) return QImage();
  // 0xFFFFFFFF keeps the picture's own alpha; any other value is an opaque fill (its top byte
  // unused) and the picture is painted over it, so its alpha is blended into the colour and the
  // result has none.
  if (background == 0xFFFFFFFFu) return picture.convertToFormat(QImage::Format_ARGB32);
  QImage out(picture.size(), QImage::Format_RGB32);
  out.fill(QColor(qRed(background), qGreen(background), qBlue(background)));
  QPainter painter(&out);
  painter.drawImage(QPoint(0, 0), picture);
  return out;
}

QImage KeyedImage(const QImage& image, const QRect& part, QRgb key) {
  // A part outside the image, or a null image whose rect() is empty, gives a null result before
  // any copy is made.
  const QRect r = part.intersected(image.rect());
  if (image.isNull() || r.isEmpty()) return QImage();
  QImage out = image.copy(r).convertToFormat(QImage::Format_ARGB32);
  const QRgb k = key & 0xFFFFFFu;
  for (int y = 0; y < out.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      // A matching pixel becomes 0, fully transparent black; the pixel's alpha plays no part in
      // the match.
      if ((row[x] & 0xFFFFFFu) == k) row[x] = 0;
    }
  }
  return out;
}

// ---- three-state push button ----

QRect ButtonSkinCell(QSize image, int cell) {
  // Integer division spreads the remainder so the five cells tile the image without gaps; for
  // width 52 they start at 0, 10, 20, 31 and 41 with widths 10, 10, 11, 10 and 11.
  if (cell < 0 || cell > 4 || image.width() <= 0 || image.height() <= 0) return QRect();
  const int x0 = cell * image.width() / 5;
  const int x1 = (cell + 1) * image.width() / 5;
  return QRect(x0, 0, x1 - x0, image.height());
}

// Hover and focused share cell 3, so cell 4 is never chosen.
std::optional<int> CellForDrawState(int state) {
  switch (state) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 1;
    case 3: return 3;
    case 4: return 2;
    default: return std::nullopt;
  }
}

// Pressed counts only while hovering: a button held down with the pointer moved off gives 3 when
// focused, else 0.
int PushButtonDrawState(bool enabled, bool hover, bool pressed, bool focused) {
  if (!enabled) return 4;
  if (hover && pressed) return 2;
  if (hover) return 1;
  if (focused) return 3;
  return 0;
}

// Output order is corners, then top, bottom, left and right edges, then centre. Example: a 30x30
// cell, borders 5, dest 100x40: the top edge copies source (5, 0, 20, 5) onto (5, 0, 90, 5) and
// the centre (5, 5, 20, 20) onto (5, 5, 90, 30).
std::vector<StretchBlit> NineSliceBlits(const QRect& cell, QSize dest, int top, int bottom, int left, int right) {
  std::vector<StretchBlit> out;
  auto border = [](int v) { return std::clamp(v, 0, kSkinCoordinateLimit); };
  const int T = border(top), B = border(bottom), L = border(left), R = border(right);
  const int sx = cell.x(), sy = cell.y(), sw = cell.width(), sh = cell.height();
  const int dw = dest.width(), dh = dest.height();
  auto add = [&](QRect source, QRect target) {
    if (source.width() > 0 && source.height() > 0 && target.width() > 0 && target.height() > 0) {
      out.push_back({target, source});
    }
  };
  add(QRect(sx, sy, L, T), QRect(0, 0, L, T));
  add(QRect(sx + sw - R, sy, R, T), QRect(dw - R, 0, R, T));
  add(QRect(sx, sy + sh - B, L, B), QRect(0, dh - B, L, B));
  add(QRect(sx + sw - R, sy + sh - B, R, B), QRect(dw - R, dh - B, R, B));
  add(QRect(sx + L, sy, sw - L - R, T), QRect(L, 0, dw - L - R, T));
  add(QRect(sx + L, sy + sh - B, sw - L - R, B), QRect(L, dh - B, dw - L - R, B));
  add(QRect(sx, sy + T, L, sh - T - B), QRect(0, T, L, dh - T - B));
  add(QRect(sx + sw - R, sy + T, R, sh - T - B), QRect(dw - R, T, R, dh - T - B));
  add(QRect(sx + L, sy + T, sw - L - R, sh - T - B), QRect(L, T, dw - L - R, dh - T - B));
  return out;
}

int ClampSkinCoordinate(int value) { return std::clamp(value, -kSkinCoordinateLimit, kSkinCoordinateLimit); }

// ---- skinned dialog frame ----

namespace {
// p in the half-open rectangle (l, t)-(r, b).
bool InRect(QPoint p, int l, int t, int r, int b) { return p.x() >= l && p.x() < r && p.y() >= t && p.y() < b; }
}  // namespace

// The sizing codes are the contiguous values kHtLeft..kHtBottomRight.
bool IsBorderHit(int code) { return code >= kHtLeft && code <= kHtBottomRight; }

Qt::Edges EdgesForHit(int code) {
  switch (code) {
    case kHtLeft: return Qt::LeftEdge;
    case kHtRight: return Qt::RightEdge;
    case kHtTop: return Qt::TopEdge;
    case kHtBottom: return Qt::BottomEdge;
    case kHtTopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case kHtTopRight: return Qt::TopEdge | Qt::RightEdge;
    case kHtBottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case kHtBottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return Qt::Edges();
  }
}

Qt::CursorShape CursorForHit(int code) {
  switch (code) {
    case kHtLeft:
    case kHtRight: return Qt::SizeHorCursor;
    case kHtTop:
    case kHtBottom: return Qt::SizeVerCursor;
    case kHtTopLeft:
    case kHtBottomRight: return Qt::SizeFDiagCursor;
    case kHtTopRight:
    case kHtBottomLeft: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}

// Title buttons are tested first, so a button overlapping a border or the system-menu icon wins.
// When not sizable or maximised the border strips fall to the caption or client tests. Example W
// 200, H 100, sizable: (2, 20) top-left, (2, 50) left, (100, 2) top, (100, 20) caption, (100, 60)
// client.
int FrameHitTest(const FrameHitInput& in, QPoint p) {
  const int W = in.window.width(), H = in.window.height();
  const int b = kFrameBorder, c = kFrameCaption;
  if (in.close.contains(p)) return kHtClose;
  if (in.hasMinBox && in.minimise.contains(p)) return kHtMinButton;
  if (in.hasMaxBox && in.maximise.contains(p)) return kHtMaxButton;
  if (InRect(p, 5, 5, 5 + kSysMenuIconSize, 5 + kSysMenuIconSize)) return kHtSysMenu;
  if (in.sizable && !in.maximised) {
    if (InRect(p, 0, 0, b, c)) return kHtTopLeft;
    if (InRect(p, W - b, 0, W, c)) return kHtTopRight;
    if (InRect(p, 0, H - b, b, H)) return kHtBottomLeft;
    if (InRect(p, W - b, H - b, W, H)) return kHtBottomRight;
    if (InRect(p, 0, c, b, H - b)) return kHtLeft;
    if (InRect(p, W - b, c, W, H - b)) return kHtRight;
    if (InRect(p, b, H - b, W - b, H)) return kHtBottom;
    if (InRect(p, b, 0, W - b, b)) return kHtTop;
  }
  if (InRect(p, b, b, W - b, c)) return kHtCaption;
  return kHtClient;
}

// n is at least 1 so an empty image still yields a head of 0. Example n 20, head 8, tail 5 gives
// tailStart 15; tail 15 gives 5, raised to 9; a negative tail gives more than n, cut to 20.
EdgeSlices ComputeEdgeSlices(int imageLength, int headKey, int tailKey) {
  const int n = std::max(1, imageLength);
  EdgeSlices s;
  s.head = std::clamp(headKey, 0, n - 1);
  // 64 bits: a tail key near INT_MIN must not wrap.
  long long tail = static_cast<long long>(n) - tailKey;
  if (tail <= s.head) tail = s.head + 1;
  s.tailStart = static_cast<int>(std::min<long long>(tail, n));
  return s;
}

// Example: Left side, N 20, head 8, tailStart 15, L 50: head (0, 0, 8); n = 30 / 7 + 1 = 5, so six
// middle copies at 8, 15, 22, 29, 36 and 43, each 7 long and ending at 50; then the tail (45, 15,
// 5), drawn over the end of the middle.
std::vector<EdgeSpan> EdgeSpans(EdgeSide side, int imageLength, EdgeSlices s, int edgeLength) {
  std::vector<EdgeSpan> out;
  const int N = imageLength, h = s.head, t = s.tailStart, L = edgeLength;
  const int m = t - h;
  if (N <= 0 || h < 0 || m <= 0 || t > N) return out;
  if (h > 0) out.push_back({0, 0, h});
  const int n = std::max(0, (L - N) / m + 1);
  int pos = h, len = m;
  for (int i = 0; i <= n; ++i) {
    if (pos + len > L) len = L - pos;
    if (len <= 0) break;
    out.push_back({pos, h, len});
    pos += len;
  }
  const bool horizontal = side == EdgeSide::Top || side == EdgeSide::Bottom;
  // Top and bottom tails stop one column short of the image's end; with the example above on the
  // Top side the tail is (46, 15, 4).
  const int tailLength = horizontal ? N - 1 - t : N - t;
  const int tailAt = L - (N - t) + (side == EdgeSide::Top ? 1 : 0);
  if (tailLength > 0) out.push_back({tailAt, t, tailLength});
  return out;
}

std::vector<Blit> EdgeBlits(EdgeSide side, QSize image, EdgeSlices s, QPoint start, int edgeLength) {
  std::vector<Blit> out;
  const bool horizontal = side == EdgeSide::Top || side == EdgeSide::Bottom;
  const int length = horizontal ? image.width() : image.height();
  // An empty image gives no copies, checked before its length is used for the spans.
  if (image.width() <= 0 || image.height() <= 0) return out;
  for (const EdgeSpan& sp : EdgeSpans(side, length, s, edgeLength)) {
    if (horizontal) {
      out.push_back({QRect(start.x() + sp.at, start.y(), sp.length, image.height()),
                     QRect(sp.from, 0, sp.length, image.height())});
    } else {
      out.push_back({QRect(start.x(), start.y() + sp.at, image.width(), sp.length),
                     QRect(0, sp.from, image.width(), sp.length)});
    }
  }
  return out;
}

FrameEdgeBlits FrameEdges(const FrameEdgeInput& in, QSize window) {
  const int W = window.width(), H = window.height();
  const int lw = in.left.width(), rw = in.right.width(), bh = in.bottom.height();
  // The top and bottom edges run one pixel into the right image: W 300, left 10, right 12 gives
  // 279 pixels from x 10 to 288, where the right image starts. Left and right run the full height,
  // over the rows of the top and bottom images.
  const int across = W - rw - lw + 1;
  FrameEdgeBlits out;
  out.top = EdgeBlits(EdgeSide::Top, in.top, in.topS, QPoint(lw, 0), across);
  out.left = EdgeBlits(EdgeSide::Left, in.left, in.leftS, QPoint(0, 0), H);
  out.right = EdgeBlits(EdgeSide::Right, in.right, in.rightS, QPoint(W - rw, 0), H);
  out.bottom = EdgeBlits(EdgeSide::Bottom, in.bottom, in.bottomS, QPoint(lw, H - bh), across);
  return out;
}

std::optional<QRect> StoredTitleButtonRect(int xCoord, int yCoord, QSize image, int pictureCount) {
  if (pictureCount < 1) return std::nullopt;
  // Integer division: a picture count above the image width gives width 0, an empty rectangle that
  // TitleButtonRect turns into QRect().
  const int w = image.width() / pictureCount;
  // The stored rectangle ends at x; for a 60x20 image with 3 pictures, x 70 and y 4 it is (50, 4,
  // 20, 20).
  return QRect(ClampSkinCoordinate(xCoord) - w, ClampSkinCoordinate(yCoord), w, image.height());
}

QRect TitleButtonRect(const QRect& stored, int windowWidth) {
  if (stored.isEmpty()) return QRect();
  // Mirrors from the right edge: (50, 4, 20, 20) in a 400-wide window becomes (330, 4, 20, 20).
  return QRect(windowWidth - (stored.x() + stored.width()), stored.y(), stored.width(), stored.height());
}

int TitleButtonPicture(int buttonCode, int pressedCode, int hoverCode) {
  // Pressed is checked first, so a button both pressed and hovered shows picture 1.
  if (pressedCode == buttonCode) return 1;
  if (hoverCode == buttonCode) return 2;
  return 0;
}

QRect TitleTextRect(int windowWidth, int textShift, int textShiftVert, int topImageWidth, int topTailStart,
                    int topHeight) {
  textShift = ClampSkinCoordinate(textShift);
  textShiftVert = ClampSkinCoordinate(textShiftVert);
  // Example: window 400, top image 200 wide with tail start 150 gives right 350; a shift of 10
  // gives width 340. Width and height never go below 0.
  const int right = windowWidth - topImageWidth + topTailStart;
  return QRect(textShift, textShiftVert, std::max(0, right - textShift), std::max(0, topHeight - textShiftVert));
}

QColor ParseSkinColor(std::string_view text, const QColor& def) {
  if (text.empty()) return def;
  int rgb[3] = {0, 0, 0};
  size_t pos = 0;
  for (int& v : rgb) {
    std::string token;
    // Only blanks and tabs split, so two in a row give an empty token for that channel and push
    // the later numbers one channel on; tokens missing at the end read as empty.
    pos = get_token(text, pos, &token, " \t");
    v = profile::ParseProfileInt(token) & 0xFF;
  }
  return QColor(rgb[0], rgb[1], rgb[2]);
}

}  // namespace skin
