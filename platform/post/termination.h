// A termination request (SIGTERM, or SIGINT: Ctrl+C in the terminal that
// started the program) handed to the interface thread, so that a program
// ends as its own "Exit" ends it: its windows closed, its threads stopped,
// its status 0.
#pragma once

#include <QObject>

#include <functional>

// From now on, a SIGTERM or SIGINT runs `call` on the thread of `context`
// (through its event loop), until `context` is destroyed. The signal handler
// only writes a byte to a socket that thread listens on. Each context given
// gets its own listener; every listener alive runs its call.
void OnTerminationRequest(QObject* context, std::function<void()> call);
