// skin/load_bmp.cpp -- CLoadBmp and CReplayerBackBmp.
#include "skin/load_bmp.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QWidget>
#include <algorithm>

#include "platform/profile/profile.h"
#include "skin/skin_seams.h"
#include "skin/state_lamp.h"
#include "skin/static_ex.h"

namespace {

// Adds a trailing '/' unless the text is empty or already ends with one, so "Skin" becomes "Skin/"
// while an empty directory adds nothing to the joined paths.
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

// Section of the skin file that holds the whole-dialog keys: the image names, the window size and
// the mask and full-screen flags.
constexpr const char* kMainSettings = "MainSettings";

}  // namespace

int copy_bitmap_rect(const QImage* source, QImage* dest, const QRect& rect) {
  if (source == nullptr || source->isNull() || dest == nullptr) return 0;
  // QImage::copy of an empty rectangle would copy the whole image.  A
  // rectangle larger than the source has no pictures for the rest: cut to
  // the source's size, so that no skin's numbers size a copy beyond it.
  *dest = rect.isEmpty() ? QImage() : source->copy(QRect(rect.topLeft(), rect.size().boundedTo(source->size())));
  // Also 1 when rect is empty and dest became a null image, so callers such as LoadButton test
  // dest.isNull() as well.
  return 1;
}

CLoadBmp::CLoadBmp() = default;
CLoadBmp::~CLoadBmp() = default;

// The order matters: the state images must be loaded before LoadControls cuts button pictures out
// of them. LoadBackImages' result is dropped, so after a failed image the size and controls are
// still set up, and any image it never loaded stays null.
void CLoadBmp::Init(QWidget* parent, const std::string& skinFile, const std::string& skinDir,
                    const std::string& programDir, bool loadBackground) {
  m_parent = parent;
  m_skinFile = skinFile;
  m_skinDir = WithSlash(skinDir);
  m_programDir = WithSlash(programDir);
  m_loadBackground = loadBackground;
  LoadBackImages();
  LoadMainSettings();
  LoadControls();
}

// Plain concatenation, e.g. "/opt/app/" + "Skin/" + "login.ini" gives "/opt/app/Skin/login.ini";
// Init has already made both directories end in '/'.
std::string CLoadBmp::SkinFilePath() const { return m_programDir + m_skinDir + m_skinFile; }

std::string CLoadBmp::ImagePath(const std::string& fileName) const {
  return m_programDir + m_skinDir + fileName;
}

std::string CLoadBmp::ReadString(const std::string& section, const std::string& key,
                                 const std::string& path) const {
  // A missing key yields the empty default, so ImagePath then names only the skin directory and
  // the image load fails.
  return profile::GetProfileString(section, key, "", kValueBuffer, path);
}

int CLoadBmp::ReadInt(const std::string& section, const std::string& key, const std::string& path) const {
  // A missing key reads as 0, which ControlRect treats as "not visible" and LoadMainSettings as
  // "no mask" and "not full screen".
  return profile::GetProfileInt(section, key, 0, path);
}

bool CLoadBmp::LoadImageFile(const std::string& path, QImage* image) {
  if (image == nullptr) return false;
  QImage loaded;
  // The format comes from a case-sensitive ".jpg" substring anywhere in the path; every other
  // name, ".jpeg" included, is read as BMP.
  const char* format = path.find(".jpg") != std::string::npos ? "JPEG" : "BMP";
  // On failure *image keeps whatever it held before.
  if (!loaded.load(QString::fromStdString(path), format) || loaded.isNull()) return false;
  *image = loaded.convertToFormat(QImage::Format_RGB32);
  return true;
}

bool CLoadBmp::LoadBackImages() {
  const std::string path = SkinFilePath();
  struct Entry {
    const char* key;
    QImage* image;
  };
  std::vector<Entry> entries = {{"BackImage_Up", &m_normal},
                                {"BackImage_Over", &m_hover},
                                {"BackImage_Down", &m_pressed},
                                {"BackImage_Disable", &m_disabled}};
  // The background is tried after the four state images, so a missing background still leaves all
  // four state images loaded.
  if (m_loadBackground) entries.push_back({"BackImage_Log", &m_background});
  for (const Entry& e : entries) {
    // Images after the first failing one are never read and keep their previous contents, so the
    // warning is shown at most once per call.
    if (!LoadImageFile(ImagePath(ReadString(kMainSettings, e.key, path)), e.image)) {
      skin::ShowMessageBox(m_parent, skin::Translate("PlayBack.LoadImageFail"),
                           QMessageBox::Warning);
      return false;
    }
  }
  return true;
}

