#pragma once
// The exit codes a management system acts on without reading the log.

#include <string>

#include "scan/ScanStatistics.h"

enum : int {
    ExitNothingInfected = 0,
    ExitAllRemoved = 1,     // or, when only reporting, infected files found
    ExitRestartPending = 2, // some removal waits for the next start
    ExitSomeLeft = 3,       // some infected file could be neither removed nor scheduled
    ExitBadArguments = 4,
    ExitAnotherScan = 5, // another scan is running on this computer: nothing was done
};

// From the counters of a finished scan. An infected file that was neither
// removed nor scheduled for removal outweighs one that waits for the
// restart, which outweighs the removed ones.
int ScanExitCode(const ScanStatistics& statistics, bool reportOnly);

// "nothing infected", "infected files found and all removed", ...
std::string ExitCodeMeaning(int code, bool reportOnly);

// The same codes as a restore gives them: "all restored", "some entry not
// restored", "bad arguments".
std::string RestoreExitCodeMeaning(int code);
