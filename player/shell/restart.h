// Starting a new instance of the program after a change of language.
#pragma once

#include <string>

// Starts one new process of the program file with no arguments, the caller's
// environment and current directory, and no descriptor but 0, 1 and 2
// inherited (every other open descriptor is marked close-on-exec first). The
// new process is not waited for. False when it could not be started (the
// caller goes on closing; nothing is shown).
bool RestartProgram();

// Marks every open descriptor above 2 close-on-exec; the number it changed.
int MarkDescriptorsCloseOnExec();

// For tests: the program file to start instead of the running one ("" for
// the running one), and the number of starts tried so far.
void SetRestartProgramForTest(const std::string& path);
int RestartStartCount();
