// The sanitizer suppression lists name functions, never whole libraries: a
// leak from our own slot (whose stack runs through the toolkit's event loop)
// is still reported.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "tests/support/temp_dir.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheckBuilt = true;
#elif defined(__has_feature)
constexpr bool kLeakCheckBuilt = __has_feature(address_sanitizer);
#else
constexpr bool kLeakCheckBuilt = false;
#endif

struct ProbeRun {
  int exit_code = -1;
  QString output;
};

// Runs the probe under the given suppression file.
ProbeRun run_probe(const QString& suppressions) {
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ASAN_OPTIONS", "detect_leaks=1:fast_unwind_on_malloc=0:exitcode=23");
  env.insert("LSAN_OPTIONS", "suppressions=" + suppressions + ":print_suppressions=0:exitcode=23");
  probe.setProcessEnvironment(env);
  probe.setProcessChannelMode(QProcess::MergedChannels);
  probe.start(QStringLiteral(LEAK_PROBE), QStringList());
  ProbeRun r;
  if (!probe.waitForFinished(300000)) {
    probe.kill();
    probe.waitForFinished();
    return r;
  }
  r.exit_code = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
  r.output = QString::fromLocal8Bit(probe.readAll());
  return r;
}

QString read_file(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(f.readAll());
}

}  // namespace

TEST(LeakSuppressions, LeakFromASlotIsReportedAndAWholeLibraryLineWouldHideIt) {
  if (!kLeakCheckBuilt) GTEST_SKIP() << "built without the leak check";
  const QString ours = QStringLiteral(ORVANE_SOURCE_DIR "/sanitizers/lsan.supp");
  const QString list = read_file(ours);
  ASSERT_FALSE(list.isEmpty());

  // With our list: reported, naming the function that leaked.
  const ProbeRun reported = run_probe(ours);
  EXPECT_EQ(reported.exit_code, 23) << reported.output.toStdString();
  EXPECT_TRUE(reported.output.contains("leak_from_slot")) << reported.output.toStdString();

  // The same list plus the toolkit's core library as a whole: every frame
  // below the event loop matches it, and the leak goes unseen.
  orvane_test::TempDir dir("lsan-probe");
  const QString widened = QString::fromStdString(dir.file("widened.supp"));
  {
    QFile f(widened);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write((list + "\nleak:libQt5Core.so\n").toUtf8());
  }
  const ProbeRun hidden = run_probe(widened);
  EXPECT_EQ(hidden.exit_code, 0) << hidden.output.toStdString();
  EXPECT_FALSE(hidden.output.contains("leak_from_slot")) << hidden.output.toStdString();
}

// Every line names a function, with its reason on the line above; no line
// takes a whole library.
TEST(Suppressions, EveryListNamesFunctionsEachWithAReason) {
  for (const char* name : {"asan.supp", "lsan.supp", "tsan.supp", "ubsan.supp"}) {
    SCOPED_TRACE(name);
    const QString text = read_file(QStringLiteral(ORVANE_SOURCE_DIR "/sanitizers/") + name);
    ASSERT_FALSE(text.isEmpty());
    const QStringList lines = text.split('\n');
    bool reason = false;
    for (const QString& raw : lines) {
      const QString line = raw.trimmed();
      if (line.startsWith('#')) {
        reason = true;
        continue;
      }
      if (!line.isEmpty()) {
        EXPECT_TRUE(reason) << "no reason on the line above: " << line.toStdString();
      }
      reason = false;
      EXPECT_FALSE(line.contains(".so")) << "a whole library: " << line.toStdString();
    }
  }
}
