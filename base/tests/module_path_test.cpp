/*
 * Checks that GetModulePathInfo gives one shared record for the running test binary, and how
 * SplitModulePath divides a path into directory, file name and extension.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/module_path.h"

TEST(ModulePath, TwoCallsGiveTheSameRecord) {
  MODULE_PATH_INFO* a = GetModulePathInfo();
  MODULE_PATH_INFO* b = GetModulePathInfo();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->szFileName, "base_module_path_test");
  EXPECT_EQ(a->szExt, "");
  EXPECT_EQ(a->szDrive, "");
  EXPECT_EQ(a->szModulePath, a->szModuleDir + a->szFileName);
  // The binary is expected in test-bin under the build directory, in canonical form with a
  // trailing slash.
  const std::string testBin =
      std::filesystem::canonical(std::filesystem::path(ORVANE_BINARY_DIR) / "test-bin").string() + "/";
  EXPECT_EQ(a->szModuleDir, testBin);
  EXPECT_EQ(a->szDir, testBin);
}

TEST(ModulePath, ProgramInTheRootGivesOneSlash) {
  MODULE_PATH_INFO i;
  SplitModulePath("/Orvane.exe", &i);
  EXPECT_EQ(i.szModuleDir, "/");
  EXPECT_EQ(i.szDir, "/");
  EXPECT_EQ(i.szFileName, "Orvane");
  EXPECT_EQ(i.szExt, ".exe");
}

TEST(ModulePath, SplitsDirectoryNameAndExtension) {
  MODULE_PATH_INFO i;
  // Only the last dot of the file name starts the extension; the dot in the directory name
  // orvane.d does not count.
  SplitModulePath("/opt/orvane.d/bin/Orvane.run.x", &i);
  EXPECT_EQ(i.szModulePath, "/opt/orvane.d/bin/Orvane.run.x");
  EXPECT_EQ(i.szModuleDir, "/opt/orvane.d/bin/");
  EXPECT_EQ(i.szDir, "/opt/orvane.d/bin/");
  EXPECT_EQ(i.szFileName, "Orvane.run");
  EXPECT_EQ(i.szExt, ".x");
  SplitModulePath("/opt/bin/Orvane", &i);
  EXPECT_EQ(i.szFileName, "Orvane");
  EXPECT_EQ(i.szExt, "");
  // A bare name without a directory gets ./ as its directory.
  SplitModulePath("Orvane", &i);
  EXPECT_EQ(i.szModuleDir, "./");
}
