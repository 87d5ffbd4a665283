#pragma once
// Where tidorcmd's log is and what its header says of this computer: the
// Win32 side of the log, shared by the scan and the restore.

#include <windows.h>

#include <string>

#include "console/CommandLine.h"

// The log named on the command line, or the Windows folder's own, whose
// Debug folder is made first where it is missing.
std::string RunLogPath(const CommandLineOptions& options);

// The first line of a run: now, this Tidor, this computer and its Windows,
// and the options as understood.
std::string RunLogHeader(const CommandLineOptions& options);

// The time from a QueryPerformanceCounter reading until now, for a run's
// last line.
double MillisecondsSince(const LARGE_INTEGER& start);
