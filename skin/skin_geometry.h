// skin/skin_geometry.h -- the skin toolkit's rules as pure functions.
//
// Everything the skinned widgets decide (which picture a button shows, where
// its text starts, how an image is tiled or widened, the shape a mask gives,
// how skin values parse) is here, without a widget, so that tests check it
// without a screen.  Colours in skin files are "red, green, blue".
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace skin {

// A copy of part of an image: source rectangle to destination rectangle,
// both the same size.
struct Blit {
  QRect target;
  QRect source;
  bool operator==(const Blit& o) const { return target == o.target && source == o.source; }
};

// ---- skinned button ----

// Draw modes of a button's images.
enum DrawMode { kDrawNormal = 0, kDrawStretched = 1, kDrawTiled = 2, kDrawCentred = 3 };

// Values above 2 become 3, negative ones 0.
int ClampDrawMode(int mode);
// Negative focus offsets become 0.
int ClampFocusOffset(int offset);

// Which picture a button paints.
enum class ButtonPicture { Normal, Pressed, Hover, Disabled, Face };

struct ButtonPaintState {
  bool latched = false;
  bool enabled = true;
  bool pressed = false;  // the button is down
  bool hover = false;
  bool hasNormal = false;
  bool hasPressed = false;
  bool hasHover = false;
  bool hasDisabled = false;
};

// The picture for a state: latched shows the pressed image (the normal one
// when there is no pressed image); disabled the disabled image; pressed the
// pressed image; otherwise the hover image while hovering (when there is
// one), else the normal image.  Face: no image, the button-face colour.
ButtonPicture ChooseButtonPicture(const ButtonPaintState& s);

// The centred start of a text of tw x th in a w x h button (each at least 0).
QPoint CentredTextStart(int w, int h, int tw, int th);

// Where a button's text starts (top-left of the text) for its alignment,
// from the centred start (x, y): 0 centred (x + 1, y + 1), 1 left
// (offset, y + 1), 2 right (2x - offset, y + 1), 3 top (x + 1, offset),
// 4 bottom (x + 1, 2y - offset), the offset held to
// +-kSkinCoordinateLimit.  Any other alignment: no text.
std::optional<QPoint> ButtonTextOrigin(int align, int offset, QPoint centred);

// The opaque shape of a mask: every pixel whose colour (red, green, blue)
// differs from transparent, as one-row runs.  An all-transparent mask gives
// an empty region.
QRegion RegionFromMask(const QImage& mask, QRgb transparent = qRgb(255, 255, 255));

// Copies that tile image over rect from its top-left corner, the last row
// and column cut to what is left.  None for an empty image or rectangle.
std::vector<Blit> TileBlits(QSize image, const QRect& rect);
// Tiles of the source part src of an image over rect (same rule).
std::vector<Blit> TileBlits(const QRect& src, const QRect& rect);

// Offset of an image centred in a rectangle ((rect - image) / 2 per axis).
QPoint CentredOffset(QSize rect, QSize image);

// ---- skin loader ----

// The strip background: the image at (0, 0) over the client size, then its
// last four columns repeated to the right in steps of four from the image's
// width while the client is wider.  None for an empty image.
std::vector<Blit> BackgroundBlits(QSize image, QSize client);
// The same widening with any step: the image at (0, 0), then its last `step`
// columns (all of them when it is narrower) copied to the right in steps of
// `step` from its width until the client's width.
std::vector<Blit> RepeatLastColumnsBlits(QSize image, QSize client, int step);

// Skin values: trimmed, split at commas, each part a decimal number (its
// leading digits after an optional sign, 0 when none).  Missing parts are 0.
std::vector<int> ParseNumbers(std::string_view text);
// "left, top, right, bottom" as a rectangle (right and bottom exclusive),
// each held to +-kSkinCoordinateLimit.
QRect ParseRect(std::string_view text);
// "red, green, blue", each the low byte of its number; empty gives black.
QColor ParseColor(std::string_view text);
// "width, height".
QSize ParseSize(std::string_view text);

// A colour stored as one number, 0x00BBGGRR (red in the low byte).
QColor ColorFromColorRef(uint32_t colorRef);

// base with the largest pixel size whose line height fits cell pixels (the
// font height of the skin's controls is given as a cell height).
QFont FontWithCellHeight(const QFont& base, int cell);

// ---- labels ----

// Where a label's text starts: placement 1 the top-left corner; otherwise
// centred ((client - text) / 2 per axis, at least 0) plus 1.
QPoint LabelTextOrigin(int placement, QSize client, QSize text);

// A link is opened only when it is an http, https or mailto URL; anything
// else is shown as text only.  The text is trimmed first.
bool IsOpenableLink(const QString& url);


// ---- pictures (CEnBitmap, CMyBitmap) ----

// Colours below compare red, green and blue only (the low 24 bits).
// picture drawn over a background of colour background (RGB32), or an
// ARGB32 copy of it for 0xFFFFFFFF (no background).
QImage PictureOverBackground(const QImage& picture, uint32_t background);
// An ARGB32 copy of part of image in which the pixels of colour key are
// fully transparent (part is cut to the image).
QImage KeyedImage(const QImage& image, const QRect& part, QRgb key);

// ---- three-state push button (CButtonSkin, CSkinButton) ----

// A copy whose source and target sizes may differ (stretched).
struct StretchBlit {
  QRect target;
  QRect source;
  bool operator==(const StretchBlit& o) const { return target == o.target && source == o.source; }
};

// Cell k (0..4) of a five-cell image of width w and height h: x from
// k * w / 5 to (k + 1) * w / 5, full height.
QRect ButtonSkinCell(QSize image, int cell);
// The cell a drawing state shows: 0 normal -> 0, 1 hover -> 3, 2 pressed
// -> 1, 3 focused -> 3, 4 disabled -> 2; none for any other state.
std::optional<int> CellForDrawState(int state);
// The drawing state of a button: disabled 4; else hover and pressed 2; else
// hover 1; else focused 3; else 0.
int PushButtonDrawState(bool enabled, bool hover, bool pressed, bool focused);
// The nine-slice copies of cell onto a dest-sized picture at (0, 0) with
// fixed borders top, bottom, left and right: the four corners 1:1, then the
// top, bottom, left and right edges and the centre stretched, in this
// order.  Corners are placed even when the picture is smaller than its
// borders; an edge or centre whose source or target would be empty or
// turned inside out is left out.  Borders are held to
// 0..kSkinCoordinateLimit.
std::vector<StretchBlit> NineSliceBlits(const QRect& cell, QSize dest, int top, int bottom, int left, int right);

// Pixel numbers a skin file gives for places, shifts and borders are held
// to -kSkinCoordinateLimit..kSkinCoordinateLimit when read, so that no sum
// of them with a window's or an image's size can wrap.
inline constexpr int kSkinCoordinateLimit = 32767;
int ClampSkinCoordinate(int value);

// ---- skinned dialog frame (CDlgSkinWin) ----

// Hit codes of the frame.
enum HitCode : int {
  kHtClient = 1,
  kHtCaption = 2,
  kHtSysMenu = 3,
  kHtMinButton = 8,
  kHtMaxButton = 9,
  kHtLeft = 10,
  kHtRight = 11,
  kHtTop = 12,
  kHtTopLeft = 13,
  kHtTopRight = 14,
  kHtBottom = 15,
  kHtBottomLeft = 16,
  kHtBottomRight = 17,
  kHtClose = 20,
};
inline constexpr int kFrameBorder = 5;     // sizing border, whatever the images
inline constexpr int kFrameCaption = 33;   // caption band, whatever the images
inline constexpr int kSysMenuIconSize = 16;

// A sizing border code (10..17).
bool IsBorderHit(int code);
// The window edges a border code resizes (none for other codes).
Qt::Edges EdgesForHit(int code);
// The cursor shown over a hit code (the arrow outside the borders).
Qt::CursorShape CursorForHit(int code);

struct FrameHitInput {
  QSize window;
  QRect close, minimise, maximise;  // window coordinates; empty when none
  bool hasMinBox = false;
  bool hasMaxBox = false;
  bool sizable = false;
  bool maximised = false;  // by the skin
};
// The hit code at p (window coordinates), first match wins: close,
// minimise (with a minimise box), maximise (with a maximise box), the
// system-menu icon at (5, 5), the sizing borders (sizable and not
// maximised; corners 5 x 33 at the top and 5 x 5 at the bottom), the
// caption band (5, 5)-(W-5, 33), else the client.
int FrameHitTest(const FrameHitInput& in, QPoint p);

// Fixed head and start of the fixed tail of an edge image of length n
// (n >= 1) from the skin's head and tail lengths: head clamped to 0..n-1;
// tail start n - tail, at least head + 1 and at most n.
struct EdgeSlices {
  int head = 0;
  int tailStart = 1;
  bool operator==(const EdgeSlices& o) const { return head == o.head && tailStart == o.tailStart; }
};
EdgeSlices ComputeEdgeSlices(int imageLength, int headKey, int tailKey);

enum class EdgeSide { Top, Left, Right, Bottom };
// One copy along an edge: `length` pixels of the image from `from`, placed
// at `at` from the edge's start (all along the edge's axis).
struct EdgeSpan {
  int at;
  int from;
  int length;
  bool operator==(const EdgeSpan& o) const { return at == o.at && from == o.from && length == o.length; }
};
// An edge of length edgeLength from an image of length imageLength: the
// head, then the middle n + 1 times (n = (edgeLength - imageLength) /
// middle + 1, at least 0), a copy that would end past the edge shortened
// to end there, then the tail ending at the edge's end.  The top and bottom
// tails leave out the image's last column, and the top tail sits one pixel
// further on.  Empty spans are left out.
std::vector<EdgeSpan> EdgeSpans(EdgeSide side, int imageLength, EdgeSlices s, int edgeLength);
// The spans as copies of an image of size `image` for an edge starting at
// `start` (the cross extent of each copy is the whole image).
std::vector<Blit> EdgeBlits(EdgeSide side, QSize image, EdgeSlices s, QPoint start, int edgeLength);

struct FrameEdgeInput {
  QSize top, left, right, bottom;  // image sizes
  EdgeSlices topS, leftS, rightS, bottomS;
};
struct FrameEdgeBlits {
  std::vector<Blit> top, left, right, bottom;
};
// The four edges of a w x h window: top at (left width, 0) and bottom at
// (left width, h - bottom height), both W - right width - left width + 1
// long; left at (0, 0) and right at (W - right width, 0), both H long.
FrameEdgeBlits FrameEdges(const FrameEdgeInput& in, QSize window);

// A title button's rectangle counted from the window's right edge: left =
// x - image width / picture count, top = y, right = x, bottom = y + image
// height, x and y held to +-kSkinCoordinateLimit.  None when the picture
// count is below 1.
std::optional<QRect> StoredTitleButtonRect(int xCoord, int yCoord, QSize image, int pictureCount);
// That rectangle in the coordinates of a window of width windowWidth.
QRect TitleButtonRect(const QRect& stored, int windowWidth);
// The state picture of a title button: 1 pressed, 2 hover, 0 otherwise.
int TitleButtonPicture(int buttonCode, int pressedCode, int hoverCode);
// The title text's rectangle: (textShift, textShiftVert) to (W - top image
// width + top tail start, top height), the shifts held to
// +-kSkinCoordinateLimit.
QRect TitleTextRect(int windowWidth, int textShift, int textShiftVert, int topImageWidth, int topTailStart,
                    int topHeight);
// A skin colour "red green blue" (blanks or tabs between, each number's low
// byte; an empty token counts as 0); def for an empty value.
QColor ParseSkinColor(std::string_view text, const QColor& def);

}  // namespace skin
