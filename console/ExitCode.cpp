/*
 * Maps a finished scan's counters to one exit code and gives each code its words for the log. A
 * restore reuses the same numbers with its own words, and falls back on the scan's words for the
 * rest.
 */
#include "console/ExitCode.h"

int ScanExitCode(const ScanStatistics& statistics, bool reportOnly)
{
    if (statistics.FilesInfected <= 0)
        return ExitNothingInfected;
    // Nothing is removed when only reporting, so any infected file gives 1 without looking at the
    // removal counters.
    if (reportOnly)
        return ExitAllRemoved;
    // For example, 5 infected, 3 removed and 1 scheduled gives 4 < 5, so the code is 3 even though
    // a restart is also waiting.
    if (statistics.FilesRemoved + statistics.FilesScheduled < statistics.FilesInfected)
        return ExitSomeLeft;
    if (statistics.FilesScheduled > 0)
        return ExitRestartPending;
    return ExitAllRemoved;
}

std::string ExitCodeMeaning(int code, bool reportOnly)
{
    switch (code) {
    case ExitNothingInfected:
        return "nothing infected";
    case ExitAllRemoved:
        return reportOnly ? "infected files found" : "infected files found and all removed";
    case ExitRestartPending:
        return "some removal waits for a restart";
    case ExitSomeLeft:
        return "some infected file could be neither removed nor scheduled for removal";
    case ExitBadArguments:
        return "bad arguments";
    case ExitAnotherScan:
        return "another scan is running";
    default:
        return "unknown";
    }
}

std::string RestoreExitCodeMeaning(int code)
{
    switch (code) {
    case ExitNothingInfected:
        return "all restored";
    case ExitSomeLeft:
        return "some entry not restored";
    case ExitBadArguments:
        return "bad arguments";
    default:
        return ExitCodeMeaning(code, false);
    }
}
