// The snapshot folder dialog and the folder helpers.
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/profile/profile.h"
#include "player/shell/folder_helpers.h"
#include "player/shell/save_pic_to_dlg.h"
#include "player/shell/tests/shell_test_support.h"

namespace fs = std::filesystem;
using shell_test::ProgramDirFixture;

namespace {

// The English text of "EmptyFolder".
const char* const kEmptyFolderMessage = "The folder path is empty: no folder can be created.";

// writeConfig replaces the whole Config.ini, so storePath leaves only the SavePicTo section.
class SavePicToTest : public ProgramDirFixture {
 protected:
  // "<missing>" tells no stored key apart from an empty one.
  std::string storedPath() { return profile::GetProfileString("SavePicTo", "SavePath", "<missing>", 4096, config()); }
  void storePath(const std::string& path) { writeConfig("[SavePicTo]\nSavePath=" + path + "\n"); }
};

}  // namespace

TEST_F(SavePicToTest, OpensOnTheStoredFolderAndOkCreatesItWithItsParents) {
  // Two levels below a folder that does not exist yet, so OK must also make the parents.
  const std::string target = dir_ + "Pictures/Cam";
  storePath(target);
  CSavePicTo dialog;
  EXPECT_EQ(FindControlAs<QLineEdit>(&dialog, IDC_EDIT_FILE_PATH)->text().toStdString(), target);
  QTest::mouseClick(FindControlAs<QPushButton>(&dialog, IDOK_BUTTON), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_strPath.toStdString(), target);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(storedPath(), target);
  EXPECT_TRUE(seams_.messages.empty());
}

TEST_F(SavePicToTest, TitleAndButtonsAreTranslatedButTheFolderIsNot) {
  installLanguageFiles();
  // A stored folder named exactly like the key "OK".
  writeConfig("[themes]\nSolution=English\n[SavePicTo]\nSavePath=OK\n");
  loadLanguage();
  CSavePicTo dialog;
  EXPECT_EQ(dialog.windowTitle(), "Target folder");
  EXPECT_EQ(FindControlAs<QPushButton>(&dialog, IDC_BUTTON_FILE_PATH)->text(), "Browse...");
  EXPECT_EQ(FindControlAs<QPushButton>(&dialog, IDOK_BUTTON)->text(), "OK");
  EXPECT_EQ(dialog.m_editPath->text(), "OK");  // a folder named like a key stays as it is
}

TEST_F(SavePicToTest, BrowsingReplacesTheFolderAndCancellingKeepsIt) {
  storePath(dir_ + "old");
  CSavePicTo dialog;
  QString title;
  // A browser returning an empty string counts as cancelled, and the field keeps the old folder.
  seams_.browseFolder = [&](QWidget*, const QString& t) {
    title = t;
    return QString();
  };
  QTest::mouseClick(FindControlAs<QPushButton>(&dialog, IDC_BUTTON_FILE_PATH), Qt::LeftButton);
  // No language files are installed, so the title reaches the browser as its key.
  EXPECT_EQ(title, "Selectfolder");
  EXPECT_EQ(dialog.m_editPath->text().toStdString(), dir_ + "old");

  seams_.browseFolder = [&](QWidget*, const QString&) { return QString::fromStdString(dir_ + "new"); };
  dialog.OnFilePath();
  EXPECT_EQ(dialog.m_editPath->text().toStdString(), dir_ + "new");
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(storedPath(), dir_ + "new");
  EXPECT_TRUE(fs::is_directory(dir_ + "new"));
}

TEST_F(SavePicToTest, TypedTextIsNotTakenOver) {
  storePath(dir_ + "kept");
  CSavePicTo dialog;
  dialog.show();
  // Typing changes nothing: only the browser sets the folder.
  QTest::keyClicks(dialog.m_editPath, "/elsewhere");
  EXPECT_EQ(dialog.m_editPath->text().toStdString(), dir_ + "kept");
  dialog.OnOK();
  EXPECT_EQ(storedPath(), dir_ + "kept");
  EXPECT_FALSE(fs::exists("/elsewhere"));
}

