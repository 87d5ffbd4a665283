#pragma once
// Puts a quarantine run's entries back: the Win32 shell around the restore's
// portable decisions (RestoreDecision.h). A file goes back to its path with
// its attributes and times, its folders made where missing; nothing is ever
// written over something that exists again; an entry leaves the run only
// once it is back and checked.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "system/QuarantineIndex.h"

// Every run of the quarantine in `folder`, oldest first.
std::vector<ListedQuarantineRun> ListQuarantine(const std::string& folder);

struct RestoreOutcome {
    std::vector<std::string> Restored;    // what is back, for standard output
    std::vector<std::string> NotRestored; // what stays in the quarantine, and why
    std::vector<std::string> Warnings;    // restored, but worth a word
    bool AllRestored() const { return NotRestored.empty(); }
};

// The detection name of the file at a scan path that the table matches,
// empty for none.
using DetectFunction = std::function<std::string(const std::string& path)>;

// Restores run `id` of the quarantine in `folder`. `wide`: the wide
// functions are used and scan paths are UTF-8, as in the scan.
RestoreOutcome RestoreQuarantineRun(const std::string& folder, const std::string& id, bool wide,
                                    const DetectFunction& detect);
