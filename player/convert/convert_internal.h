// Shared helpers of the conversion (not an interface of the program).
#pragma once

#include <string>

namespace convert_detail {

// True when ORVANE_CONVERT_TRACE asks for the full diagnostics.
bool tracing();
// The debugger-output texts: standard error, when tracing.
void debugOutput(const char* text);
// The printed texts: standard output. `always` texts (errors) are
// printed whether tracing or not.
void print(bool always, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace convert_detail
