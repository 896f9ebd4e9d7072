// The crash handler of Orvane.
//
// install_crash_handler() makes every crash of the process (a fault signal in
// any thread: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGABRT, or
// std::terminate) write "CrashDumpFile.dmp" next to the program file and end
// the process at once with exit status 255. The dump is text: what happened
// (signal, code, fault address, instruction address, thread), the back
// trace, and the memory map, so that a back trace can be resolved later with
// addr2line. A new crash overwrites the old dump.
//
// The signal handler runs on an alternate signal stack, so a stack overflow is
// reported too: the installing thread gets one here, and every thread started
// later gets one from crash_thread_prepare(), which the program's thread hooks
// (crash_hooks.cpp, linked into the program) call at the start of each thread
// that Infra, Qt or the standard library starts. A thread without one is
// still reported, except for a stack overflow.
//
// In a build with the address or undefined-behaviour sanitizer, a signal that
// already has a handler (the sanitizer's own) keeps it: the sanitizer's report
// is the better one.
//
// Only async-signal-safe calls run in the signal handler.
#pragma once

#include <string>

// Called from the handler (on the crashing thread, inside the signal
// handler) with "Exception Code:0x%x\nException Address:0x%x\nParam:0x%x":
// the signal, the instruction address and the fault address.
typedef void (*CrashCallback)(const char* message);

// Installs the handlers (once; a later call only replaces the callback) and
// then block_filter_changes(). Returns the latter's result.
int install_crash_handler(CrashCallback callback);

// Makes later changes of the crash signals' handlers, by any code in the
// process, do nothing (sigaction and signal report no previous handler and
// change nothing). 1 when the program's thread hooks are linked in and the
// block is on, 0 otherwise.
int block_filter_changes();

// Gives the calling thread an alternate signal stack unless it has one
// already (a sanitizer's, for instance); the stack is released when the
// thread ends. Safe to call more than once.
void crash_thread_prepare();

// Where the dump goes: the program directory + "CrashDumpFile.dmp".
std::string crash_dump_path();

// For the program's thread hooks: whether changes of sig's handler are
// refused now (the block is on and sig is one of ours).
bool crash_signal_is_blocked(int sig);
// Set by the thread hooks when they are linked into the program.
void crash_hooks_linked();