void CLoadBmp::GetMainWindowSize(int* width, int* height) const {
  const QSize size = ParseSize(ReadString(kMainSettings, "MainWindow_Size", SkinFilePath()));
  // Either pointer may be null; that dimension is then skipped.
  if (width) *width = size.width();
  if (height) *height = size.height();
}

void CLoadBmp::LoadMainSettings() {
  const std::string path = SkinFilePath();
  const int useMask = ReadInt(kMainSettings, "IsUseMask", path);
  int w = 0, h = 0;
  GetMainWindowSize(&w, &h);
  const int fullScreen = ReadInt(kMainSettings, "IsFullScreen", path);
  if (m_parent != nullptr) {
    // Negative sizes from the skin are clamped to 0 before the parent is placed at the origin.
    m_parent->setGeometry(0, 0, std::max(0, w), std::max(0, h));
    m_parent->update();
  }
  // The size required for full screen depends on the mask flag: with a mask 1024x768 or more,
  // without one 800x600 or more. The hook always receives 1024, 768 and 0, whatever the skin's
  // size.
  const bool bigEnough = useMask ? (w >= 1024 && h >= 768) : (w >= 800 && h >= 600);
  if (fullScreen != 0 && bigEnough) OnFullScreenSkin(1024, 768, 0);
}

void CLoadBmp::OnFullScreenSkin(int, int, int) {}

QRect CLoadBmp::ControlRect(const std::string& name, const std::string& section,
                            const std::string& path) const {
  // The visibility flag is checked first; when it is 0 or missing, the position key is never read.
  if (ReadInt(section, name + "_IsVisible", path) == 0) return QRect();
  return ParseRect(ReadString(section, name + "_Position", path));
}

void CLoadBmp::LoadButton(const std::string& name, const std::string& section, const std::string& path,
                          CxSkinButton* button, int id) {
  if (button == nullptr) return;
  // The same rectangle is cut from each of the four dialog images, so each state of the button
  // shows that patch of the matching whole-dialog picture; an empty rectangle gives four null
  // images and so four null skin pointers.
  const QRect rect = ControlRect(name, section, path);
  QImage normal, hover, pressed, disabled;
  const bool hasNormal = copy_bitmap_rect(&m_normal, &normal, rect) && !normal.isNull();
  const bool hasHover = copy_bitmap_rect(&m_hover, &hover, rect) && !hover.isNull();
  const bool hasPressed = copy_bitmap_rect(&m_pressed, &pressed, rect) && !pressed.isNull();
  const bool hasDisabled = copy_bitmap_rect(&m_disabled, &disabled, rect) && !disabled.isNull();

  // Missing _Align and _Offset keys pass 0.
  button->SetAlign(ReadInt(section, name + "_Align", path));
  button->SetOffset(ReadInt(section, name + "_Offset", path));

  // The parent is set before show(), so the button appears as a child of the dialog at the skin's
  // position, never as its own window.
  button->setParent(m_parent);
  button->setGeometry(rect);
  skin::SetControlId(button, id);
  button->setObjectName(QString::fromStdString(name));
  button->show();

  button->SetSkin(hasNormal ? &normal : nullptr, hasPressed ? &pressed : nullptr, hasHover ? &hover : nullptr,
                  hasDisabled ? &disabled : nullptr, nullptr, skin::kDrawStretched, 0, nullptr, 0);

  const std::string tip = ReadString(section, name + "_TipText", path);
  // The tooltip is set only when the key has text; otherwise the button keeps its current tooltip.
  if (!tip.empty()) button->SetToolTipText(skin::Translate(QString::fromStdString(tip)));
  button->SetTextColor(ParseColor(ReadString(section, name + "_TextColor", path)));
}

void CLoadBmp::LoadStatic(const std::string& name, const std::string& section, const std::string& path,
                          CStaticEx* label) {
  if (label == nullptr) return;
  const QRect rect = ControlRect(name, section, path);
  const int align = ReadInt(section, name + "_align", path);
  // An align of 0 (or a missing key) leaves the label's own alignment untouched.
  if (align != 0) label->SetAlign(align);
  // The text is cleared here, so a caller must set the label's text after this call.
  label->SetText(QString());
  label->setParent(m_parent);
  label->setGeometry(rect);
  // Every label gets the same control id, unlike buttons and edits, which take theirs from the
  // caller.
  skin::SetControlId(label, 0xFFFF);
  label->show();
  label->SetBackColor(ParseColor(ReadString(section, name + "_BackColor", path)));
  label->SetTextColor(ParseColor(ReadString(section, name + "_TextColor", path)));
}

