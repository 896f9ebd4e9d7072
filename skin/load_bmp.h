// skin/load_bmp.h -- CLoadBmp: the skin of one dialog, read from an INI file.
//
// A skin file (section "MainSettings") names four images of the whole dialog,
// one per control state (BackImage_Up, _Over, _Down, _Disable), and the
// background image (BackImage_Log), and gives the dialog's size
// (MainWindow_Size = "width, height").  Per control, in the section the
// subclass names, "<Name>_IsVisible", "<Name>_Position" = "left, top, right,
// bottom" and the control's own keys.  Each button's four state images are
// cut out of the four dialog images at its rectangle.
//
// Images are found at program directory + skin directory + file name; a name
// containing ".jpg" is read as JPEG, any other as a BMP file.  The first image
// that fails shows the translated "PlayBack.LoadImageFail" once; the dialog
// still gets its size and its controls.
//
//   class MySkin : public CLoadBmp { void LoadControls() override { ... } };
//   skin.Init(dialog, "replayer_config.ini", "Skin/", programDir, true);
//   // in dialog's paintEvent:  QPainter p(this); skin.DrawBackground(p);
#pragma once

#include <QImage>
#include <QRect>
#include <string>
#include <vector>

#include "skin/cx_skin_button.h"

class QCheckBox;
class QLineEdit;
class QPainter;
class QWidget;
class CStaticEx;
class CStateLamp;

// Makes dest the part rect of source.  0 without a source image (dest is
// then left as it is), else 1.  The copy is never wider or taller than the
// source: a larger rectangle keeps its top-left corner and is cut to the
// source's width or height.
int copy_bitmap_rect(const QImage* source, QImage* dest, const QRect& rect);

class CLoadBmp {
 public:
  // Every string read from a skin file is cut to this many bytes - 1.
  static constexpr size_t kValueBuffer = 64;

  CLoadBmp();
  virtual ~CLoadBmp();
  CLoadBmp(const CLoadBmp&) = delete;
  CLoadBmp& operator=(const CLoadBmp&) = delete;

  // Stores the names, then LoadBackImages, LoadMainSettings and
  // LoadControls, always all three.  skinDir and programDir end with "/"
  // (one is added when missing).
  void Init(QWidget* parent, const std::string& skinFile, const std::string& skinDir,
            const std::string& programDir, bool loadBackground);

  // Creates the dialog's controls.
  virtual void LoadControls() = 0;

  // Loads the four state images and, when asked, the background; stops at
  // the first that fails (one message) and answers false.
  bool LoadBackImages();
  // Moves the parent to (0, 0) at MainWindow_Size.
  void LoadMainSettings();
  void GetMainWindowSize(int* width, int* height) const;

  // Places one control of the dialog (rectangle from the skin, empty when not
  // visible) in the parent and skins it.
  void LoadButton(const std::string& name, const std::string& section, const std::string& path,
                  CxSkinButton* button, int id);
  void LoadStatic(const std::string& name, const std::string& section, const std::string& path,
                  CStaticEx* label);
  void LoadEdit(const std::string& name, const std::string& section, const std::string& path,
                QLineEdit* edit, int id);
  void LoadCheckBox(const std::string& name, const std::string& section, const std::string& path,
                    QCheckBox* box, int id);
  void LoadLamp(const std::string& name, const std::string& section, const std::string& path,
                CStateLamp* lamp);

  // Reads an image file into image (RGB32): JPEG when the path contains
  // ".jpg", otherwise a BMP file.  False when it cannot be read.
  static bool LoadImageFile(const std::string& path, QImage* image);

  // Paints the background image over the parent's client area, its last four
  // columns repeated to the right where the parent is wider.
  void DrawBackground(QPainter& painter) const;

  static QRect ParseRect(const std::string& text);
  static QColor ParseColor(const std::string& text);
  static QSize ParseSize(const std::string& text);

  // Called when the skin asks for full screen at a large enough size; does
  // nothing here.
  virtual void OnFullScreenSkin(int width, int height, int flag);

  // Drawing helpers of the toolkit.
  // Covers dstRect with copies of srcRect of src (last row and column cut).
  static void TileBlt(QPainter& painter, const QImage& src, const QRect& dstRect, const QRect& srcRect);
  // The rows of image above y1, from y1 to y2 and below y2 tiled into the
  // top, middle and bottom of rect (top and bottom keep their heights).
  // 0 for a null image or when y1 > 0 and y2 < y1; else 1.
  static int DrawThreeBand(QPainter& painter, const QImage& image, const QRect& rect, int y1, int y2);
  // flag 0: each rectangle drawn from the normal image, the first from its
  // left end, the last from its right end, middle ones by stretching a
  // one-pixel column.
  void DrawStrip(QPainter& painter, const std::vector<QRect>& rects, int flag) const;
  // Fits the normal image to the parent's client area (types 0, 1, 2, 4).
  void DrawBackImage(QPainter& painter, int x, int y, int unused, int type) const;
  // Latches or unlatches a button and repaints it.
  static void SetButtonLatched(const std::string& unused1, const std::string& unused2,
                               CxSkinButton* button, int state);

  // Names and images, for the dialog and for tests.
  std::string SkinFilePath() const;
  std::string ImagePath(const std::string& fileName) const;
  const QImage& NormalImage() const { return m_normal; }
  const QImage& HoverImage() const { return m_hover; }
  const QImage& PressedImage() const { return m_pressed; }
  const QImage& DisabledImage() const { return m_disabled; }
  const QImage& BackgroundImage() const { return m_background; }
  QWidget* Parent() const { return m_parent; }

 protected:
  // A value of section in the skin file (cut to kValueBuffer - 1 bytes).
  std::string ReadString(const std::string& section, const std::string& key, const std::string& path) const;
  int ReadInt(const std::string& section, const std::string& key, const std::string& path) const;
  // The control's rectangle: "<name>_Position" when "<name>_IsVisible" is
  // not 0, otherwise empty.
  QRect ControlRect(const std::string& name, const std::string& section, const std::string& path) const;

 private:
  std::string m_programDir;
  std::string m_skinFile;
  std::string m_skinDir;
  QImage m_normal, m_hover, m_pressed, m_disabled;
  QWidget* m_parent = nullptr;
  QImage m_background;
  bool m_loadBackground = false;
};

// The skin of the playback control strip: eight buttons from the section
// "MainButtons" of "replayer_config.ini".
class CReplayerBackBmp : public CLoadBmp {
 public:
  // Control numbers of the strip's buttons.
  enum : int {
    kPlayId = 5028,
    kPauseId = 5029,
    kStopId = 5030,
    kSlowerId = 5031,
    kFastId = 5032,
    kFrontId = 5033,
    kNextId = 5034,
    kBFastId = 5035,
  };

  CReplayerBackBmp();
  ~CReplayerBackBmp() override;

  void LoadControls() override;

  CxSkinButton m_btnPlay;
  CxSkinButton m_btnPause;
  CxSkinButton m_btnStop;
  CxSkinButton m_btnSlower;
  CxSkinButton m_btnFast;
  CxSkinButton m_btnBFast;
  CxSkinButton m_btnFront;
  CxSkinButton m_btnNext;
};
