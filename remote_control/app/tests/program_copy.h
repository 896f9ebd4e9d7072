// The real Quillet program in a folder of a test's own, so that its
// "Config.ini" and "AppInfo.ini" (beside the program) are the test's: the
// program file is hard-linked (it then runs from the new folder), its skin
// and translations are linked. The folder's name has a blank in it, as an
// installation's may.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace quillet_test {

class ProgramCopy {
 public:
  ProgramCopy() : dir_(parent() + "/quillet run XXXXXX") {
    if (!dir_.isValid()) return;
    const QString bin = QString(ORVANE_BINARY_DIR) + "/bin/quillet";
    ok_ = ::link(QFile::encodeName(bin + "/Quillet").constData(),
                 QFile::encodeName(program()).constData()) == 0 &&
          QFile::link(bin + "/skin", dir_.filePath("skin")) &&
          QFile::link(bin + "/translations", dir_.filePath("translations"));
  }
  bool ok() const { return ok_; }
  QString folder() const { return dir_.path(); }
  QString program() const { return dir_.filePath("Quillet"); }
  QString configFile() const { return dir_.filePath("Config.ini"); }

 private:
  // On the build's file system, so that the program can be hard-linked.
  static QString parent() {
    const QString p = QString(ORVANE_BINARY_DIR) + "/test-tmp";
    QDir().mkpath(p);
    return p;
  }
  QTemporaryDir dir_;
  bool ok_ = false;
};

// Starts a program with arguments and extra environment, without the
// variables named in `unset`; its standard output and error go to logPath.
// The process id, or -1.
inline pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& logPath,
                          const std::vector<std::string>& unset = {}) {
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    const std::string key = kv.substr(0, kv.find('='));
    if (env.count(key) == 0 && std::find(unset.begin(), unset.end(), key) == unset.end()) envStore.push_back(kv);
  }
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// The NUL-separated arguments of a process as the process list shows them.
inline std::string processCommandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits for a child's end; its exit status, or -1 (killed, or still
// running after limitMs: then it is killed).
inline int waitChild(pid_t pid, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 20) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace quillet_test
