#pragma once
// Keeping the quarantine within its cap: which runs make room for a new
// copy. Portable: the shells measure the runs' folders and drop what this
// names.

#include <cstdint>
#include <string>
#include <vector>

// The quarantine never holds more than this: 200 MB.
constexpr uint64_t QuarantineCapBytes = 200ull * 1024 * 1024;

struct QuarantineRunSize {
    std::string id;     // the run folder's name, which sorts by when it began
    uint64_t bytes = 0; // everything in its folder
};

struct QuarantineSpacePlan {
    std::vector<std::string> drop; // oldest first
    bool fits = false;             // the copy may be written once those are gone
};

// What to drop before `incoming` bytes join the run `current`: the oldest
// other runs, as few as make room. When the copy cannot fit even with every
// other run gone, nothing is dropped and it does not fit: losing old runs
// would gain nothing.
QuarantineSpacePlan PlanQuarantineSpace(std::vector<QuarantineRunSize> runs, const std::string& current,
                                        uint64_t incoming, uint64_t cap = QuarantineCapBytes);
