// Why our network layer refused: its own codes (-10000..-10011) mean
// nothing to a recorder's user, so the messages keep the number and the
// reason goes to standard error.
//
//   quilletReportNetworkError("Login", -10004);
//   // stderr: Quillet: Login failed (-10004): the address is outside loopback ...
#pragma once

#include <string>

// The reason for one of the network layer's own codes; empty for a
// recorder's code or one we do not know.
std::string quilletNetworkErrorReason(int code);
// Writes "Quillet: <what> failed (<code>): <reason>" to standard error when
// the code has a reason.
void quilletReportNetworkError(const char* what, int code);