void CLoadBmp::LoadEdit(const std::string& name, const std::string& section, const std::string& path,
                        QLineEdit* edit, int id) {
  if (edit == nullptr) return;
  const QRect rect = ControlRect(name, section, path);
  const int flag = ReadInt(section, name + "_Flag", path);
  edit->setParent(m_parent);
  edit->setGeometry(rect);
  skin::SetControlId(edit, id);
  // _Flag selects the box's behaviour: 2 hides typed text, 3 makes it read-only, 1 allows only
  // digits; any other value gives a plain box.
  edit->setEchoMode(flag == 2 ? QLineEdit::Password : QLineEdit::Normal);
  edit->setReadOnly(flag == 3);
  if (flag == 1) {
    // The validator is parented to the edit box, so it is deleted together with it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  } else {
    edit->setValidator(nullptr);
  }
  // Every skinned edit box holds at most 16 characters and starts out empty.
  edit->setMaxLength(16);
  edit->clear();
  edit->show();
}

void CLoadBmp::LoadCheckBox(const std::string& name, const std::string& section, const std::string& path,
                            QCheckBox* box, int id) {
  if (box == nullptr) return;
  // Check boxes are only placed and numbered; no skin images are applied to them.
  const QRect rect = ControlRect(name, section, path);
  box->setParent(m_parent);
  box->setGeometry(rect);
  skin::SetControlId(box, id);
  box->show();
}

void CLoadBmp::LoadLamp(const std::string& name, const std::string& section, const std::string& path,
                        CStateLamp* lamp) {
  if (lamp == nullptr) return;
  const QRect rect = ControlRect(name, section, path);
  QImage lit, unlit;
  // The lit picture comes from the hover image and the unlit one from the pressed image. With an
  // empty rectangle both are null images and are still passed to Create.
  copy_bitmap_rect(&m_hover, &lit, rect);
  copy_bitmap_rect(&m_pressed, &unlit, rect);
  lamp->Create(&lit, &unlit, rect, m_parent);
}

void CLoadBmp::DrawBackground(QPainter& painter) const {
  if (m_background.isNull() || m_parent == nullptr) return;
  // The pieces to copy come from BackgroundBlits for the image size against the client size;
  // without a background image or a parent nothing is drawn.
  for (const skin::Blit& b : skin::BackgroundBlits(m_background.size(), m_parent->rect().size())) {
    painter.drawImage(b.target, m_background, b.source);
  }
}

QRect CLoadBmp::ParseRect(const std::string& text) { return skin::ParseRect(text); }
QColor CLoadBmp::ParseColor(const std::string& text) { return skin::ParseColor(text); }
QSize CLoadBmp::ParseSize(const std::string& text) { return skin::ParseSize(text); }

void CLoadBmp::TileBlt(QPainter& painter, const QImage& src, const QRect& dstRect, const QRect& srcRect) {
  if (src.isNull()) return;
  // The source rectangle is first clipped to the image, so no tile reads outside it.
  for (const skin::Blit& b : skin::TileBlits(srcRect.intersected(src.rect()), dstRect)) {
    painter.drawImage(b.target, src, b.source);
  }
}

int CLoadBmp::DrawThreeBand(QPainter& painter, const QImage& image, const QRect& rect, int y1, int y2) {
  // A y1 of 0 or less is never rejected; it clamps to row 0, so the top band is empty.
  if (image.isNull() || (y1 > 0 && y2 < y1)) return 0;
  const int h = image.height();
  // Example with a 300-row image, y1 100 and y2 200: top 100 and bottom 200. A 250-row rect gets
  // 100 top rows, 100 bottom rows and 50 middle rows tiled from rows 100 to 199. A 150-row rect
  // gets 100 top rows, 50 bottom rows and no middle.
  const int top = std::clamp(y1, 0, h);
  const int bottom = std::clamp(y2, top, h);
  const int topHeight = std::min(top, rect.height());
  const int bottomHeight = std::min(h - bottom, rect.height() - topHeight);
  TileBlt(painter, image, QRect(rect.left(), rect.top(), rect.width(), topHeight),
          QRect(0, 0, image.width(), top));
  TileBlt(painter, image,
          QRect(rect.left(), rect.top() + topHeight, rect.width(), rect.height() - topHeight - bottomHeight),
          QRect(0, top, image.width(), bottom - top));
  // QRect::bottom() is inclusive, hence the +1 when anchoring the bottom band at the rect's last
  // row.
  TileBlt(painter, image, QRect(rect.left(), rect.bottom() + 1 - bottomHeight, rect.width(), bottomHeight),
          QRect(0, bottom, image.width(), h - bottom));
  return 1;
}

