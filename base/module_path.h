// The program directory of Orvane.
//
// GetModulePathInfo() returns one process-wide record describing the running
// program file, filled on the first call (from /proc/self/exe) and unchanged
// afterwards. Paths use "/" (DESIGN.md): the program directory always ends
// with one "/", and there is no drive (the drive text is empty).
//
//   GetModulePathInfo()->szModuleDir   e.g. "/opt/orvane/bin/"
#pragma once

#include <string>

struct MODULE_PATH_INFO {
  std::string szModulePath;  // 1. full path of the program file
  std::string szModuleDir;   // 2. program directory: drive + directory, ending with "/"
  std::string szDrive;       // 3. drive: always empty on Linux
  std::string szDir;         // 4. directory part, with leading and trailing "/"
  std::string szFileName;    // 5. file name without extension
  std::string szExt;         // 6. extension with its dot ("" when none)
};

// The record of the running program.
MODULE_PATH_INFO* GetModulePathInfo();

// Fills a record from a full program path (the split of steps 2 and 3), for
// GetModulePathInfo and for tests. A relative path keeps its directory as
// given ("" becomes "./").
void SplitModulePath(const std::string& fullPath, MODULE_PATH_INFO* info);
