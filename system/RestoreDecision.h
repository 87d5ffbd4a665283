#pragma once
// What a restore does with each entry of a run. Portable: the shells tell
// what lies at the entry's place now and carry out the answer. A restore
// never writes over a file, a value or a key's value that exists again; an
// entry whose removal never happened finds its original in place and leaves
// the quarantine untouched.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/QuarantineIndex.h"

enum class RestoreAction {
    PutBack,        // nothing is in the way: write it back, check, then drop the entry
    AlreadyInPlace, // the original is there, or was never removed: drop the entry
    Conflict,       // something else is there now: the entry stays
    NotKept,        // there is no copy to put back: the entry stays
    CopyDamaged,    // the copy does not give the original's bytes: the entry stays
    AwaitsRestart,  // the original is there, but the restart will remove it: the entry stays
};

// A file found at an entry's path: its length and CRC-32, or not readable.
struct PresentFile {
    bool readable = false;
    uint64_t size = 0;
    uint32_t checksum = 0;
};

// Whether the file found is the original the entry recorded: also the
// check after a file was put back.
bool IsOriginalFile(const QuarantineEntry& entry, const PresentFile& present);

// A file entry: `present` is what lies at its path (nothing when no file
// does), `copyChecks` whether the decoded copy gives the recorded length
// and checksum.
RestoreAction DecideFileRestore(const QuarantineEntry& entry, const std::optional<PresentFile>& present,
                                bool copyChecks);

// A value entry: `present` is the value of that name found in its key now.
RestoreAction DecideValueRestore(const QuarantineEntry& entry, const std::optional<QuarantinedValue>& present);

struct KeyRestorePlan {
    RestoreAction action = RestoreAction::PutBack;
    std::vector<std::string> keysToMake; // paths below the entry's key, parents first
    std::vector<std::pair<std::string, QuarantinedValue>> valuesToWrite; // key path, value
};

// A key entry: `present` is the subtree found at its key now (nothing when
// the key is gone). Keys and values that are missing are made; any kept
// value found with other data is a conflict, and then nothing is written.
// Names compare without regard to case, as the registry compares them;
// keys and values found that the entry does not hold are left alone.
KeyRestorePlan PlanKeyRestore(const QuarantineEntry& entry, const std::optional<std::vector<QuarantinedKey>>& present);
