// Leaks one block from a slot, run by the event loop the way every slot,
// timer and event handler of the programs runs. Test only: the leak check
// must report it (suppressions_test.cpp).
#include <QCoreApplication>
#include <QTimer>

namespace {

char* volatile g_dropped = nullptr;

// Allocates and forgets: nothing points at the block once it returns.
__attribute__((noinline)) void leak_from_slot() {
  g_dropped = new char[4096];
  g_dropped[0] = 1;
  g_dropped = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &leak_from_slot);
  QObject::connect(&timer, &QTimer::timeout, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  timer.start(0);
  return app.exec();
}