void CLoadBmp::DrawStrip(QPainter& painter, const std::vector<QRect>& rects, int flag) const {
  // Only flag 0 draws; any other flag, a null normal image or an empty list draws nothing.
  if (flag != 0 || m_normal.isNull() || rects.empty()) return;
  const int iw = m_normal.width();
  for (size_t i = 0; i < rects.size(); ++i) {
    const QRect& r = rects[i];
    // A single rectangle takes the first branch, so it is drawn from the image's left end.
    if (i == 0) {
      painter.drawImage(r.topLeft(), m_normal, QRect(0, 0, r.width(), r.height()));
    } else if (i + 1 == rects.size()) {
      // The last piece is taken from the right end, e.g. a 30-wide piece of a 200-wide image
      // starts at source x 170.
      painter.drawImage(r.topLeft(), m_normal, QRect(std::max(0, iw - r.width()), 0, r.width(), r.height()));
    } else {
      // A middle piece stretches the one-pixel column at the previous piece's right edge, clamped
      // into the image, over its whole rectangle.
      const int column = std::clamp(rects[i - 1].right(), 0, iw - 1);
      painter.drawImage(r, m_normal, QRect(column, 0, 1, std::min(r.height(), m_normal.height())));
    }
  }
}

void CLoadBmp::DrawBackImage(QPainter& painter, int x, int, int, int type) const {
  if (m_normal.isNull() || m_parent == nullptr) return;
  const QRect client = m_parent->rect();
  const int iw = m_normal.width(), ih = m_normal.height();
  switch (type) {
    case 1:
      // Type 1 always splits the image at rows 100 and 200.
      DrawThreeBand(painter, m_normal, client, 100, 200);
      break;
    case 2:
      if (x == 0) {
        painter.drawImage(client, m_normal);
      } else {
        painter.drawImage(QPoint(0, 0), m_normal, QRect(0, 0, x, client.height()));
        // Type 2 copies columns 0 to x-1 as they are, then stretches the image from column x+6
        // onward (clamped to the last column) over the rest of the client width, so columns x to
        // x+5 are never shown.
        const int from = std::min(x + 6, iw - 1);
        painter.drawImage(QRect(x, 0, client.width() - x, client.height()), m_normal,
                          QRect(from, 0, iw - from, ih));
      }
      break;
    case 0:
    case 4:
      painter.drawImage(QPoint(0, 0), m_normal);
      // Only one direction is extended: when the image is shorter than the client, its last row is
      // stretched down; only otherwise is a narrower image widened.
      if (ih < client.height()) {
        painter.drawImage(QRect(0, ih, std::min(iw, client.width()), client.height() - ih), m_normal,
                          QRect(0, ih - 1, std::min(iw, client.width()), 1));
      } else if (iw < client.width()) {
        // Example: a 300-wide image on a 500-wide client gives keep 50 and column 249; column 249
        // is stretched over x 250 to 449, then source columns 250 to 299 are drawn at x 450.
        const int keep = std::min(50, iw);
        const int column = iw - keep - (iw > keep ? 1 : 0);
        painter.drawImage(QRect(iw - keep, 0, client.width() - iw, ih), m_normal, QRect(column, 0, 1, ih));
        painter.drawImage(QPoint(client.width() - keep, 0), m_normal, QRect(iw - keep, 0, keep, ih));
      }
      break;
    default:
      break;
  }
}

// The two name arguments are ignored; only the button and the state are used.
void CLoadBmp::SetButtonLatched(const std::string&, const std::string&, CxSkinButton* button, int state) {
  if (button == nullptr) return;
  button->SetLatched(state);
  button->update();
}

CReplayerBackBmp::CReplayerBackBmp() = default;
CReplayerBackBmp::~CReplayerBackBmp() = default;

void CReplayerBackBmp::LoadControls() {
  const std::string path = SkinFilePath();
  const std::string section = "MainButtons";
  // All eight buttons come from "MainButtons", each with its matching id from the enum.
  LoadButton("Play", section, path, &m_btnPlay, kPlayId);
  LoadButton("Pause", section, path, &m_btnPause, kPauseId);
  LoadButton("Stop", section, path, &m_btnStop, kStopId);
  LoadButton("Slower", section, path, &m_btnSlower, kSlowerId);
  LoadButton("Fast", section, path, &m_btnFast, kFastId);
  LoadButton("Front", section, path, &m_btnFront, kFrontId);
  LoadButton("Next", section, path, &m_btnNext, kNextId);
  LoadButton("BFast", section, path, &m_btnBFast, kBFastId);
}
