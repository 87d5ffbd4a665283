#pragma once
// tidorcmd /quarantine and /restore: the quarantine's listing and its
// restore, instead of a scan.

#include "console/CommandLine.h"

// The exit code: 0 all restored (or listed), 3 some entry not restored,
// 4 a run named that the quarantine does not hold.
int RunQuarantineCommand(const CommandLineOptions& options);
