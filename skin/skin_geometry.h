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
// 4 bottom (x + 1, 2y - offset).  Any other alignment: no text.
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
// "left, top, right, bottom" as a rectangle (right and bottom exclusive).
QRect ParseRect(std::string_view text);
// "red, green, blue", each the low byte of its number; empty gives black.
QColor ParseColor(std::string_view text);
// "width, height".
QSize ParseSize(std::string_view text);

// A colour stored the Windows way, 0x00BBGGRR.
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

}  // namespace skin