TEST_F(SavePicToTest, AnEmptyFolderIsRefusedAndTheDialogStaysOpen) {
  installLanguageFiles();
  loadLanguage();
  // With no Config.ini the field starts empty.
  CSavePicTo dialog;  // no Config.ini: no folder
  dialog.show();
  dialog.OnOK();
  // A refused OK leaves the result Rejected and the dialog open.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(seams_.messages.size(), 1u);
  // The language files are installed here, so the message is the English text rather than the key.
  EXPECT_EQ(seams_.messages[0].text, QString::fromUtf8(kEmptyFolderMessage));
  EXPECT_EQ(storedPath(), "<missing>");
}

TEST_F(SavePicToTest, AFolderTooLongForTheFieldIsRefusedNeverCut) {
  // 259 bytes fit; 260 do not (one two-byte letter at the end makes 261).
  const std::string base = dir_ + "long/";
  // Padded so that `fits` is exactly 259 bytes.
  const std::string fits = base + std::string(259 - base.size(), 'a');
  // 258 bytes of padding plus the two-byte é make 260 bytes.
  const std::string tooLong = base + std::string(258 - base.size(), 'a') + "é";
  ASSERT_EQ(fits.size(), 259u);
  ASSERT_EQ(tooLong.size(), 260u);
  EXPECT_TRUE(FolderFitsField(QString::fromStdString(fits)));
  EXPECT_FALSE(FolderFitsField(QString::fromStdString(tooLong)));

  CSavePicTo dialog;
  seams_.browseFolder = [&](QWidget*, const QString&) { return QString::fromStdString(tooLong); };
  dialog.OnFilePath();
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  ASSERT_EQ(seams_.messages.size(), 1u);
  EXPECT_EQ(seams_.messages[0].text, "PathTooLong");
  EXPECT_EQ(storedPath(), "<missing>");
  // The length is checked before anything is created, so not even the parent folder exists.
  EXPECT_FALSE(fs::exists(base));

  // The same dialog still accepts a fitting folder after its refusal.
  seams_.browseFolder = [&](QWidget*, const QString&) { return QString::fromStdString(fits); };
  dialog.OnFilePath();
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(storedPath(), fits);
  EXPECT_TRUE(fs::is_directory(fits));
}

TEST_F(SavePicToTest, CreateDirectoryTreeKeepsAbsolutePathsAbsolute) {
  installLanguageFiles();
  loadLanguage();
  const fs::path cwd = fs::current_path();
  fs::create_directories(dir_ + "cwd");
  // Working inside the test folder, so the relative case lands there and is removed with it.
  fs::current_path(dir_ + "cwd");
  struct Case {
    std::string path;
    std::string made;
  } cases[] = {
      {dir_ + "a/b/c", dir_ + "a/b/c"},
      {dir_ + "t/u/", dir_ + "t/u"},     // a trailing slash makes the same folders
      {dir_ + "d//e///f", dir_ + "d/e/f"},  // doubled slashes too
      {"rel/x", dir_ + "cwd/rel/x"},    // a relative path is below the current folder
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(create_directory_tree(QString::fromStdString(c.path))) << c.path;
    EXPECT_TRUE(fs::is_directory(c.made)) << c.made;
  }
  // The absolute ones did not land below the current folder.
  EXPECT_FALSE(fs::exists(dir_ + "cwd" + dir_));
  // A folder that already exists counts as success.
  EXPECT_TRUE(create_directory_tree(QString::fromStdString(dir_ + "a/b/c")));  // exists already

  // A file in the way: the folder cannot be made.
  shell_test::writeFile(dir_ + "file", "x");
  // A file in the way fails without any message, unlike the empty path below.
  EXPECT_FALSE(create_directory_tree(QString::fromStdString(dir_ + "file/sub")));
  EXPECT_TRUE(seams_.messages.empty());
  EXPECT_FALSE(create_directory_tree(QString()));
  ASSERT_EQ(seams_.messages.size(), 1u);
  EXPECT_EQ(seams_.messages[0].text, QString::fromUtf8(kEmptyFolderMessage));
  fs::current_path(cwd);
}
